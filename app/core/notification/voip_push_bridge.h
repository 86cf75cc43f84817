#pragma once

// The application's side of the native call service on "kavru/voip_push".
// No host offers that channel on the desktop: every call fails as not
// implemented and is swallowed. The lasting effect is at sign-out: the
// service is asked to forget the device's call-push token (given up after
// 5 s) and the stored one is forgotten. The six streams are fed only by a
// native side, so here they never carry anything.

#include "base/async/lifetime.h"
#include "base/channels/method_channel.h"
#include "base/stream/stream.h"
#include "base/time/clock.h"
#include "core/session/session_services.h"

#include <QString>
#include <QVariantMap>

#include <optional>

namespace kavru::notification {

// What the bridge needs of the session and the service.
class VoipPushAccount {
public:
    virtual ~VoipPushAccount() = default;
    virtual QCoro::Task<std::optional<QString>> userId() = 0;
    virtual QCoro::Task<std::optional<int64_t>> deviceId() = 0;
    // DELETE "/v1/devices/voip-push-token".
    virtual QCoro::Task<void> deleteServerToken() = 0;
    // Removes the keychain item "voip_push_token_last".
    virtual QCoro::Task<void> forgetStoredToken() = 0;
};

enum class SessionAction { stopSharing, leave, endCall };

class VoipPushBridge final : public session::SessionRing {
public:
    static constexpr int64_t kWaitMs = 5000;

    VoipPushBridge(const KavruMessenger* messenger, VoipPushAccount& account, Clock& clock);

    // Sign-in step "VoIP".
    QCoro::Task<void> registerDevice();
    // Stop step "ring".
    QCoro::Task<void> endSession() override;
    QCoro::Task<void> clearForLogout(bool tellServer) override;
    // The session's registration: registerDevice.
    QCoro::Task<> registerForSession() override { return registerDevice(); }

    QCoro::Task<void> startInCallService(QString callId, QString peerName);
    QCoro::Task<void> stopInCallService();
    QCoro::Task<void> endIncomingCall(QString callId, QString reason);
    QCoro::Task<void> missedIncomingCall(QString callId, QString conversationId, bool video);
    QCoro::Task<void> answerIncomingCall(QString callId);
    QCoro::Task<void> rejectIncomingCall(QString callId);

    QCoro::Task<bool> startChannelService(QVariantMap content);
    QCoro::Task<void> updateSessionNotification(QVariantMap content);
    QCoro::Task<void> stopChannelService();
    QCoro::Task<bool> startShareService();
    QCoro::Task<void> stopShareService();

    Stream<QString>& endedCallRequests() { return endedCalls_; }
    Stream<QString>& audioRouteStates() { return audioRoutes_; }
    Stream<SessionAction>& sessionActions() { return sessionActions_; }
    Stream<QString>& missedCallTaps() { return missedCallTaps_; }
    Stream<bool>& screenLockChanges() { return screenLock_; }
    Stream<bool>& audioFocusChanges() { return audioFocus_; }

    bool registered() const { return registered_; }

private:
    // Invokes; not implemented is swallowed silently, a native error is
    // logged and swallowed; anything else reaches the caller.
    QCoro::Task<QVariant> call(QString method, QVariant arguments);
    QCoro::Task<bool> startWithin(QString method, QVariant arguments);

    MethodChannel channel_;
    VoipPushAccount& account_;
    Clock& clock_;
    bool registered_ = false;
    Stream<QString> endedCalls_;
    Stream<QString> audioRoutes_;
    Stream<SessionAction> sessionActions_;
    Stream<QString> missedCallTaps_;
    Stream<bool> screenLock_;
    Stream<bool> audioFocus_;
    Lifetime lifetime_;
};

}  // namespace kavru::notification
