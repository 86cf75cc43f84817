#include "core/notification/call_notices.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "core/notification/notification_ids.h"
#include "core/notification/notification_presenter.h"
#include "core/notification/toast_payload.h"
#include "core/storage/app_database.h"
#include "core/text/user_labels.h"

namespace kavru::notification {

using calls::CallEndReason;
using calls::CallSession;
using calls::CallState;

// ------------------------------------------------------------ friend request

DesktopFriendNotifier::DesktopFriendNotifier(TextsFn texts, platform::NotificationFacility& facility,
                                             WindowFocus& window, storage::AppDatabase& db, QString avatarRoot)
    : texts_(texts), gateway_(texts, facility), window_(window), db_(db), avatarRoot_(std::move(avatarRoot)) {}

QCoro::Task<void> DesktopFriendNotifier::showIncomingRequest(QString userId, std::optional<QString> username) {
    auto guard = lifetime_.guard();
    const AppWindowState state = co_await guarded(guard, window_.confirmedWindowState());
    if (state == AppWindowState::focused) co_return;
    const QStringList ids{userId};
    const auto names = co_await guarded(guard, db_.run(storage::q::faceDirectoryNames, QStringLiteral("user"), ids));
    QString displayName;
    QString handle = username.value_or(QString());
    if (auto it = names.find(userId); it != names.end()) {
        displayName = it->second.displayName.value_or(QString());
        if (it->second.username) handle = *it->second.username;
    }
    const AppLocalizations& texts = texts_();
    const QString title = resolveUserName(displayName, userId, handle);
    const QString body = kFriendRequest.pick(texts);
    const auto picture = co_await guarded(guard, notificationPicturePath(db_, avatarRoot_, FaceKind::user, userId));
    const QString picturePath = picture.value_or(QString());
    co_await gateway_.showDesktopFriend(body, picturePath, title);
}

// ------------------------------------------------------------------ doorbell

DesktopCallDoorbell::DesktopCallDoorbell(TextsFn texts, platform::NotificationFacility& facility,
                                         storage::AppDatabase& db, QString avatarRoot)
    : texts_(texts), gateway_(texts, facility), db_(db), avatarRoot_(std::move(avatarRoot)) {}

QCoro::Task<void> DesktopCallDoorbell::show(QString callId, QString conversationId, QString peerUserId, bool video) {
    auto guard = lifetime_.guard();
    const uint64_t turn = ++rings_;
    ring_ = Ring{notificationIdOf(callId), callId, conversationId, turn};
    QString picturePath;
    if (!peerUserId.isEmpty()) {
        const auto picture =
            co_await guarded(guard, notificationPicturePath(db_, avatarRoot_, FaceKind::user, peerUserId));
        picturePath = picture.value_or(QString());
    }
    // A ring that ended while its picture was looked up is not drawn.
    if (!stillRinging(turn)) co_return;
    const AppLocalizations& texts = texts_();
    const QString title = calls::incomingRingTitle(texts, video);
    const QString body = kClickToOpen.pick(texts);
    const QString payload = ToastPayloadCodec::call(callId);
    std::function<QCoro::Task<void>()> step = [this, turn, body, callId, payload, picturePath, title] {
        return drawRing(turn, body, callId, payload, picturePath, title);
    };
    auto drawing = steps_.enqueue<void>(std::move(step));
    co_await std::move(drawing);
}

QCoro::Task<void> DesktopCallDoorbell::drawRing(uint64_t turn, QString body, QString callId, QString payload,
                                                QString picturePath, QString title) {
    if (!stillRinging(turn)) co_return;
    co_await gateway_.showDesktopCall(body, callId, payload, picturePath, title);
}

QCoro::Task<void> DesktopCallDoorbell::cancel(bool missed, bool video) {
    if (!ring_) co_return;
    const Ring ring = *ring_;
    ring_.reset();
    std::function<QCoro::Task<void>()> step = [this, ring, missed, video] { return endRing(ring, missed, video); };
    auto ending = steps_.enqueue<void>(std::move(step));
    co_await std::move(ending);
}

QCoro::Task<void> DesktopCallDoorbell::endRing(Ring ring, bool missed, bool video) {
    if (missed) {
        const AppLocalizations& texts = texts_();
        const QString body = kClickToOpen.pick(texts);
        const QString title = calls::missedCallTitle(texts, video);
        co_await gateway_.showDesktopMissedCall(body, ring.callId, ring.conversationId, title);
        co_return;
    }
    co_await gateway_.takeDown(ring.id);
}

void IncomingCallDoorbell::bind(Stream<CallSession>& sessions, const CallSession& current) {
    handle(current);
    subscription_ = sessions.listen([this](const CallSession& session) { handle(session); });
}

void IncomingCallDoorbell::handle(const CallSession& session) {
    const bool ringing = session.state == CallState::incomingRinging;
    if (ringing == ringing_) return;
    ringing_ = ringing;
    if (ringing) {
        spawn(ring(session), "ring notification");
        return;
    }
    const bool missed = session.state == CallState::ended &&
                        (session.endReason == CallEndReason::ringTimeout || session.endReason == CallEndReason::hungUp);
    auto end = [](CallDoorbell& doorbell, bool missedCall, bool video) -> QCoro::Task<void> {
        try {
            co_await doorbell.cancel(missedCall, video);
        } catch (...) {}
    };
    spawn(end(doorbell_, missed, session.video), "ring notification end");
}

QCoro::Task<void> IncomingCallDoorbell::ring(CallSession session) {
    auto guard = lifetime_.guard();
    try {
        const AppWindowState state = co_await guarded(guard, window_.confirmedWindowState());
        // Decided once; a ring that ended meanwhile is not drawn.
        if (state == AppWindowState::focused || !ringing_) co_return;
        co_await doorbell_.show(session.callId.value_or(QString()), session.conversationId.value_or(QString()),
                                session.peerUserId.value_or(QString()), session.video);
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {}
}

QCoro::Task<void> IncomingCallDoorbell::dispose() {
    subscription_.cancel();
    lifetime_.end();
    try {
        co_await doorbell_.cancel();
    } catch (...) {}
}

// --------------------------------------------------------------- missed call

QCoro::Task<void> DesktopMissedCallNotice::unknownCaller(QString callId, QString conversationId) {
    if (callId.isEmpty()) co_return;
    const AppLocalizations& texts = texts_();
    const QString body = kClickToOpen.pick(texts);
    const QString title = calls::kMissedCallTitle.pick(texts);
    co_await gateway_.showDesktopMissedCall(body, callId, conversationId, title);
}

// --------------------------------------------------------------- call sounds

namespace {
QCoro::Task<void> quietly(QCoro::Task<void> task) {
    try {
        co_await std::move(task);
    } catch (...) {}
}
}  // namespace

void CallSounds::bind(Stream<CallSession>& sessions, const CallSession& current) {
    handle(current, true);
    subscription_ = sessions.listen([this](const CallSession& session) { handle(session, false); });
}

void CallSounds::handle(const CallSession& session, bool seed) {
    const std::optional<CallSession> prev = previous_;
    previous_ = session;
    const CallState before = prev ? prev->state : CallState::idle;
    const bool sameCall = prev && prev->callId == session.callId;
    const CallState now = session.state;
    if (before == CallState::incomingRinging && (now != CallState::incomingRinging || !sameCall))
        spawn(quietly(tones_.stopRing(prev->callId.value_or(QString()))), "stop ring");
    if (now == CallState::incomingRinging && (before != CallState::incomingRinging || !sameCall))
        spawn(quietly(tones_.ring(session.callId.value_or(QString()))), "ring");
    if (before == CallState::outgoingRinging && (now != CallState::outgoingRinging || !sameCall))
        spawn(quietly(tones_.stopRingback()), "stop ringback");
    if (now == CallState::outgoingRinging && (before != CallState::outgoingRinging || !sameCall))
        spawn(quietly(tones_.ringback(session.video)), "ringback");
    if (!seed) {
        if (const auto tone = calls::toneFor(before, session)) spawn(quietly(tones_.play(*tone)), "call tone");
    }
    if ((before == CallState::incomingRinging || before == CallState::outgoingRinging) &&
        (now == CallState::ended || now == CallState::idle))
        spawn(quietly(tones_.settle()), "settle tones");
}

QCoro::Task<void> CallSounds::dispose() {
    subscription_.cancel();
    try {
        co_await tones_.release();
    } catch (...) {}
}

}  // namespace kavru::notification
