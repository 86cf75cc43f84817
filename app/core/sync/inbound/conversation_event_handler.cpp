#include "core/sync/inbound/conversation_event_handler.h"

#include "base/async/guarded.h"
#include "core/crypto/sender_key_manager.h"
#include "core/network/api_exception.h"
#include "core/network/http_client.h"
#include "core/settings/token_storage.h"
#include "core/storage/app_database.h"
#include "core/storage/queries.h"
#include "core/sync/inbound/conversation_event_steps.h"

namespace kavru::sync {
namespace {

// The status of the service's answer behind a failure; none when no answer
// came or the failure is not a request's.
std::optional<int> answerStatusOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiException& e) {
        return e.status();
    } catch (const HttpFailure& f) {
        if (f.error()) return f.error()->status();
        if (f.response()) return f.response()->status;
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

// A refusal that will not change by asking again: 4xx except 429.
bool refusedForGood(const std::exception_ptr& error) {
    const auto status = answerStatusOf(error);
    return status && *status >= 400 && *status <= 499 && *status != 429;
}

bool nonEmpty(const std::optional<QString>& v) {
    return v && !v->isEmpty();
}

}  // namespace

// ------------------------------------------------------------ API ports

QCoro::Task<std::optional<QString>> ApiConversationEventPorts::ownUserId() {
    return tokens_.getUserId();
}

QCoro::Task<std::vector<kavru::ConversationMember>> ApiConversationEventPorts::getMembers(QString conversationId) {
    auto task = api_.getMembers(conversationId);
    auto members = co_await task;
    co_return members;
}

QCoro::Task<std::vector<kavru::Conversation>> ApiConversationEventPorts::listConversations() {
    auto task = api_.listConversations();
    auto list = co_await task;
    co_return list;
}

QCoro::Task<void> ApiConversationEventPorts::applyIdentity(UserIdentityUpsert upsert) {
    return faces_.applyIdentity(std::move(upsert));
}

void ApiConversationEventPorts::forgetDevicesOf(const QString& userId) {
    senderKeys_.invalidateDeviceCacheForUser(userId.toStdString());
}

QCoro::Task<void> ApiConversationEventPorts::mustRenew(QString scopeId) {
    auto task = senderKeys_.mustRenew(scopeId.toStdString());
    co_await task;
}

QCoro::Task<void> ApiConversationEventPorts::upsertMembers(std::vector<kavru::ConversationMember> members) {
    return faces_.upsertMembers(std::move(members));
}

QCoro::Task<void> ApiConversationEventPorts::upsertStamped(FaceKind kind, QString ownerId,
                                                           std::optional<QString> stamp) {
    return faces_.upsertStamped(kind, std::move(ownerId), std::move(stamp));
}

// -------------------------------------------------------------- handler

ConversationEventHandler::ConversationEventHandler(storage::AppDatabase& db, ConversationEventPorts& ports,
                                                   Clock& clock)
    : db_(db), ports_(ports), clock_(clock) {}

QDateTime ConversationEventHandler::now() const {
    return QDateTime::fromMSecsSinceEpoch(clock_.nowMs());
}

QCoro::Task<bool> ConversationEventHandler::handle(ConversationFrame kind, Json payload) {
    const auto guard = lifetime_.guard();
    bool acknowledge = false;
    switch (kind) {
    case ConversationFrame::directCreated: {
        auto task = directCreated(std::move(payload));
        acknowledge = co_await guarded(guard, std::move(task));
        break;
    }
    case ConversationFrame::groupCreated: {
        auto task = groupCreated(std::move(payload));
        acknowledge = co_await guarded(guard, std::move(task));
        break;
    }
    case ConversationFrame::groupUpdated: {
        auto task = groupUpdated(std::move(payload));
        acknowledge = co_await guarded(guard, std::move(task));
        break;
    }
    case ConversationFrame::memberChanged: {
        auto task = memberChanged(std::move(payload));
        acknowledge = co_await guarded(guard, std::move(task));
        break;
    }
    }
    co_return acknowledge;
}

QCoro::Task<void> ConversationEventHandler::applyIdentity(const std::optional<UserIdentityUpsert>& upsert) {
    const auto guard = lifetime_.guard();
    if (!upsert) co_return;
    auto task = ports_.applyIdentity(*upsert);
    co_await guarded(guard, std::move(task));
}

QCoro::Task<bool> ConversationEventHandler::directCreated(Json payload) {
    const auto guard = lifetime_.guard();
    const auto envelope = DirectCreatedEnvelope::fromJson(payload);
    if (!nonEmpty(envelope.conversationId)) co_return false;

    auto ownTask = ports_.ownUserId();
    const std::optional<QString> own = co_await guarded(guard, std::move(ownTask));
    auto storedTask = conversationExists(db_, *envelope.conversationId);
    const bool stored = co_await guarded(guard, std::move(storedTask));
    const auto fx = handleDirectCreated(envelope, own, stored, now());

    for (const auto& upsert : fx.upserts) {
        auto task = ports_.applyIdentity(upsert);
        co_await guarded(guard, std::move(task));
    }
    if (fx.insert) {
        auto task = applyDirectInsert(db_, *fx.insert);
        co_await guarded(guard, std::move(task));
    }
    co_return fx.acknowledge.has_value();
}

QCoro::Task<std::optional<QStringList>> ConversationEventHandler::fetchAndNameMembers(QString conversationId) {
    const auto guard = lifetime_.guard();
    std::optional<QStringList> ids;
    try {
        auto fetch = ports_.getMembers(conversationId);
        std::vector<kavru::ConversationMember> members = co_await guarded(guard, std::move(fetch));
        QStringList fetched;
        for (const auto& m : members) fetched.push_back(m.userId);
        auto name = ports_.upsertMembers(std::move(members));
        co_await guarded(guard, std::move(name));
        ids = fetched;
    } catch (const OwnerGone&) {
        throw;
    } catch (const std::exception&) {
        ids.reset();
    }
    co_return ids;
}

QCoro::Task<bool> ConversationEventHandler::groupCreated(Json payload) {
    const auto guard = lifetime_.guard();
    const auto envelope = GroupCreatedEnvelope::fromJson(payload);
    if (!envelope.conversationId) co_return false;
    const QString id = *envelope.conversationId;

    auto storedTask = conversationExists(db_, id);
    const bool stored = co_await guarded(guard, std::move(storedTask));
    const bool eventNamesMembers = envelope.memberIds && !envelope.memberIds->isEmpty();
    std::optional<QStringList> fetched;
    if (!stored && !eventNamesMembers) {
        auto fetch = fetchAndNameMembers(id);
        fetched = co_await guarded(guard, std::move(fetch));
    }
    auto ownTask = ports_.ownUserId();
    const std::optional<QString> own = co_await guarded(guard, std::move(ownTask));
    const auto fx = handleGroupCreated(envelope, own, stored, now(), fetched);

    auto creatorTask = applyIdentity(fx.creator);
    co_await guarded(guard, std::move(creatorTask));
    if (fx.insert) {
        auto task = applyGroupInsert(db_, *fx.insert);
        co_await guarded(guard, std::move(task));
    }
    if (!stored && eventNamesMembers) {
        // Only to record the members' names and pictures.
        auto fetch = fetchAndNameMembers(id);
        co_await guarded(guard, std::move(fetch));
    }
    if (fx.rename) {
        auto task = applyGroupRename(db_, id, *fx.rename);
        co_await guarded(guard, std::move(task));
    }
    co_return fx.acknowledge.has_value();
}

QCoro::Task<bool> ConversationEventHandler::groupUpdated(Json payload) {
    const auto guard = lifetime_.guard();
    const auto envelope = GroupUpdatedEnvelope::fromJson(payload);
    if (!nonEmpty(envelope.conversationId)) co_return false;
    const QString id = *envelope.conversationId;

    auto storedTask = conversationExists(db_, id);
    const bool stored = co_await guarded(guard, std::move(storedTask));
    const auto fx = handleGroupUpdated(envelope, stored);

    if (fx.rename) {
        auto task = applyGroupRename(db_, id, *fx.rename);
        co_await guarded(guard, std::move(task));
    }
    if (fx.stampIcon) {
        auto task = ports_.upsertStamped(FaceKind::group, id, fx.icon);
        co_await guarded(guard, std::move(task));
    }
    co_return fx.acknowledge.has_value();
}

QCoro::Task<bool> ConversationEventHandler::memberChanged(Json payload) {
    const auto guard = lifetime_.guard();
    const auto envelope = MemberChangedEnvelope::fromJson(payload);
    if (!envelope.conversationId) co_return false;

    auto ownTask = ports_.ownUserId();
    const std::optional<QString> own = co_await guarded(guard, std::move(ownTask));
    auto snapshotTask = conversationSnapshot(db_, *envelope.conversationId);
    const std::optional<ConversationSnapshot> snapshot = co_await guarded(guard, std::move(snapshotTask));
    const auto fx = handleMemberChanged(envelope, own, snapshot);

    // In this order: names, device lists, members, sender keys, join.
    auto upsertTask = applyIdentity(fx.upsert);
    co_await guarded(guard, std::move(upsertTask));
    for (const auto& user : fx.forget) ports_.forgetDevicesOf(user);
    if (fx.newMembers) {
        auto task = applyMemberList(db_, *envelope.conversationId, *fx.newMembers);
        co_await guarded(guard, std::move(task));
    }
    if (fx.renew) {
        auto task = ports_.mustRenew(*fx.renew);
        co_await guarded(guard, std::move(task));
    }
    if (fx.deleteKeysOf) {
        auto task = db_.run(storage::q::deleteScopeKeys, *fx.deleteKeysOf);
        co_await guarded(guard, std::move(task));
    }
    if (fx.join) {
        auto task = joinGroup(*fx.join);
        if (!co_await task) co_return false;
    }
    co_return fx.acknowledge.has_value();
}

QCoro::Task<bool> ConversationEventHandler::joinGroup(QString conversationId) {
    const auto guard = lifetime_.guard();
    std::exception_ptr failure;
    bool stored = false;
    try {
        auto fetch = ports_.getMembers(conversationId);
        std::vector<kavru::ConversationMember> members = co_await guarded(guard, std::move(fetch));
        auto ownTask = ports_.ownUserId();
        const std::optional<QString> own = co_await guarded(guard, std::move(ownTask));

        QStringList ids;
        std::optional<QString> participant;
        for (const auto& m : members) {
            ids.push_back(m.userId);
            if (!participant && (!own || m.userId != *own)) participant = m.userId;
        }
        if (participant) {
            auto row = storage::ConversationsCompanion::insert(conversationId, *participant);
            row.convType = QStringLiteral("group");
            row.memberIdsJson = std::optional<QString>(idsJson(ids));
            row.memberCount = static_cast<int64_t>(ids.size());
            auto job = [row](storage::Conn& c) {
                if (storage::q::insertConversationIfAbsent(c, row)) c.announce(QStringLiteral("conversations"));
            };
            auto insert = db_.run(std::move(job));
            co_await guarded(guard, std::move(insert));
            auto name = ports_.upsertMembers(std::move(members));
            co_await guarded(guard, std::move(name));
            stored = true;
        }
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) co_return refusedForGood(failure);
    if (!stored) co_return true;  // no member besides the own user: nothing to store

    auto complete = completeJoinedGroup(conversationId);
    co_await guarded(guard, std::move(complete));
    co_return true;
}

QCoro::Task<void> ConversationEventHandler::completeJoinedGroup(QString conversationId) {
    const auto guard = lifetime_.guard();
    try {
        auto listTask = ports_.listConversations();
        const std::vector<kavru::Conversation> list = co_await guarded(guard, std::move(listTask));
        const kavru::Conversation* entry = nullptr;
        for (const auto& c : list) {
            if (c.id == conversationId && c.type == QLatin1String("group")) {
                entry = &c;
                break;
            }
        }
        if (!entry) co_return;

        const std::optional<int64_t> createdAt = entry->createdAt.isValid()
                                                     ? std::optional<int64_t>(storage::toEpochSeconds(entry->createdAt))
                                                     : std::nullopt;
        const std::optional<QString> admin = entry->groupAdminId;
        const std::optional<QString> name = entry->groupName();
        auto job = [conversationId, createdAt, admin, name](storage::Conn& c) {
            if (createdAt) {
                c.execute(QStringLiteral(
                              "UPDATE conversations SET last_message_at = ? WHERE id = ? AND last_message_at IS NULL"),
                          {*createdAt, conversationId});
            }
            if (admin) {
                c.execute(QStringLiteral("UPDATE conversations SET group_admin_id = ? WHERE id = ?"),
                          {*admin, conversationId});
            }
            if (name) {
                c.execute(QStringLiteral("UPDATE conversations SET group_name = ? WHERE id = ?"),
                          {*name, conversationId});
            }
            c.announce(QStringLiteral("conversations"));
        };
        auto update = db_.transaction(std::move(job));
        co_await guarded(guard, std::move(update));
        auto stamp = ports_.upsertStamped(FaceKind::group, conversationId, entry->icon);
        co_await guarded(guard, std::move(stamp));
    } catch (const OwnerGone&) {
        throw;
    } catch (const std::exception&) {
        // Best effort: the row stands without these details until the
        // conversation list is refreshed.
    }
}

}  // namespace kavru::sync
