#include "features/calls/call_bloc.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "base/log/error_text.h"
#include "base/log/log.h"
#include "base/random/uuid.h"
#include "core/settings/token_storage.h"

#include <type_traits>
#include <utility>

namespace kavru::calls {

namespace {

constexpr std::string_view kCallBlocLog = "calls";

bool callBlocEngaged(CallState state) {
    return state == CallState::outgoingRinging || state == CallState::incomingRinging ||
           state == CallState::connecting || state == CallState::active;
}

bool callBlocRinging(CallState state) {
    return state == CallState::outgoingRinging || state == CallState::incomingRinging;
}

bool callBlocUnderWay(CallState state) {
    return state == CallState::connecting || state == CallState::active;
}

bool callBlocCameraCanRun(CallState state) {
    return state == CallState::outgoingRinging || callBlocUnderWay(state);
}

SecureBytes callBlocCopy(const SecureBytes& bytes) {
    return SecureBytes(bytes.span());
}

}  // namespace

CallBloc::CallBloc(CallSignals& callSignals, CallRooms& rooms, CallShareRunners& shareRunners, CallPlayback playback,
                   SignedInDevice& signedIn, Clock& clock, RandomSource& random, std::function<bool()> frameEncryption,
                   SeedMaker seeds)
    : Bloc(CallBlocState{}, BlocEvents::concurrent),
      signals_(callSignals),
      rooms_(rooms),
      shareRunners_(shareRunners),
      playback_(playback),
      signedIn_(signedIn),
      clock_(clock),
      random_(random),
      frameEncryption_(std::move(frameEncryption)),
      seeds_(std::move(seeds)) {
    on<CallPlaceCall>([this](const CallPlaceCall& e) { return place(e); });
    on<CallAcceptIncoming>([this](const auto&) { accept(); });
    on<CallDeclineIncoming>([this](const auto&) {
        if (callState() == CallState::incomingRinging) endLocally(CallEventLocalDecline{});
    });
    on<CallCancelOutgoing>([this](const auto&) {
        if (callState() == CallState::outgoingRinging || callState() == CallState::connecting)
            endLocally(CallEventLocalCancel{});
    });
    on<CallHangup>([this](const auto&) {
        switch (callState()) {
        case CallState::incomingRinging:
            endLocally(CallEventLocalDecline{});
            break;
        case CallState::outgoingRinging:
            endLocally(CallEventLocalCancel{});
            break;
        case CallState::connecting:
        case CallState::active:
            endLocally(CallEventLocalHangup{});
            break;
        case CallState::idle:
        case CallState::ended:
            break;
        }
    });
    on<CallToggleMute>([this](const auto&) { return toggleMute(); });
    on<CallCameraToggled>([this](const auto&) { return toggleCamera(); });
    on<CallSetPeerDisplayName>([this](const CallSetPeerDisplayName& e) {
        const QString name = e.name.trimmed();
        if (name.isEmpty()) return;
        auto next = state();
        next.peerDisplayName = name;
        emitState(std::move(next));
    });
    on<CallReset>([this](const auto&) { reset(); });
    on<CallShareBoxRequested>([this](const CallShareBoxRequested& e) { return askForShareBox(e.open); });
    on<CallMonitorsRequested>([this](const auto&) { return listShareSources(); });
    on<CallShareRequested>([this](const CallShareRequested& e) { return startShare(e); });
    on<CallShareMonitorRequested>([this](const CallShareMonitorRequested& e) { return switchShare(e.sourceId); });
    on<CallShareQualityRequested>([this](const CallShareQualityRequested& e) { return changeShareQuality(e.quality); });
    on<CallShareSoundRequested>([this](const CallShareSoundRequested& e) { return setShareSound(e.on); });
    on<CallShareStopRequested>([this](const auto&) { return stopShare(); });
    on<CallSignalReceived>([this](const CallSignalReceived& e) { onSignal(e.signal); });
    on<CallControlReceived>([this](const CallControlReceived& e) { onControl(e.control); });
    on<CallRingRefused>([this](const CallRingRefused& e) {
        if (!e.callId.isEmpty() && currentIs(e.callId)) endUnsentRing(CallFailure::refused);
    });
    on<CallRingTimeoutFired>([this](const auto&) { ringTimedOut(); });
    on<CallConnectTimeoutFired>([this](const auto&) { connectTimedOut(); });
    on<CallMediaConnected>([this](const auto&) { mediaConnected(); });
    on<CallMediaError>([this](const CallMediaError& e) {
        if (callBlocEngaged(callState())) endAsConnectFailure(e.failure, e.error);
    });
    on<CallLeaseEnded>([this](const CallLeaseEnded& e) { leaseEnded(e); });
    on<CallPeerLeftRoom>([this](const auto&) { peerLeft(); });
    on<CallReconnectingChanged>([this](const CallReconnectingChanged& e) { reconnectingChanged(e.reconnecting); });

    signalSubscription_ = signals_.listenCallSignals([this](const CallSignalEvent& signal) {
        CallSignalEvent copy;
        copy.type = signal.type;
        copy.fromUser = signal.fromUser;
        copy.fromDevice = signal.fromDevice;
        copy.conversationId = signal.conversationId;
        copy.callId = signal.callId;
        copy.seed = callBlocCopy(signal.seed);
        copy.video = signal.video;
        copy.keyVersion = signal.keyVersion;
        add(CallSignalReceived{std::move(copy)});
    });
    controlSubscription_ =
        signals_.controls().listen([this](const CallControlEvent& control) { add(CallControlReceived{control}); });
    refusalSubscription_ = signals_.refusals().listen([this](const QString& callId) { add(CallRingRefused{callId}); });

    // The own user id, read in the background; a failure leaves it unknown.
    auto reading = [](CallBloc* self, LifetimeGuard guard) -> QCoro::Task<> {
        try {
            auto asking = self->signedIn_.getUserId();
            const auto userId = co_await guarded(guard, std::move(asking));
            if (userId && !self->ownUserId_) self->ownUserId_ = userId;
        } catch (const OwnerGone&) {
            throw;
        } catch (...) {}
    };
    spawn(reading(this, lifetime_.guard()), "call own user id");
}

CallBloc::~CallBloc() {
    close();
}

void CallBloc::onClose() {
    signalSubscription_.cancel();
    controlSubscription_.cancel();
    refusalSubscription_.cancel();
    reconnecting_.cancel();
    shareEnded_.cancel();
    sharePictures_.cancel();
    presence_.cancel();
    ringTimer_.cancel();
    connectTimer_.cancel();
    disposeVolumes();
}

bool CallBloc::isOnCall() const {
    return callBlocEngaged(callState());
}

bool CallBloc::isCallActive() const {
    return callState() == CallState::active;
}

bool CallBloc::sendEffect(const CallSideEffect& effect, const std::optional<QString>& callId) {
    const auto type = controlTypeOf(effect);
    if (!type) return true;
    QString conversationId;
    QString toUser;
    std::visit(
        [&](const auto& e) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(e)>, NoSideEffect>) {
                conversationId = e.conversationId;
                toUser = e.toUser;
            }
        },
        effect);
    const QString id = callId ? *callId : currentCallId_.value_or(QString());
    try {
        signals_.sendCallControl(id, conversationId, toUser, *type);
        return true;
    } catch (...) {
        return false;
    }
}

