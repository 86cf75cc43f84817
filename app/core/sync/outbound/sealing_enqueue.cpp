#include "core/sync/outbound/sealing_enqueue.h"

#include "base/async/guarded.h"
#include "base/log/error_text.h"
#include "base/log/log.h"
#include "core/storage/rows.h"
#include "core/storage/sql.h"
#include "core/sync/outbound/crypto_tables_connection.h"
#include "core/sync/outbound/outbox_writes.h"

#include <QByteArray>

#include <memory>
#include <optional>
#include <stdexcept>

namespace kavru::sync {
namespace {

QString base64Of(const Bytes& b) {
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size())).toBase64());
}

crypto::ScopeKind cryptoKindOf(messages::MessageScopeKind kind) {
    switch (kind) {
    case messages::MessageScopeKind::direct:
        break;
    case messages::MessageScopeKind::group:
        return crypto::ScopeKind::group;
    case messages::MessageScopeKind::secret:
        return crypto::ScopeKind::secret;
    }
    throw std::invalid_argument("sender keys: a direct message is sealed per device");
}

// Locks the payload with the scope's sender key and seals the hand-out for
// the devices that need it (inside the sealing transaction).
SenderKeyWire lockedWire(crypto::SenderKeyCrypto& senderKeys, crypto::CryptoTables& tables, const crypto::SealFn& seal,
                         const crypto::OwnIds& own, const messages::MessageScope& scope, const Bytes& payload,
                         const std::vector<DeviceAddress>& targets, const std::vector<crypto::SealTarget>& recipients) {
    const crypto::SenderKeyLock lock =
        senderKeys.lockForSendIn(tables, own, cryptoKindOf(scope.kind), scope.id.toStdString(), payload, recipients);
    const auto sealed = seal(lock.handOutTo, crypto::PayloadKind::keyHandOut, lock.keyHandOut);
    SenderKeyWire wire;
    wire.secret = scope.kind == messages::MessageScopeKind::secret;
    wire.ciphertext = base64Of(lock.message);
    wire.keyHandOut = base64Of(lock.keyHandOut);
    wire.targets.reserve(targets.size());
    for (const auto& r : targets) {
        SenderKeyTarget target{r.userId, r.deviceId, std::nullopt};
        const std::string user = r.userId.toStdString();
        for (const auto& s : sealed) {
            if (s.userId == user && int64_t(s.deviceId) == r.deviceId) target.keyHandOut = base64Of(s.ciphertext);
        }
        wire.targets.push_back(std::move(target));
    }
    return wire;
}

// The outbox row as the sealing transaction stored it (an update keeps the
// earlier retry count and queue time), read on its connection before commit.
std::optional<OutboxRow> storedOutboxRow(storage::Conn& c, const QString& id) {
    std::optional<OutboxRow> out;
    c.select(QStringLiteral("SELECT * FROM outbox WHERE id = ?"), {id}, [&](const storage::Statement& s) {
        const auto d = storage::OutboxData::map(s);
        out = OutboxRow{d.id,           d.conversationId, d.ciphertext,
                        d.recipientIds, d.retryCount,     storage::toEpochMs(d.queuedAt)};
    });
    return out;
}

}  // namespace

// Seals and stores in one transaction, then makes the first write: straight
// from the row read in that transaction (one trip to the database fewer), by
// id should it be absent.
QCoro::Task<void> SealingEnqueue::sealAndSend(QString id, SealWork work) {
    auto sealing = guarded(lifetime_.guard(), chat_.sealing<SealedRow>(std::move(work)));
    SealedRow sealed = co_await sealing;
    std::optional<OutboxRow>& row = sealed.row;
    // Stored: the send is queued from here on. A failure of the first try
    // (its bookkeeping meeting a database error) is logged; the outbox tries
    // again as it does for every waiting row.
    try {
        if (row) {
            auto first = outbox_.trySend(std::move(*row), std::move(sealed.wire));
            co_await std::move(first);
        } else {
            auto first = outbox_.trySendById(id);
            co_await std::move(first);
        }
    } catch (...) {
        log::warning("Outbox",
                     QStringLiteral("first try of %1 failed: %2").arg(id, log::errorText(std::current_exception())));
    }
}

QCoro::Task<void> SealingEnqueue::enqueue(OutboxSendRequest request) {
    if (request.scope.kind == messages::MessageScopeKind::direct) {
        auto task = enqueueSend(std::move(request));
        co_await std::move(task);
    } else {
        auto task = enqueueSenderKeySend(std::move(request));
        co_await std::move(task);
    }
}

