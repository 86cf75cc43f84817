/*
 * Stands in for the surroundings of the call screens: one object answers the ports that cubits and
 * facades are built on, so a QML test can drive them by name. A test names a call or share,
 * `callNamed` or `shareNamed` turns the name into a whole state, and the state is stored before
 * its stream announces it, so getter and stream agree. Requests coming back from the facades
 * change no state; they become log lines, and the test decides what follows. The facades made here
 * belong to the fixture and live until `reset`, a replacement or the fixture's end.
 */
#pragma once

// The call screens' facades over a call the test names and publishes, a
// route place the test puts on top or under another, and a manual clock:
// "CallScreensFixture" in the Qt Quick tests and the gallery. The events
// the screens add and the routes' moves are written to `log`.

#include "app/qml_engine_setup.h"
#include "base/time/manual_clock.h"
#include "features/calls/call_screens.h"
#include "features/calls/call_strip.h"
#include "features/calls/share_sound.h"
#include "features/calls/share_stage.h"
#include "features/shell/shell_ports.h"
#include "tests/fakes/calls/fake_room_video.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>

#include <memory>
#include <vector>

namespace kavru::calls::test {

// Gives the log word for an event by asking the variant for one alternative after another.
// Alternatives without a branch become "other", so a test that needs to tell a further event apart
// needs a branch here.
inline QString callFixtureEventName(const CallBlocEvent& event) {
    if (std::holds_alternative<CallReset>(event)) return QStringLiteral("reset");
    if (std::holds_alternative<CallAcceptIncoming>(event)) return QStringLiteral("accept");
    if (std::holds_alternative<CallDeclineIncoming>(event)) return QStringLiteral("decline");
    if (std::holds_alternative<CallCancelOutgoing>(event)) return QStringLiteral("cancel");
    if (std::holds_alternative<CallHangup>(event)) return QStringLiteral("hangup");
    if (std::holds_alternative<CallToggleMute>(event)) return QStringLiteral("mute");
    if (std::holds_alternative<CallCameraToggled>(event)) return QStringLiteral("camera");
    return QStringLiteral("other");
}

// Being all the ports at once lets the fixture pass itself several times to one cubit. It also
// means that facades alive together share one call, one share, one corner and one clock.
class CallScreensFixture : public QObject,
                           public CallScreenCall,
                           public CallShare,
                           public ShareFullScreenDisplay,
                           public ShareRoom,
                           public CallScreenPlace,
                           public CallStripRoutes,
                           public CallerNames {
    Q_OBJECT
    Q_PROPERTY(QString log READ log NOTIFY logChanged)

public:
    // The clock's first reading in milliseconds. It is fixed so that times come out the same in
    // each run, and large enough for a start time in the past: "active" gives 1'699'999'939'000.
    static constexpr int64_t kStartMs = 1'700'000'000'000;

    explicit CallScreensFixture(QObject* parent = nullptr) : QObject(parent) {}

    // The call: "incoming-voice", "incoming-video", "outgoing", "outgoing-camera",
    // "connecting", "active" (61 s in), "active-long" (1:01:05 in),
    // "reconnecting", "active-camera-starting", "active-camera-failed",
    // "outgoing-camera-denied", "ended-offline" (an answer that could not be sent),
    // "ended-declined", "ended-never-joined", "ended-hung-up".
    static CallBlocState callNamed(const QString& name, int64_t nowMs) {
        // Starts from a default state for each name, so nothing of an earlier call carries over. A
        // name that no branch matches keeps the default session state, with just the ids and the
        // peer's name filled in.
        CallBlocState state;
        state.session.callId = QStringLiteral("call-1");
        state.session.conversationId = QStringLiteral("conversation-1");
        state.session.peerUserId = QStringLiteral("5f2c9a7e31b04d8e");
        state.peerDisplayName = QStringLiteral("Deniz Aydın");
        // Prefixes choose the branch and exact names the details: "incoming-voice" gets here by
        // prefix and has video off because it is not "incoming-video".
        if (name.startsWith(u"incoming")) {
            state.session.state = CallState::incomingRinging;
            state.session.video = name == u"incoming-video";
            // An incoming call comes without the peer's name, and `callerName` finds none either,
            // so these screens have to manage with the user id alone.
            state.peerDisplayName.reset();
        } else if (name.startsWith(u"outgoing")) {
            state.session.state = CallState::outgoingRinging;
            state.session.video = name == u"outgoing-camera";
            state.camera.starting = state.session.video;
            // The exact comparison above leaves video and starting false for this name. Video is
            // then switched back on by itself: a video call whose camera is refused and not
            // starting.
            if (name == u"outgoing-camera-denied") {
                state.session.video = true;
                state.camera.refusal = CameraRefusal::denied;
            }
        } else if (name == u"connecting") {
            state.session.state = CallState::connecting;
        } else if (name.startsWith(u"active") || name == u"reconnecting") {
            state.session.state = CallState::active;
            // The start is counted back from the clock's present, so the duration is right however
            // far the test has advanced: 3'665'000 ms is 3600 + 65 seconds. "reconnecting" and the
            // camera names take the 61 seconds too.
            state.activeStartedAtMs = nowMs - (name == u"active-long" ? 3'665'000 : 61'000);
            state.isReconnecting = name == u"reconnecting";
            state.camera.starting = name == u"active-camera-starting";
            if (name == u"active-camera-failed") state.camera.refusal = CameraRefusal::failed;
        } else if (name.startsWith(u"ended")) {
            state.session.state = CallState::ended;
            if (name == u"ended-offline") {
                state.session.endReason = CallEndReason::connectFailed;
                state.failure = CallFailure::answerOffline;
            } else if (name == u"ended-declined") {
                state.session.endReason = CallEndReason::declined;
            } else if (name == u"ended-never-joined") {
                state.session.endReason = CallEndReason::connectFailed;
                state.failure = CallFailure::peerNeverJoined;
            } else {
                // Takes "ended-hung-up" and any other name starting with "ended" that has no
                // branch above.
                state.session.endReason = CallEndReason::hungUp;
            }
        }
        return state;
    }

    // A screen ("incoming", "outgoing", "active") over the call named.
    Q_INVOKABLE kavru::calls::CallScreenFacade* screen(const QString& kind, const QString& call) {
        // The state is in place before the cubit is built, so a read of `callState` during
        // construction finds the named call. It is not announced on `states_`; screens made
        // earlier hear of a change through `publish`.
        state_ = callNamed(call, clock_.nowMs());
        const CallScreenKind screenKind = kind == u"incoming"   ? CallScreenKind::incoming
                                          : kind == u"outgoing" ? CallScreenKind::outgoing
                                                                : CallScreenKind::active;
        // The screen lives on the heap, so its cubit and chrome keep their addresses when the
        // pointer later moves into `screens_`. The facade is built on those two members and has to
        // come second.
        auto made = std::make_unique<Screen>(screenKind, *this, clock_, lock_);
        auto* facade = new CallScreenFacade(made->cubit, made->chrome, programTheme(), clock_, corner_, *this, video_);
        // QML would otherwise take ownership of a parentless object returned from an invokable and
        // could collect it, while the unique_ptr deletes it as well.
        QQmlEngine::setObjectOwnership(facade, QQmlEngine::CppOwnership);
        made->facade.reset(facade);
        screens_.push_back(std::move(made));
        return facade;
    }

    // An active screen over the call named, in a room of its own showing
    // `pictures` (as setPicture names them; "your-face" turns the own
    // camera on).
    Q_INVOKABLE kavru::calls::CallScreenFacade* videoScreen(const QString& call, const QStringList& pictures) {
        state_ = callNamed(call, clock_.nowMs());
        // A room of its own keeps several video screens apart: `setPicture` paints `video_` and
        // leaves this one alone.
        auto video = std::make_unique<FakeRoomVideo>();
        // Device 1 of the peer, "5f2c9a7e31b04d8e:1". The fake room finds the track by this full
        // identity and also by the user id before the colon.
        const QString peer = state_.session.peerUserId.value_or(QString()) + QStringLiteral(":1");
        if (pictures.contains(u"their-face")) video->setCamera(peer, QColor(150, 90, 60));
        if (pictures.contains(u"their-screen")) video->setShare(peer, QColor(40, 90, 160));
        if (pictures.contains(u"your-face")) {
            // The track and the call state are separate, so both are set: the picture exists in
            // the room and the call says that the camera is on.
            state_.camera.on = true;
            video->setLocalCamera(QColor(60, 130, 90));
        }
        auto made = std::make_unique<Screen>(CallScreenKind::active, *this, clock_, lock_);
        auto* facade = new CallScreenFacade(made->cubit, made->chrome, programTheme(), clock_, corner_, *this, *video);
        QQmlEngine::setObjectOwnership(facade, QQmlEngine::CppOwnership);
        made->facade.reset(facade);
        videos_.push_back(std::move(video));
        screens_.push_back(std::move(made));
        return facade;
    }

    // Makes a strip over the named call with `topLocation` as the route on top. Both are stored
    // before the cubit is built and neither is announced, so existing strips are not told.
    Q_INVOKABLE kavru::calls::CallStripFacade* strip(const QString& call, const QString& topLocation) {
        state_ = callNamed(call, clock_.nowMs());
        top_ = topLocation;
        auto made = std::make_unique<Strip>(*this, clock_);
        auto* facade = new CallStripFacade(made->cubit, programTheme());
        QQmlEngine::setObjectOwnership(facade, QQmlEngine::CppOwnership);
        made->facade.reset(facade);
        strips_.push_back(std::move(made));
        return facade;
    }

    // Replaces the whole state, not just the named part. Mute and camera set earlier are lost, so
    // call `setMuted` or `setCameraOn` after this.
    Q_INVOKABLE void publish(const QString& call) {
        state_ = callNamed(call, clock_.nowMs());
        states_.add(state_);
    }
    // Changes one field of the present call and announces the full state again. The screen's own
    // mute request does not lead here; the test calls this to play the answer.
    Q_INVOKABLE void setMuted(bool muted) {
        state_.isMuted = muted;
        states_.add(state_);
    }
    // Announces the unchanged location: the stream carries a location and not this flag, so
    // listeners have to ask `onTop` again. The flag is set first for that reason.
    Q_INVOKABLE void setOnTop(bool onTopNow) {
        onTop_ = onTopNow;
        routeChanges_.add(top_);
    }
    // Moves the route without touching `onTop_`; a test that also covers or uncovers the screen
    // calls `setOnTop` as well.
    Q_INVOKABLE void goTo(const QString& location) {
        top_ = location;
        routeChanges_.add(top_);
    }
    // The call's screen share: "none", "listing" (no sources yet),
    // "sources" (three screens, the second the main display), "pictures"
    // (the same with pictures), "pending", "running" (the second screen),
    // "running-pending", "start-failed", "recording-refused".
    static LocalShareState shareNamed(const QString& name) {
        LocalShareState share;
        if (name == u"none") return share;
        // These two names keep an empty source list. Other names besides "none" get the three
        // monitors, and "sources" is that list with nothing added.
        if (name != u"listing" && name != u"recording-refused") {
            share.monitors = {
                CaptureSource{QStringLiteral("left"), QStringLiteral("DP-1"), 1920, 1080},
                CaptureSource{QStringLiteral("main"), QStringLiteral("eDP-1"), 2560, 1600, true},
                CaptureSource{QStringLiteral("right"), std::nullopt, 1280, 1024},
            };
        }
        if (name == u"pictures") {
            for (CaptureSource& source : share.monitors) source.thumbnail = fixturePicture(source.id);
        }
        share.isPending = name == u"pending" || name == u"running-pending";
        // Index 1 is the main display, "eDP-1". It exists here because both running names passed
        // the condition that fills the list.
        if (name.startsWith(u"running")) share.running = RunningShare{share.monitors[1], ShareQuality::smooth, false};
        if (name == u"start-failed") share.refusal = ShareRefusal::startFailed;
        if (name == u"recording-refused") share.refusal = ShareRefusal::screenRecordingMissing;
        return share;
    }
    // Paints a flat picture whose colour depends on the id, so that a test can tell which source a
    // thumbnail belongs to, and encodes it as PNG because thumbnails are held as bytes. Ids other
    // than "main" and "left" share the third colour.
    static QByteArray fixturePicture(const QString& id) {
        QImage picture(320, 200, QImage::Format_RGB32);
        picture.fill(id == u"main" ? QColor(40, 110, 200) : id == u"left" ? QColor(60, 160, 90) : QColor(200, 120, 40));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        return bytes;
    }
    // Stores the share, then announces it to the boxes already open. It plays the service's part,
    // since `startShare` and its neighbours just log.
    Q_INVOKABLE void setShare(const QString& name) {
        share_ = shareNamed(name);
        shares_.add(share_);
    }
    // A full-screen view over the fixture's window; the window's entries
    // and exits are written to the log.
    Q_INVOKABLE kavru::calls::ShareFullScreenFacade* fullScreen() {
        // The new facade is built before the assignment destroys the previous one, so both exist
        // for a moment. A pointer returned by an earlier call is dead afterwards.
        fullScreen_ = std::make_unique<ShareFullScreenFacade>(clock_, *this);
        QQmlEngine::setObjectOwnership(fullScreen_.get(), QQmlEngine::CppOwnership);
        return fullScreen_.get();
    }
    // Destroys the facade, as when its view is closed. The user leaving by the window's own
    // control is a different case, where the facade stays and hears it from `osEnds_`.
    Q_INVOKABLE void endFullScreen() { fullScreen_.reset(); }
    // The user left full screen with the window's own control.
    Q_INVOKABLE void endFullScreenByOs() { osEnds_.add(std::monostate{}); }
    // A share sound control for `identity`; what it sends is written to the log.
    Q_INVOKABLE kavru::calls::ShareSoundVolumeFacade* soundVolume(const QString& identity) {
        // One control at a time: a second call destroys the control returned before.
        soundVolume_ = std::make_unique<ShareSoundVolumeFacade>(*this, identity, programTheme());
        QQmlEngine::setObjectOwnership(soundVolume_.get(), QQmlEngine::CppOwnership);
        return soundVolume_.get();
    }
    // A stack of the pictures named ("theirFace", "yourScreen", …), which
    // can be picked from.
    Q_INVOKABLE kavru::calls::CornerStackFacade* cornerStack(const QStringList& pictures) {
        // Takes the same corner as the screens, so a stack moved to another corner changes the
        // value they all read.
        auto stack = std::make_unique<CornerStackFacade>(clock_, corner_, true);
        std::vector<CallPicture> named;
        for (const QString& picture : pictures) {
            // Looks up each requested name among the four pictures, so the result keeps the test's
            // order. An unknown name is dropped, and a name given twice is listed twice.
            for (CallPicture each :
                 {CallPicture::theirScreen, CallPicture::theirFace, CallPicture::yourScreen, CallPicture::yourFace}) {
                if (callPictureName(each) == picture) named.push_back(each);
            }
        }
        stack->setPictures(std::move(named));
        QQmlEngine::setObjectOwnership(stack.get(), QQmlEngine::CppOwnership);
        stacks_.push_back(std::move(stack));
        return stacks_.back().get();
    }
    // The share box over the call's share named (see shareNamed).
    Q_INVOKABLE kavru::calls::ShareBoxFacade* shareBox(const QString& share) {
        // Runs before the box is built so that the box starts from this share. Boxes made earlier
        // are told as well, because all of them read `share_`.
        setShare(share);
        auto box = std::make_unique<ShareBoxFacade>(*this, programTheme());
        QQmlEngine::setObjectOwnership(box.get(), QQmlEngine::CppOwnership);
        boxes_.push_back(std::move(box));
        return boxes_.back().get();
    }
    // The call's room pictures: "their-face", "their-screen", "your-face"
    // or "your-screen", painted `colour` (gone with an invalid one). The
    // peer's are on device 1; the own camera is not turned on here.
    Q_INVOKABLE void setPicture(const QString& picture, const QColor& colour) {
        // An invalid colour turns into "no track", which is how `removePicture` takes a picture
        // away.
        const std::optional<QColor> paint = colour.isValid() ? std::optional<QColor>(colour) : std::nullopt;
        // The key must be the same for painting and removing. It is, between named calls, because
        // `callNamed` gives them all the same peer.
        const QString peer = state_.session.peerUserId.value_or(QString()) + QStringLiteral(":1");
        if (picture == u"their-face") video_.setCamera(peer, paint);
        if (picture == u"their-screen") video_.setShare(peer, paint);
        if (picture == u"your-face") video_.setLocalCamera(paint);
        if (picture == u"your-screen") video_.setLocalShare(paint);
    }
    Q_INVOKABLE void removePicture(const QString& picture) { setPicture(picture, QColor()); }
    // The own camera on (or off) in the call.
    Q_INVOKABLE void setCameraOn(bool on) {
        // Announces the camera flag alone; the room's own picture comes from `setPicture`.
        state_.camera.on = on;
        states_.add(state_);
    }
    Q_INVOKABLE void advance(int ms) { clock_.advance(ms); }
    // Prepares for the next test. The facades go first, so the corner and picture changes below
    // reach none of them, and the log is cleared after them, so lines written during their
    // destruction vanish too. The call state and the clock's time stay as they were; the next
    // screen or strip names a new call.
    Q_INVOKABLE void reset() {
        screens_.clear();
        fullScreen_.reset();
        soundVolume_.reset();
        stacks_.clear();
        boxes_.clear();
        strips_.clear();
        log_.clear();
        onTop_ = true;
        top_ = QStringLiteral("/home");
        corner_.set(CallStackCorner::bottomRight);
        // Set without an announcement, as the boxes that would listen are already gone.
        share_ = LocalShareState{};
        for (const char* picture : {"their-face", "their-screen", "your-face", "your-screen"})
            setPicture(QString::fromLatin1(picture), QColor());
        emit logChanged();
    }

    // The lines in the order written, in one string: asking for the box and then listing gives
    // "share-box, list".
    QString log() const { return log_.join(QStringLiteral(", ")); }
    ManualClock& clock() { return clock_; }

    // The call.
    const CallBlocState& callState() const override { return state_; }
    Stream<CallBlocState>& callStates() override { return states_; }
    // Records the request and leaves the state alone. Accepting logs "accept", and the call
    // becomes active when the test publishes "active".
    void addCallEvent(CallBlocEvent event) override { write(callFixtureEventName(event)); }
    Observable<CallStackCorner>& stackCorner() override { return corner_; }
    // The call's share.
    bool offered() const override { return true; }
    void askForBox(std::function<void()> open) override {
        // The question is logged even when the box does not open. Otherwise `open` runs at once,
        // inside this call.
        write(QStringLiteral("share-box"));
        if (share_.refusal != ShareRefusal::screenRecordingMissing) open();
    }
    const LocalShareState& shareState() const override { return share_; }
    Stream<LocalShareState>& shareStates() override { return shares_; }
    // Sources do not arrive by themselves; the test answers with `setShare`, for example from
    // "listing" to "sources".
    void listSources() override { write(QStringLiteral("list")); }
    void startShare(const QString& sourceId, bool sound, ShareQuality quality) override {
        // The three values are filled in together, so a "%" in a source id is not replaced again.
        // The second screen without sound begins "start:main:silent:".
        write(QStringLiteral("start:%1:%2:%3").arg(sourceId, sound ? u"sound" : u"silent", shareQualityName(quality)));
    }
    // The flag is written as a number: "sound:1" or "sound:0".
    void setShareSound(bool on) override { write(QStringLiteral("sound:%1").arg(on)); }
    void setShareQuality(ShareQuality quality) override {
        write(QStringLiteral("quality:") + shareQualityName(quality));
    }
    void moveShare(const QString& sourceId) override { write(QStringLiteral("move:") + sourceId); }
    void stopShare() override { write(QStringLiteral("stop")); }
    // The window's full screen.
    QCoro::Task<> enter() override {
        // A QCoro task starts when called, so the line is in the log before anyone awaits the
        // result. The task has finished by then too.
        write(QStringLiteral("enter"));
        co_return;
    }
    QCoro::Task<> exit() override {
        write(QStringLiteral("exit"));
        co_return;
    }
    Stream<std::monostate>& endedByOs() override { return osEnds_; }
    // The room's share sound.
    void setShareHeard(bool heard, const QString& identity) override {
        // The identity may contain a colon itself: "abc:1" no longer heard gives "heard:abc:1:0".
        write(QStringLiteral("heard:%1:%2").arg(identity).arg(heard));
    }
    void setShareSoundVolume(const QString& identity, double volume) override {
        write(QStringLiteral("volume:%1:%2").arg(identity).arg(volume));
    }
    // The screens' place.
    bool onTop() const override { return onTop_; }
    // Logs the wish to leave; `onTop_` and `top_` keep their values until the test moves them.
    void leave() override { write(QStringLiteral("leave")); }
    void replaceWithActive() override { write(QStringLiteral("replace")); }
    Stream<QString>& routeChanges() override { return routeChanges_; }
    // The strip's routes.
    QString topLocation() const override { return top_; }
    void openActiveCall() override { write(QStringLiteral("open")); }
    // No caller has a stored name.
    QCoro::Task<std::optional<QString>> callerName(QString, QString) override { co_return std::nullopt; }

signals:
    void logChanged();

private:
    // The facade is declared last so that it is destroyed first, before the cubit and chrome it
    // was built on. Keep this order when adding members.
    struct Screen {
        Screen(CallScreenKind kind, CallScreensFixture& fixture, Clock& clock, shell::LockScreen& lock)
            : cubit(kind, fixture, fixture, fixture, clock, lock), chrome(clock) {}
        CallScreenCubit cubit;
        CallChromeCubit chrome;
        std::unique_ptr<CallScreenFacade> facade;
    };
    // Same rule as for a screen: the facade goes before its cubit.
    struct Strip {
        Strip(CallScreensFixture& fixture, Clock& clock) : cubit(fixture, fixture, clock) {}
        CallStripCubit cubit;
        std::unique_ptr<CallStripFacade> facade;
    };

    void write(const QString& line) {
        log_ << line;
        emit logChanged();
    }

    // Members are destroyed in reverse order, so the clock, streams and rooms declared from here
    // on outlast the screens, strips, stacks and boxes at the end. New facade holders belong below
    // what they refer to.
    ManualClock clock_{kStartMs};
    shell::NeverLocked lock_;
    CallBlocState state_;
    Stream<CallBlocState> states_;
    Observable<CallStackCorner> corner_{CallStackCorner::bottomRight};
    LocalShareState share_;
    Stream<LocalShareState> shares_;
    Stream<std::monostate> osEnds_;
    FakeRoomVideo video_;
    // Rooms made by `videoScreen`. They stay until the fixture ends, so they outlive their screens
    // even when `reset` clears those.
    std::vector<std::unique_ptr<FakeRoomVideo>> videos_;
    Stream<QString> routeChanges_;
    bool onTop_ = true;
    QString top_ = QStringLiteral("/home");
    QStringList log_;
    std::vector<std::unique_ptr<Screen>> screens_;
    std::vector<std::unique_ptr<Strip>> strips_;
    std::unique_ptr<ShareFullScreenFacade> fullScreen_;
    std::unique_ptr<ShareSoundVolumeFacade> soundVolume_;
    std::vector<std::unique_ptr<CornerStackFacade>> stacks_;
    std::vector<std::unique_ptr<ShareBoxFacade>> boxes_;
};

}  // namespace kavru::calls::test