void CallBloc::publishSession(const CallSession& session) {
    auto next = state();
    next.session = session;
    emitState(std::move(next));
}

void CallBloc::clearPerCall() {
    ringTimer_.cancel();
    connectTimer_.cancel();
    stackCorner_.set(CallStackCorner::bottomRight);
    currentCallId_.reset();
    ownSeed_.reset();
    peer_.reset();
}

void CallBloc::startRingTimer() {
    auto guard = lifetime_.guard();
    ringTimer_ = clock_.singleShot(kRingMs, [this, guard] {
        if (guard.alive()) add(CallRingTimeoutFired{});
    });
}

void CallBloc::rememberPeer(const CallSignalEvent& signal) {
    peer_ = PeerKey{signal.fromUser, signal.fromDevice, callBlocCopy(signal.seed), signal.keyVersion};
}

QCoro::Task<> CallBloc::place(CallPlaceCall event) {
    const auto guard = lifetime_.guard();
    const auto idleOrEnded = [this] { return callState() == CallState::idle || callState() == CallState::ended; };
    if (!idleOrEnded() || !frameEncryption_()) co_return;
    if (!ownUserId_) {
        auto asking = signedIn_.getUserId();
        const auto userId = co_await guarded(guard, std::move(asking));
        if (userId && !ownUserId_) ownUserId_ = userId;
        if (!idleOrEnded()) co_return;
    }
    clearPerCall();
    const QString callId = uuidV4(random_);
    currentCallId_ = callId;
    const auto placed = state().session.apply(CallEventPlaceCall{event.conversationId, event.peerUserId,
                                                                 ownUserId_.value_or(QString()), callId, event.video});
    CallBlocState fresh;
    fresh.session = placed.session;
    fresh.peerDisplayName = event.peerDisplayName;
    emitState(std::move(fresh));
    startRingTimer();
    if (event.video) add(CallCameraToggled{});

    auto askingUser = signedIn_.getUserId();
    const auto userId = co_await guarded(guard, std::move(askingUser));
    auto askingDevice = signedIn_.getDeviceId();
    const auto deviceId = co_await guarded(guard, std::move(askingDevice));
    if (!currentIs(callId) || callState() != CallState::outgoingRinging) co_return;
    if (!userId || userId->isEmpty() || !deviceId) {
        add(CallMediaError{CallFailure::noIdentity, nullptr});
        co_return;
    }
    ownUserId_ = userId;
    ownSeed_ = seeds_();
    bool addressed = false;
    try {
        auto inviting =
            signals_.sendInvite(callId, event.conversationId, event.peerUserId, callBlocCopy(*ownSeed_), event.video);
        addressed = co_await guarded(guard, std::move(inviting));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        // The call may have ended or been replaced meanwhile.
        if (!currentIs(callId) || callState() != CallState::outgoingRinging) co_return;
        const auto error = std::current_exception();
        log::warning(kCallBlocLog, QStringLiteral("call start failed: ") + log::errorText(error));
        add(CallMediaError{CallFailure::startFailed, error});
        co_return;
    }
    if (!addressed && currentIs(callId)) endUnsentRing(CallFailure::unreachable);
}

