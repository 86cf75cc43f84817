#pragma once

// The one controller of the user's voice-channel session: it joins a
// server's voice channel through the device's one media room, keeps the
// channel's frame keys (handed to the other people in the room, stepped on
// arrivals, replaced after departures), follows the realtime socket and the
// room's connection, obeys moderators, and drives the own microphone,
// deafen, camera and screen share. Handlers interleave at their waits, so
// each re-reads the state, the channel and the lease after every wait.

#include "base/async/lifetime.h"
#include "base/state/state_holder.h"
#include "base/stream/stream.h"
#include "base/time/clock.h"
#include "core/calls/active_call_probe.h"
#include "core/calls/call_signal_ports.h"
#include "core/calls/participant_volumes.h"
#include "core/calls/voice_channel_directory.h"
#include "core/calls/voice_key_ledger.h"
#include "features/voice/voice_channel_ports.h"
#include "features/voice/voice_channel_state.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace kavru {
class SignedInDevice;
}  // namespace kavru

namespace kavru::voice {

class VoiceChannelBloc final : public Bloc<VoiceChannelState, VoiceChannelEvent> {
public:
    static constexpr int64_t kSocketDownMs = 30'000;
    static constexpr int64_t kRejoinWindowMs = 120'000;
    static constexpr int64_t kRotationGatherMs = 10'000;
    static constexpr int64_t kRotationApplyMs = 4'000;
    static constexpr int64_t kRotationSettleMs = 10'000;
    static constexpr int64_t kShareRefusalMs = 4'000;
    static constexpr int64_t kRecordingRefusalMs = 10'000;

    using SeedMaker = std::function<SecureBytes()>;

    struct Collaborators {
        calls::ChannelRooms& rooms;
        VoiceSignals& signalling;
        VoiceOccupants& occupants;
        VoiceSocket& socket;
        calls::PeerDeviceList& devices;
        calls::ActiveCallProbe& calls;
        calls::VoiceChannelDirectory& directory;
        ShareRunners& shareRunners;
        SignedInDevice& signedIn;
        // The output volume and the per-user volumes applied to the room.
        Observable<double>& outputVolume;
        LocalAudioPrefs& audioPrefs;
        Clock& clock;
    };

    // `frameEncryption`: whether this device can encrypt media frames,
    // asked when a join starts.
    VoiceChannelBloc(Collaborators collaborators, std::function<bool()> frameEncryption, SeedMaker seeds,
                     calls::VoiceKeyLedger::SeedRatchet ratchet);
    VoiceChannelBloc(Collaborators collaborators, bool frameEncryption, SeedMaker seeds,
                     calls::VoiceKeyLedger::SeedRatchet ratchet)
        : VoiceChannelBloc(std::move(collaborators),
                           std::function<bool()>([frameEncryption] { return frameEncryption; }), std::move(seeds),
                           std::move(ratchet)) {}
    ~VoiceChannelBloc() override;

    // Each moderator order that ended or moved the session, after the state
    // it led to; nothing once the controller is closed.
    Stream<VoiceModerationNotice>& moderationNotices() { return notices_; }

    // Leaves the session and completes once the controller is out of every
    // channel (at once when it is).
    QCoro::Task<> leaveSession();

    // The user id learned at the first join of this run, none before.
    const std::optional<QString>& ownUserId() const { return ownUserId_; }

protected:
    void onClose() override;

private:
    enum class OwnPlace { notYetSeen, onRoster, dropped };
    enum class RotationPhase { idle, gathering, applying };

