#pragma once

// The call screens as QML sees them: one facade for the incoming, outgoing
// and active screens, over the screen's holder and the active screen's
// chrome.

#include "base/state/state_facade.h"
#include "core/calls/room_video.h"
#include "features/calls/call_screen_cubit.h"
#include "features/calls/corner_stack.h"
#include "features/calls/share_box_screen.h"

#include <QString>
#include <QVariantMap>

#include <memory>

namespace kavru {
class ThemeController;
}  // namespace kavru

namespace kavru::calls {

class CallScreenFacade final : public StateFacade {
    Q_OBJECT
    // "incoming", "outgoing" or "active".
    Q_PROPERTY(QString kind READ kind CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY stateChanged)
    Q_PROPERTY(QString peerUserId READ peerUserId NOTIFY stateChanged)
    Q_PROPERTY(QString peerName READ peerName NOTIFY stateChanged)
    Q_PROPERTY(bool video READ video NOTIFY stateChanged)
    Q_PROPERTY(bool connecting READ connecting NOTIFY stateChanged)
    Q_PROPERTY(bool callActive READ callActive NOTIFY stateChanged)
    // The running time or "Reconnecting…"; empty before the call has a start.
    Q_PROPERTY(QString durationText READ durationText NOTIFY stateChanged)
    Q_PROPERTY(bool muted READ muted NOTIFY stateChanged)
    Q_PROPERTY(bool cameraOn READ cameraOn NOTIFY stateChanged)
    Q_PROPERTY(bool cameraStarting READ cameraStarting NOTIFY stateChanged)
    // The space under the controls while the camera starts or was refused,
    // and the refusal's line (empty while it only starts).
    Q_PROPERTY(bool cameraLineShown READ cameraLineShown NOTIFY stateChanged)
    Q_PROPERTY(QString cameraLine READ cameraLine NOTIFY stateChanged)
    // The own camera's corner of the outgoing screen.
    Q_PROPERTY(bool ownCameraCorner READ ownCameraCorner NOTIFY stateChanged)
    // The small pictures stacked in a corner (the outgoing screen's own
    // camera, which cannot be picked).
    Q_PROPERTY(kavru::calls::CornerStackFacade* cornerStack READ cornerStack CONSTANT)
    Q_PROPERTY(bool chromeShown READ chromeShown NOTIFY stateChanged)
    // The own screen share: whether the call offers it, whether one runs,
    // the sharing pill's line, and the refused permission's line.
    Q_PROPERTY(bool shareOffered READ shareOffered NOTIFY stateChanged)
    Q_PROPERTY(bool sharing READ sharing NOTIFY stateChanged)
    Q_PROPERTY(QString sharePill READ sharePill NOTIFY stateChanged)
    Q_PROPERTY(QString shareLine READ shareLine NOTIFY stateChanged)
    // The active screen's stage: the view name of the picture on it (empty
    // for the plain screen), its track (null until one is there) and
    // whether it is drawn mirrored.
    Q_PROPERTY(QString stageKey READ stageKey NOTIFY stateChanged)
    Q_PROPERTY(QObject* stageTrack READ stageTrack NOTIFY stateChanged)
    Q_PROPERTY(bool stageMirrored READ stageMirrored NOTIFY stateChanged)
    // The peer shares a screen, or the own share runs.
    Q_PROPERTY(bool anyoneSharing READ anyoneSharing NOTIFY stateChanged)

public:
    // `video`: the pictures of the call's room.
    CallScreenFacade(CallScreenCubit& cubit, CallChromeCubit& chrome, ThemeController& theme, Clock& clock,
                     Observable<CallStackCorner>& corner, CallShare& share, RoomVideo& video,
                     QObject* parent = nullptr);

