/*
 * Takes one room at a time through disconnected, connecting and connected, and turns the media
 * client's callbacks into presence and stream events. connect opens a link and waits on a
 * completer that onConnected, onEnded, onLost, the join timer or disconnect settles; connect
 * itself then moves the state to connected. Mute, talk gate, deafening and admission are kept in
 * fields and pushed to the link once the room is connected and again after a restart. A generation
 * number lets disconnect overtake a join that is still waiting.
 */
#include "core/rooms/client_room_controller.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "base/log/log.h"

#include <QTimer>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace kavru::rooms {

namespace {

constexpr std::string_view kControllerLog = "rooms";

// The part before the first colon: "u1:7" gives "u1", and an identity without a colon is returned
// whole.
QString userOfIdentity(const std::string& identity) {
    const QString text = QString::fromStdString(identity);
    return text.section(QLatin1Char(':'), 0, 0);
}

}  // namespace

// The hold calls back into refreshPresence, so presence can change without an event from the room.
ClientRoomController::ClientRoomController(RoomLinks& links, Clock& clock)
    : links_(links), clock_(clock), speakingHold_(clock, [this] { refreshPresence(); }) {}

ClientRoomController::~ClientRoomController() {
    if (link_) link_->leave();
}

// Does nothing unless disconnected, so a second call during a join neither waits for it nor fails.
// A failed join is undone here before the error is rethrown.
QCoro::Task<void> ClientRoomController::connect(RoomConnect request) {
    if (state_ != State::disconnected) co_return;
    // Marks this attempt. If connect takes 1 and disconnect then raises the number to 2, the
    // resumed connect sees the mismatch and leaves the newer state alone.
    const int64_t generation = ++generation_;
    state_ = State::connecting;
    occupants_ = request.occupants;
    speakers_.clear();
    speakingHold_.clear();

    auto joining = std::make_shared<Completer<void>>();
    joining_ = joining;
    // The timer compares its own completer with the current one, so a late timeout cannot fail a
    // later join.
    joinBound_ = clock_.singleShot(kJoinBoundMs, [this, joining] {
        if (joining_ == joining) endJoin(std::make_exception_ptr(std::runtime_error("the room did not connect")));
    });
    try {
        link_ = links_.open(*this);
        link_->setOwnKey(request.ownKey, request.keyIndex, request.identity.toStdString());
        // Automatic subscription is on only when no occupant list was given; with a list,
        // applySubscriptions chooses the tracks.
        link_->connect(request.address, !occupants_.has_value(), request.microphoneId, request.speakerId);
        auto waiting = guarded(lifetime_, joining->future());
        co_await std::move(waiting);
    } catch (const OwnerGone&) {
        // The controller no longer exists here, so no member may be touched.
        throw;
    } catch (...) {
        if (generation == generation_) {
            // Needed when opening or connecting the link throws at once: the completer and its
            // timer are then still pending.
            endJoin(nullptr);
            state_ = State::disconnected;
            occupants_.reset();
            if (link_) link_->leave();
            dropLink();
        }
        throw;
    }
    // disconnect completes the join without an error, so waking up normally does not yet prove
    // that the room was reached.
    if (generation != generation_) co_return;
    // The state must change first, as the three calls below act on the link only when connected. A
    // mute chosen while joining takes effect here.
    state_ = State::connected;
    applyMicrophone();
    applySubscriptions();
    refreshPresence();
}

QCoro::Task<void> ClientRoomController::disconnect() {
    // Raised before the join is ended, so that the waiting connect finds itself outdated however
    // soon it resumes.
    ++generation_;
    endJoin(nullptr);
    reconnectGrace_.cancel();
    occupants_.reset();
    state_ = State::disconnected;
    if (link_) {
        link_->leave();
        dropLink();
    }
    // Mute and deafening last only as long as the room; the talk gate is left as it is for the
    // next one.
    muted_ = false;
    deafened_ = false;
    deafenMarkSent_ = false;
    speakers_.clear();
    if (reconnecting_) {
        reconnecting_ = false;
        reconnectingChanges_.add(false);
    }
    restartSeen_ = false;
    refreshPresence();
    co_return;
}

