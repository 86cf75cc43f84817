/*
 * Drives a room session by joining a signalling connection, which exchanges messages with the
 * server, to a transport, which carries the media. connect() opens the signalling; the join
 * message builds the transport, and from then on offers, answers and candidates pass between the
 * two. Microphone and camera are announced first and sent once the room confirms the track. A lost
 * socket leads to a resume, then to a fresh join, and then to a reported loss. closed_ marks a
 * client that is done, and later() puts off work that must not run inside the current callback.
 */
#include "platform/media_room/room_client.h"

#include "platform/media_room/video_layers.h"

#include <openssl/rand.h>

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kavru::media_room {

namespace {

constexpr char kMicrophoneCid[] = "microphone";
// Completed by a running number, as in "camera-3", so the prefix is enough to recognise an answer
// about a camera.
constexpr char kCameraCid[] = "camera-";

// "stun:host:port" as webrtcbin takes it; TURN with its credentials.
std::optional<std::string> webrtcIceServer(const std::string& url, const std::string& user,
                                           const std::string& credential) {
    if (url.rfind("stun:", 0) == 0) return "stun://" + url.substr(5);
    const bool turns = url.rfind("turns:", 0) == 0;
    // Any other scheme yields nothing, and the caller leaves that address out.
    if (url.rfind("turn:", 0) != 0 && !turns) return std::nullopt;
    std::string rest = url.substr(turns ? 6 : 5);
    std::string query;
    if (const auto q = rest.find('?'); q != std::string::npos) {
        query = rest.substr(q);
        rest.resize(q);
    }
    const auto escape = [](const std::string& text) {
        return QString::fromStdString(text).toUtf8().toPercentEncoding().toStdString();
    };
    return std::string(turns ? "turns://" : "turn://") + escape(user) + ":" + escape(credential) + "@" + rest + query;
}

uint32_t randomSsrc() {
    uint32_t ssrc = 0;
    // A draw of 0 is repeated, so callers can count on a nonzero id; they must be ready for the
    // exception when no random bytes come.
    while (ssrc == 0) {
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&ssrc), sizeof ssrc) != 1)
            throw std::runtime_error("no random stream id could be drawn");
    }
    return ssrc;
}

// A scaled side, rounded to the nearest even number of pixels (at least 2).
int cameraLayerSide(int side, double scale) {
    // A scale below 1 counts as 1, so it does not enlarge the picture. 540 at scale 4 gives 135,
    // and the odd bit lifts it to 136; 720 at scale 2 stays at 360.
    const long scaled = std::lround(side / (scale < 1 ? 1 : scale));
    return static_cast<int>(std::max(2L, scaled + (scaled & 1)));
}

livekit::VideoQuality cameraLayerQuality(const std::string& rid) {
    if (rid == "q") return livekit::LOW;
    if (rid == "h") return livekit::MEDIUM;
    // Whatever is not "q" or "h" counts as the top layer, including the "f" that prepareCamera()
    // gives an encoding without an id.
    return livekit::HIGH;
}

}  // namespace

bool frameEncryptionCovers(std::string_view codec) {
    // Takes a bare codec name or a mime type in any case: "video/VP8" and "vp8" both compare as
    // "vp8".
    std::string name = QString::fromUtf8(codec.data(), static_cast<qsizetype>(codec.size())).toLower().toStdString();
    if (name.rfind("video/", 0) == 0) name.erase(0, 6);
    return name == "vp8" || name == "vp9" || name == "h264";
}

// Audio needs only the GCM mark, while video also needs each codec it lists to be covered: VP8
// alone passes, VP8 together with AV1 does not. A video track that names no codec is refused,
// since nothing shows that its frames could be decrypted.
bool frameDecryptionCovers(const livekit::TrackInfo& track) {
    if (track.encryption() != livekit::Encryption::GCM) return false;
    if (track.type() == livekit::AUDIO) return true;
    std::vector<std::string> codecs;
    if (!track.mime_type().empty()) codecs.push_back(track.mime_type());
    for (const auto& c : track.codecs())
        if (!c.mime_type().empty()) codecs.push_back(c.mime_type());
    if (codecs.empty()) return false;
    for (const auto& c : codecs)
        if (!frameEncryptionCovers(c)) return false;
    return true;
}

