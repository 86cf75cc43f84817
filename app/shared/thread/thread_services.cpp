#include "shared/thread/thread_services.h"

#include "base/async/spawn.h"
#include "shared/thread/thread_rules.h"

namespace kavru::thread {

QString ThreadServices::dayLabel(const QDateTime& day, const QString& language) const {
    return thread::dayLabel(day, QDateTime::fromMSecsSinceEpoch(clock_.nowMs()), language);
}

void ThreadServices::openWithOs(const QString& path) {
    if (path.isEmpty()) return;
    spawn(media_.openWithOs(path), "open received file");
}

}  // namespace kavru::thread
