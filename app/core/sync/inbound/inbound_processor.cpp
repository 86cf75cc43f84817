#include "core/sync/inbound/inbound_processor.h"

#include "base/async/guarded.h"
#include "base/log/error_text.h"
#include "base/log/log.h"
#include "core/crypto/errors.h"
#include "core/storage/app_database.h"
#include "core/storage/queries.h"
#include "core/messages/mention_tokens.h"
#include "core/crypto/payload/message_payload.h"
#include "core/messages/message_status.h"

namespace kavru::sync {

using crypto::MessagePayload;

using storage::Conn;

namespace {

constexpr int kScopeGroup = 1;
constexpr int kScopeSecret = 2;

storage::Blob blobOf(const QByteArray& b) {
    return storage::Blob(b.begin(), b.end());
}

bool senderIsIn(const messages::MessageScope& scope, const QString& sender, const std::optional<QString>& own) {
    return (own && *own == sender) || scope.memberIds.contains(sender);
}

}  // namespace

QByteArray senderKeyIdOf(const QByteArray& ciphertext) {
    return ciphertext.mid(38, 16);
}

InboundMessageProcessor::InboundMessageProcessor(storage::AppDatabase& db, IntakeOpener& opener,
                                                 messages::MediaFileRemover& media, Clock& clock)
    : db_(db), opener_(opener), clock_(clock), changes_(db, media, clock) {}

InboundMessageProcessor::Stored InboundMessageProcessor::store(
    Conn& c, const QString& scopeId, const QString& rowId, int64_t msgType, int64_t serverMs, const Bytes& plaintext,
    const QString& sender, bool senderRequired, const std::optional<int64_t>& ownDeviceId,
    const std::optional<QString>& ownUserId, messages::DeletedFiles& deleted) {
    Stored out;
    const auto payload = MessagePayload::decode(plaintext);
    if (!payload.unreadable && messages::isChange(payload.content)) {
        out.changed = true;
        const auto taken = changes_.take(c, payload.content, sender, rowId, scopeId, senderRequired, ownDeviceId,
                                         ownUserId, serverMs, deleted);
        if (taken) {
            const auto* react = std::get_if<messages::ReactNote>(&taken->first);
            if (react && react->on && ownUserId && taken->second.senderId == *ownUserId && sender != *ownUserId) {
                out.reaction = std::make_pair(react->emoji, taken->second.id);
            }
        }
        return out;
    }
    auto row = storage::MessagesCompanion::insert(rowId, scopeId, sender, QString::fromStdString(payload.body()),
                                                  msgType, messages::MessageStatus::delivered);
    row.createdAt = storage::fromEpochMs(serverMs);
    row.unreadable = payload.unreadable;
    if (payload.content.has_attachment()) {
        const std::string a = payload.content.attachment().SerializeAsString();
        row.attachment = std::optional<storage::Blob>(storage::Blob(a.begin(), a.end()));
    }
    row.forwarded = payload.content.forwarded();
    std::optional<messages::StoredReply> reply;
    if (const auto r = messages::MessageReply::fromContent(payload.content, senderRequired)) {
        reply = r->storedOn(senderRequired ? ownUserId : std::nullopt, senderRequired ? ownDeviceId : std::nullopt);
    }
    reply = changes_.withCurrentQuote(c, reply, scopeId);
    storage::q::insertMessage(c, messages::withReply(row, reply), clock_.nowMs());
    c.announce(QStringLiteral("messages"));
    out.leftDeleted = changes_.applyHeld(c, scopeId, rowId, deleted);
    out.body = QString::fromStdString(payload.body());
    out.reply = reply;
    return out;
}

void InboundMessageProcessor::park(Conn& c, int scopeKind, const QString& scopeId, const QString& rowId,
                                   const QString& sender, int64_t device, const QByteArray& ciphertext,
                                   int64_t serverMs) {
    c.execute(QStringLiteral(
                  "INSERT OR IGNORE INTO parked_messages (message_id, scope_kind, scope_id, sender_user_id, "
                  "sender_device_id, key_id, ciphertext, created_at, parked_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
              {rowId, int64_t(scopeKind), scopeId, sender, device, blobOf(senderKeyIdOf(ciphertext)),
               blobOf(ciphertext), serverMs, clock_.nowMs()});
}

std::vector<std::pair<QString, InboundMessageProcessor::Stored>> InboundMessageProcessor::openParked(
    Conn& c, messages::MessageScopeKind kind, const QString& scopeId, const QString& sender, DeviceId device,
    const QByteArray& keyId, bool senderRequired, const std::optional<int64_t>& ownDeviceId,
    const std::optional<QString>& ownUserId, OpenedDevices& seen, messages::DeletedFiles& deleted) {
    struct Parked {
        QString id;
        storage::Blob ciphertext;
        int64_t createdAt = 0;
    };
    std::vector<Parked> parked;
    c.select(QStringLiteral("SELECT message_id, ciphertext, created_at FROM parked_messages WHERE scope_id = ? AND "
                            "sender_user_id = ? AND sender_device_id = ? AND key_id = ? ORDER BY rowid"),
             {scopeId, sender, int64_t(device), blobOf(keyId)}, [&](const storage::Statement& s) {
                 parked.push_back(Parked{s.text(0), s.blob(1), s.integer(2)});
             });
    std::vector<std::pair<QString, Stored>> opened;
    for (const auto& p : parked) {
        const QByteArray ciphertext(reinterpret_cast<const char*>(p.ciphertext.data()), qsizetype(p.ciphertext.size()));
        // A parked ciphertext that no longer opens is dropped.
        std::optional<Bytes> plaintext;
        try {
            crypto::SenderKeyOpened result = opener_.openSenderKey(
                c, kind, scopeId, sender, device, messages::MsgType::senderKey, ciphertext, p.id, std::nullopt, seen);
            if (result.outcome == crypto::SenderKeyOutcome::opened) plaintext = std::move(result.payload);
        } catch (const crypto::StrictCheckRefused&) {}
        if (plaintext) {
            opened.emplace_back(p.id, store(c, scopeId, p.id, messages::MsgType::senderKey, p.createdAt, *plaintext,
                                            sender, senderRequired, ownDeviceId, ownUserId, deleted));
        }
        c.execute(QStringLiteral("DELETE FROM parked_messages WHERE message_id = ?"), {p.id});
    }
    return opened;
}

QCoro::Task<void> InboundMessageProcessor::reportSightings(OpenedDevices opened) {
    if (opened.empty()) co_return;
    try {
        auto task = opener_.sawDevices(std::move(opened));
        co_await std::move(task);
    } catch (...) {
        log::warning("Intake",
                     QStringLiteral("device sighting not recorded: ") + log::errorText(std::current_exception()));
    }
}

QCoro::Task<InboundPlan> InboundMessageProcessor::intake(InboundMessage m, InboundIntakeContext context) {
    // A processor gone during a wait ends the intake as failed (OwnerGone).
    const auto guard = lifetime_.guard();
    InboundPlan plan;
    try {
        auto prepared = guarded(guard, opener_.prepare(m));
        co_await prepared;
        OpenedDevices seen;
        messages::DeletedFiles deleted;
        auto body = [&](Conn& c) -> InboundPlan {
            seen.clear();
            deleted.clear();
            if (storage::q::messageById(c, m.messageId) || storage::q::isMessageConsumed(c, m.messageId)) {
                return InboundPlan::skippedPlan(m.messageId);
            }
            const auto scope = messages::resolveScope(c, m.conversationId);
            if (!scope) throw UnknownConversationException(m.conversationId);
            if (!senderIsIn(*scope, m.senderUserId, context.ownUserId)) {
                throw SenderNotInScopeException(m.conversationId, m.senderUserId);
            }
            const int64_t serverMs = m.serverTime.toMSecsSinceEpoch();
            Bytes plaintext;
            if (scope->kind == messages::MessageScopeKind::direct) {
                plaintext = opener_.openDirect(c, m, seen);
                const auto payload = MessagePayload::decode(plaintext);
                const QString sealedIn = QString::fromStdString(payload.content.conversationid());
                if (sealedIn != m.conversationId) throw SealedConversationMismatchException(m.conversationId, sealedIn);
            } else {
                crypto::SenderKeyOpened result =
                    opener_.openSenderKey(c, messages::MessageScopeKind::group, scope->id, m.senderUserId,
                                          m.senderDeviceId, m.wireType, m.ciphertext, m.messageId, m.keyHandOut, seen);
                switch (result.outcome) {
                case crypto::SenderKeyOutcome::noKey:
                    park(c, kScopeGroup, scope->id, m.messageId, m.senderUserId, m.senderDeviceId, m.ciphertext,
                         serverMs);
                    return InboundPlan::parkedPlan(m.messageId);
                case crypto::SenderKeyOutcome::repeat:
                    return InboundPlan::skippedPlan(m.messageId);
                case crypto::SenderKeyOutcome::opened:
                    plaintext = std::move(result.payload);
                    break;
                }
            }
            const Stored stored = store(c, m.conversationId, m.messageId, m.wireType, serverMs, plaintext,
                                        m.senderUserId, false, std::nullopt, context.ownUserId, deleted);
            const bool own = context.ownUserId && *context.ownUserId == m.senderUserId;
            const bool count = !context.onScreen && !own;
            QStringList further;
            int64_t latest = serverMs;
            if (!stored.changed) {
                storage::q::updateConversationOnNewMessage(c, m.conversationId, m.serverTime,
                                                           count && !stored.leftDeleted);
            }
            if (m.wireType == messages::MsgType::senderKey) {
                for (const auto& [id, opened] : openParked(
                         c, messages::MessageScopeKind::group, m.conversationId, m.senderUserId, m.senderDeviceId,
                         senderKeyIdOf(m.ciphertext), false, std::nullopt, context.ownUserId, seen, deleted)) {
                    further.push_back(id);
                    if (opened.changed) continue;
                    const auto createdAt = storage::q::messageById(c, id);
                    if (createdAt) latest = std::max(latest, storage::toEpochMs(createdAt->createdAt));
                    storage::q::updateConversationOnNewMessage(c, m.conversationId, storage::fromEpochMs(latest),
                                                               count && !opened.leftDeleted);
                }
            }
            if (stored.changed) {
                const bool notify = count && stored.reaction.has_value();
                if (notify)
                    storage::q::markReactionWaiting(c, stored.reaction->second, m.senderUserId, stored.reaction->first,
                                                    clock_.nowMs());
                return InboundPlan::changedPlan(m.messageId, notify, further);
            }
            return InboundPlan::storedPlan(
                m.messageId, count && !stored.leftDeleted, further,
                InboundMessageStored{m.conversationId, m.senderUserId, m.serverTime, stored.leftDeleted});
        };
        auto task = guarded(guard, db_.groupedTransaction(std::move(body)));
        plan = co_await task;
        auto sightings = guarded(guard, reportSightings(std::move(seen)));
        co_await sightings;
        auto removal = changes_.removeFilesOfDeleted(std::move(deleted));
        co_await removal;
    } catch (...) {
        plan = InboundPlan::fromError(m.messageId, std::current_exception());
    }
    co_return plan;
}

QCoro::Task<SecretInboundPlan> InboundMessageProcessor::secretIntake(SecretInboundMessage m,
                                                                     SecretIntakeContext context) {
    const QString rowId = messages::qualifiedRowId(m.clientMessageId, m.senderUserId, m.senderDeviceId);
    const auto guard = lifetime_.guard();
    SecretInboundPlan plan;
    try {
        // A key hand-out sealed as a first message opens only with the own
        // device's keys, which cannot be read inside the transaction.
        const InboundMessage delivered{rowId,        m.channelId, m.senderUserId, m.senderDeviceId,
                                       m.ciphertext, m.wireType,  m.serverTime,   m.keyHandOut};
        auto prepared = guarded(guard, opener_.prepare(delivered));
        co_await prepared;
        OpenedDevices seen;
        messages::DeletedFiles deleted;
        auto body = [&](Conn& c) -> SecretInboundPlan {
            seen.clear();
            deleted.clear();
            const auto scope = messages::resolveScope(c, m.channelId);
            if (!scope || scope->kind != messages::MessageScopeKind::secret)
                throw UnknownConversationException(m.channelId);
            if (!senderIsIn(*scope, m.senderUserId, context.ownUserId)) {
                throw SenderNotInScopeException(m.channelId, m.senderUserId);
            }
            if (storage::q::messageById(c, rowId)) return SecretInboundPlan{SecretIntakeOutcome::skipped, true, {}, {}};
            const int64_t serverMs = m.serverTime.toMSecsSinceEpoch();
            Bytes plaintext;
            crypto::SenderKeyOpened result =
                opener_.openSenderKey(c, messages::MessageScopeKind::secret, scope->id, m.senderUserId,
                                      m.senderDeviceId, m.wireType, m.ciphertext, rowId, m.keyHandOut, seen);
            switch (result.outcome) {
            case crypto::SenderKeyOutcome::noKey:
                park(c, kScopeSecret, scope->id, rowId, m.senderUserId, m.senderDeviceId, m.ciphertext, serverMs);
                return SecretInboundPlan{SecretIntakeOutcome::parked, false, {}, {}};
            case crypto::SenderKeyOutcome::repeat:
                return SecretInboundPlan{SecretIntakeOutcome::skipped, true, {}, {}};
            case crypto::SenderKeyOutcome::opened:
                plaintext = std::move(result.payload);
                break;
            }
            const bool own = context.ownUserId && *context.ownUserId == m.senderUserId;
            const auto storeOne = [&](const QString& id, const Stored& s) -> SecretStoredMessage {
                bool mentions = false;
                if (!own && context.ownUserId) {
                    mentions = tokensMentionMe(s.body, MentionIdentity{*context.ownUserId, {}}) ||
                               (s.reply && s.reply->quote.authorUserId == *context.ownUserId);
                }
                if (!s.changed && !context.onScreen && !own && !s.leftDeleted) {
                    storage::q::bumpSecretChannelUnread(c, m.channelId, mentions);
                }
                return SecretStoredMessage{m.channelId, id, m.senderUserId, s.body, mentions, own, s.leftDeleted};
            };
            const Stored stored = store(c, m.channelId, rowId, messages::MsgType::senderKey, serverMs, plaintext,
                                        m.senderUserId, true, context.ownDeviceId, context.ownUserId, deleted);
            const SecretStoredMessage facts = storeOne(rowId, stored);
            for (const auto& [id, opened] :
                 openParked(c, messages::MessageScopeKind::secret, scope->id, m.senderUserId, m.senderDeviceId,
                            senderKeyIdOf(m.ciphertext), true, context.ownDeviceId, context.ownUserId, seen, deleted)) {
                storeOne(id, opened);
            }
            SecretInboundPlan out;
            out.outcome = stored.changed ? SecretIntakeOutcome::changed : SecretIntakeOutcome::stored;
            out.acknowledge = true;
            if (!stored.changed && !stored.leftDeleted) out.stored = facts;
            return out;
        };
        auto task = guarded(guard, db_.groupedTransaction(std::move(body)));
        plan = co_await task;
        auto sightings = guarded(guard, reportSightings(std::move(seen)));
        co_await sightings;
        auto removal = changes_.removeFilesOfDeleted(std::move(deleted));
        co_await removal;
    } catch (...) {
        plan = SecretInboundPlan{SecretIntakeOutcome::failed, false, {}, std::current_exception()};
    }
    const QString line = QStringLiteral("Secret message %1 in %2 from %3 device %4 ")
                             .arg(rowId, m.channelId, m.senderUserId, QString::number(m.senderDeviceId));
    if (plan.outcome == SecretIntakeOutcome::parked) log::info("Intake", line + QStringLiteral("parked: no-key"));
    if (plan.outcome == SecretIntakeOutcome::failed) {
        log::warning("Intake", line + QStringLiteral("failed: ") + secretFailureReason(plan.error));
    }
    co_return plan;
}

}  // namespace kavru::sync