void ClientRoomController::endJoin(std::exception_ptr error) {
    // Taken out of the field before it is settled, so a repeated call finds nothing and the join
    // settles once.
    auto joining = std::exchange(joining_, nullptr);
    joinBound_.cancel();
    if (!joining) return;
    if (error) {
        joining->fail(error);
    } else {
        joining->complete();
    }
}

void ClientRoomController::dropLink() {
    // The client may be reporting right now: it goes once its call is over.
    sharing_ = false;
    // Sharing and camera belong to the client being dropped; the next one starts with neither.
    cameraOn_ = false;
    // This empties link_ at once, while the timer's functor keeps the client alive until a later
    // turn of the event loop.
    std::shared_ptr<RoomLink> dropped(std::move(link_));
    QTimer::singleShot(0, [dropped] {});
}

void ClientRoomController::setOwnKey(const SecureBytes& key, int keyIndex, const QString& identity) {
    if (link_) link_->setOwnKey(key, keyIndex, identity.toStdString());
}

void ClientRoomController::setRemoteKey(const SecureBytes& key, int keyIndex, const QString& identity) {
    if (link_) link_->setRemoteKey(key, keyIndex, identity.toStdString());
}

// Replaces the list of a room joined with one. A room joined without a list stays open to
// everyone.
void ClientRoomController::admit(const calls::OccupantKinds& occupants) {
    if (!occupants_) return;
    occupants_ = occupants;
    applySubscriptions();
}

void ClientRoomController::setMuted(bool muted) {
    if (!link_ || muted == muted_) return;
    muted_ = muted;
    applyMicrophone();
}

void ClientRoomController::setDeafened(bool deafened) {
    if (!link_ || deafened == deafened_) return;
    deafened_ = deafened;
    // Stays set until disconnect, even after undeafening: from here on the attribute is repeated
    // after reconnections, and applySubscriptions also manages rooms without an occupant list.
    deafenMarkSent_ = true;
    link_->setAttributes({{"deafened", deafened ? "true" : ""}});
    applySubscriptions();
}

// False means that nothing was moved; a move that the link reports as failed reaches the caller as
// an exception.
QCoro::Task<bool> ClientRoomController::switchMicrophone(std::optional<QString> deviceId) {
    if (state_ != State::connected || !link_) co_return false;
    auto moving = moveDevice(
        [this, deviceId](media_room::DeviceMoved done) { return link_->switchMicrophone(deviceId, std::move(done)); });
    co_return co_await std::move(moving);
}

QCoro::Task<bool> ClientRoomController::switchSpeaker(std::optional<QString> deviceId) {
    if (state_ != State::connected || !link_) co_return false;
    auto moving = moveDevice(
        [this, deviceId](media_room::DeviceMoved done) { return link_->switchSpeaker(deviceId, std::move(done)); });
    co_return co_await std::move(moving);
}

QCoro::Task<bool> ClientRoomController::moveDevice(std::function<bool(media_room::DeviceMoved)> ask) {
    // Only the link's answer holds the completer: a link that goes without
    // answering leaves the move abandoned, never waiting for ever.
    auto moved = std::make_optional<Completer<void>>();
    const bool asked = ask([answer = *moved](std::optional<std::string> error) mutable {
        if (error) {
            answer.fail(std::make_exception_ptr(std::runtime_error(*error)));
        } else {
            answer.complete();
        }
    });
    if (!asked) co_return false;
    // Locals of a coroutine live through its await, so the future is taken first and the completer
    // then released by hand.
    auto waiting = guarded(lifetime_, moved->future());
    moved.reset();
    co_await std::move(waiting);
    co_return true;
}

// Needs no link: the gate is remembered and applied at the next connect.
void ClientRoomController::setTalkGate(bool open) {
    if (open == talkGateOpen_) return;
    talkGateOpen_ = open;
    applyMicrophone();
}

