#pragma once

// The remaining desktop notices: an incoming friend request, the ringing
// notification of an incoming call (which becomes a missed-call notice when
// the caller gives up or the ring times out), a call whose invitation failed
// to open, and the ring, ringback and call tones as the call session changes.

#include "base/async/lifetime.h"
#include "base/async/serial_chain.h"
#include "base/stream/stream.h"
#include "core/calls/call_session.h"
#include "core/calls/call_tones.h"
#include "core/notification/notification_gateway.h"
#include "core/notification/notification_ports.h"
#include "core/sync/inbound/inbound_hand_offs.h"

#include <QString>

#include <optional>

namespace kavru::storage {
class AppDatabase;
}

namespace kavru::notification {

class DesktopFriendNotifier final : public sync::FriendRequestNotices {
public:
    DesktopFriendNotifier(TextsFn texts, platform::NotificationFacility& facility, WindowFocus& window,
                          storage::AppDatabase& db, QString avatarRoot);
    QCoro::Task<void> showIncomingRequest(QString userId, std::optional<QString> username) override;

private:
    TextsFn texts_;
    NotificationGateway gateway_;
    WindowFocus& window_;
    storage::AppDatabase& db_;
    QString avatarRoot_;
    Lifetime lifetime_;
};

// Shows and ends the ringing notification of one incoming call.
class CallDoorbell {
public:
    virtual ~CallDoorbell() = default;
    virtual QCoro::Task<void> show(QString callId, QString conversationId, QString peerUserId, bool video) = 0;
    virtual QCoro::Task<void> cancel(bool missed = false, bool video = false) = 0;
};

class DesktopCallDoorbell final : public CallDoorbell {
public:
    DesktopCallDoorbell(TextsFn texts, platform::NotificationFacility& facility, storage::AppDatabase& db,
                        QString avatarRoot);
    QCoro::Task<void> show(QString callId, QString conversationId, QString peerUserId, bool video) override;
    QCoro::Task<void> cancel(bool missed = false, bool video = false) override;

private:
    struct Ring {
        int id = 0;
        QString callId;
        QString conversationId;
        uint64_t turn = 0;
    };
    bool stillRinging(uint64_t turn) const { return ring_ && ring_->turn == turn; }
    QCoro::Task<void> drawRing(uint64_t turn, QString body, QString callId, QString payload, QString picturePath,
                               QString title);
    QCoro::Task<void> endRing(Ring ring, bool missed, bool video);

    TextsFn texts_;
    NotificationGateway gateway_;
    storage::AppDatabase& db_;
    QString avatarRoot_;
    std::optional<Ring> ring_;
    uint64_t rings_ = 0;
    // Draws and ends of rings, one after the other: an end waits for the
    // draw in flight and then replaces or withdraws what it put up.
    SerialChain steps_;
    Lifetime lifetime_;
};

// Follows the call sessions: draws the ring when one starts while the window
// is not focused (decided once), and ends it when the ringing stops.
class IncomingCallDoorbell {
public:
    IncomingCallDoorbell(CallDoorbell& doorbell, WindowFocus& window) : doorbell_(doorbell), window_(window) {}
    void bind(Stream<calls::CallSession>& sessions, const calls::CallSession& current);
    QCoro::Task<void> dispose();

private:
    void handle(const calls::CallSession& session);
    QCoro::Task<void> ring(calls::CallSession session);

    CallDoorbell& doorbell_;
    WindowFocus& window_;
    Subscription subscription_;
    bool ringing_ = false;
    Lifetime lifetime_;
};

class DesktopMissedCallNotice {
public:
    DesktopMissedCallNotice(TextsFn texts, platform::NotificationFacility& facility)
        : texts_(texts), gateway_(texts, facility) {}
    QCoro::Task<void> unknownCaller(QString callId, QString conversationId);

private:
    TextsFn texts_;
    NotificationGateway gateway_;
};

// Ring, ringback and the one-shot tones as the call session changes.
class CallSounds {
public:
    explicit CallSounds(calls::CallTones& tones) : tones_(tones) {}
    void bind(Stream<calls::CallSession>& sessions, const calls::CallSession& current);
    QCoro::Task<void> dispose();

private:
    void handle(const calls::CallSession& session, bool seed);

    calls::CallTones& tones_;
    Subscription subscription_;
    std::optional<calls::CallSession> previous_;
};

}  // namespace kavru::notification
