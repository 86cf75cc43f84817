#pragma once

// A room's pictures as a test sets them: cameras and screen shares of other
// devices and of this one, each a real video track painted one colour.

#include "core/calls/room_video.h"

#include <QColor>
#include <QImage>
#include <QPainter>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kavru::calls::test {

// A 16:9 picture in `colour` with a lighter disc left of the centre and
// high, so that a crop and a mirror can be seen.
inline QImage fakeRoomVideoFrame(const QColor& colour) {
    QImage frame(320, 180, QImage::Format_RGB32);
    frame.fill(colour);
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour.lighter(160));
    painter.drawEllipse(QPointF(130, 70), 42, 42);
    return frame;
}

class FakeRoomVideo final : public RoomVideo {
public:
    // The camera of `identity`: painted `colour`, or gone without one.
    void setCamera(const QString& identity, std::optional<QColor> colour) {
        place(cameras_, identity, colour);
        changes_.add(std::monostate{});
    }
    // The screen `identity` shares (listed at the end), or none.
    void setShare(const QString& identity, std::optional<QColor> colour, bool sound = false) {
        std::erase_if(shares_, [&](const RemoteShare& share) { return share.identity == identity; });
        if (colour) shares_.push_back(RemoteShare{identity, sound, 1600, 900});
        place(shareTracks_, identity, colour);
        changes_.add(std::monostate{});
    }
    // This device's camera and share ("" is the key of its own tracks).
    void setLocalCamera(std::optional<QColor> colour) {
        place(localCameras_, QString(), colour);
        changes_.add(std::monostate{});
    }
    void setLocalShare(std::optional<QColor> colour) {
        place(localShares_, QString(), colour);
        changes_.add(std::monostate{});
    }

    std::vector<RemoteShare> remoteShares() const override { return shares_; }
    media_room::VideoTrack* cameraTrack(const QString& who) const override { return find(cameras_, who); }
    media_room::VideoTrack* shareTrack(const QString& who) const override { return find(shareTracks_, who); }
    media_room::VideoTrack* localCameraTrack() const override { return find(localCameras_, QString()); }
    media_room::VideoTrack* localShareTrack() const override { return find(localShares_, QString()); }
    Stream<std::monostate>& trackChanges() override { return changes_; }

private:
    using Tracks = std::map<QString, std::unique_ptr<media_room::VideoTrack>>;

    static void place(Tracks& tracks, const QString& key, std::optional<QColor> colour) {
        tracks.erase(key);
        if (!colour) return;
        auto track = std::make_unique<media_room::VideoTrack>();
        track->feed()->offer(fakeRoomVideoFrame(*colour));
        tracks.emplace(key, std::move(track));
    }
    static media_room::VideoTrack* find(const Tracks& tracks, const QString& who) {
        if (auto exact = tracks.find(who); exact != tracks.end()) return exact->second.get();
        for (const auto& [identity, track] : tracks) {
            if (identity.section(QLatin1Char(':'), 0, 0) == who) return track.get();
        }
        return nullptr;
    }

    Tracks cameras_;
    Tracks shareTracks_;
    Tracks localCameras_;
    Tracks localShares_;
    std::vector<RemoteShare> shares_;
    Stream<std::monostate> changes_;
};

}  // namespace kavru::calls::test