void CallBloc::onSignal(const CallSignalEvent& signal) {
    if (signal.type == CallSignalEventType::key) {
        onKey(signal);
    } else {
        onInvite(signal);
    }
}

void CallBloc::onInvite(const CallSignalEvent& invite) {
    if (!frameEncryption_() || invite.callId.isEmpty()) return;
    const CallSession previous = state().session;
    if (currentIs(invite.callId) && callBlocEngaged(previous.state)) return;
    auto next = previous.apply(CallEventIncomingInvite{invite.conversationId, invite.fromUser, invite.fromDevice,
                                                       invite.callId, invite.video});
    if (next.session == previous && std::holds_alternative<NoSideEffect>(next.effect)) return;

    if (previous.state == CallState::outgoingRinging && next.session.state == CallState::connecting) {
        // Both called each other: the call of the user whose id sorts first
        // stands for both.
        const QString winning = next.session.callId.value_or(invite.callId);
        const std::optional<QString> losing = currentCallId_;
        const bool lost = losing && *losing != winning;
        ringTimer_.cancel();
        currentCallId_ = winning;
        rememberPeer(invite);
        publishSession(next.session);
        sendEffect(next.effect);
        if (lost) {
            if (state().camera.on) {
                auto off = state();
                off.camera = LocalCameraState{};
                emitState(std::move(off));
                spawn(
                    [](CallRooms& rooms, QString callId) -> QCoro::Task<> {
                        try {
                            auto stopping = rooms.stopCamera(callId);
                            co_await std::move(stopping);
                        } catch (...) {}
                    }(rooms_, *losing),
                    "call camera stop");
                add(CallCameraToggled{});
            }
            try {
                signals_.sendCallControl(*losing, invite.conversationId, invite.fromUser, CallControlType::cancel);
            } catch (...) {}
        }
        spawn(beginConnecting(), "call connecting");
        return;
    }
    if (next.session.state == CallState::incomingRinging && previous.state != CallState::incomingRinging) {
        clearPerCall();
        CallBlocState fresh;
        fresh.session = next.session;
        if (!fresh.session.selfUserId && ownUserId_) fresh.session.selfUserId = ownUserId_;
        emitState(std::move(fresh));
        currentCallId_ = invite.callId;
        rememberPeer(invite);
        startRingTimer();
        return;
    }
    // Engaged: the inviter hears busy for its own call.
    sendEffect(next.effect, invite.callId);
}