RoomClient::RoomClient(std::shared_ptr<FrameKeyProvider> keys, RoomClientHandler& handler, MediaThread* thread)
    : keys_(std::move(keys)), handler_(handler), thread_(thread), signal_(*this) {}

RoomClient::~RoomClient() {
    // Set before the signalling closes, so a socket loss reported on the way out is ignored.
    closed_ = true;
    signal_.close();
    transport_.reset();
}

void RoomClient::connect(RoomJoin join, AudioSourceFactory microphone, CameraCapture camera) {
    join_ = std::move(join);
    microphone_ = std::move(microphone);
    // A device picked during an earlier connection is forgotten here, but teardown() keeps it, so
    // a restart publishes from the same device.
    microphoneDevice_.reset();
    camera_ = std::move(camera);
    closed_ = false;
    resuming_ = restarting_ = false;
    startSession(false);
}

void RoomClient::startSession(bool restart) {
    teardown();
    restarting_ = restart;
    // This address leaves out our own sid, unlike the ones used to resume, and so asks for a new
    // session.
    signal_.open(roomSignalUrl(join_.url, join_.token, join_.autoSubscribe));
}

// Forgets what belongs to one server session and keeps what a rejoin needs: the join data, the
// capture sources, the mute state, the volumes and the key index. It also runs when nothing is
// open yet, so each step must cope with empty state.
void RoomClient::teardown() {
    transport_.reset();
    // Moves the old transport never answered fail, after the current call.
    for (auto& [id, answer] : moves_)
        later([answer = std::move(answer)] { answer(std::string("the room's connection was closed")); });
    moves_.clear();
    connected_ = false;
    peers_.clear();
    speakers_.clear();
    refusedTracks_.clear();
    micSid_.clear();
    cameraSid_.clear();
    cameraLayers_.clear();
    cameraCid_.clear();
    shareSid_.clear();
    shareCid_.clear();
    offerId_ = 0;
}

void RoomClient::leave() {
    if (closed_) return;
    // Set before the socket is closed, so the closing is not taken for a lost connection and
    // answered with a resume.
    closed_ = true;
    signal_.leave();
    signal_.close();
    teardown();
}

void RoomClient::setMuted(bool muted) {
    muted_ = muted;
    if (transport_) transport_->setMicrophoneSilenced(muted);
    // An empty sid means the room has not confirmed the microphone yet; the stored value is then
    // applied in onTrackPublished().
    if (!micSid_.empty()) signal_.setTrackMuted(micSid_, muted);
}

void RoomClient::setPlaybackVolume(const std::string& identity, double volume) {
    // Remembered by identity, so onJoined() can hand the volume to each newly built transport.
    playbackVolumes_[identity] = volume;
    if (transport_) transport_->setPlaybackVolume(identity, volume);
}

void RoomClient::setSubscribed(const std::string& trackSid, bool subscribed) {
    // With the refusal forgotten, the next offer judges the track afresh and can ask the room
    // again to stop sending it.
    refusedTracks_.erase(trackSid);
    signal_.setSubscribed({trackSid}, subscribed);
}

void RoomClient::setTrackSettings(const std::string& trackSid, bool disabled, uint32_t width, uint32_t height) {
    signal_.setTrackSettings({trackSid}, disabled, width, height);
}

void RoomClient::setAttributes(const std::map<std::string, std::string>& attributes) {
    signal_.setAttributes(attributes);
}

void RoomClient::setOwnKeyIndex(int keyIndex) {
    keyIndex_ = keyIndex;
    if (transport_) transport_->setOwnKeyIndex(keyIndex);
}

bool RoomClient::switchMicrophone(QString deviceId, DeviceMoved done) {
    // On false `done` is dropped uncalled, so the caller must treat false as the whole answer.
    if (!transport_ || micSid_.empty()) return false;
    startMove(
        [this, deviceId, done = std::move(done)](std::optional<std::string> error) {
            // Recorded only once the move has succeeded, so a rejoin opens the device that was
            // really in use.
            if (!error) microphoneDevice_ = deviceId;
            done(std::move(error));
        },
        [this, deviceId](DeviceMoved answer) { transport_->switchMicrophone(deviceId, std::move(answer)); });
    return true;
}

