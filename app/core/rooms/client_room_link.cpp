#include "core/rooms/client_room_link.h"

#include "platform/media_room/media_elements.h"

namespace kavru::rooms {

media_room::AudioSourceFactory systemMicrophone(std::optional<QString> microphoneId) {
    return media_room::systemMicrophone(microphoneId ? std::optional<std::string>(microphoneId->toStdString())
                                                     : std::nullopt);
}

ClientRoomLink::ClientRoomLink(media_room::RoomClientHandler& handler, MicrophoneSources microphones, bool loopbackOnly,
                               bool playsSpeaker, media_room::MediaThread* thread, ScreenSources screens)
    : handler_(handler),
      keys_(std::make_shared<media_room::FrameKeyProvider>()),
      client_(keys_, handler, thread),
      microphones_(std::move(microphones)),
      loopbackOnly_(loopbackOnly),
      playsSpeaker_(playsSpeaker),
      screens_(std::move(screens)) {}

ClientRoomLink::~ClientRoomLink() = default;

void ClientRoomLink::connect(const RoomAddress& address, bool autoSubscribe, std::optional<QString> microphoneId,
                             std::optional<QString> speakerId) {
    media_room::RoomJoin join;
    join.url = address.url;
    join.token = address.token;
    join.autoSubscribe = autoSubscribe;
    join.transport.loopbackOnly = loopbackOnly_;
    join.transport.iceServers = address.iceServers;
    if (playsSpeaker_) join.transport.speaker = speakerId.value_or(QString());
    client_.connect(std::move(join), microphones_(std::move(microphoneId)));
}

void ClientRoomLink::setOwnKey(const SecureBytes& key, int keyIndex, const std::string& identity) {
    keys_->setKey(key.clone(), keyIndex, identity);
    client_.setOwnKeyIndex(keyIndex);
}

void ClientRoomLink::setRemoteKey(const SecureBytes& key, int keyIndex, const std::string& identity) {
    keys_->setKey(key.clone(), keyIndex, identity);
}

void ClientRoomLink::setSubscribed(const std::string& trackSid, bool subscribed) {
    const auto asked = subscribed_.find(trackSid);
    if (asked != subscribed_.end() && asked->second == subscribed) return;
    subscribed_[trackSid] = subscribed;
    client_.setSubscribed(trackSid, subscribed);
}

std::vector<RoomLinkPeer> ClientRoomLink::peers() const {
    std::vector<RoomLinkPeer> peers;
    for (const auto& [sid, peer] : client_.peers()) {
        RoomLinkPeer out;
        out.identity = peer.identity;
        out.attributes = peer.attributes;
        for (const auto& track : peer.tracks) {
            out.tracks.push_back(RoomLinkTrack{
                track.sid(), track.type() == livekit::AUDIO,
                track.source() == livekit::MICROPHONE || track.source() == livekit::CAMERA, track.muted()});
        }
        peers.push_back(std::move(out));
    }
    return peers;
}

std::unique_ptr<RoomLink> ClientRoomLinks::open(media_room::RoomClientHandler& handler) {
    auto link =
        std::make_unique<ClientRoomLink>(handler, microphones_, loopbackOnly_, playsSpeaker_, thread_, screens_);
    last_ = link.get();
    return link;
}

}  // namespace kavru::rooms
