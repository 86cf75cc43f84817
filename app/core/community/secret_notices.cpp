#include "core/community/secret_notices.h"

#include "base/async/guarded.h"
#include "core/messages/message_status.h"
#include "core/storage/app_database.h"
#include "core/storage/queries.h"

namespace kavru::community {

SecretNotices::SecretNotices(storage::AppDatabase& db, SecretNoticePorts& ports, Clock& clock)
    : db_(db), ports_(ports), clock_(clock) {}

QCoro::Task<void> SecretNotices::apply(Json payload) {
    const auto notice = SecretNotice::fromJson(payload);
    if (!notice) co_return;
    const auto guard = lifetime_.guard();
    const QString channelId = notice->channelId;
    auto readJob = [channelId](storage::Conn& c) { return storage::q::cachedSecretChannelList(c, channelId); };
    auto readTask = db_.run(std::move(readJob));
    const auto cached = co_await readTask;
    const auto own = co_await guarded(guard, ports_.ownUserId());
    SecretNoticeLocalState local{own, std::nullopt, std::nullopt};
    if (cached) {
        local.cachedReaders = cached->readers;
        local.cachedRevision = cached->revision;
    }
    const auto fx = handleSecretNotice(*notice, local);
    for (const auto& user : fx.forget) ports_.forgetDevicesOf(user);
    if (fx.mustRenew) co_await guarded(guard, ports_.mustRenew(channelId));
    if (fx.clear) {
        co_await ports_.clearChannel(channelId);
        co_return;
    }
    if (fx.refetch) co_await guarded(guard, ports_.refetchChannels(notice->serverId));
    if (fx.storeReaders) {
        const QStringList readers = *fx.storeReaders;
        const int64_t revision = *fx.storeRevision;
        const auto isReader = fx.ownIsReader;
        auto writeJob = [channelId, readers, revision, isReader](storage::Conn& c) {
            storage::q::updateSecretChannelReaders(c, channelId, readers, revision, isReader);
        };
        auto writeTask = db_.run(std::move(writeJob));
        co_await guarded(guard, std::move(writeTask));
        bool anyNew = false;
        for (const auto& r : readers) anyNew = anyNew || !local.cachedReaders->contains(r);
        if (anyNew && !fx.refetch) co_await guarded(guard, ports_.refetchChannels(notice->serverId));
    }
    co_await writeRows(*notice, fx.rows);
}

QCoro::Task<void> SecretNotices::writeRows(SecretNotice notice, std::vector<SecretNoticeRow> rows) {
    if (rows.empty()) co_return;
    const auto guard = lifetime_.guard();
    const int64_t nowMs = clock_.nowMs();
    const int64_t generation = ports_.clearCount(notice.channelId);
    QStringList ids;
    for (const auto& r : rows) {
        if (r.user && !ids.contains(*r.user)) ids << *r.user;
        if (r.by && !ids.contains(*r.by)) ids << *r.by;
    }
    const auto names = co_await guarded(guard, ports_.namesOf(notice.serverId, ids));
    if (ports_.clearCount(notice.channelId) != generation) co_return;
    const auto nameOf = [&](const QString& id) {
        const auto it = names.find(id);
        return it == names.end() ? id : it->second.label;
    };
    const auto deletedUser = [&](const std::optional<QString>& id) {
        if (!id) return false;
        const auto it = names.find(*id);
        return it != names.end() && it->second.deleted;
    };
    std::vector<storage::MessagesCompanion> companions;
    for (size_t i = 0; i < rows.size(); ++i) {
        QSet<QString> gone;
        if (deletedUser(rows[i].user)) gone.insert(QStringLiteral("name"));
        if (deletedUser(rows[i].by)) gone.insert(QStringLiteral("by"));
        const messages::SystemNotice content = secretNoticeOf(rows[i], nameOf).withDeleted(gone);
        auto row = storage::MessagesCompanion::insert(
            messages::readerNoticeRowId(notice.channelId, notice.revision, int(i)), notice.channelId, QString(),
            content.encode(), messages::MsgType::readerNotice, messages::MessageStatus::delivered);
        row.createdAt = storage::fromEpochMs(nowMs);
        companions.push_back(row);
    }
    auto job = [companions, nowMs](storage::Conn& c) {
        for (const auto& row : companions) {
            // An announcement applied twice writes its rows once.
            if (storage::q::messageById(c, *row.id)) continue;
            storage::q::insertMessage(c, row, nowMs);
        }
        c.announce(QStringLiteral("messages"));
    };
    auto task = db_.transaction(std::move(job));
    co_await task;
}

}  // namespace kavru::community
