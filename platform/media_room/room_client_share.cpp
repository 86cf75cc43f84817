// The room client's screen share: one VP9 video track from the screen,
// sealed like the camera. Its capture is made first; only a capture that
// could be made is announced to the room, so a failing one leaves no track
// behind.
#include "platform/media_room/room_client.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace kavru::media_room {

namespace {

constexpr char kScreenShareCidPrefix[] = "screen-";

uint32_t randomShareSsrc() {
    uint32_t ssrc = 0;
    while (ssrc == 0) {
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&ssrc), sizeof ssrc) != 1)
            throw std::runtime_error("no random stream id could be drawn");
    }
    return ssrc;
}

}  // namespace

void RoomClient::startScreenShare(ScreenShareCapture share) {
    if (!share.source || share.width <= 0 || share.height <= 0 || share.frameRate <= 0)
        throw std::invalid_argument("a screen share needs a source, a size and a frame rate");
    if (share_) stopScreenShare();
    share_ = std::move(share);
    if (transport_ && connected_) prepareScreenShare();
}

void RoomClient::moveScreenShare(ScreenShareCapture share) {
    if (!share_ || shareSid_.empty() || !transport_) {
        startScreenShare(std::move(share));
        return;
    }
    if (!share.source || share.width <= 0 || share.height <= 0)
        throw std::invalid_argument("a screen share needs a source and a size");
    share.frameRate = share_->frameRate;
    share_ = share;
    shareStream_.width = share.width;
    shareStream_.height = share.height;
    transport_->moveScreenShare(share.source, share.width, share.height);
}

void RoomClient::stopScreenShare() {
    if (!share_) return;
    share_.reset();
    shareCid_.clear();
    shareSid_.clear();
    shareStream_ = ScreenShareStream{};
    // The room takes the track away when the next offer stops sending on it.
    if (transport_) transport_->stopScreenShare();
}

void RoomClient::prepareScreenShare() {
    shareCid_.clear();
    shareSid_.clear();
    shareStream_ = ScreenShareStream{};
    shareStream_.ssrc = randomShareSsrc();
    shareStream_.width = share_->width;
    shareStream_.height = share_->height;
    shareStream_.frameRate = share_->frameRate;
    shareStream_.maxBitrate = share_->maxBitrate;
    transport_->prepareScreenShare(share_->source, shareStream_);
}

void RoomClient::onScreenShareReady(uint32_t ssrc) {
    if (closed_ || !share_ || ssrc != shareStream_.ssrc || !shareCid_.empty()) return;
    // A new client id per share, so a late answer to a share stopped
    // meanwhile starts nothing.
    shareCid_ = kScreenShareCidPrefix + std::to_string(++shareRequests_);
    livekit::AddTrackRequest add;
    add.set_cid(shareCid_);
    add.set_name("screen");
    add.set_type(livekit::VIDEO);
    add.set_source(livekit::SCREEN_SHARE);
    add.set_width(static_cast<uint32_t>(shareStream_.width));
    add.set_height(static_cast<uint32_t>(shareStream_.height));
    add.set_encryption(livekit::Encryption::GCM);
    auto* layer = add.add_layers();
    layer->set_quality(livekit::HIGH);
    layer->set_width(static_cast<uint32_t>(shareStream_.width));
    layer->set_height(static_cast<uint32_t>(shareStream_.height));
    layer->set_bitrate(static_cast<uint32_t>(shareStream_.maxBitrate));
    layer->set_ssrc(shareStream_.ssrc);
    layer->set_rid("h");
    signal_.addTrack(add);
}

bool RoomClient::screenSharePublished(const std::string& cid, const livekit::TrackInfo& track) {
    if (cid.rfind(kScreenShareCidPrefix, 0) != 0) return false;
    if (cid != shareCid_ || !share_ || !transport_ || !shareSid_.empty()) return true;
    shareSid_ = track.sid();
    transport_->sendScreenShare(shareStream_.ssrc);
    return true;
}

void RoomClient::onScreenShareFailed(const std::string& what) {
    if (closed_ || !share_) return;
    // A track already announced is taken back as any stopped share's.
    stopScreenShare();
    handler_.onScreenShareFailed(what);
}

}  // namespace kavru::media_room