bool RoomClient::switchSpeaker(QString deviceId, DeviceMoved done) {
    if (!transport_ || !join_.transport.speaker) return false;
    startMove(
        [this, deviceId, done = std::move(done)](std::optional<std::string> error) {
            // Written into the join data because onJoined() builds the next transport's options
            // from it.
            if (!error) join_.transport.speaker = deviceId;
            done(std::move(error));
        },
        [this, deviceId](DeviceMoved answer) { transport_->switchSpeaker(deviceId, std::move(answer)); });
    return true;
}

// Files `done` under a fresh id and gives the transport a callback that merely looks that id up.
// Whoever takes the entry out first answers: if teardown() has already failed the move, a late
// reply from the transport finds nothing, and `done` does not run twice.
void RoomClient::startMove(DeviceMoved done, std::function<void(DeviceMoved)> move) {
    const uint64_t id = ++lastMove_;
    moves_[id] = std::move(done);
    move([this, id](std::optional<std::string> error) {
        auto it = moves_.find(id);
        if (it == moves_.end()) return;
        // The entry leaves the map before the callback runs, so a callback that starts another
        // move or tears the session down does not disturb this one.
        DeviceMoved answer = std::move(it->second);
        moves_.erase(it);
        answer(std::move(error));
    });
}

void RoomClient::startCamera(CameraCapture camera) {
    // A camera that is already on stays; the new one is ignored without an error, so switching
    // needs stopCamera() first.
    if (camera_.source) return;
    if (!camera.source || camera.width <= 0 || camera.height <= 0)
        throw std::invalid_argument("a camera needs a source and a size");
    camera_ = std::move(camera);
    // Before the join is complete the camera is just stored, and onJoined() prepares it.
    if (transport_ && connected_) prepareCamera();
}

void RoomClient::stopCamera() {
    if (!camera_.source) return;
    // With the source and the ids gone, a late ready report or track confirmation fails its checks
    // and starts nothing.
    camera_ = CameraCapture{};
    cameraSid_.clear();
    cameraCid_.clear();
    cameraLayers_.clear();
    // The room takes the track away when the next offer stops sending on it.
    if (transport_) transport_->stopCamera();
}

// Lays out one stream per encoding and has the transport ready the camera before the room hears of
// it; onCameraReady() makes the announcement. It needs a transport. On false, onFailure() has
// already torn that transport down, so the caller must stop using it.
bool RoomClient::prepareCamera() {
    cameraSid_.clear();
    cameraCid_.clear();
    cameraLayers_.clear();
    // The camera's layers as published, with its plan written onto them.
    const auto encodings =
        cameraPublishSettings().writeEncodings(cameraSimulcastEncodings(camera_.width, camera_.height));
    try {
        for (const SenderEncoding& e : encodings) {
            CameraLayerStream stream;
            stream.rid = e.rid.value_or("f");
            // Each layer gets its own id, which is both announced to the room and given to the
            // transport, so the two must come from this same list.
            stream.ssrc = randomSsrc();
            stream.width = cameraLayerSide(camera_.width, e.scale);
            stream.height = cameraLayerSide(camera_.height, e.scale);
            stream.maxBitrate = e.maxBitrate;
            cameraLayers_.push_back(stream);
        }
    } catch (const std::exception& e) {
        onFailure(e.what());
        return false;
    }
    transport_->prepareCamera(camera_.source, camera_.width, camera_.height, cameraLayers_);
    return true;
}

void RoomClient::onCameraReady(uint32_t ssrc) {
    // The first layer's SSRC stands for the whole camera. It is drawn anew at each preparation, so
    // a report from a replaced camera does not match, and a filled client id stops a second
    // announcement of the same one.
    if (closed_ || !camera_.source || cameraLayers_.empty() || ssrc != cameraLayers_.front().ssrc ||
        !cameraCid_.empty())
        return;
    // A new client id per camera, so a late answer to a camera turned off
    // meanwhile starts nothing.
    cameraCid_ = kCameraCid + std::to_string(++cameraRequests_);
    livekit::AddTrackRequest cam;
    cam.set_cid(cameraCid_);
    cam.set_name("camera");
    cam.set_type(livekit::VIDEO);
    cam.set_source(livekit::CAMERA);
    cam.set_width(static_cast<uint32_t>(camera_.width));
    cam.set_height(static_cast<uint32_t>(camera_.height));
    cam.set_encryption(livekit::Encryption::GCM);
    for (const CameraLayerStream& stream : cameraLayers_) {
        auto* layer = cam.add_layers();
        layer->set_quality(cameraLayerQuality(stream.rid));
        layer->set_width(static_cast<uint32_t>(stream.width));
        layer->set_height(static_cast<uint32_t>(stream.height));
        layer->set_bitrate(static_cast<uint32_t>(stream.maxBitrate));
        layer->set_ssrc(stream.ssrc);
        layer->set_rid(stream.rid);
    }
    signal_.addTrack(cam);
}

