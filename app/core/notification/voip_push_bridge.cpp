#include "core/notification/voip_push_bridge.h"

#include "base/async/completer.h"
#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "base/log/log.h"

namespace kavru::notification {

namespace {
const QString kChannel = QStringLiteral("kavru/voip_push");
}

VoipPushBridge::VoipPushBridge(const KavruMessenger* messenger, VoipPushAccount& account, Clock& clock)
    : channel_(kChannel, messenger), account_(account), clock_(clock) {}

QCoro::Task<QVariant> VoipPushBridge::call(QString method, QVariant arguments) {
    try {
        co_return co_await channel_.invokeMethod(method, arguments);
    } catch (const ChannelNotImplemented&) {
    } catch (const ChannelError& e) {
        log::warning("VoipPush", QStringLiteral("%1 failed: %2").arg(method, e.message));
    }
    co_return QVariant();
}

QCoro::Task<void> VoipPushBridge::registerDevice() {
    auto guard = lifetime_.guard();
    if (!registered_) {
        registered_ = true;
        // Nothing reaches us from a native side on this system.
        channel_.setMethodCallHandler([](const MethodCall&) -> QVariant { throw ChannelNotImplemented(); });
        try {
            co_await guarded(guard, channel_.invokeMethod(QStringLiteral("register")));
        } catch (const ChannelNotImplemented&) {}
    }
    const auto userId = co_await guarded(guard, account_.userId());
    const auto deviceId = co_await guarded(guard, account_.deviceId());
    QVariantMap device;
    device.insert(QStringLiteral("user_id"), userId ? QVariant(*userId) : QVariant());
    device.insert(QStringLiteral("device_id"), deviceId ? QVariant(qint64(*deviceId)) : QVariant());
    co_await call(QStringLiteral("setSignedInDevice"), device);
}

QCoro::Task<void> VoipPushBridge::endSession() {
    QVariantMap device;
    device.insert(QStringLiteral("user_id"), QVariant());
    device.insert(QStringLiteral("device_id"), QVariant());
    co_await call(QStringLiteral("setSignedInDevice"), device);
}

QCoro::Task<void> VoipPushBridge::clearForLogout(bool tellServer) {
    auto guard = lifetime_.guard();
    if (tellServer) {
        Completer<void> settled;
        auto tell = [](VoipPushAccount& account, Completer<void> done) -> QCoro::Task<void> {
            try {
                co_await account.deleteServerToken();
            } catch (...) {
                // A refused or failed deletion does not hold up the sign-out.
            }
            done.complete();
        };
        spawn(tell(account_, settled), "call-push token deletion");
        TimerHandle cap = clock_.singleShot(kWaitMs, [settled]() mutable { settled.complete(); });
        auto waited = settled.future();
        co_await guarded(guard, std::move(waited));
    }
    co_await account_.forgetStoredToken();
}

QCoro::Task<void> VoipPushBridge::startInCallService(QString callId, QString peerName) {
    QVariantMap args;
    args.insert(QStringLiteral("call_id"), callId);
    args.insert(QStringLiteral("peer_name"), peerName);
    co_await call(QStringLiteral("startInCallService"), args);
}

QCoro::Task<void> VoipPushBridge::stopInCallService() {
    co_await call(QStringLiteral("stopInCallService"), QVariant());
}

QCoro::Task<void> VoipPushBridge::endIncomingCall(QString callId, QString reason) {
    if (callId.isEmpty()) co_return;
    QVariantMap args;
    args.insert(QStringLiteral("call_id"), callId);
    args.insert(QStringLiteral("reason"), reason);
    co_await call(QStringLiteral("endCall"), args);
}

QCoro::Task<void> VoipPushBridge::missedIncomingCall(QString callId, QString conversationId, bool video) {
    if (callId.isEmpty()) co_return;
    QVariantMap args;
    args.insert(QStringLiteral("call_id"), callId);
    args.insert(QStringLiteral("conversation_id"), conversationId);
    args.insert(QStringLiteral("video"), video);
    co_await call(QStringLiteral("missedCall"), args);
}

QCoro::Task<void> VoipPushBridge::answerIncomingCall(QString callId) {
    if (callId.isEmpty()) co_return;
    QVariantMap args;
    args.insert(QStringLiteral("call_id"), callId);
    co_await call(QStringLiteral("answerCall"), args);
}

QCoro::Task<void> VoipPushBridge::rejectIncomingCall(QString callId) {
    if (callId.isEmpty()) co_return;
    QVariantMap args;
    args.insert(QStringLiteral("call_id"), callId);
    co_await call(QStringLiteral("rejectCall"), args);
}

QCoro::Task<bool> VoipPushBridge::startWithin(QString method, QVariant arguments) {
    auto guard = lifetime_.guard();
    Completer<bool> answer;
    auto ask = [](VoipPushBridge& bridge, QString name, QVariant args, Completer<bool> done) -> QCoro::Task<void> {
        bool started = false;
        try {
            const QVariant result = co_await bridge.channel_.invokeMethod(name, args);
            started = result.typeId() == QMetaType::Bool && result.toBool();
        } catch (const ChannelNotImplemented&) {
        } catch (const ChannelError& e) {
            log::warning("VoipPush", QStringLiteral("%1 failed: %2").arg(name, e.message));
        }
        done.complete(started);
    };
    spawn(ask(*this, method, arguments, answer), "call-push service start");
    // Completing resumes this task at once (it may even end it), so the
    // time-out is logged first and the callback touches nothing of the frame.
    TimerHandle cap = clock_.singleShot(kWaitMs, [answer, method]() mutable {
        if (answer.isCompleted()) return;
        log::warning("VoipPush", QStringLiteral("%1 timed out").arg(method));
        answer.complete(false);
    });
    auto waited = answer.future();
    const bool started = co_await guarded(guard, std::move(waited));
    co_return started;
}

QCoro::Task<bool> VoipPushBridge::startChannelService(QVariantMap content) {
    co_return co_await startWithin(QStringLiteral("startChannelService"), content);
}

QCoro::Task<void> VoipPushBridge::updateSessionNotification(QVariantMap content) {
    co_await call(QStringLiteral("updateSessionNotification"), content);
}

QCoro::Task<void> VoipPushBridge::stopChannelService() {
    co_await call(QStringLiteral("stopChannelService"), QVariant());
}

QCoro::Task<bool> VoipPushBridge::startShareService() {
    co_return co_await startWithin(QStringLiteral("startShareService"), QVariant());
}

QCoro::Task<void> VoipPushBridge::stopShareService() {
    co_await call(QStringLiteral("stopShareService"), QVariant());
}

}  // namespace kavru::notification
