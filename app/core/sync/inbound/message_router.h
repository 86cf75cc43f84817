#pragma once

// The message router: listens to the realtime socket's events and hands
// each one to the family that owns it, without waiting for the one before;
// acknowledges what was applied; tops up prekeys at every connection and
// nudges the server screens after a reconnection.

#include "base/async/lifetime.h"
#include "base/json/json.h"
#include "base/stream/subscription.h"
#include "base/time/clock.h"
#include "core/network/ws_frames.h"
#include "core/session/session_services.h"
#include "core/sync/inbound/inbound_hand_offs.h"
#include "core/sync/inbound/route_families.h"
#include "core/sync/server_clock.h"

#include <QCoroTask>

namespace kavru::sync {

struct RouteHandlers {
    MessageRoutes& messages;
    ReceiptRoutes& receipts;
    ConversationRoutes& conversations;
    DeviceFriendRoutes& devicesAndFriends;
    PresenceRoutes& presence;
    CommunityRoutes& community;
    CallSignals& calls;
};

class MessageRouter final : public session::SessionService {
public:
    MessageRouter(RouterSocket& socket, RouteHandlers handlers, ServerClockAlign& serverClock, Clock& clock);
    ~MessageRouter() override;

    // Both synchronous: done when they return.
    QCoro::Task<> start() override;
    QCoro::Task<> stop() override;
    bool running() const { return running_; }

    // One event, as the socket delivers it.
    void dispatch(const WsEvent& event);
    // The handler of one event, to completion (tests and the dispatcher).
    QCoro::Task<void> handle(WsEvent event);

private:
    void ack(const QString& id);
    void ackIfText(const Json& payload);
    QCoro::Task<void> conversationMessage(Json p);
    QCoro::Task<void> secretMessage(Json p);
    QCoro::Task<void> deviceChanged(Json p);

    void halt();

    RouterSocket& socket_;
    RouteHandlers on_;
    ServerClockAlign& serverClock_;
    Clock& clock_;
    bool running_ = false;
    ReconnectTracker tracker_;
    Subscription eventSub_;
    Subscription stateSub_;
    Lifetime lifetime_;
};

}  // namespace kavru::sync