void CallBloc::onKey(const CallSignalEvent& key) {
    const CallSession& session = state().session;
    if (!callBlocEngaged(session.state) || !currentCallId_) return;
    if (!session.conversationId || key.conversationId != *session.conversationId) return;
    // Only the peer's key for this call opens the peer's frames.
    if (!session.peerUserId || key.fromUser != *session.peerUserId || key.callId != *currentCallId_) return;
    rememberPeer(key);
    if (lease_) {
        try {
            lease_->setRemoteKey(key.fromUser, key.fromDevice, key.seed, key.keyVersion);
        } catch (...) {}
    }
}

void CallBloc::onControl(const CallControlEvent& control) {
    const CallSession previous = state().session;
    const auto remote = previous.remoteEventFor(control);
    if (!remote) return;
    auto next = previous.apply(*remote);
    if (next.session == previous && std::holds_alternative<NoSideEffect>(next.effect)) return;
    if (callBlocRinging(previous.state) && !callBlocRinging(next.session.state)) ringTimer_.cancel();
    publishSession(next.session);
    sendEffect(next.effect);
    if (previous.state == CallState::outgoingRinging && next.session.state == CallState::connecting) {
        spawn(beginConnecting(), "call connecting");
    } else if (next.session.state == CallState::ended) {
        teardown();
    }
}

void CallBloc::accept() {
    if (callState() != CallState::incomingRinging) return;
    auto next = state().session.apply(CallEventLocalAccept{});
    ringTimer_.cancel();
    if (sendEffect(next.effect)) {
        publishSession(next.session);
        spawn(beginConnecting(), "call connecting");
        return;
    }
    // Never shown as connecting: the answer did not go out.
    auto failed = next.session.apply(CallEventConnectFailed{});
    connectTimer_.cancel();
    sendEffect(failed.effect);
    auto ended = state();
    ended.session = failed.session;
    ended.failure = CallFailure::answerOffline;
    emitState(std::move(ended));
    teardown();
}

void CallBloc::endLocally(const CallEvent& event) {
    auto next = state().session.apply(event);
    if (next.session.state != CallState::ended) return;
    ringTimer_.cancel();
    const bool sent = sendEffect(next.effect);
    auto ended = state();
    ended.session = next.session;
    if (!sent) ended.failure = CallFailure::endingUnsent;
    emitState(std::move(ended));
    teardown();
}

void CallBloc::endUnsentRing(CallFailure failure) {
    if (callState() != CallState::outgoingRinging) return;
    const CallEvent event =
        failure == CallFailure::refused ? CallEvent(CallEventRingRefused{}) : CallEvent(CallEventPeerUnreachable{});
    auto next = state().session.apply(event);
    ringTimer_.cancel();
    auto ended = state();
    ended.session = next.session;
    ended.failure = failure;
    emitState(std::move(ended));
    teardown();
}

void CallBloc::ringTimedOut() {
    if (!callBlocRinging(callState())) return;
    auto next = state().session.apply(CallEventRingTimeout{});
    publishSession(next.session);
    sendEffect(next.effect);
    teardown();
}

void CallBloc::connectTimedOut() {
    if (callState() == CallState::connecting) {
        mediaLost();
    } else if (callState() == CallState::active && !peerSeen_) {
        endAsConnectFailure(CallFailure::peerNeverJoined, nullptr);
    }
}

void CallBloc::endAsConnectFailure(CallFailure failure, std::exception_ptr error) {
    auto next = state().session.apply(CallEventConnectFailed{});
    ringTimer_.cancel();
    connectTimer_.cancel();
    sendEffect(next.effect);
    auto ended = state();
    ended.session = next.session;
    ended.failure = failure;
    ended.failureRequest = error;
    emitState(std::move(ended));
    teardown();
}

void CallBloc::mediaLost() {
    if (!callBlocUnderWay(callState())) return;
    auto next = state().session.apply(CallEventMediaLost{});
    auto ended = state();
    ended.session = next.session;
    ended.failure = CallFailure::networkLost;
    emitState(std::move(ended));
    sendEffect(next.effect);
    teardown();
}