    QString kind() const;
    QString title() const;
    QString peerUserId() const { return call().session.peerUserId.value_or(QString()); }
    QString peerName() const;
    bool video() const { return call().session.video; }
    bool connecting() const { return call().session.state == CallState::connecting; }
    bool callActive() const { return call().session.state == CallState::active; }
    QString durationText() const;
    bool muted() const { return call().isMuted; }
    bool cameraOn() const { return call().camera.on; }
    bool cameraStarting() const { return call().camera.starting; }
    bool cameraLineShown() const { return call().camera.starting || call().camera.refusal.has_value(); }
    QString cameraLine() const;
    bool ownCameraCorner() const;
    bool chromeShown() const { return chrome_.shown(); }
    CornerStackFacade* cornerStack() { return &stack_; }
    bool shareOffered() const { return share_.offered(); }
    bool sharing() const { return share_.shareState().running.has_value(); }
    QString sharePill() const;
    QString shareLine() const;
    QString stageKey() const { return layout_.stage ? callStageKey(*layout_.stage) : QString(); }
    QObject* stageTrack() const { return layout_.stage ? trackOf(*layout_.stage) : nullptr; }
    bool stageMirrored() const { return layout_.stage == CallPicture::yourFace && ownFaceMirrored(); }
    bool anyoneSharing() const { return live_.theirScreen || sharing(); }

    Q_INVOKABLE void accept() { cubit_.accept(); }
    Q_INVOKABLE void decline() { cubit_.decline(); }
    Q_INVOKABLE void cancel() { cubit_.cancel(); }
    Q_INVOKABLE void hangUp() { cubit_.hangUp(); }
    Q_INVOKABLE void toggleMute() { cubit_.toggleMute(); }
    Q_INVOKABLE void toggleCamera() { cubit_.toggleCamera(); }
    Q_INVOKABLE void minimize();
    Q_INVOKABLE void setCovered(bool covered) { cubit_.setCovered(covered); }
    Q_INVOKABLE void touched() { chrome_.touched(); }
    Q_INVOKABLE void pointerMoved() { chrome_.pointerMoved(); }
    // The share control: asks for the share box, which opens
    // (shareBoxWanted) unless the permission was refused.
    Q_INVOKABLE void shareScreen();
    // The share box over the call's share; it lists the sources. One at a
    // time: a new one replaces the last.
    Q_INVOKABLE kavru::calls::ShareBoxFacade* openShareBox();
    Q_INVOKABLE void stopShare() { share_.stopShare(); }

    // {topGap, avatarSize} for the height the body has.
    Q_INVOKABLE QVariantMap bodyMetrics(double height) const;
    // {diameter, prominentDiameter} for the width the control row has.
    Q_INVOKABLE QVariantMap controlSizes(double width) const;

signals:
    // A failure toast for the end of the call.
    void toast(const QString& text);
    void shareBoxWanted();

private:
    const CallBlocState& call() const { return cubit_.state().call; }
    void placeOwnCamera();
    // The active screen's pictures, again after the call, its share or its
    // room's pictures changed: the pick settled, the layout, the corner
    // tiles and the chrome's fade armed.
    void placePictures();
    void layOut();
    LiveCallPictures livePictures() const;
    std::optional<RemoteShare> peerShare() const;
    media_room::VideoTrack* trackOf(CallPicture picture) const;
    bool ownFaceMirrored() const { return call().camera.facing.value_or(CameraFacing::front) == CameraFacing::front; }
    void pick(const QString& picture);

    CallScreenCubit& cubit_;
    CallChromeCubit& chrome_;
    ThemeController& theme_;
    CornerStackFacade stack_;
    CallShare& share_;
    RoomVideo& video_;
    std::unique_ptr<ShareBoxFacade> shareBox_;
    std::optional<CallBlocState> placedFor_;
    LiveCallPictures live_;
    std::optional<CallPicture> picked_;
    CallPictureLayout layout_;
    Subscription endings_;
    Subscription shares_;
    Subscription tracks_;
};

}  // namespace kavru::calls