    QCoro::Task<> join(VoiceChannelJoinRequested event);
    QCoro::Task<> joinSteps(VoiceChannelJoinRequested event);
    QCoro::Task<> leave();
    QCoro::Task<> leaseEnded(VoiceChannelLeaseEnded event);
    QCoro::Task<> roomEnded(calls::RoomEnding ending);
    QCoro::Task<> channelsNarrowed(VoiceChannelChannelsNarrowed event);
    QCoro::Task<> callRoomJoined();
    QCoro::Task<> rosterObserved(QString channelId);
    QCoro::Task<> keyReceived(std::shared_ptr<const calls::VoiceKeyEvent> key);
    QCoro::Task<> rotateNow();
    QCoro::Task<> rotationApply();
    QCoro::Task<> roomRestarted(std::shared_ptr<calls::ChannelLease> lease);
    void socketStateChanged(bool connected);
    QCoro::Task<> connectionLost();
    void rejoinWindowEnded();
    void reconnectingChanged(bool reconnecting);
    QCoro::Task<> closedByServer(QString channelId);
    QCoro::Task<> disconnectedByModerator(calls::VoiceDisconnectOrder order);
    QCoro::Task<> movedByModerator(calls::VoiceMoveOrder order);
    QCoro::Task<> toggleMute();
    QCoro::Task<> toggleDeafen();
    QCoro::Task<> undeafen(bool unmute);
    QCoro::Task<> settleHearing(bool deafened, bool muted);
    QCoro::Task<> toggleCamera();
    QCoro::Task<> shareBox(VoiceChannelShareBoxRequested event);
    QCoro::Task<> listMonitors();
    QCoro::Task<> startShare(VoiceChannelShareRequested event);
    QCoro::Task<> stopShare();
    QCoro::Task<> switchMonitor(QString sourceId);
    QCoro::Task<> changeQuality(ShareQuality quality);
    QCoro::Task<> shareSound(bool sound);
    void shareRefusalExpired();
    void picturesArrived(const SharePictures& pictures);

    // Ends the session's media and bookkeeping; emits nothing.
    QCoro::Task<> teardown();
    QCoro::Task<> disconnectRoom();
    void adopt(std::shared_ptr<calls::ChannelLease> lease);
    QCoro::Task<> watchLeaseEnd(std::shared_ptr<calls::ChannelLease> lease);
    QCoro::Task<bool> setMicrophone(bool muted);
    QCoro::Task<> applyServerMute(std::vector<social::VoiceOccupant> occupants);
    QCoro::Task<> distribute(calls::VoiceKeyPlan plan);
    QCoro::Task<> sendToDevices(calls::VoiceKeyPlan plan);
    void scheduleRotation();
    void resetRotation();
    void cancelRejoin();
    void tryRejoin();
    void holdShareRefusal(const LocalShareState& share);
    void emitShare(LocalShareState share);
    void emitRefused(VoiceJoinRefusal refusal, const QString& channelId);

    bool inSession() const;
    VoiceChannelStatus status() const { return state().status; }
    // The channel's occupants other than the own user, and the bots among them.
    QStringList othersIn(const std::vector<social::VoiceOccupant>& occupants) const;
    QStringList botsIn(const std::vector<social::VoiceOccupant>& occupants) const;
    calls::OccupantKinds kindsOf(const std::vector<social::VoiceOccupant>& occupants) const;

    calls::ChannelRooms& rooms_;
    VoiceSignals& signals_;
    VoiceOccupants& occupants_;
    VoiceSocket& socket_;
    calls::PeerDeviceList& devices_;
    calls::ActiveCallProbe& calls_;
    calls::VoiceChannelDirectory& directory_;
    ShareRunners& shareRunners_;
    SignedInDevice& signedIn_;
    Observable<double>& outputVolume_;
    LocalAudioPrefs& audioPrefs_;
    Clock& clock_;
    const std::function<bool()> frameEncryption_;
    SeedMaker seeds_;
    calls::VoiceKeyLedger::SeedRatchet ratchet_;

    std::optional<QString> ownUserId_;
    std::shared_ptr<calls::VoiceKeyLedger> ledger_;
    std::shared_ptr<calls::ChannelLease> lease_;
    std::shared_ptr<ShareRunner> shareRunner_;
    std::shared_ptr<calls::ParticipantVolumes> volumes_;
    SubscriptionBag leaseSubscriptions_;
    TimerHandle socketDownTimer_;
    std::optional<int64_t> rejoinDeadlineMs_;
    TimerHandle rejoinTimer_;
    bool rejoining_ = false;
    bool joining_ = false;
    bool deafenChanging_ = false;
    bool mutedBeforeDeafen_ = false;
    OwnPlace ownPlace_ = OwnPlace::notYetSeen;
    RotationPhase rotationPhase_ = RotationPhase::idle;
    bool rotationPending_ = false;
    TimerHandle gatherTimer_;
    TimerHandle applyTimer_;
    TimerHandle settleTimer_;
    TimerHandle shareRefusalTimer_;
    Subscription pictures_;
    SubscriptionBag subscriptions_;
    Stream<VoiceModerationNotice> notices_;
    Lifetime lifetime_;
};

}  // namespace kavru::voice