QCoro::Task<void> SealingEnqueue::enqueueSend(OutboxSendRequest request) {
    if (request.scope.kind != messages::MessageScopeKind::direct) {
        throw std::invalid_argument("enqueueSend: only direct messages are sealed here");
    }
    auto shared = std::make_shared<const OutboxSendRequest>(std::move(request));
    auto targets = std::make_shared<const std::vector<crypto::SealTarget>>(crypto::sealTargetsOf(shared->targets));
    const int64_t serverNow = serverTime_.estimatedServerNowMs();
    // Runs on the database worker, possibly more than once: database effects only.
    SealWork work = [shared, targets, serverNow](crypto::CryptoTables& tables, const crypto::SealFn& seal) {
        const auto recipients = wireRecipientsOf(seal(*targets, crypto::PayloadKind::directMessage, shared->payload));
        storage::Conn& c = connectionOf(tables);
        StoredWire wire = writeDirectSend(c, *shared, recipients, createdAtFor(c, shared->scope.id, serverNow));
        return SealedRow{storedOutboxRow(c, shared->messageId), std::move(wire)};
    };
    auto sending = sealAndSend(shared->messageId, std::move(work));
    co_await std::move(sending);
}

QCoro::Task<void> SealingEnqueue::enqueueSenderKeySend(OutboxSendRequest request) {
    cryptoKindOf(request.scope.kind);  // a direct scope throws
    auto idsTask = guarded(lifetime_.guard(), senderKeys_.ownIds());
    const crypto::OwnIds own = co_await idsTask;
    auto shared = std::make_shared<const OutboxSendRequest>(std::move(request));
    auto recipients = std::make_shared<const std::vector<crypto::SealTarget>>(crypto::sealTargetsOf(shared->targets));
    const int64_t serverNow = serverTime_.estimatedServerNowMs();
    crypto::SenderKeyCrypto* senderKeys = &senderKeys_;
    // Runs on the database worker, possibly more than once: database effects only.
    SealWork work = [shared, recipients, own, serverNow, senderKeys](crypto::CryptoTables& tables,
                                                                     const crypto::SealFn& seal) {
        const SenderKeyWire wire =
            lockedWire(*senderKeys, tables, seal, own, shared->scope, shared->payload, shared->targets, *recipients);
        storage::Conn& c = connectionOf(tables);
        StoredWire stored = writeSenderKeySend(c, *shared, wire.ciphertext, wire.keyHandOut, wire.targets,
                                               createdAtFor(c, shared->scope.id, serverNow));
        return SealedRow{storedOutboxRow(c, shared->messageId), std::move(stored)};
    };
    auto sending = sealAndSend(shared->messageId, std::move(work));
    co_await std::move(sending);
}

QCoro::Task<void> SealingEnqueue::enqueueChange(ChangeQueueRequest request) {
    std::optional<crypto::OwnIds> own;
    if (request.scope.kind != messages::MessageScopeKind::direct) {
        auto idsTask = guarded(lifetime_.guard(), senderKeys_.ownIds());
        own = co_await idsTask;
    }
    auto shared = std::make_shared<const ChangeQueueRequest>(std::move(request));
    auto recipients = std::make_shared<const std::vector<crypto::SealTarget>>(crypto::sealTargetsOf(shared->targets));
    const int64_t serverNow = serverTime_.estimatedServerNowMs();
    crypto::SenderKeyCrypto* senderKeys = &senderKeys_;
    // Runs on the database worker, possibly more than once: database effects only.
    SealWork work = [shared, recipients, own, serverNow, senderKeys](crypto::CryptoTables& tables,
                                                                     const crypto::SealFn& seal) {
        StoredWire wire;
        if (own) {
            SenderKeyWire locked = lockedWire(*senderKeys, tables, seal, *own, shared->scope, shared->payload,
                                              shared->targets, *recipients);
            locked.change = true;
            wire = std::move(locked);
        } else {
            DirectWire direct;
            direct.recipients =
                wireRecipientsOf(seal(*recipients, crypto::PayloadKind::directMessage, shared->payload));
            direct.payload = shared->payload;
            direct.addressedTo = shared->addressedTo;
            direct.change = true;
            wire = std::move(direct);
        }
        storage::Conn& c = connectionOf(tables);
        if (shared->apply) shared->apply(c, serverNow);
        writeChangeRow(c, shared->changeId, shared->scope.id, wire);
        return SealedRow{storedOutboxRow(c, shared->changeId), std::move(wire)};
    };
    auto sending = sealAndSend(shared->changeId, std::move(work));
    co_await std::move(sending);
}

}  // namespace kavru::sync