void CallBloc::peerLeft() {
    if (!callBlocUnderWay(callState())) return;
    publishSession(state().session.apply(CallEventRemoteHangup{}).session);
    teardown();
}

void CallBloc::mediaConnected() {
    if (callState() != CallState::connecting) return;
    auto next = state();
    next.session = next.session.apply(CallEventConnected{}).session;
    next.activeStartedAtMs = clock_.nowMs();
    emitState(std::move(next));
}

void CallBloc::leaseEnded(const CallLeaseEnded& event) {
    if (!lease_ || event.lease != lease_) return;
    if (event.end.kind == LeaseEndKind::closed && event.end.ending == RoomEnding::ejected) {
        peerLeft();
    } else {
        mediaLost();
    }
}

void CallBloc::reconnectingChanged(bool reconnecting) {
    const bool shown = callBlocUnderWay(callState()) && reconnecting;
    if (shown == state().isReconnecting) return;
    auto next = state();
    next.isReconnecting = shown;
    emitState(std::move(next));
}

QCoro::Task<> CallBloc::toggleMute() {
    const auto guard = lifetime_.guard();
    if (!callBlocUnderWay(callState()) || !lease_ || !currentCallId_) co_return;
    const auto lease = lease_;
    const QString callId = *currentCallId_;
    auto muting = lease->setMuted(!lease->isMuted());
    const bool muted = co_await guarded(guard, std::move(muting));
    if (!currentIs(callId) || !callBlocUnderWay(callState())) co_return;
    auto next = state();
    next.isMuted = lease_ == lease && muted;
    emitState(std::move(next));
}

QCoro::Task<> CallBloc::toggleCamera() {
    const auto guard = lifetime_.guard();
    if (!callBlocCameraCanRun(callState()) || state().camera.starting || !currentCallId_) co_return;
    const QString callId = *currentCallId_;
    if (state().camera.on) {
        auto off = state();
        off.camera = LocalCameraState{};
        emitState(std::move(off));
        try {
            auto stopping = rooms_.stopCamera(callId);
            co_await guarded(guard, std::move(stopping));
        } catch (const OwnerGone&) {
            throw;
        } catch (...) {}
        co_return;
    }
    const auto conversationId = state().session.conversationId;
    auto starting = state();
    starting.camera = LocalCameraState{false, true, std::nullopt, std::nullopt};
    emitState(std::move(starting));
    LocalCameraState result;
    try {
        auto opening = rooms_.startCamera(callId);
        co_await guarded(guard, std::move(opening));
        result.on = true;
        result.facing = CameraFacing::front;
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        result.refusal = CameraRefusal::failed;
    }
    if (!callBlocCameraCanRun(callState()) || state().session.conversationId != conversationId || !currentIs(callId))
        co_return;
    auto next = state();
    next.camera = result;
    emitState(std::move(next));
}

QCoro::Task<> CallBloc::beginConnecting() {
    const auto guard = lifetime_.guard();
    const CallSession session = state().session;
    if (!session.conversationId || !session.peerUserId) co_return;
    if (!currentCallId_) currentCallId_ = uuidV4(random_);
    const QString callId = *currentCallId_;
    const QString conversationId = *session.conversationId;

    auto askingUser = signedIn_.getUserId();
    const auto userId = co_await guarded(guard, std::move(askingUser));
    auto askingDevice = signedIn_.getDeviceId();
    const auto deviceId = co_await guarded(guard, std::move(askingDevice));
    if (!currentIs(callId) || callState() != CallState::connecting) co_return;
    if (!userId || userId->isEmpty() || !deviceId) {
        add(CallMediaError{CallFailure::noIdentity, nullptr});
        co_return;
    }

    connectTimer_ = clock_.singleShot(kConnectMs, [this, guard] {
        if (guard.alive()) add(CallConnectTimeoutFired{});
    });
    peerSeen_ = false;
    presence_ = rooms_.watchPresence(callId, [this, guard, callId](int others) {
        if (!guard.alive() || !currentIs(callId)) return;
        if (others > 0) {
            peerSeen_ = true;
        } else if (peerSeen_) {
            add(CallPeerLeftRoom{});
        }
    });

    std::shared_ptr<CallLease> taken;
    try {
        if (!ownSeed_) ownSeed_ = seeds_();
        if (peer_) {
            auto keying =
                signals_.sendOwnKey(callId, conversationId, peer_->deviceId, peer_->userId, callBlocCopy(*ownSeed_));
            co_await guarded(guard, std::move(keying));
        }
        if (!currentIs(callId) || callState() != CallState::connecting) co_return;
        taken = rooms_.joinCall(callId, conversationId, *ownSeed_);
        adopt(taken);
        if (peer_) taken->setRemoteKey(peer_->userId, peer_->deviceId, peer_->seed, peer_->keyVersion);
        auto rising = taken->up();
        co_await guarded(guard, std::move(rising));
        if (lease_ == taken) add(CallMediaConnected{});
    } catch (const OwnerGone&) {
        throw;
    } catch (const LeaseEnded&) {
        // The call ended or was replaced meanwhile.
    } catch (...) {
        if ((taken && lease_ != taken) || !currentIs(callId)) co_return;
        const auto error = std::current_exception();
        log::warning(kCallBlocLog, QStringLiteral("call connect failed: ") + log::errorText(error));
        add(CallMediaError{CallFailure::connectFailed, error});
    }
}

