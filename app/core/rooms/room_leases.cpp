#include "core/rooms/room_leases.h"

#include "core/rooms/room_camera_control.h"
#include "core/rooms/room_share_control.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "base/log/error_text.h"
#include "base/log/log.h"
#include "core/calls/call_crypto.h"
#include "core/settings/token_storage.h"

#include <functional>
#include <set>
#include <stdexcept>
#include <utility>

namespace kavru::rooms {

namespace {

constexpr std::string_view kLeaseLog = "rooms";
// How long a release waits for the room to be left.
constexpr int64_t kReleaseWaitMs = 4'000;

// The key index of a key version.
int leaseKeyIndexOf(int64_t keyVersion) {
    return static_cast<int>(keyVersion & 15);
}

}  // namespace

// What both kinds of lease hold: the room's key (call id or channel id), the
// own seed, this device in the room, the keys that came before the room was
// up, and the end.
class RoomLeases::Lease : public std::enable_shared_from_this<Lease> {
public:
    struct QueuedKey {
        QString userId;
        int64_t deviceId = 0;
        SecureBytes seed;
        int64_t keyVersion = 0;
    };

    Lease(RoomLeases& owner, int64_t id, QString roomKey, SecureBytes seed, int64_t ownVersion)
        : owner(owner), id(id), roomKey(std::move(roomKey)), ownSeed(std::move(seed)), ownVersion(ownVersion) {}
    virtual ~Lease() = default;

    virtual bool isCall() const = 0;
    // The room's token for this lease.
    virtual QCoro::Task<RoomAddress> address() = 0;
    // A channel lease's occupants; none for a call.
    virtual std::optional<calls::OccupantKinds> occupants() const { return std::nullopt; }

    // Records the end once: `up` fails with it unless the room was up,
    // `ended` completes, the streams close.
    void finish(calls::LeaseEnd leaseEnd) {
        if (end) return;
        end = leaseEnd;
        upDone.fail(std::make_exception_ptr(calls::LeaseEnded(leaseEnd)));
        endDone.complete(leaseEnd);
        roomEnded.complete();
        reconnects.close();
        closeStreams();
    }

    bool liveHolder() const { return !end && owner.holder_.get() == this; }

    // Throws LeaseEnded unless this lease still holds the room.
    void mustStillHold() const {
        if (end) throw calls::LeaseEnded(*end);
        if (owner.holder_.get() != this) throw calls::LeaseEnded(calls::LeaseEnd{calls::LeaseEndKind::taken});
    }

    void applyOwnKey() {
        const SecureBytes key =
            calls::CallCrypto::frameKeyOf(roomKey, static_cast<uint32_t>(ownVersion), ownSeed, deviceId, userId);
        if (liveHolder()) owner.controller_.setOwnKey(key, leaseKeyIndexOf(ownVersion), identity);
    }

    void install(const QueuedKey& remote) {
        const SecureBytes key = calls::CallCrypto::frameKeyOf(roomKey, static_cast<uint32_t>(remote.keyVersion),
                                                              remote.seed, remote.deviceId, remote.userId);
        if (liveHolder())
            owner.controller_.setRemoteKey(key, leaseKeyIndexOf(remote.keyVersion),
                                           remote.userId + QLatin1Char(':') + QString::number(remote.deviceId));
    }

    void addRemoteKey(QueuedKey remote) {
        if (end) return;
        if (inRoom) {
            install(remote);
        } else {
            queued.push_back(std::move(remote));
        }
    }

    RoomLeases& owner;
    const int64_t id;
    const QString roomKey;
    SecureBytes ownSeed;
    int64_t ownVersion = 0;
    // Set when the lease takes the room.
    QString userId;
    int64_t deviceId = 0;
    QString identity;
    bool inRoom = false;
    std::vector<QueuedKey> queued;
    std::optional<calls::LeaseEnd> end;
    Completer<void> upDone;
    Completer<calls::LeaseEnd> endDone;
    Completer<void> roomEnded;
    Stream<bool> reconnects;

protected:
    virtual void closeStreams() {}
};

// The view of the room a lease hands out for per-user volumes: volumes
// reach the room only while the lease holds it.
class LeaseRoomView final : public calls::RoomVolumeView {
public:
    LeaseRoomView(RoomController& controller, std::function<bool()> holds)
        : controller_(controller), holds_(std::move(holds)) {}
    const calls::RoomPresence& presence() const override { return controller_.presence(); }
    Stream<calls::RoomPresence>& presenceChanges() override { return controller_.presenceChanges(); }
    QCoro::Task<std::set<QString>> setParticipantVolume(QString userId, double volume) override {
        if (!holds_()) co_return std::set<QString>{};
        co_return controller_.setParticipantVolume(userId, volume);
    }

private:
    RoomController& controller_;
    std::function<bool()> holds_;
};

class CallRoomLease final : public RoomLeases::Lease, public calls::CallLease {
public:
    CallRoomLease(RoomLeases& owner, int64_t id, QString callId, QString conversationId, SecureBytes seed)
        : Lease(owner, id, std::move(callId), std::move(seed), 0),
          conversationId_(std::move(conversationId)),
          view_(owner.controller_, [this] { return liveHolder() && inRoom; }) {}

