#include "core/sync/sealing_enqueue.h"

#include "core/sync/crypto_tables_connection.h"
#include "core/sync/outbox_writes.h"

#include <QByteArray>

#include <memory>
#include <stdexcept>

namespace kavru::sync {
namespace {

QString base64Of(const Bytes& b) {
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size())).toBase64());
}

}  // namespace

QCoro::Task<void> SealingEnqueue::enqueueSend(OutboxSendRequest request) {
    if (request.scope.kind != MessageScopeKind::direct) {
        throw std::invalid_argument("enqueueSend: only direct messages are sealed here");
    }
    auto shared = std::make_shared<const OutboxSendRequest>(std::move(request));
    auto targets = std::make_shared<std::vector<crypto::SealTarget>>();
    for (const auto& t : shared->targets) {
        targets->push_back(crypto::SealTarget{static_cast<uint32_t>(t.deviceId), t.userId.toStdString()});
    }
    const int64_t serverNow = serverNowMs_();
    // Runs on the database worker, possibly more than once: database effects only.
    std::function<int(crypto::CryptoTables&, const crypto::SealFn&)> work =
        [shared, targets, serverNow](crypto::CryptoTables& tables, const crypto::SealFn& seal) {
            const auto sealed = seal(*targets, crypto::PayloadKind::directMessage, shared->payload);
            std::vector<WireRecipient> recipients;
            recipients.reserve(sealed.size());
            for (const auto& s : sealed) {
                recipients.push_back(WireRecipient{QString::fromStdString(s.userId), int64_t(s.deviceId),
                                                   base64Of(s.ciphertext), int64_t(s.msgType)});
            }
            storage::Conn& c = connectionOf(tables);
            writeDirectSend(c, *shared, recipients, createdAtFor(c, shared->scope.id, serverNow));
            return 0;
        };
    auto sealing = chat_.sealing<int>(std::move(work));
    co_await std::move(sealing);
    auto first = outbox_.trySendById(shared->messageId);
    co_await std::move(first);
}

}  // namespace kavru::sync
