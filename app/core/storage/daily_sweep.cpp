#include "core/storage/daily_sweep.h"

#include "core/storage/app_database.h"

#include "base/async/spawn.h"
#include "base/log/error_text.h"
#include "base/log/log.h"

namespace kavru::storage {

DailySweep::DailySweep(AppDatabase& db, Clock& clock) : db_(db), clock_(clock) {}

void DailySweep::start() {
    if (timer_) return;
    timer_.emplace(clock_.periodic(kPeriodMs, [this] { sweepNow(); }));
    sweepNow();
}

void DailySweep::sweepNow() {
    spawn(
        [](AppDatabase* db) -> QCoro::Task<void> {
            try {
                co_await db->sweepSavedState();
            } catch (const std::exception&) {
                log::debug("Database",
                           QStringLiteral("daily sweep failed: %1").arg(log::errorText(std::current_exception())));
            }
        }(&db_),
        "daily sweep");
}

}  // namespace kavru::storage
