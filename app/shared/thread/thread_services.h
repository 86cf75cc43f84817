#pragma once

// The services the thread's helper items run on, carried by the engines
// (engine_services.h), never reached from QML as a singleton: the clock, the
// media and link faces, and the board of running downloads.

#include "base/time/clock.h"
#include "shared/thread/thread_ports.h"
#include "shared/thread/transfer_board.h"

#include <QDateTime>
#include <QObject>

namespace kavru::thread {

class ThreadServices : public QObject {
    Q_OBJECT
public:
    ThreadServices(Clock& clock, AttachmentMedia& media, LinkTargets& links, QObject* parent = nullptr)
        : QObject(parent), clock_(clock), media_(media), links_(links) {}

    Clock& clock() const { return clock_; }
    AttachmentMedia& media() const { return media_; }
    LinkTargets& links() const { return links_; }
    TransferBoard& transfers() { return transfers_; }

    // "Today", "Yesterday" or the date of `day`, in the language given.
    QString dayLabel(const QDateTime& day, const QString& language) const;
    // Hands a received file to the system's program for it.
    void openWithOs(const QString& path);

private:
    Clock& clock_;
    AttachmentMedia& media_;
    LinkTargets& links_;
    TransferBoard transfers_;
};

}  // namespace kavru::thread