// Returns the identities whose gain was set, which may be several for one user on several devices.
// It is empty while deafened, since no sound is subscribed then.
std::set<QString> ClientRoomController::setParticipantVolume(const QString& userId, double volume) {
    std::set<QString> took;
    if (!link_ || state_ != State::connected) return took;
    // A volume of 5.0 becomes 4.0, and a negative one becomes 0.
    const double gain = std::clamp(volume, 0.0, 4.0);
    for (const RoomLinkPeer& peer : link_->peers()) {
        if (userOfIdentity(peer.identity) != userId || deafened_ || !admitted(peer.identity)) continue;
        const bool microphone = std::any_of(peer.tracks.begin(), peer.tracks.end(),
                                            [](const RoomLinkTrack& track) { return track.fromDevice && track.audio; });
        if (!microphone) continue;
        link_->setPlaybackVolume(peer.identity, gain);
        took.insert(QString::fromStdString(peer.identity));
    }
    return took;
}

void ClientRoomController::applyMicrophone() {
    // A closed talk gate never lets the microphone through.
    if (link_ && state_ == State::connected) link_->setMuted(muted_ || !talkGateOpen_);
}

// No list admits everyone, while an empty list admits no one. The user part is compared, so "u1"
// in the list admits "u1:7".
bool ClientRoomController::admitted(const std::string& identity) const {
    if (!occupants_) return true;
    const QString user = userOfIdentity(identity);
    return occupants_->people.contains(user) || occupants_->bots.contains(user);
}

void ClientRoomController::applySubscriptions() {
    if (!link_ || state_ != State::connected) return;
    // Calls take every track at once; only deafening holds their sound.
    if (!occupants_ && !deafenMarkSent_) return;
    for (const RoomLinkPeer& peer : link_->peers()) {
        // Worked out afresh for each track: while deafened, an admitted peer's audio is dropped
        // but its video stays, and a peer not admitted loses both.
        const bool admittedPeer = admitted(peer.identity);
        for (const RoomLinkTrack& track : peer.tracks)
            link_->setSubscribed(track.sid, admittedPeer && !(track.audio && deafened_));
    }
}

void ClientRoomController::onConnected() {
    // The state is left to connect, which resumes once the join is completed.
    if (state_ == State::connecting) endJoin(nullptr);
}

// New tracks need their subscription decided as well as a place in the presence.
void ClientRoomController::onPeersChanged() {
    applySubscriptions();
    refreshPresence();
}

void ClientRoomController::onSpeakersChanged(const std::set<std::string>& identities) {
    speakers_ = identities;
    refreshPresence();
}

void ClientRoomController::onResuming() {
    openReconnectWindow();
}

void ClientRoomController::onResumed() {
    closeReconnectWindow();
    if (deafenMarkSent_ && link_) link_->setAttributes({{"deafened", deafened_ ? "true" : ""}});
}

void ClientRoomController::onRestarting() {
    if (state_ != State::connected) return;
    openReconnectWindow();
    // Tells a full restart from a mere resume, so that onRestarted knows whether to announce it.
    restartSeen_ = true;
}

void ClientRoomController::onRestarted() {
    if (state_ != State::connected) return;
    // Copied first, because closing the window clears the flag.
    const bool restarted = restartSeen_;
    closeReconnectWindow();
    applyMicrophone();
    applySubscriptions();
    if (deafenMarkSent_ && link_) link_->setAttributes({{"deafened", deafened_ ? "true" : ""}});
    refreshPresence();
    if (restarted) restarts_.add(std::monostate{});
}

void ClientRoomController::onEnded(media_room::RoomEnding ending) {
    if (state_ == State::connecting) {
        endJoin(std::make_exception_ptr(std::runtime_error("the room ended the join")));
        return;
    }
    if (state_ != State::connected) return;
    // Only reported: the state stays connected until disconnect is called.
    roomEndings_.add(ending == media_room::RoomEnding::ejected ? calls::RoomEnding::ejected
                                                               : calls::RoomEnding::roomDeleted);
}