void CallBloc::adopt(std::shared_ptr<CallLease> lease) {
    lease_ = lease;
    shareRunner_ = shareRunners_.runnerFor(*lease);
    disposeVolumes();
    volumes_ = std::make_shared<ParticipantVolumes>(lease->volumeView(), playback_.outputVolume, playback_.audioPrefs);
    auto guard = lifetime_.guard();
    reconnecting_ = lease->reconnecting().listen([this, guard](bool flag) {
        if (guard.alive()) add(CallReconnectingChanged{flag});
    });
    shareEnded_ = lease->localShareEnded().listen([this, guard](std::monostate) {
        if (guard.alive()) add(CallShareStopRequested{});
    });
    spawn(watchLeaseEnd(std::move(lease)), "call lease end");
}

QCoro::Task<> CallBloc::watchLeaseEnd(std::shared_ptr<CallLease> lease) {
    const auto guard = lifetime_.guard();
    auto ending = lease->ended();
    const LeaseEnd end = co_await guarded(guard, std::move(ending));
    if (end.kind == LeaseEndKind::released || isClosed()) co_return;
    add(CallLeaseEnded{std::move(lease), end});
}

void CallBloc::teardown() {
    connectTimer_.cancel();
    peerSeen_ = false;
    presence_.cancel();
    disposeVolumes();
    sharePictures_.cancel();
    if (state().share.running) stopShareOf(shareRunner(), state().share);
    const auto& current = state();
    if (currentCallId_ && (current.camera.on || current.camera.starting)) {
        spawn(
            [](CallRooms& rooms, QString callId) -> QCoro::Task<> {
                try {
                    auto stopping = rooms.stopCamera(callId);
                    co_await std::move(stopping);
                } catch (...) {}
            }(rooms_, *currentCallId_),
            "call camera stop");
    }
    if (current.share != voice::LocalShareState{} || current.camera != LocalCameraState{} || current.isReconnecting) {
        auto next = current;
        next.share = voice::LocalShareState{};
        next.camera = LocalCameraState{};
        next.isReconnecting = false;
        emitState(std::move(next));
    }
    shareRunner_.reset();
    shareEnded_.cancel();
    if (auto lease = std::exchange(lease_, nullptr)) {
        reconnecting_.cancel();
        spawn(
            [](std::shared_ptr<CallLease> held) -> QCoro::Task<> {
                auto releasing = held->release();
                co_await std::move(releasing);
            }(std::move(lease)),
            "call lease release");
    }
}

void CallBloc::disposeVolumes() {
    auto volumes = std::exchange(volumes_, nullptr);
    if (!volumes) return;
    // The lease stays alive until its volumes are let go.
    spawn(
        [](std::shared_ptr<ParticipantVolumes> held, std::shared_ptr<CallLease> room) -> QCoro::Task<> {
            auto disposing = held->dispose();
            co_await std::move(disposing);
            (void)room;
        }(std::move(volumes), lease_),
        "call volumes dispose");
}

void CallBloc::reset() {
    clearPerCall();
    emitState(CallBlocState{});
}

}  // namespace kavru::calls
