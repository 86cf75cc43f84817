#pragma once

// The voice room's screen over fakes, for the Qt Quick tests and the
// gallery: a controller state the test sets, the occupants of one channel,
// the room's people and pictures, and the events the screen added
// ("VoiceRoomTest").

#include "features/voice/voice_room_screen.h"
#include "tests/fakes/calls/fake_room_video.h"

#include <QObject>
#include <QQmlEngine>
#include <QStringList>

#include <functional>
#include <memory>
#include <variant>

namespace kavru::voice::test {

// The controller's state as the test sets it, and the names of the events
// the screen added, in order.
class ScriptedRoomSource final : public VoiceRoomSource {
public:
    const VoiceChannelState& roomState() const override { return state; }
    Stream<VoiceChannelState>& roomStates() override { return states_; }
    std::optional<QString> ownUserId() const override { return ownUser; }
    void addEvent(VoiceChannelEvent event) override {
        std::visit(
            [this](const auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, VoiceChannelJoinRequested>)
                    events << QStringLiteral("join %1 %2 %3").arg(e.channelId, e.serverId, e.channelName.value_or(""));
                else if constexpr (std::is_same_v<E, VoiceChannelMuteToggled>)
                    events << QStringLiteral("mute");
                else if constexpr (std::is_same_v<E, VoiceChannelDeafenToggled>)
                    events << QStringLiteral("deafen");
                else if constexpr (std::is_same_v<E, VoiceChannelCameraToggled>)
                    events << QStringLiteral("camera");
                else if constexpr (std::is_same_v<E, VoiceChannelLeaveRequested>)
                    events << QStringLiteral("leave");
                else if constexpr (std::is_same_v<E, VoiceChannelShareBoxRequested>) {
                    events << QStringLiteral("share box");
                    shareBoxReady = e.onReady;
                } else if constexpr (std::is_same_v<E, VoiceChannelMonitorsRequested>)
                    events << QStringLiteral("monitors");
                else if constexpr (std::is_same_v<E, VoiceChannelShareRequested>)
                    events << QStringLiteral("share %1 sound %2 quality %3")
                                  .arg(e.sourceId)
                                  .arg(e.sound)
                                  .arg(static_cast<int>(e.quality));
                else if constexpr (std::is_same_v<E, VoiceChannelShareSoundRequested>)
                    events << QStringLiteral("sound %1").arg(e.sound);
                else if constexpr (std::is_same_v<E, VoiceChannelShareQualityRequested>)
                    events << QStringLiteral("quality %1").arg(static_cast<int>(e.quality));
                else if constexpr (std::is_same_v<E, VoiceChannelShareMonitorRequested>)
                    events << QStringLiteral("move %1").arg(e.sourceId);
                else if constexpr (std::is_same_v<E, VoiceChannelShareStopRequested>)
                    events << QStringLiteral("stop share");
                else
                    events << QStringLiteral("other");
            },
            event);
    }
    void set(VoiceChannelState next) {
        state = std::move(next);
        states_.add(state);
    }

    VoiceChannelState state;
    std::optional<QString> ownUser;
    QStringList events;
    // The last share box request's callback, run when the box may open.
    std::function<void()> shareBoxReady;

private:
    Stream<VoiceChannelState> states_;
};

class ScriptedRoomOccupants final : public VoiceOccupants {
public:
    std::vector<social::VoiceOccupant> occupantsOf(const QString&) const override { return people; }
    Stream<QString>& changes() override { return changes_; }
    void set(std::vector<social::VoiceOccupant> next) {
        people = std::move(next);
        changes_.add(QStringLiteral("v1"));
    }

    std::vector<social::VoiceOccupant> people;

private:
    Stream<QString> changes_;
};

// The room's presence as the test sets it.
class ScriptedRoomPresence final : public calls::RoomVolumeView {
public:
    const calls::RoomPresence& presence() const override { return current; }
    Stream<calls::RoomPresence>& presenceChanges() override { return changes_; }
    QCoro::Task<std::set<QString>> setParticipantVolume(QString, double) override { co_return std::set<QString>{}; }
    void show(calls::RoomPresence next) {
        current = std::move(next);
        changes_.add(current);
    }

    calls::RoomPresence current;

private:
    Stream<calls::RoomPresence> changes_;
};

