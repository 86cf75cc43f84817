#pragma once

// New-device watch: records the devices seen of each user and writes a
// new-device notice into every direct conversation with a contact who
// started using a new device; a new device of the own account raises the
// banner flag instead.

#include "base/time/clock.h"
#include "core/messages/system_notice.h"

#include <QCoroTask>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace kavru::storage {
class AppDatabase;
class Conn;
}  // namespace kavru::storage

namespace kavru::sync {

// The synchronous step inside one transaction. Answers the device ids that
// were announced as new (empty when none).
std::vector<int64_t> recordSighting(storage::Conn& c, const QString& userId, const std::vector<int64_t>& deviceIds,
                                    messages::SightingKind kind, const std::optional<QString>& ownUserId,
                                    int64_t nowMs);

// The user's label for a notice: display name, else user name, else the
// short label of the id; none when the directory has no entry.
std::optional<QString> noticeNameOf(storage::Conn& c, const QString& userId);

class NewDeviceWatch {
public:
    using OwnUserId = std::function<QCoro::Task<std::optional<QString>>()>;
    NewDeviceWatch(storage::AppDatabase& db, OwnUserId ownUserId, Clock& clock)
        : db_(db), ownUserId_(std::move(ownUserId)), clock_(clock) {}

    QCoro::Task<void> sawDevice(QString userId, int64_t deviceId);
    QCoro::Task<void> sawDeviceList(QString userId, std::vector<int64_t> deviceIds, bool announced = false);

private:
    QCoro::Task<void> record(QString userId, std::vector<int64_t> ids, messages::SightingKind kind);
    // Whether this device of the user is remembered as known (a wipe of the
    // local data forgets everything remembered).
    bool knownAlready(const QString& userId, int64_t deviceId);

    storage::AppDatabase& db_;
    OwnUserId ownUserId_;
    Clock& clock_;
    // The (user, device) pairs known to the database, as far as seen here;
    // the table only grows between wipes.
    std::map<QString, QSet<int64_t>> known_;
    int64_t knownAtWipe_ = 0;
};

}  // namespace kavru::sync
