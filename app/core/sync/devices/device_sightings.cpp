#include "core/sync/devices/device_sightings.h"

#include "core/storage/app_database.h"
#include "core/storage/queries.h"
#include "core/messages/message_scope.h"
#include "core/messages/message_status.h"
#include "core/text/user_labels.h"

#include <algorithm>

namespace kavru::sync {

std::optional<QString> noticeNameOf(storage::Conn& c, const QString& userId) {
    const auto names = storage::q::faceDirectoryNames(c, QStringLiteral("user"), {userId});
    const auto it = names.find(userId.trimmed());
    if (it == names.end()) return std::nullopt;
    return resolveUserName(it->second.displayName.value_or(QString()), userId, it->second.username.value_or(QString()));
}

namespace {

// recordSighting, also answering in knownAfter the user's devices that
// stand known once the step is done.
std::vector<int64_t> recordSightingIn(storage::Conn& c, const QString& userId, const std::vector<int64_t>& ids,
                                      messages::SightingKind kind, const std::optional<QString>& ownUserId,
                                      int64_t nowMs, QSet<int64_t>& knownAfter) {
    if (userId.isEmpty() || ids.empty()) return {};
    const QSet<int64_t> known = storage::q::knownDevices(c, userId);
    knownAfter = known;
    if (kind == messages::SightingKind::opened && known.contains(ids.front())) return {};
    const int64_t high = storage::q::highestDeviceSeen(c, userId);
    const std::vector<int64_t> fresh = messages::newDevicesOf(known, high, kind, ids);
    QSet<int64_t> recorded;
    if (kind != messages::SightingKind::opened || !known.isEmpty()) {
        recorded = storage::q::learnDevices(c, userId, ids);
        if (!userId.trimmed().isEmpty()) knownAfter.unite(QSet<int64_t>(ids.begin(), ids.end()));
        storage::q::bumpHighestDeviceSeen(c, userId, *std::max_element(ids.begin(), ids.end()));
    } else if (!fresh.empty() &&
               storage::q::raiseHighestDeviceSeen(c, userId, *std::max_element(fresh.begin(), fresh.end()))) {
        recorded = QSet<int64_t>(fresh.begin(), fresh.end());
    }
    std::vector<int64_t> announced;
    for (int64_t id : fresh) {
        if (recorded.contains(id)) announced.push_back(id);
    }
    if (announced.empty() || !ownUserId || ownUserId->isEmpty()) return announced;
    if (userId == *ownUserId) {
        storage::q::setPendingDeviceBanner(c, true);
        return announced;
    }
    const auto name = noticeNameOf(c, userId);
    const QString content = messages::deviceAddedNotice(name).encode();
    for (const auto& scope : messages::scopesSharedWith(c, userId)) {
        if (scope.kind != messages::MessageScopeKind::direct) continue;
        // Two announcements within one millisecond share a row id: one notice is enough.
        if (storage::q::messageById(c, messages::newDeviceRowId(scope.id, nowMs))) continue;
        auto row =
            storage::MessagesCompanion::insert(messages::newDeviceRowId(scope.id, nowMs), scope.id, QString(), content,
                                               messages::MsgType::newDeviceNotice, messages::MessageStatus::delivered);
        row.createdAt = storage::fromEpochMs(nowMs);
        storage::q::insertMessage(c, row, nowMs);
        c.announce(QStringLiteral("messages"));
    }
    return announced;
}

}  // namespace

std::vector<int64_t> recordSighting(storage::Conn& c, const QString& userId, const std::vector<int64_t>& ids,
                                    messages::SightingKind kind, const std::optional<QString>& ownUserId,
                                    int64_t nowMs) {
    QSet<int64_t> knownAfter;
    return recordSightingIn(c, userId, ids, kind, ownUserId, nowMs, knownAfter);
}

bool NewDeviceWatch::knownAlready(const QString& userId, int64_t deviceId) {
    if (knownAtWipe_ != db_.wipeCount()) {
        // The wipe emptied the table the memory stands for.
        known_.clear();
        knownAtWipe_ = db_.wipeCount();
    }
    const auto it = known_.find(userId.trimmed());
    return it != known_.end() && it->second.contains(deviceId);
}

QCoro::Task<void> NewDeviceWatch::sawDevice(QString userId, int64_t deviceId) {
    std::vector<int64_t> ids(1, deviceId);
    co_await record(std::move(userId), std::move(ids), messages::SightingKind::opened);
}

QCoro::Task<void> NewDeviceWatch::sawDeviceList(QString userId, std::vector<int64_t> deviceIds, bool announced) {
    co_await record(std::move(userId), std::move(deviceIds),
                    announced ? messages::SightingKind::announced : messages::SightingKind::fetched);
}

QCoro::Task<void> NewDeviceWatch::record(QString userId, std::vector<int64_t> ids, messages::SightingKind kind) {
    if (userId.isEmpty() || ids.empty()) co_return;
    // An opened message from a device already known changes nothing: the
    // common case needs no transaction.
    if (kind == messages::SightingKind::opened && knownAlready(userId, ids.front())) co_return;
    const int64_t wipesBefore = db_.wipeCount();
    const auto own = co_await ownUserId_();
    const int64_t now = clock_.nowMs();
    QSet<int64_t> knownAfter;
    // The job is named: GCC 12 destroys a lambda temporary in a co_await expression twice.
    auto job = [&](storage::Conn& c) {
        knownAfter.clear();
        recordSightingIn(c, userId, ids, kind, own, now, knownAfter);
    };
    auto task = db_.transaction(std::move(job));
    co_await task;
    // Committed. Remembered only when no wipe came in between (devices are
    // never forgotten otherwise).
    const QString key = userId.trimmed();
    if (key.isEmpty() || knownAfter.isEmpty() || db_.wipeCount() != wipesBefore) co_return;
    if (knownAtWipe_ != wipesBefore) {
        known_.clear();
        knownAtWipe_ = wipesBefore;
    }
    known_[key].unite(knownAfter);
}

}  // namespace kavru::sync
