#pragma once

// The message router: the one listener on the realtime socket's raw event
// stream. It reads each frame's type once, publishes the typed frame on its
// family's stream (SocketEvents) for every reader of that family, and
// applies the families the sync engine owns itself (messages, receipts,
// conversations, devices and friends, presence, secret readers and server
// permissions), without waiting for the frame before; acknowledges what was
// applied; tops up prekeys at every connection and nudges the server
// screens after a reconnection. A frame type nobody knows is logged once
// and dropped.

#include "base/async/lifetime.h"
#include "base/json/json.h"
#include "base/stream/subscription.h"
#include "base/time/clock.h"
#include "core/network/socket_events.h"
#include "core/network/ws_frames.h"
#include "core/session/session_services.h"
#include "core/sync/inbound/inbound_hand_offs.h"
#include "core/sync/inbound/route_families.h"
#include "core/sync/server_clock.h"

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QTimer>

#include <deque>

#include <optional>

namespace kavru::sync {

struct RouteHandlers {
    MessageRoutes& messages;
    MessageIntake& intake;
    ConversationNotices& conversationNotices;
    SecretChannelNotices& secretNotices;
    ReceiptRoutes& receipts;
    ConversationRoutes& conversations;
    DeviceFriendRoutes& devicesAndFriends;
    PresenceRoutes& presence;
    CommunityRoutes& community;
};

class MessageRouter final : public session::SessionService {
public:
    MessageRouter(RouterSocket& socket, SocketEvents& events, RouteHandlers handlers, ServerClockAlign& serverClock,
                  Clock& clock);
    ~MessageRouter() override;

    // Both synchronous: done when they return. Once started the router
    // publishes every frame for as long as it exists; stopped, it applies
    // none of its own.
    QCoro::Task<> start() override;
    QCoro::Task<> stop() override;
    bool running() const { return running_; }

    // One event, as the socket delivers it.
    void dispatch(const WsEvent& event);
    // One event to completion (tests and the dispatcher): read once,
    // published on its family's stream, then applied when the family is the
    // router's own.
    QCoro::Task<void> handle(WsEvent event);

    // Unknown frame types are each logged once (their first characters); at
    // most this many are remembered, later ones are not logged.
    static constexpr int kUnknownTypesKept = 64;
    static constexpr int kUnknownTypeShown = 64;
    // The socket's frames are dispatched in arrival order for at most this
    // long per loop turn; the rest wait for a later turn, so a backlog
    // delivered in one socket read leaves the loop free between slices.
    static constexpr qint64 kDispatchSliceMs = 4;

private:
    // Reads the frame once and publishes it on its family's stream.
    std::optional<SocketFrame> publish(const WsEvent& event);
    void noteUnknown(const QString& type);
    QCoro::Task<void> apply(SocketFrame frame);
    void ack(const QString& id);
    void ackIfText(const Json& payload);
    QCoro::Task<void> apply(MessageEvent e);
    QCoro::Task<void> apply(ReceiptEvent e);
    QCoro::Task<void> apply(ConversationEvent e);
    QCoro::Task<void> apply(DeviceFriendEvent e);
    QCoro::Task<void> apply(PresenceEvent e);
    QCoro::Task<void> apply(CommunityEvent e);
    // Calls, voice rooms and answers are read by their own subscribers.
    QCoro::Task<void> apply(CallEvent) { co_return; }
    QCoro::Task<void> apply(AnswerEvent) { co_return; }
    QCoro::Task<void> conversationMessage(Json p);
    QCoro::Task<void> secretMessage(Json p);
    QCoro::Task<void> deviceChanged(Json p);

    void halt();
    // A frame from the socket: waits its turn, then is dispatched.
    void take(const WsEvent& event);
    void dispatchWaiting();

    RouterSocket& socket_;
    SocketEvents& events_;
    RouteHandlers on_;
    ServerClockAlign& serverClock_;
    Clock& clock_;
    bool running_ = false;
    ReconnectTracker tracker_;
    QSet<QString> unknownTypes_;
    std::deque<WsEvent> waiting_;
    QTimer nextSlice_;
    Subscription eventSub_;
    Subscription stateSub_;
    Lifetime lifetime_;
};

}  // namespace kavru::sync