void RoomClient::onCameraFailed(const std::string& what) {
    if (closed_ || !camera_.source) return;
    // A track already announced is taken back as any stopped camera's.
    stopCamera();
    // Told last, when the camera is already off, so the handler may call startCamera() at once.
    handler_.onCameraFailed(what);
}

std::vector<int16_t> RoomClient::takeDecodedAudio(const std::string& identity) {
    return transport_ ? transport_->takeDecodedAudio(identity) : std::vector<int16_t>{};
}

std::vector<DecodedVideoFrame> RoomClient::takeDecodedVideo(const std::string& identity) {
    return transport_ ? transport_->takeDecodedVideo(identity) : std::vector<DecodedVideoFrame>{};
}

uint64_t RoomClient::droppedFrames(const std::string& identity) const {
    return transport_ ? transport_->droppedFrames(identity) : 0;
}

void RoomClient::onJoined(const livekit::JoinResponse& join) {
    if (closed_) return;
    // Peers, ids and the transport of an earlier session must be gone before this one's are filled
    // in.
    teardown();
    identity_ = join.participant().identity();
    sid_ = join.participant().sid();
    for (const auto& p : join.other_participants()) updatePeer(p);
    // A copy, so the servers named by this join do not pile up in the join data over restarts.
    TransportOptions options = join_.transport;
    for (const auto& server : join.ice_servers())
        for (const auto& url : server.urls())
            if (auto s = webrtcIceServer(url, server.username(), server.credential())) options.iceServers.push_back(*s);
    try {
        transport_ =
            std::make_unique<RoomTransport>(keys_, identity_, options, static_cast<TransportHandler&>(*this), thread_);
    } catch (const std::exception& e) {
        onFailure(e.what());
        return;
    }
    // A new transport knows none of the settings kept here, so they are applied before any track
    // is announced. A negative key index is not passed on.
    if (keyIndex_ >= 0) transport_->setOwnKeyIndex(keyIndex_);
    for (const auto& [identity, volume] : playbackVolumes_) transport_->setPlaybackVolume(identity, volume);
    if (ownFrameObserver_) transport_->observeOwnFrames(ownFrameObserver_);
    if (microphone_) {
        livekit::AddTrackRequest mic;
        mic.set_cid(kMicrophoneCid);
        mic.set_name(kMicrophoneCid);
        mic.set_type(livekit::AUDIO);
        mic.set_source(livekit::MICROPHONE);
        mic.set_muted(muted_);
        mic.set_disable_dtx(true);
        mic.set_disable_red(true);
        mic.set_encryption(livekit::Encryption::GCM);
        // This only announces the track; the microphone is published in onTrackPublished(), once
        // the room has given it a sid.
        signal_.addTrack(mic);
    }
    // A failed preparation has already closed the client and reported the loss, so the handler
    // must not hear of a connection now.
    if (camera_.source && camera_.width > 0 && camera_.height > 0 && !prepareCamera()) return;
    if (share_) prepareScreenShare();
    connected_ = true;
    // Read and cleared before the handler runs, so its callbacks see the restart as finished and
    // onRestarted() still follows.
    const bool restarted = restarting_;
    restarting_ = false;
    handler_.onConnected();
    handler_.onPeersChanged();
    if (restarted) handler_.onRestarted();
}

void RoomClient::onResumed(const livekit::ReconnectResponse&) {
    if (!resuming_) return;
    // The transport and the peers were kept while the socket was replaced, so nothing is rebuilt
    // here.
    resuming_ = false;
    handler_.onResumed();
}

void RoomClient::onPublisherAnswer(const std::string& sdp, uint32_t) {
    if (transport_) transport_->setPublisherAnswer(sdp);
}

