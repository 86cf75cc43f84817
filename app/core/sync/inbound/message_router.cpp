#include "core/sync/inbound/message_router.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "base/bytes/encoding.h"
#include "base/json/present.h"
#include "base/log/log.h"
#include "core/sync/inbound/intake_retry.h"

#include <QElapsedTimer>

namespace kavru::sync {
namespace {

// The sending device: device 1 when the frame names none; none when the
// number it names is no device number.
std::optional<DeviceId> senderDeviceOf(const Json& p) {
    const Json* named = memberOf(p, "from_device");
    if (!named || !named->is_number()) return DeviceId(1);
    const std::optional<int64_t> number = countOf(*named);
    return number ? deviceIdFrom(*number) : std::nullopt;
}

QByteArray base64Of(const Json& p, const char* key) {
    const auto text = required<std::string>(p, key);
    const auto bytes = fromBase64(text);
    if (!bytes) throw JsonReadError(key, "not base64");
    return QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
}

std::optional<QByteArray> handOutOf(const Json& p) {
    const auto text = ifPresent<QString>(p, "key_hand_out");
    if (!text || text->isEmpty()) return std::nullopt;
    return base64Of(p, "key_hand_out");
}

ReconnectTracker::State trackerState(social::SocketState s) {
    switch (s) {
    case social::SocketState::connected:
        return ReconnectTracker::State::connected;
    case social::SocketState::connecting:
        return ReconnectTracker::State::connecting;
    case social::SocketState::reconnecting:
        return ReconnectTracker::State::reconnecting;
    case social::SocketState::disconnected:
        return ReconnectTracker::State::disconnected;
    }
    return ReconnectTracker::State::disconnected;
}

}  // namespace

MessageRouter::MessageRouter(RouterSocket& socket, SocketEvents& events, RouteHandlers handlers,
                             ServerClockAlign& serverClock, Clock& clock)
    : socket_(socket), events_(events), on_(handlers), serverClock_(serverClock), clock_(clock) {
    // A zero timer: the loop's input and other timers come first.
    nextSlice_.setSingleShot(true);
    nextSlice_.setInterval(0);
    nextSlice_.callOnTimeout([this] { dispatchWaiting(); });
}

MessageRouter::~MessageRouter() {
    halt();
    eventSub_.cancel();
}

QCoro::Task<> MessageRouter::start() {
    running_ = true;
    // Publishing outlives a stop: the other families' subscribers start and
    // stop on their own, as they did when each listened to the socket.
    if (!eventSub_.active()) eventSub_ = socket_.onEvent([this](const WsEvent& e) { take(e); });
    if (!stateSub_.active()) {
        tracker_.startFrom(trackerState(socket_.socketState()));
        stateSub_ = socket_.onSocketState([this](social::SocketState s) {
            if (s == social::SocketState::connected) on_.devicesAndFriends.topUpPrekeys();
            if (tracker_.onState(trackerState(s))) on_.community.reconnected();
        });
    }
    co_return;
}

QCoro::Task<> MessageRouter::stop() {
    halt();
    co_return;
}

void MessageRouter::halt() {
    running_ = false;
    stateSub_.cancel();
}

// The socket hands over every frame of a read in one loop turn (a backlog
// at reconnection brings hundreds); reading and starting each costs tens of
// microseconds, so they are dispatched in slices.
void MessageRouter::take(const WsEvent& event) {
    waiting_.push_back(event);
    if (!nextSlice_.isActive()) nextSlice_.start();
}

void MessageRouter::dispatchWaiting() {
    QElapsedTimer slice;
    slice.start();
    while (!waiting_.empty()) {
        if (slice.elapsed() >= kDispatchSliceMs) {
            nextSlice_.start();
            return;
        }
        const WsEvent event = std::move(waiting_.front());
        waiting_.pop_front();
        dispatch(event);
    }
}

void MessageRouter::dispatch(const WsEvent& event) {
    std::optional<SocketFrame> frame = publish(event);
    if (!frame || !running_) return;
    spawn(apply(std::move(*frame)), "router event");
}

std::optional<SocketFrame> MessageRouter::publish(const WsEvent& event) {
    SocketFrameReading reading = readSocketFrame(event.type, event.payload);
    if (reading.unknownType) noteUnknown(event.type);
    if (reading.frame) events_.publish(*reading.frame);
    return std::move(reading.frame);
}

void MessageRouter::ack(const QString& id) {
    try {
        socket_.sendAck(id);
    } catch (const std::exception&) {
        // Lost acknowledgements are answered again when the event comes back.
    }
}

void MessageRouter::ackIfText(const Json& payload) {
    if (const auto id = ifPresent<QString>(payload, "message_id")) ack(*id);
}

void MessageRouter::noteUnknown(const QString& type) {
    // The type comes from outside: a long one is cut short, in the log and
    // in memory, and control characters cannot start a line of their own.
    QString shown = type.left(kUnknownTypeShown);
    for (QChar& c : shown) {
        if (!c.isPrint()) c = QLatin1Char('?');
    }
    if (unknownTypes_.contains(shown) || unknownTypes_.size() >= kUnknownTypesKept) return;
    unknownTypes_.insert(shown);
    log::info("Router", QStringLiteral("frames of type \"%1\" are not known; dropped").arg(shown));
}

QCoro::Task<void> MessageRouter::handle(WsEvent event) {
    std::optional<SocketFrame> frame = publish(event);
    if (!frame) co_return;
    co_await apply(std::move(*frame));
}

QCoro::Task<void> MessageRouter::apply(SocketFrame frame) {
    co_await std::visit([this](auto& typed) { return apply(std::move(typed)); }, frame);
}

QCoro::Task<void> MessageRouter::apply(MessageEvent e) {
    switch (e.kind) {
    case MessageFrame::conversationMessage:
        co_await conversationMessage(std::move(e.payload));
        co_return;
    case MessageFrame::secretMessage:
        co_await secretMessage(std::move(e.payload));
        co_return;
    }
}

QCoro::Task<void> MessageRouter::apply(ReceiptEvent e) {
    // After every wait: the router (and its ports) may be gone by then.
    const auto guard = lifetime_.guard();
    ReceiptLocalState local;
    const auto envelope = ReceiptEnvelope::fromJson(e.payload);
    if (envelope.isConversationScoped()) local.ownUserId = co_await guarded(guard, on_.receipts.ownUserId());
    local.readReceiptsOn = on_.receipts.readReceiptsOn();
    ReceiptEffects effects = handleReceipt(envelope, local);
    auto applying = on_.receipts.applyReceipt(std::move(effects));
    co_await std::move(applying);
}

QCoro::Task<void> MessageRouter::apply(ConversationEvent e) {
    const auto guard = lifetime_.guard();
    const Json p = e.payload;
    if (co_await guarded(guard, on_.conversations.handle(e.kind, std::move(e.payload)))) ackIfText(p);
}

QCoro::Task<void> MessageRouter::apply(DeviceFriendEvent e) {
    const auto guard = lifetime_.guard();
    const Json& p = e.payload;
    switch (e.kind) {
    case DeviceFriendFrame::prekeysLow:
        on_.devicesAndFriends.topUpPrekeys();
        co_return;
    case DeviceFriendFrame::deviceChanged:
        co_await deviceChanged(p);
        co_return;
    case DeviceFriendFrame::friendshipChanged:
        if (const auto envelope = FriendshipChangedEnvelope::fromJson(p))
            co_await on_.devicesAndFriends.friendshipChanged(*envelope);
        co_return;
    case DeviceFriendFrame::ownProfileChanged:
        co_await guarded(guard, on_.devicesAndFriends.rereadOwnProfile());
        ackIfText(p);
        co_return;
    case DeviceFriendFrame::userDeleted: {
        const auto user = ifPresent<QString>(p, "user_id");
        if (user && !user->isEmpty()) {
            co_await guarded(guard, on_.devicesAndFriends.markDeleted(*user));
            co_await guarded(guard, on_.devicesAndFriends.forgetBlocked(*user));
        }
        ackIfText(p);
        co_return;
    }
    case DeviceFriendFrame::blockChanged: {
        const auto user = ifPresent<QString>(p, "user_id");
        const auto blocked = p.is_object() && p.contains("blocked") && p.at("blocked").is_boolean();
        if (user && !user->isEmpty() && blocked) {
            social::BlockChangedEnvelope envelope{*user, p.at("blocked").get<bool>(), std::nullopt};
            if (const auto name = ifPresent<QString>(p, "username"); name && !name->isEmpty()) envelope.username = name;
            co_await guarded(guard, on_.devicesAndFriends.applyBlock(envelope));
        }
        ackIfText(p);
        co_return;
    }
    case DeviceFriendFrame::bareDeviceSetMismatch: {
        const auto users = p.find("users");
        if (users == p.end() || !users->is_array() || users->empty()) co_return;
        for (const Json& u : *users) {
            if (const auto id = ifPresent<QString>(u, "user_id")) on_.devicesAndFriends.forgetDevicesOf(*id);
        }
        co_await on_.devicesAndFriends.failEveryWaitingSend();
        co_return;
    }
    }
}

QCoro::Task<void> MessageRouter::apply(PresenceEvent e) {
    switch (e.kind) {
    case PresenceFrame::voicePresence:
        on_.presence.voicePresence(e.payload);
        break;
    case PresenceFrame::friendPresence:
        on_.presence.friendPresence(e.payload);
        break;
    }
    co_return;
}

QCoro::Task<void> MessageRouter::apply(CommunityEvent e) {
    const auto guard = lifetime_.guard();
    const Json& p = e.payload;
    switch (e.kind) {
    case CommunityFrame::secretReaders:
        co_await guarded(guard, on_.community.applySecretReaders(p));
        ackIfText(p);
        co_return;
    case CommunityFrame::serverPermissionsChanged: {
        on_.community.permissionsChanged(p);
        const auto server = ifPresent<QString>(p, "server_id");
        if (server && !server->isEmpty() && co_await guarded(guard, on_.community.cachesSecretChannelsOf(*server))) {
            co_await on_.community.refetchChannels(*server);
        }
        co_return;
    }
    case CommunityFrame::serverMembersChanged:
    case CommunityFrame::channelMessage:
    case CommunityFrame::channelMessageEdited:
    case CommunityFrame::channelMessageDeleted:
    case CommunityFrame::channelReaction:
    case CommunityFrame::commandState:
    case CommunityFrame::commandPrivateAnswer:
    case CommunityFrame::botCommandsChanged:
        // The channel screens', the unread counting's and the channel
        // notifications'.
        co_return;
    }
}

QCoro::Task<void> MessageRouter::conversationMessage(Json p) {
    const auto conversationId = ifPresent<QString>(p, "conversation_id");
    for (const char* key : {"from_user", "ciphertext", "msg_type", "message_id", "server_ts"}) {
        if (!memberOf(p, key)) co_return;  // dropped without acknowledgement
    }
    const std::optional<DeviceId> senderDevice = senderDeviceOf(p);
    if (!conversationId || !senderDevice) co_return;
    const auto guard = lifetime_.guard();
    const QString from = required<QString>(p, "from_user");
    const QString messageId = required<QString>(p, "message_id");
    if (const auto upsert = identityUpsertFrom(from, optional<QString>(p, "from_username"),
                                               optional<QString>(p, "from_display_name"))) {
        co_await guarded(guard, on_.messages.applyIdentity(*upsert));
    }
    const int64_t serverTs = requiredCount(p, "server_ts");
    serverClock_.noteServerTime(serverTs);
    InboundMessage message;
    message.messageId = messageId;
    message.conversationId = *conversationId;
    message.senderUserId = from;
    message.senderDeviceId = *senderDevice;
    message.ciphertext = base64Of(p, "ciphertext");
    message.wireType = requiredCount(p, "msg_type");
    message.serverTime = QDateTime::fromMSecsSinceEpoch(serverTs);
    message.keyHandOut = handOutOf(p);
    InboundIntakeContext context;
    auto readingOwn = guarded(guard, on_.messages.ownUserId());
    context.ownUserId = co_await std::move(readingOwn);
    auto askingOnScreen = guarded(guard, on_.messages.onScreen(*conversationId, false));
    context.onScreen = co_await std::move(askingOnScreen);
    IntakeAttempt attempt = [this, message, context]() { return on_.intake.intake(message, context); };
    auto running = intakeWithRetry(std::move(attempt), clock_);
    const InboundPlan plan = co_await guarded(guard, std::move(running));
    if (plan.kind == InboundPlanKind::failed) {
        // Not acknowledged: the service hands it over again on a later connection.
        log::debug("Intake", QStringLiteral("message %1 in %2 not taken: %3")
                                 .arg(messageId, *conversationId, secretFailureReason(plan.error)));
    }
    if (plan.acknowledge) ack(messageId);
    for (const auto& id : plan.furtherAcks) ack(id);
    if (plan.kind == InboundPlanKind::stored && plan.notify && plan.stored) {
        auto askingBlocked = guarded(guard, on_.messages.isBlocked(plan.stored->senderUserId));
        const bool blocked = co_await std::move(askingBlocked);
        if (!blocked) co_await on_.conversationNotices.showForStoredMessage(*plan.stored);
    } else if (plan.kind == InboundPlanKind::changed) {
        bool alert = false;
        if (plan.notify) {
            auto askingBlocked = guarded(guard, on_.messages.isBlocked(from));
            alert = !co_await std::move(askingBlocked);
        }
        co_await on_.conversationNotices.afterChange(*conversationId, alert);
    }
}

QCoro::Task<void> MessageRouter::secretMessage(Json p) {
    for (const char* key : {"channel_id", "client_msg_id", "from_user", "ciphertext"}) {
        if (!ifPresent<QString>(p, key)) co_return;
    }
    for (const char* key : {"msg_type", "server_ts"}) {
        if (!p.contains(key) || !p.at(key).is_number()) co_return;
    }
    const std::optional<DeviceId> senderDevice = senderDeviceOf(p);
    if (!senderDevice) co_return;
    const auto guard = lifetime_.guard();
    const int64_t serverTs = requiredCount(p, "server_ts");
    serverClock_.noteServerTime(serverTs);
    SecretInboundMessage message;
    message.channelId = *ifPresent<QString>(p, "channel_id");
    message.clientMessageId = *ifPresent<QString>(p, "client_msg_id");
    message.senderUserId = *ifPresent<QString>(p, "from_user");
    message.senderDeviceId = *senderDevice;
    message.ciphertext = base64Of(p, "ciphertext");
    message.wireType = requiredCount(p, "msg_type");
    message.serverTime = QDateTime::fromMSecsSinceEpoch(serverTs);
    message.keyHandOut = handOutOf(p);
    const auto ackId = ifPresent<QString>(p, "message_id");
    SecretIntakeContext context;
    auto askingOnScreen = guarded(guard, on_.messages.onScreen(message.channelId, true));
    context.onScreen = co_await std::move(askingOnScreen);
    auto readingOwn = guarded(guard, on_.messages.ownUserId());
    context.ownUserId = co_await std::move(readingOwn);
    auto readingDevice = guarded(guard, on_.messages.ownDeviceId());
    context.ownDeviceId = co_await std::move(readingDevice);
    auto intake = guarded(guard, on_.intake.secretIntake(message, context));
    SecretInboundPlan plan = co_await std::move(intake);
    const auto server = ifPresent<QString>(p, "server_id");
    bool unknown = false;
    if (plan.outcome == SecretIntakeOutcome::failed && plan.error) {
        try {
            std::rethrow_exception(plan.error);
        } catch (const UnknownConversationException&) {
            unknown = true;
        } catch (...) {}
    }
    if (server && unknown) {
        co_await guarded(guard, on_.community.refetchChannels(*server));
        plan = co_await guarded(guard, on_.intake.secretIntake(message, context));
    }
    if (plan.acknowledge && ackId) ack(*ackId);
    if (plan.stored && !plan.stored->own) {
        auto notifying = guarded(guard, on_.secretNotices.notifySecret(*plan.stored));
        co_await std::move(notifying);
    }
    if (plan.outcome == SecretIntakeOutcome::changed) co_await on_.secretNotices.secretChanged(message.channelId);
}

QCoro::Task<void> MessageRouter::deviceChanged(Json p) {
    const auto guard = lifetime_.guard();
    const auto user = ifPresent<QString>(p, "user_id");
    if (!user || user->isEmpty()) co_return;
    const auto own = co_await guarded(guard, on_.devicesAndFriends.ownUserId());
    if (!own || own->isEmpty()) co_return;
    const auto envelope = DeviceChangedEnvelope::fromJson(p);
    co_await guarded(guard, on_.devicesAndFriends.retireSessionsOutside(envelope.userId, envelope.activeDevices));
    co_await guarded(guard, on_.devicesAndFriends.mustRenewForDevicesGone(envelope.userId, envelope.activeDevices));
    const bool shares = co_await guarded(guard, on_.devicesAndFriends.sharesAnyScope(envelope.userId));
    DeviceChangedLocalState local;
    local.ownUserId = own;
    local.sharesAnyScope = shares;
    const auto effects = handleDeviceChanged(envelope, local);
    co_await guarded(guard, on_.devicesAndFriends.sawDeviceList(envelope.userId, envelope.activeDevices));
    if (effects.isNoop()) co_return;
    for (const auto& u : effects.forgetDevicesOf) on_.devicesAndFriends.forgetDevicesOf(u);
    if (effects.acknowledge) ack(*effects.acknowledge);
}

}  // namespace kavru::sync
