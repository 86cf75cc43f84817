#pragma once

// The pictures of a media room as the call and voice screens draw them: each
// remote participant's camera and screen share, and this device's own, as
// video tracks while the room has them. A room's video is asked for by its
// key (the call id for a call, the channel id for a voice channel); it shows
// tracks only while the device's one media room is that room.

#include "base/stream/stream.h"
#include "platform/media_room/video_track.h"

#include <QString>

#include <variant>
#include <vector>

namespace kavru::calls {

// A screen share of another device in the room.
struct RemoteShare {
    // User id, ":", device id.
    QString identity;
    bool hasSound = false;
    int width = 0;
    int height = 0;
    bool operator==(const RemoteShare&) const = default;

    // The sharer: the text before the identity's first ":".
    QString userId() const { return identity.section(QLatin1Char(':'), 0, 0); }
};

class RoomVideo {
public:
    virtual ~RoomVideo() = default;
    // The screens the other devices share, in the room's order.
    virtual std::vector<RemoteShare> remoteShares() const = 0;
    // The camera or screen-share track of a remote participant: `who` is an
    // identity ("<user id>:<device id>") or a user id, which names the
    // user's first participant that has such a track. Null when there is none.
    virtual media_room::VideoTrack* cameraTrack(const QString& who) const = 0;
    virtual media_room::VideoTrack* shareTrack(const QString& who) const = 0;
    // This device's camera and screen share in the room; null when none.
    virtual media_room::VideoTrack* localCameraTrack() const = 0;
    virtual media_room::VideoTrack* localShareTrack() const = 0;
    // Each time a share or a track above comes or goes.
    virtual Stream<std::monostate>& trackChanges() = 0;
};

// A room without pictures: no track, ever.
class NoRoomVideo final : public RoomVideo {
public:
    std::vector<RemoteShare> remoteShares() const override { return {}; }
    media_room::VideoTrack* cameraTrack(const QString&) const override { return nullptr; }
    media_room::VideoTrack* shareTrack(const QString&) const override { return nullptr; }
    media_room::VideoTrack* localCameraTrack() const override { return nullptr; }
    media_room::VideoTrack* localShareTrack() const override { return nullptr; }
    Stream<std::monostate>& trackChanges() override { return changes_; }

private:
    Stream<std::monostate> changes_;
};

// The video of every room the device may hold, by room key.
class RoomVideos {
public:
    virtual ~RoomVideos() = default;
    // The same view for the same key for as long as this lives.
    virtual RoomVideo& videoOf(const QString& roomKey) = 0;
};

// No room hands its pictures over: every key has the video of no room.
class NoRoomVideos final : public RoomVideos {
public:
    RoomVideo& videoOf(const QString&) override { return none_; }

private:
    NoRoomVideo none_;
};

}  // namespace kavru::calls