class VoiceRoomTestbed final : public QObject {
    Q_OBJECT
public:
    // A fresh screen of channel "v1" ("Lounge", server "s1") with `people`
    // occupants ("u0", "u1", …; "u0" is the user), the user in the status
    // named: "out", "connecting", "in", "lost", "rejoining", "closed",
    // "serverMuted", "full".
    Q_INVOKABLE QObject* makeRoom(int people, const QString& status) {
        // Earlier screens stay for the views still bound to them.
        if (screen_) retired_.push_back(std::move(screen_));
        if (source_) retiredSources_.push_back(std::move(source_));
        if (occupants_) retiredOccupants_.push_back(std::move(occupants_));
        if (video_) retiredVideo_.push_back(std::move(video_));
        if (presence_) retiredPresence_.push_back(std::move(presence_));
        source_ = std::make_unique<ScriptedRoomSource>();
        occupants_ = std::make_unique<ScriptedRoomOccupants>();
        video_ = std::make_unique<calls::test::FakeRoomVideo>();
        presence_ = std::make_unique<ScriptedRoomPresence>();
        source_->ownUser = QStringLiteral("u0");
        std::vector<social::VoiceOccupant> list;
        static const char* names[] = {"Ada",   "Bora",  "Cem",  "Deniz", "Ece",   "Ferit", "Gül",
                                      "Hakan", "Irmak", "Jale", "Kaan",  "Leyla", "Mert"};
        for (int i = 0; i < people; ++i) {
            social::VoiceOccupant o{.userId = QStringLiteral("u%1").arg(i)};
            o.displayName = QString::fromUtf8(names[i % 13]) + (i >= 13 ? QStringLiteral(" %1").arg(i) : QString());
            o.serverMuted = i == 2;
            o.isBot = i == 4;
            o.sharing = i == 3;
            list.push_back(std::move(o));
        }
        occupants_->people = std::move(list);
        setStatus(status);
        screen_ = std::make_unique<VoiceRoomScreen>(
            VoiceRoomScreen::Inputs{QStringLiteral("v1"), QStringLiteral("Lounge"), QStringLiteral("s1")}, *source_,
            *occupants_, *video_, presence_.get(), nullptr);
        // The testbed owns it, not the engine that asked.
        QQmlEngine::setObjectOwnership(screen_.get(), QQmlEngine::CppOwnership);
        return screen_.get();
    }
    // A room of `people` the user is in, with pictures: the user's and the
    // second person's cameras, the fourth person's screen share, and the
    // sixth person on camera before the picture came.
    Q_INVOKABLE QObject* makeVideoRoom(int people) {
        QObject* screen = makeRoom(people, QStringLiteral("in"));
        setPicture(0, QStringLiteral("camera"), QColor(60, 130, 90));
        if (people > 1) setPicture(1, QStringLiteral("camera"), QColor(150, 90, 60));
        if (people > 3) setPicture(3, QStringLiteral("share"), QColor(40, 90, 160));
        if (people > 5) setPicture(5, QStringLiteral("camera-waiting"), QColor());
        return screen;
    }
    Q_INVOKABLE void setStatus(const QString& status) {
        VoiceChannelState s;
        s.channelId = QStringLiteral("v1");
        s.serverId = QStringLiteral("s1");
        if (status == u"connecting")
            s.status = VoiceChannelStatus::connecting;
        else if (status == u"in" || status == u"serverMuted")
            s.status = VoiceChannelStatus::inChannel;
        else if (status == u"lost" || status == u"rejoining")
            s.status = VoiceChannelStatus::lost;
        else if (status == u"closed")
            s.status = VoiceChannelStatus::closed;
        else
            s.channelId.reset();
        s.isReconnecting = status == u"rejoining";
        s.isServerMuted = status == u"serverMuted";
        s.isMuted = status == u"serverMuted";
        if (status == u"full") {
            s.refusal = VoiceJoinRefusal::full;
            s.refusedChannelId = QStringLiteral("v1");
        }
        source_->set(std::move(s));
    }
    Q_INVOKABLE void setPeople(int people) {
        auto list = occupants_->people;
        list.resize(static_cast<size_t>(people), social::VoiceOccupant{.userId = QStringLiteral("x")});
        for (int i = 0; i < people; ++i) list[static_cast<size_t>(i)].userId = QStringLiteral("u%1").arg(i);
        occupants_->set(std::move(list));
    }
    Q_INVOKABLE QStringList events() const { return source_->events; }
    // What person `index` ("u<index>", on device 1; 0 is the user) shows:
    // "camera" (on camera, its picture painted `colour`), "camera-waiting"
    // (on camera, no picture yet), "share" (a screen shared, painted
    // `colour`) or "none".
    Q_INVOKABLE void setPicture(int index, const QString& picture, const QColor& colour) {
        const QString identity = QStringLiteral("u%1:1").arg(index);
        const bool camera = picture.startsWith(u"camera");
        const std::optional<QColor> cameraColour = picture == u"camera" ? std::optional<QColor>(colour) : std::nullopt;
        const std::optional<QColor> shareColour = picture == u"share" ? std::optional<QColor>(colour) : std::nullopt;
        if (index == 0) {
            VoiceChannelState state = source_->state;
            state.camera.on = camera;
            video_->setLocalCamera(cameraColour);
            source_->set(std::move(state));
            return;
        }
        calls::RoomPresence presence = presence_->current;
        std::erase_if(presence.participants, [&](const calls::RoomParticipant& p) { return p.identity == identity; });
        presence.participants.push_back(
            calls::RoomParticipant{.identity = identity, .hasAudio = true, .onCamera = camera});
        video_->setCamera(identity, cameraColour);
        video_->setShare(identity, shareColour);
        presence_->show(std::move(presence));
    }

private:
    // The fakes outlive the screens listening to them.
    std::vector<std::unique_ptr<ScriptedRoomSource>> retiredSources_;
    std::vector<std::unique_ptr<ScriptedRoomOccupants>> retiredOccupants_;
    std::unique_ptr<ScriptedRoomSource> source_;
    std::unique_ptr<ScriptedRoomOccupants> occupants_;
    std::vector<std::unique_ptr<calls::test::FakeRoomVideo>> retiredVideo_;
    std::vector<std::unique_ptr<ScriptedRoomPresence>> retiredPresence_;
    std::unique_ptr<calls::test::FakeRoomVideo> video_;
    std::unique_ptr<ScriptedRoomPresence> presence_;
    std::vector<std::unique_ptr<VoiceRoomScreen>> retired_;
    std::unique_ptr<VoiceRoomScreen> screen_;
};

}  // namespace kavru::voice::test