void RoomClient::onSubscriberOffer(const std::string& sdp, uint32_t id,
                                   const std::map<std::string, std::string>& midToTrackSid) {
    if (!transport_) return;
    // The offer's own stream ids name the tracks where the room's list does not.
    std::map<std::string, std::string> tracks = offerMidTrackSids(sdp);
    // The room's list is written second and so wins where both name the same media section.
    for (const auto& [mid, trackSid] : midToTrackSid) tracks[mid] = trackSid;
    std::map<std::string, std::string> midIdentities;
    for (const auto& [mid, trackSid] : tracks) {
        std::string identity;
        const livekit::TrackInfo* track = trackOf(trackSid, &identity);
        // A track of no known peer is left out of the map but not marked as refused, so a later
        // offer can still bring it in.
        if (!track) continue;
        if (!frameDecryptionCovers(*track)) {
            // Never played: its media section is taken and thrown away, and
            // the room is asked to stop sending it.
            if (refusedTracks_.insert(trackSid).second) signal_.setSubscribed({trackSid}, false);
            continue;
        }
        midIdentities[mid] = identity;
    }
    transport_->answerSubscriber(sdp, id, std::move(midIdentities));
}

void RoomClient::onTrickle(livekit::SignalTarget target, const IceCandidate& candidate) {
    if (transport_) transport_->addRemoteCandidate(target, candidate);
}

void RoomClient::onTrackPublished(const std::string& cid, const livekit::TrackInfo& track) {
    if (screenSharePublished(cid, track)) return;
    if (cid.rfind(kCameraCid, 0) == 0) {
        // A late answer to a camera turned off (or on again) meanwhile starts nothing.
        if (cid != cameraCid_ || !camera_.source || !transport_ || !cameraSid_.empty()) return;
        cameraSid_ = track.sid();
        // Names the prepared camera by the same first-layer SSRC that onCameraReady() matched.
        transport_->sendCamera(cameraLayers_.front().ssrc);
        return;
    }
    // A filled sid means the microphone is already published, so a repeated confirmation does not
    // open it again.
    if (cid != kMicrophoneCid || !transport_ || !micSid_.empty()) return;
    micSid_ = track.sid();
    // Applied ahead of publishing, so a mute chosen since the announcement already holds when the
    // microphone starts.
    transport_->setMicrophoneSilenced(muted_);
    try {
        transport_->publishMicrophone(microphone_, randomSsrc(), microphoneDevice_);
    } catch (const std::exception& e) {
        onFailure(e.what());
    }
}

void RoomClient::updatePeer(const livekit::ParticipantInfo& info) {
    // Our own entry is not a peer, and one without a sid has no key to be filed under.
    if (info.sid() == sid_ || info.sid().empty()) return;
    if (info.state() == livekit::ParticipantInfo::DISCONNECTED) {
        peers_.erase(info.sid());
        return;
    }
    // Creates the entry at first sight. Attributes and tracks are replaced whole, so a track
    // missing from an update is gone.
    RoomPeer& peer = peers_[info.sid()];
    peer.sid = info.sid();
    peer.identity = info.identity();
    peer.attributes = {info.attributes().begin(), info.attributes().end()};
    peer.tracks = {info.tracks().begin(), info.tracks().end()};
}

void RoomClient::onParticipants(const std::vector<livekit::ParticipantInfo>& participants) {
    for (const auto& p : participants) updatePeer(p);
    handler_.onPeersChanged();
}

void RoomClient::onSpeakers(const std::vector<livekit::SpeakerInfo>& speakers) {
    // An update changes only the speakers it names; the others stay as they were in speakers_.
    for (const auto& s : speakers) {
        if (s.active())
            speakers_.insert(s.sid());
        else
            speakers_.erase(s.sid());
    }
    std::set<std::string> identities;
    for (const auto& sid : speakers_) {
        if (sid == sid_) {
            // The empty string stands for this client itself. A sid with no known peer is left out
            // of the report but kept, so it can show up at a later update.
            identities.insert(std::string());
        } else if (auto it = peers_.find(sid); it != peers_.end()) {
            identities.insert(it->second.identity);
        }
    }
    handler_.onSpeakersChanged(identities);
}