void ClientRoomController::onLost(const std::string& why) {
    if (state_ == State::connecting) {
        endJoin(std::make_exception_ptr(std::runtime_error(why)));
        return;
    }
    if (state_ != State::connected) return;
    log::warning(kControllerLog, "the room's media is lost: " + why);
    // Cancels the grace timer first, so the same loss is not reported a second time when it runs
    // out.
    closeReconnectWindow();
    mediaLost_.add(std::monostate{});
}

void ClientRoomController::openReconnectWindow() {
    // An open window keeps its first deadline: resuming at 0 s and restarting at 10 s still ends
    // at 30 s.
    if (reconnecting_) return;
    reconnecting_ = true;
    reconnectingChanges_.add(true);
    reconnectGrace_ = clock_.singleShot(kReconnectGraceMs, [this] {
        if (!reconnecting_) return;
        // Cleared before the events go out, so the disconnect below does not send a second false.
        reconnecting_ = false;
        restartSeen_ = false;
        reconnectingChanges_.add(false);
        mediaLost_.add(std::monostate{});
        spawn(guarded(lifetime_, disconnect()), "room disconnect");
    });
}

void ClientRoomController::closeReconnectWindow() {
    reconnectGrace_.cancel();
    restartSeen_ = false;
    if (!reconnecting_) return;
    reconnecting_ = false;
    reconnectingChanges_.add(false);
}

// Builds a whole new snapshot from the link's peers and publishes it only if it differs from the
// last one.
void ClientRoomController::refreshPresence() {
    calls::RoomPresence next;
    if (link_ && state_ == State::connected) {
        const std::vector<RoomLinkPeer> peers = link_->peers();
        // Only a participant with a microphone speaks; the empty identity
        // is this device.
        std::set<QString> reported;
        // Runs parallel to peers, with null for a peer without a microphone; the pointers hold
        // because peers is not changed afterwards.
        std::vector<const RoomLinkTrack*> microphones;
        for (const RoomLinkPeer& peer : peers) {
            const RoomLinkTrack* microphone = nullptr;
            for (const RoomLinkTrack& track : peer.tracks) {
                if (track.fromDevice && track.audio) {
                    microphone = &track;
                    break;
                }
            }
            microphones.push_back(microphone);
            if (microphone && speakers_.count(peer.identity) > 0)
                reported.insert(QString::fromStdString(peer.identity));
        }
        if (speakers_.count(std::string()) > 0) reported.insert(QString());
        // Speaking is read from the held set, not from what was just reported, so someone who has
        // paused can still show as speaking.
        const std::set<QString>& held = speakingHold_.apply(reported);
        for (size_t i = 0; i < peers.size(); ++i) {
            const RoomLinkPeer& peer = peers[i];
            calls::RoomParticipant participant;
            participant.identity = QString::fromStdString(peer.identity);
            const RoomLinkTrack* microphone = microphones[i];
            const RoomLinkTrack* camera = nullptr;
            for (const RoomLinkTrack& track : peer.tracks) {
                if (track.fromDevice && !track.audio && !camera) camera = &track;
            }
            participant.speaking = held.contains(participant.identity);
            // Without a microphone this is false; hasAudio, also false then, tells the two cases
            // apart.
            participant.muted = microphone && microphone->muted;
            const auto deafened = peer.attributes.find("deafened");
            participant.deafened = deafened != peer.attributes.end() && deafened->second == "true";
            // Whether this device can hear the peer, not whether sound is being sent: a muted
            // microphone still counts, but deafening here makes it false.
            participant.hasAudio = microphone && admitted(peer.identity) && !deafened_;
            participant.onCamera = camera && !camera->muted;
            next.participants.push_back(std::move(participant));
        }
        next.localSpeaking = held.contains(QString());
    } else {
        speakingHold_.clear();
    }
    if (next == presence_) return;
    // Stored before it is announced, so a listener that reads presence() gets the new value.
    presence_ = std::move(next);
    presenceChanges_.add(presence_);
}

}  // namespace kavru::rooms