    bool isCall() const override { return true; }
    QCoro::Task<RoomAddress> address() override { return owner.tokens_.callRoom(conversationId_); }

    QCoro::Task<void> up() override { return upDone.future(); }
    QCoro::Task<calls::LeaseEnd> ended() override { return endDone.future(); }
    Stream<bool>& reconnecting() override { return reconnects; }
    Stream<std::monostate>& localShareEnded() override { return shareEnded_; }
    bool isMuted() const override { return liveHolder() && owner.controller_.muted(); }
    QCoro::Task<bool> setMuted(bool muted) override {
        if (!liveHolder()) co_return false;
        owner.controller_.setMuted(muted);
        co_return owner.controller_.muted();
    }
    void setRemoteKey(const QString& userId, int64_t deviceId, const SecureBytes& seed, int64_t keyVersion) override {
        addRemoteKey(QueuedKey{userId, deviceId, seed.clone(), keyVersion});
    }
    QCoro::Task<void> release() override { return owner.release(shared_from_this()); }
    calls::RoomVolumeView& volumeView() override { return view_; }
    // The own screen share ended without being asked to.
    void shareEnded() {
        if (!end) shareEnded_.add(std::monostate{});
    }

protected:
    void closeStreams() override { shareEnded_.close(); }

private:
    QString conversationId_;
    LeaseRoomView view_;
    Stream<std::monostate> shareEnded_;
};

class ChannelRoomLease final : public RoomLeases::Lease, public calls::ChannelLease {
public:
    ChannelRoomLease(RoomLeases& owner, int64_t id, QString channelId, int64_t keyVersion, calls::OccupantKinds kinds,
                     SecureBytes seed)
        : Lease(owner, id, std::move(channelId), std::move(seed), keyVersion),
          kinds_(std::move(kinds)),
          view_(owner.controller_, [this] { return liveHolder() && inRoom; }) {}

    bool isCall() const override { return false; }
    QCoro::Task<RoomAddress> address() override { return owner.tokens_.channelRoom(roomKey); }
    std::optional<calls::OccupantKinds> occupants() const override { return kinds_; }

    QCoro::Task<void> up() override { return upDone.future(); }
    QCoro::Task<calls::LeaseEnd> ended() override { return endDone.future(); }
    Stream<bool>& reconnecting() override { return reconnects; }
    Stream<std::monostate>& restarted() override { return restarted_; }
    Stream<std::monostate>& localShareEnded() override { return shareEnded_; }
    QCoro::Task<bool> setMuted(bool muted) override {
        if (!liveHolder()) co_return false;
        owner.controller_.setMuted(muted);
        co_return owner.controller_.muted();
    }
    QCoro::Task<void> setDeafened(bool deafened) override {
        if (liveHolder()) owner.controller_.setDeafened(deafened);
        co_return;
    }
    QCoro::Task<void> setOwnKey(SecureBytes seed, int64_t keyVersion) override {
        if (end) co_return;
        ownSeed = std::move(seed);
        ownVersion = keyVersion;
        if (inRoom) applyOwnKey();
    }
    void setRemoteKey(const QString& identity, const SecureBytes& seed, int64_t keyVersion) override {
        const int colon = identity.indexOf(QLatin1Char(':'));
        bool numeric = false;
        const int64_t device = colon < 0 ? 1 : identity.mid(colon + 1).toLongLong(&numeric);
        if (colon >= 0 && !numeric) return;
        addRemoteKey(QueuedKey{colon < 0 ? identity : identity.left(colon), device, seed.clone(), keyVersion});
    }
    void checkUnlockedSound(const calls::OccupantKinds& kinds) override {
        if (end) return;
        kinds_ = kinds;
        if (inRoom && liveHolder()) owner.controller_.admit(kinds_);
    }
    QCoro::Task<void> startCamera() override {
        owner.startCameraOf(*this);
        co_return;
    }
    QCoro::Task<void> stopCamera() override {
        owner.stopCameraOf(*this);
        co_return;
    }
    QCoro::Task<void> release() override { return owner.release(shared_from_this()); }
    calls::RoomVolumeView& volumeView() override { return view_; }

