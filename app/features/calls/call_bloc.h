#pragma once

// The one controller of one-to-one calls. Every change of the call goes
// through `CallSession::apply`; the controller publishes the next session,
// sends its control frame and does the work around it: the ring and connect
// timers, the device's room lease for the call, the call's camera, and the
// teardown when the call ends, and the call's own screen share. Handlers interleave at their waits, so each
// re-reads the state, the call id and the lease after every wait.

#include "base/async/lifetime.h"
#include "base/state/state_holder.h"
#include "base/stream/observable.h"
#include "base/time/clock.h"
#include "features/calls/call_bloc_ports.h"
#include "features/calls/call_bloc_state.h"
#include "core/calls/participant_volumes.h"

#include <functional>
#include <memory>
#include <optional>

namespace kavru {
class RandomSource;
class SignedInDevice;
}  // namespace kavru

namespace kavru::calls {

class CallBloc final : public Bloc<CallBlocState, CallBlocEvent> {
public:
    static constexpr int64_t kRingMs = 45'000;
    static constexpr int64_t kConnectMs = 30'000;

    using SeedMaker = std::function<SecureBytes()>;

    // `frameEncryption`: whether this device can encrypt media frames,
    // asked when a call is placed or an invite arrives.
    // `playback`: the output volume and the per-person volumes applied to
    // the call's room while a lease holds it.
    CallBloc(CallSignals& callSignals, CallRooms& rooms, CallShareRunners& shareRunners, CallPlayback playback,
             SignedInDevice& signedIn, Clock& clock, RandomSource& random, std::function<bool()> frameEncryption,
             SeedMaker seeds);
    CallBloc(CallSignals& callSignals, CallRooms& rooms, CallShareRunners& shareRunners, CallPlayback playback,
             SignedInDevice& signedIn, Clock& clock, RandomSource& random, bool frameEncryption, SeedMaker seeds)
        : CallBloc(callSignals, rooms, shareRunners, playback, signedIn, clock, random,
                   std::function<bool()>([frameEncryption] { return frameEncryption; }), std::move(seeds)) {}
    ~CallBloc() override;

    // Where the call screens stack their corner pictures; bottom right at
    // the start of every call.
    Observable<CallStackCorner>& stackCorner() { return stackCorner_; }

    // The session rings, connects or runs.
    bool isOnCall() const;
    bool isCallActive() const;

protected:
    void onClose() override;

private:
    struct PeerKey {
        QString userId;
        int64_t deviceId = 0;
        SecureBytes seed;
        int64_t keyVersion = 0;
    };

    QCoro::Task<> place(CallPlaceCall event);
    void onSignal(const CallSignalEvent& signal);
    void onInvite(const CallSignalEvent& invite);
    void onKey(const CallSignalEvent& key);
    void onControl(const CallControlEvent& control);
    void accept();
    void endLocally(const CallEvent& event);
    void endUnsentRing(CallFailure failure);
    void ringTimedOut();
    void connectTimedOut();
    void endAsConnectFailure(CallFailure failure, std::exception_ptr error);
    void mediaLost();
    void peerLeft();
    void mediaConnected();
    void leaseEnded(const CallLeaseEnded& event);
    void reconnectingChanged(bool reconnecting);
    QCoro::Task<> toggleMute();
    QCoro::Task<> toggleCamera();
    // The share's handlers; a result is published only while it still
    // belongs to its call (active, same call id).
    QCoro::Task<> askForShareBox(std::function<void()> open);
    QCoro::Task<> listShareSources();
    using ShareStep =
        std::function<QCoro::Task<voice::LocalShareState>(voice::ShareRunner&, voice::LocalShareState asked)>;
    QCoro::Task<> runShareStep(QString what, voice::ShareRefusal refusal, ShareStep step);
    QCoro::Task<> runQuietShareStep(QString what, ShareStep step);
    QCoro::Task<> startShare(CallShareRequested event);
    QCoro::Task<> switchShare(QString sourceId);
    QCoro::Task<> changeShareQuality(voice::ShareQuality quality);
    QCoro::Task<> setShareSound(bool on);
    QCoro::Task<> stopShare();
    bool shareBelongs(const QString& callId) const;
    std::shared_ptr<voice::ShareRunner> shareRunner() const;
    void publishShare(voice::LocalShareState share);
    // Publishes a changed share that still belongs, else stops a share it
    // started for a call that is over.
    void settleShare(const QString& callId, const std::shared_ptr<voice::ShareRunner>& runner,
                     voice::LocalShareState result);
    void stopShareOf(std::shared_ptr<voice::ShareRunner> runner, voice::LocalShareState share);
    QCoro::Task<> beginConnecting();
    void adopt(std::shared_ptr<CallLease> lease);
    QCoro::Task<> watchLeaseEnd(std::shared_ptr<CallLease> lease);
    void teardown();
    void disposeVolumes();
    void reset();

    // Sends the transition's control frame for `callId` (the current call
    // id when none); answers whether it went out.
    bool sendEffect(const CallSideEffect& effect, const std::optional<QString>& callId = std::nullopt);
    void publishSession(const CallSession& session);
    void clearPerCall();
    void startRingTimer();
    void rememberPeer(const CallSignalEvent& signal);
    bool currentIs(const QString& callId) const { return currentCallId_ && *currentCallId_ == callId; }
    CallState callState() const { return state().session.state; }

    CallSignals& signals_;
    CallRooms& rooms_;
    CallShareRunners& shareRunners_;
    CallPlayback playback_;
    SignedInDevice& signedIn_;
    Clock& clock_;
    RandomSource& random_;
    const std::function<bool()> frameEncryption_;
    SeedMaker seeds_;

    Observable<CallStackCorner> stackCorner_{CallStackCorner::bottomRight};
    std::optional<QString> currentCallId_;
    std::optional<QString> ownUserId_;
    std::optional<SecureBytes> ownSeed_;
    std::optional<PeerKey> peer_;
    bool peerSeen_ = false;
    std::shared_ptr<CallLease> lease_;
    // The volumes of the current lease's room.
    std::shared_ptr<ParticipantVolumes> volumes_;
    // Bound to the current lease; the roomless one while none is held.
    std::shared_ptr<voice::ShareRunner> shareRunner_;
    const std::shared_ptr<voice::ShareRunner> roomlessShare_ = std::make_shared<RoomlessShareRunner>();
    TimerHandle ringTimer_;
    TimerHandle connectTimer_;
    Subscription signalSubscription_;
    Subscription controlSubscription_;
    Subscription refusalSubscription_;
    Subscription presence_;
    Subscription reconnecting_;
    Subscription shareEnded_;
    Subscription sharePictures_;
    Lifetime lifetime_;
};

}  // namespace kavru::calls
