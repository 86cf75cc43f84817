#include "core/sync/inbound/route_handlers.h"

#include "base/async/spawn.h"
#include "base/log/error_text.h"
#include "base/log/log.h"
#include "core/social/social_adapters.h"
#include "core/sync/inbound/route_effects.h"

namespace kavru::sync {
namespace {

std::vector<uint32_t> deviceIdsOf(const std::vector<int64_t>& ids) {
    std::vector<uint32_t> out;
    out.reserve(ids.size());
    for (const int64_t id : ids) {
        if (id >= 0 && id <= int64_t(UINT32_MAX)) out.push_back(static_cast<uint32_t>(id));
    }
    return out;
}

QCoro::Task<void> topUp(crypto::PreKeyTopUp& prekeys) {
    try {
        co_await prekeys.topUpIfNeeded();
    } catch (const std::exception&) {
        log::warning("Sync", QStringLiteral("prekey top-up failed: %1").arg(log::errorText(std::current_exception())));
    }
}

}  // namespace

social::SocketState WsRouterSocket::socketState() const {
    return social::socketStateOf(ws_.state());
}

Subscription WsRouterSocket::onSocketState(std::function<void(social::SocketState)> listener) {
    return ws_.stateChanges().listen(
        [listener = std::move(listener)](WsConnectionState st) { listener(social::socketStateOf(st)); });
}

Subscription WsRouterSocket::onEvent(std::function<void(const WsEvent&)> listener) {
    return ws_.events().listen(std::move(listener));
}

QCoro::Task<bool> InboundMessageRoutes::isBlocked(QString userId) {
    co_return blocks_.isBlocked(userId);
}

QCoro::Task<void> StoredReceiptRoutes::applyReceipt(ReceiptEffects effects) {
    return applyReceiptEffects(db_, std::move(effects));
}

void DeviceFriendRouteHandler::topUpPrekeys() {
    spawn(topUp(w_.prekeys), "prekey top-up");
}

void DeviceFriendRouteHandler::forgetDevicesOf(const QString& userId) {
    w_.senderKeys.invalidateDeviceCacheForUser(userId.toStdString());
}

QCoro::Task<void> DeviceFriendRouteHandler::retireSessionsOutside(QString userId, std::vector<int64_t> activeDevices) {
    auto retire = w_.chat.retireSessionsOutside(userId.toStdString(), deviceIdsOf(activeDevices));
    co_await retire;
}

QCoro::Task<void> DeviceFriendRouteHandler::mustRenewForDevicesGone(QString userId,
                                                                    std::vector<int64_t> activeDevices) {
    auto renew = w_.senderKeys.mustRenewForDevicesGone(userId.toStdString(), deviceIdsOf(activeDevices));
    co_await renew;
}

QCoro::Task<bool> DeviceFriendRouteHandler::sharesAnyScope(QString userId) {
    auto read = w_.scopes.scopesSharedWith(std::move(userId));
    const auto scopes = co_await read;
    co_return !scopes.empty();
}

QCoro::Task<void> DeviceFriendRouteHandler::sawDeviceList(QString userId, std::vector<int64_t> devices) {
    auto saw = w_.deviceWatch.sawDeviceList(std::move(userId), std::move(devices), true);
    co_await saw;
}

QCoro::Task<void> DeviceFriendRouteHandler::failEveryWaitingSend() {
    return sync::failEveryWaitingSend(w_.db);
}

QCoro::Task<void> applyFriendshipChanged(FriendshipChangedEnvelope envelope, storage::AppDatabase& db,
                                         FaceUpdates& faces, FriendRequestNotices& requests,
                                         social::FriendPresenceStore& presence) {
    auto stamping = faces.upsertStamped(FaceKind::user, envelope.userId, envelope.avatar);
    co_await stamping;
    if (auto names = identityUpsertFrom(envelope.userId, envelope.username, envelope.displayName)) {
        auto naming = faces.applyIdentity(std::move(*names));
        co_await naming;
    }
    if (envelope.state == FriendshipState::pendingIncoming) {
        auto notice = requests.showIncomingRequest(envelope.userId, envelope.username);
        co_await notice;
    }
    if (envelope.state == FriendshipState::none) presence.forget(envelope.userId);
    auto read = friendshipLocalState(db, envelope.userId);
    const FriendshipChangedLocalState local = co_await read;
    auto apply = applyFriendshipEffects(db, handleFriendshipChanged(envelope, local));
    co_await apply;
}

QCoro::Task<void> DeviceFriendRouteHandler::friendshipChanged(FriendshipChangedEnvelope envelope) {
    return applyFriendshipChanged(std::move(envelope), w_.db, w_.faces, w_.requests, w_.friendPresence);
}

void PresenceStoreRoutes::voicePresence(const Json& payload) {
    for (const social::VoiceOccupant& occupant : voice_.apply(payload)) {
        if (auto upsert = identityUpsertFrom(occupant.userId, occupant.username, occupant.displayName)) {
            spawn(faces_.applyIdentity(std::move(*upsert)), "voice occupant names");
        }
    }
}

}  // namespace kavru::sync