    void restart() {
        if (!end) restarted_.add(std::monostate{});
    }
    // The own screen share ended without being asked to.
    void shareEnded() {
        if (!end) shareEnded_.add(std::monostate{});
    }

protected:
    void closeStreams() override {
        restarted_.close();
        shareEnded_.close();
    }

private:
    calls::OccupantKinds kinds_;
    LeaseRoomView view_;
    Stream<std::monostate> restarted_;
    Stream<std::monostate> shareEnded_;
};

RoomLeases::RoomLeases(RoomController& controller, RoomTokens& tokens, SignedInDevice& signedIn,
                       NoiseSuppressionService& noiseSuppression, ChosenMicrophoneService& microphone,
                       ChosenSpeakerService& speaker, Clock& clock)
    : controller_(controller),
      tokens_(tokens),
      signedIn_(signedIn),
      noiseSuppression_(noiseSuppression),
      microphone_(microphone),
      speaker_(speaker),
      clock_(clock),
      standDownChain_(std::make_shared<Completer<void>>()) {
    standDownChain_->complete();
    subscriptions_.push_back(
        controller_.mediaLost().listen([this](std::monostate) { endHolder({calls::LeaseEndKind::lost}); }));
    subscriptions_.push_back(controller_.roomEndings().listen([this](calls::RoomEnding ending) {
        endHolder({calls::LeaseEndKind::closed, ending});
    }));
    subscriptions_.push_back(controller_.reconnectingChanges().listen([this](bool reconnecting) {
        if (holder_ && !holder_->end) holder_->reconnects.add(reconnecting);
    }));
    subscriptions_.push_back(controller_.restarts().listen([this](std::monostate) {
        if (auto* channel = dynamic_cast<ChannelRoomLease*>(holder_.get())) channel->restart();
    }));
    // A room that shares screens tells the holding channel or call when its
    // share broke, so the holder stops it.
    if (auto* shares = dynamic_cast<RoomShareControl*>(&controller_)) {
        subscriptions_.push_back(shares->screenShareFailures().listen([this](const QString&) {
            if (auto* channel = dynamic_cast<ChannelRoomLease*>(holder_.get())) channel->shareEnded();
            if (auto* call = dynamic_cast<CallRoomLease*>(holder_.get())) call->shareEnded();
        }));
    }
}

RoomLeases::~RoomLeases() = default;

bool RoomLeases::holdsRoom(const calls::CallLease& lease) const {
    // Compares addresses only: the lease asked about may be gone already.
    const auto* call = dynamic_cast<const CallRoomLease*>(holder_.get());
    return call && static_cast<const calls::CallLease*>(call) == &lease && call->inRoom && !call->end;
}

std::shared_ptr<calls::CallLease> RoomLeases::joinCall(const QString& callId, const QString& conversationId,
                                                       const SecureBytes& seed) {
    auto lease = std::make_shared<CallRoomLease>(*this, nextLeaseId_++, callId, conversationId, seed.clone());
    begin(lease);
    return lease;
}

std::shared_ptr<calls::ChannelLease> RoomLeases::joinChannel(const QString& channelId, int64_t keyVersion,
                                                             const calls::OccupantKinds& kinds,
                                                             const SecureBytes& seed) {
    auto lease = std::make_shared<ChannelRoomLease>(*this, nextLeaseId_++, channelId, keyVersion, kinds, seed.clone());
    begin(lease);
    return lease;
}

void RoomLeases::begin(const std::shared_ptr<Lease>& lease) {
    if (waiting_) {
        auto overtaken = std::exchange(waiting_, nullptr);
        overtaken->finish({calls::LeaseEndKind::taken});
    }
    waiting_ = lease;
    refreshBusy();
    spawn(join(lease), "room join");
}

QCoro::Task<void> RoomLeases::join(std::shared_ptr<Lease> lease) {
    std::exception_ptr failure;
    try {
        auto userRead = guarded(lifetime_, signedIn_.getUserId());
        const std::optional<QString> userId = co_await std::move(userRead);
        if (!userId || userId->isEmpty()) throw std::runtime_error("no signed-in user to join a room as");
        auto deviceRead = guarded(lifetime_, signedIn_.getDeviceId());
        const std::optional<int64_t> deviceId = co_await std::move(deviceRead);
        // Joining as a made-up device would give a frame key nobody derives.
        if (!deviceId) throw std::runtime_error("no signed-in device to join a room as");
        auto asking = guarded(lifetime_, lease->address());
        RoomAddress address = co_await std::move(asking);
        if (lease->end) co_return;
        if (waiting_ != lease) throw calls::LeaseEnded(calls::LeaseEnd{calls::LeaseEndKind::taken});
        waiting_.reset();
        lease->userId = *userId;
        lease->deviceId = *deviceId;
        lease->identity = *userId + QLatin1Char(':') + QString::number(*deviceId);
        auto taking = take(lease, std::move(address));
        co_await std::move(taking);
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    if (waiting_ == lease) waiting_.reset();
    const bool held = holder_ == lease;
    if (held) holder_.reset();
    refreshBusy();
    lease->upDone.fail(failure);
    if (held) {
        auto leaving = guarded(lifetime_, standDown());
        co_await std::move(leaving);
    }
}

QCoro::Task<void> RoomLeases::take(std::shared_ptr<Lease> lease, RoomAddress address) {
    std::shared_ptr<Lease> previous = std::exchange(holder_, lease);
    refreshBusy();
    if (previous && previous != lease) previous->finish({calls::LeaseEndKind::taken});
    leases_.add(calls::RoomLease{lease->id, lease->roomEnded});
    if (lease->isCall()) callTookRoom_.add(std::monostate{});

    // The room before is left before this one is joined.
    auto leaving = guarded(lifetime_, standDown());
    co_await std::move(leaving);
    lease->mustStillHold();

    const std::optional<QString> microphoneAtJoin = microphone_.deviceId();
    const std::optional<QString> speakerAtJoin = speaker_.deviceId();
    const SecureBytes ownSeedAtJoin = lease->ownSeed.clone();
    const int64_t ownVersionAtJoin = lease->ownVersion;
    RoomConnect request;
    request.address = std::move(address);
    request.ownKey = calls::CallCrypto::frameKeyOf(lease->roomKey, static_cast<uint32_t>(ownVersionAtJoin),
                                                   ownSeedAtJoin, lease->deviceId, lease->userId);
    request.keyIndex = leaseKeyIndexOf(ownVersionAtJoin);
    request.identity = lease->identity;
    request.microphoneId = microphoneAtJoin;
    request.speakerId = speakerAtJoin;
    request.occupants = lease->occupants();
    auto connecting = guarded(lifetime_, controller_.connect(std::move(request)));
    co_await std::move(connecting);
    lease->mustStillHold();
    if (!controller_.connected()) throw std::runtime_error("the room did not connect");

    lease->inRoom = true;
    if (lease->ownVersion != ownVersionAtJoin || lease->ownSeed != ownSeedAtJoin) lease->applyOwnKey();
    // The channel's occupants may have changed while the room came up.
    if (const auto kinds = lease->occupants()) controller_.admit(*kinds);
    for (const auto& remote : std::exchange(lease->queued, {})) lease->install(remote);
    lease->upDone.complete();
}

QCoro::Task<void> RoomLeases::standDown() {
    auto before = std::exchange(standDownChain_, std::make_shared<Completer<void>>());
    auto mine = standDownChain_;
    try {
        auto waiting = before->future();
        co_await std::move(waiting);
    } catch (...) {}
    try {
        auto leaving = controller_.disconnect();
        co_await std::move(leaving);
    } catch (...) {
        log::warning(kLeaseLog, QStringLiteral("room stand-down: ") + log::errorText(std::current_exception()));
    }
    mine->complete();
}

QCoro::Task<void> RoomLeases::release(std::shared_ptr<Lease> lease) {
    if (lease->end) co_return;
    const bool held = holder_ == lease;
    if (waiting_ == lease) waiting_.reset();
    if (held) holder_.reset();
    refreshBusy();
    lease->finish({calls::LeaseEndKind::released});
    if (!held) co_return;

    // The leave goes on by itself; the owner waits for it only so long.
    auto done = std::make_shared<Completer<void>>();
    spawn(
        [](QCoro::Task<void> leaving, std::shared_ptr<Completer<void>> done) -> QCoro::Task<void> {
            try {
                co_await std::move(leaving);
            } catch (...) {}
            done->complete();
        }(standDown(), done),
        "room stand-down");
    TimerHandle cap = clock_.singleShot(kReleaseWaitMs, [done] {
        if (done->complete())
            log::warning(kLeaseLog, "room stand-down still running after 4000 ms; the lease is released without it");
    });
    auto waiting = guarded(lifetime_, done->future());
    co_await std::move(waiting);
}

void RoomLeases::endHolder(calls::LeaseEnd end) {
    std::shared_ptr<Lease> holder = std::exchange(holder_, nullptr);
    if (!holder) return;
    refreshBusy();
    holder->finish(end);
    spawn(guarded(lifetime_, standDown()), "room stand-down");
}

void RoomLeases::refreshBusy() {
    const bool busy = holder_ != nullptr || waiting_ != nullptr;
    if (busy_.value() != busy) busy_.set(busy);
}

Subscription RoomLeases::watchPresence(const QString& callId, std::function<void(int)> listener) {
    return controller_.presenceChanges().listen(
        [this, callId, listener = std::move(listener)](const calls::RoomPresence& presence) {
            if (!holder_ || !holder_->isCall() || holder_->roomKey != callId || !holder_->inRoom) return;
            listener(static_cast<int>(presence.participants.size()));
        });
}

QCoro::Task<void> RoomLeases::startCamera(QString callId) {
    const auto isThisCall = [&callId](const std::shared_ptr<Lease>& lease) {
        return lease && lease->isCall() && lease->roomKey == callId;
    };
    if (isThisCall(waiting_)) throw std::runtime_error("the room is not this lease's yet");
    if (!isThisCall(holder_)) throw std::runtime_error("the room is not this call's");
    startCameraOf(*holder_);
    co_return;
}

QCoro::Task<void> RoomLeases::stopCamera(QString callId) {
    if (holder_ && holder_->isCall() && holder_->roomKey == callId) stopCameraOf(*holder_);
    co_return;
}

void RoomLeases::startCameraOf(const Lease& lease) {
    if (lease.end) throw calls::LeaseEnded(*lease.end);
    if (holder_.get() != &lease || !lease.inRoom) throw std::runtime_error("the room is not this lease's yet");
    auto* camera = dynamic_cast<RoomCameraControl*>(&controller_);
    if (!camera || !camera->startCamera(std::nullopt)) throw std::runtime_error("the room takes no camera now");
}

void RoomLeases::stopCameraOf(const Lease& lease) {
    if (lease.end || holder_.get() != &lease) return;
    if (auto* camera = dynamic_cast<RoomCameraControl*>(&controller_)) camera->stopCamera();
}

QCoro::Task<calls::ChoiceOutcome> RoomLeases::choose(calls::DeviceChoice choice) {
    // The choice is stored first: the next room takes it whatever the live
    // room does with it.
    if (const auto* level = std::get_if<calls::NoiseSuppressionChoice>(&choice)) {
        auto storing = noiseSuppression_.setLevel(level->level);
        co_await std::move(storing);
        co_return calls::ChoiceOutcome::onlyRemembered;
    }
    std::optional<QCoro::Task<bool>> moving;
    if (const auto* microphone = std::get_if<calls::MicrophoneChoice>(&choice)) {
        auto storing = microphone_.setDeviceId(microphone->deviceId);
        co_await std::move(storing);
        if (holder_) moving.emplace(guarded(lifetime_, controller_.switchMicrophone(microphone->deviceId)));
    } else if (const auto* speaker = std::get_if<calls::SpeakerChoice>(&choice)) {
        auto storing = speaker_.setDeviceId(speaker->deviceId);
        co_await std::move(storing);
        if (holder_) moving.emplace(guarded(lifetime_, controller_.switchSpeaker(speaker->deviceId)));
    }
    if (!moving) co_return calls::ChoiceOutcome::onlyRemembered;
    try {
        const bool moved = co_await std::move(*moving);
        co_return moved ? calls::ChoiceOutcome::moved : calls::ChoiceOutcome::onlyRemembered;
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        log::warning(kLeaseLog,
                     QStringLiteral("the room kept its device: ") + log::errorText(std::current_exception()));
        co_return calls::ChoiceOutcome::wouldNotTake;
    }
}

}  // namespace kavru::rooms