void RoomClient::onMuteAsked(const std::string& trackSid, bool muted) {
    // Only a request to mute is followed; one to unmute is ignored, so the microphone is not
    // opened from the room's side.
    if (trackSid == micSid_ && muted) setMuted(true);
}

void RoomClient::onStreamStates(const livekit::StreamStateUpdate& update) {
    for (const auto& state : update.stream_states())
        handler_.onTrackPaused(state.track_sid(), state.state() == livekit::PAUSED);
}

void RoomClient::onLeave(const RoomLeave& leave) {
    if (closed_) return;
    switch (leave.kind) {
    case RoomLeave::Kind::Ended:
        closed_ = true;
        // The closing waits for the next turn of the event loop, since this call comes from the
        // signalling connection itself. closed_ is set right away, so a socket loss in between
        // reports nothing more.
        later([this] {
            signal_.close();
            teardown();
        });
        handler_.onEnded(*leave.ending);
        break;
    case RoomLeave::Kind::Resume:
        resuming_ = true;
        handler_.onResuming();
        // Passing our sid asks the server to continue the session; the transport and the peers
        // stay in place meanwhile.
        later([this] { signal_.open(roomSignalUrl(join_.url, join_.token, join_.autoSubscribe, sid_)); });
        break;
    case RoomLeave::Kind::Restart:
        handler_.onRestarting();
        // The old session stays up until this runs, when startSession() tears it down and joins
        // anew.
        later([this] { startSession(true); });
        break;
    case RoomLeave::Kind::Gone:
        closed_ = true;
        later([this] {
            signal_.close();
            teardown();
        });
        handler_.onLost("the room closed the session");
        break;
    }
}

// Steps down one stage per loss: a connected client resumes, a loss during the resume rejoins, and
// a loss before that rejoin completes ends the client, because teardown() has cleared connected_.
void RoomClient::onSocketLost(bool refused, const QString& why) {
    if (closed_) return;
    if (connected_ && !resuming_) {
        // The media may still flow: resume the session on a new socket.
        resuming_ = true;
        handler_.onResuming();
        later([this] { signal_.open(roomSignalUrl(join_.url, join_.token, join_.autoSubscribe, sid_)); });
        return;
    }
    if (resuming_) {
        // The session could not be resumed: join again from scratch.
        resuming_ = false;
        handler_.onRestarting();
        later([this] { startSession(true); });
        return;
    }
    closed_ = true;
    teardown();
    handler_.onLost((refused ? "the room refused the connection: " : "the room connection closed: ") +
                    why.toStdString());
}

void RoomClient::onLocalCandidate(livekit::SignalTarget target, const IceCandidate& candidate) {
    signal_.sendTrickle(target, candidate);
}

void RoomClient::onPublisherOffer(const std::string& sdp) {
    // Offers are numbered from 1 in each session, as teardown() sets the counter back to 0.
    signal_.sendOffer(sdp, ++offerId_);
}

void RoomClient::onSubscriberAnswer(const std::string& sdp, uint32_t id) {
    signal_.sendAnswer(sdp, id);
}

void RoomClient::onRemoteAudio(const std::string& identity) {
    handler_.onRemoteAudio(identity);
}

void RoomClient::onCryptorState(const std::string& identity, FrameCryptorState state) {
    handler_.onCryptorState(identity, state);
}

void RoomClient::onFailure(const std::string& what) {
    // Several paths end here, and the flag lets just the first failure close the client and report
    // the loss.
    if (closed_) return;
    closed_ = true;
    signal_.leave();
    signal_.close();
    teardown();
    handler_.onLost(what);
}

void RoomClient::later(std::function<void()> work) {
    // Tied to context_, so work still queued is dropped when that object is destroyed and does not
    // reach a client that is gone.
    QTimer::singleShot(0, &context_, std::move(work));
}

// The pointer leads into peers_ and holds only until that peer is updated or erased, so use it at
// once. `identity` is written only when the track is found.
const livekit::TrackInfo* RoomClient::trackOf(const std::string& trackSid, std::string* identity) const {
    for (const auto& [sid, peer] : peers_)
        for (const auto& t : peer.tracks)
            if (t.sid() == trackSid) {
                if (identity) *identity = peer.identity;
                return &t;
            }
    return nullptr;
}

}  // namespace kavru::media_room
