/*
 * Serves one call screen to QML from the screen cubit, the chrome, the theme, the own share and
 * the room's video. Texts and flags are worked out on each read, and stateChanged tells QML to
 * read again. The active screen's pictures are kept instead: placePictures refreshes live_,
 * picked_ and layout_ when the call, the share or the tracks change, and layOut passes the result
 * to the corner stack and the chrome. The collaborators are held by reference, so they must
 * outlive the facade.
 */
#include "features/calls/call_screens.h"

#include "base/async/spawn.h"
#include "core/calls/call_texts.h"
#include "features/calls/calls_texts.h"
#include "shared/theme/theme_controller.h"

#include <QPointer>
#include <QQmlEngine>

namespace kavru::calls {

CallScreenFacade::CallScreenFacade(CallScreenCubit& cubit, CallChromeCubit& chrome, ThemeController& theme,
                                   Clock& clock, Observable<CallStackCorner>& corner, CallShare& share,
                                   RoomVideo& video, QObject* parent)
    : StateFacade(parent),
      cubit_(cubit),
      chrome_(chrome),
      theme_(theme),
      stack_(clock, corner, cubit.kind() == CallScreenKind::active),
      share_(share),
      video_(video) {
    // placedFor_ is the call the pictures were last laid out for. On the incoming and outgoing
    // screens it stays empty, so the comparison passes each time and placePictures returns at
    // once.
    follow<CallScreenState>(cubit_, [this](const CallScreenState&) {
        placeOwnCamera();
        // The running time alone changes no picture.
        if (placedFor_ != call()) placePictures();
    });
    // Places what the call already has when the screen is made, without waiting for a change.
    placeOwnCamera();
    placePictures();
    follow(chrome_);
    // Texts are looked up in the theme's language on each read, so a language change needs nothing
    // but the signal.
    connect(&theme_, &ThemeController::languageChanged, this, &CallScreenFacade::stateChanged);
    connect(&stack_, &CornerStackFacade::picked, this, &CallScreenFacade::pick);
    // Share and track changes do not come through the cubit, so this listener and the next emit
    // stateChanged themselves. They place the pictures first, so that QML reads the new layout.
    shares_ = share_.shareStates().listen([this](const LocalShareState&) {
        placePictures();
        emit stateChanged();
    });
    tracks_ = video_.trackChanges().listen([this](const std::monostate&) {
        placePictures();
        emit stateChanged();
    });
    // The notice is built from the state delivered with the ending, not from call().
    endings_ = cubit_.endings().listen([this](const CallBlocState& ended) {
        if (auto text = callEndNotice(lookupAppLocalizations(theme_.language()), cubit_.kind(), ended))
            emit toast(*text);
    });
}

QString CallScreenFacade::kind() const {
    switch (cubit_.kind()) {
    case CallScreenKind::incoming:
        return QStringLiteral("incoming");
    case CallScreenKind::outgoing:
        return QStringLiteral("outgoing");
    case CallScreenKind::active:
        return QStringLiteral("active");
    }
    return {};
}

QString CallScreenFacade::title() const {
    const auto& texts = lookupAppLocalizations(theme_.language());
    switch (cubit_.kind()) {
    case CallScreenKind::incoming:
        return incomingRingTitle(texts, video());
    case CallScreenKind::outgoing:
        return kCallingTitle.pick(texts);
    case CallScreenKind::active:
        return (connecting() ? kConnectingLine : kInCallLine).pick(texts);
    }
    return {};
}

QString CallScreenFacade::peerName() const {
    const auto& texts = lookupAppLocalizations(theme_.language());
    switch (cubit_.kind()) {
    case CallScreenKind::incoming:
        return incomingCallerName(texts, call(), cubit_.state().rememberedCaller);
    case CallScreenKind::outgoing:
        return callPeerName(texts, call(), kCallingName);
    case CallScreenKind::active:
        return callPeerName(texts, call(), kInCallLine);
    }
    return {};
}

QString CallScreenFacade::durationText() const {
    return callDurationLine(lookupAppLocalizations(theme_.language()), cubit_.state().nowMs, call().activeStartedAtMs,
                            call().isReconnecting)
        .value_or(QString());
}

QString CallScreenFacade::cameraLine() const {
    if (!call().camera.refusal) return {};
    return cameraRefusalText(lookupAppLocalizations(theme_.language()), *call().camera.refusal);
}

// A refusal keeps this corner open too, whereas livePictures does not count a refused camera as a
// picture.
bool CallScreenFacade::ownCameraCorner() const {
    const LocalCameraState& camera = call().camera;
    return camera.on || camera.starting || camera.refusal.has_value();
}

void CallScreenFacade::placeOwnCamera() {
    // On the active screen layOut fills the same stack, so placing the camera here as well would
    // overwrite its tiles.
    if (cubit_.kind() != CallScreenKind::outgoing) return;
    std::vector<CallPicture> pictures;
    std::vector<QObject*> tracks;
    if (ownCameraCorner()) {
        // The picture and its track are added together, which keeps both lists the same length and
        // order. The track may still be null while the camera starts.
        pictures.push_back(CallPicture::yourFace);
        tracks.push_back(video_.localCameraTrack());
    }
    stack_.setPictures(std::move(pictures), std::move(tracks));
}

std::optional<RemoteShare> CallScreenFacade::peerShare() const {
    const QString peer = peerUserId();
    for (const RemoteShare& share : video_.remoteShares()) {
        // Without a known peer id the first remote share is taken; with one, only a share of that
        // user counts.
        if (peer.isEmpty() || share.userId() == peer) return share;
    }
    return std::nullopt;
}

// The peer's face needs a known id and an existing track. The own face counts as soon as the
// camera starts, so it can take its place before it has a track.
LiveCallPictures CallScreenFacade::livePictures() const {
    LiveCallPictures live;
    live.theirScreen = peerShare().has_value();
    live.theirFace = !peerUserId().isEmpty() && video_.cameraTrack(peerUserId()) != nullptr;
    live.yourScreen = share_.shareState().running.has_value();
    live.yourFace = call().camera.on || call().camera.starting;
    return live;
}

media_room::VideoTrack* CallScreenFacade::trackOf(CallPicture picture) const {
    switch (picture) {
    case CallPicture::theirScreen: {
        const auto share = peerShare();
        // A share's track is found by the share's identity, a camera's by the user id.
        return share ? video_.shareTrack(share->identity) : nullptr;
    }
    case CallPicture::theirFace:
        return peerUserId().isEmpty() ? nullptr : video_.cameraTrack(peerUserId());
    case CallPicture::yourScreen:
        return video_.localShareTrack();
    case CallPicture::yourFace:
        return video_.localCameraTrack();
    }
    return nullptr;
}

void CallScreenFacade::placePictures() {
    // layOut calls into the chrome, so nothing is placed once that has closed, and the last layout
    // stays.
    if (cubit_.kind() != CallScreenKind::active || chrome_.isClosed()) return;
    placedFor_ = call();
    const LiveCallPictures now = livePictures();
    // live_ must still hold the previous pictures here. If it were replaced first, `before` and
    // `now` would be equal, and a share the peer has just started would no longer take the stage
    // from the pick.
    picked_ = settledCallPick(picked_, live_, now);
    live_ = now;
    layOut();
}

void CallScreenFacade::layOut() {
    layout_ = live_.layout(picked_);
    std::vector<QObject*> tracks;
    // Tracks follow the order of the tiles, so each index in one list matches the other.
    for (CallPicture tile : layout_.tiles) tracks.push_back(trackOf(tile));
    stack_.setPictures(layout_.tiles, std::move(tracks));
    chrome_.setStage(layout_.stage.has_value());
}

// A name that is unknown or no longer live changes nothing, so a click on a tile whose picture has
// just ended is ignored. On the outgoing screen live_ stays all false, which is why its camera
// cannot be picked.
void CallScreenFacade::pick(const QString& picture) {
    for (CallPicture each :
         {CallPicture::theirScreen, CallPicture::theirFace, CallPicture::yourScreen, CallPicture::yourFace}) {
        if (callPictureName(each) != picture || !live_.has(each) || chrome_.isClosed()) continue;
        // Set without settledCallPick, so the user can put another picture on stage while the peer
        // shares. It lasts until that picture ends or the peer starts a share anew.
        picked_ = each;
        layOut();
        chrome_.touched();
        emit stateChanged();
    }
}

QString CallScreenFacade::sharePill() const {
    const auto& running = share_.shareState().running;
    if (!running) return {};
    return sharePillLine(lookupAppLocalizations(theme_.language()), *running);
}

QString CallScreenFacade::shareLine() const {
    const LocalShareState& share = share_.shareState();
    // An absent refusal also compares unequal and returns here, so the dereference below has a
    // value.
    if (share.refusalHome != ShareRefusalHome::surface || share.refusal != ShareRefusal::screenRecordingMissing)
        return {};
    return shareRefusalLine(lookupAppLocalizations(theme_.language()), *share.refusal, share.refusalHome);
}

void CallScreenFacade::shareScreen() {
    if (!callActive() || !share_.offered()) return;
    // Guards against the callback running after the facade is gone: the pointer then reads null
    // and no signal is sent.
    QPointer<CallScreenFacade> self(this);
    share_.askForBox([self] {
        if (self) emit self->shareBoxWanted();
    });
}

ShareBoxFacade* CallScreenFacade::openShareBox() {
    // QML may still be using the old box, so its deletion waits for the event loop. release()
    // gives up ownership first, or the assignment below would delete it a second time.
    if (shareBox_) shareBox_.release()->deleteLater();
    shareBox_ = std::make_unique<ShareBoxFacade>(share_, theme_);
    // The box has no parent, so returning it from an invokable would otherwise hand it to the QML
    // engine, which could collect it while shareBox_ still owns it.
    QQmlEngine::setObjectOwnership(shareBox_.get(), QQmlEngine::CppOwnership);
    return shareBox_.get();
}

void CallScreenFacade::minimize() {
    spawn(cubit_.minimize(), "call screen minimise");
}

QVariantMap CallScreenFacade::bodyMetrics(double height) const {
    const CallScreenMetrics metrics = callScreenMetrics(height);
    return {{QStringLiteral("topGap"), metrics.topGap}, {QStringLiteral("avatarSize"), metrics.avatarSize}};
}

QVariantMap CallScreenFacade::controlSizes(double width) const {
    // Device picking comes with the device menu; the row does not offer it
    // yet.
    const CallControlSizes sizes = callControlSizes(width, false);
    return {{QStringLiteral("diameter"), sizes.diameter},
            {QStringLiteral("prominentDiameter"), sizes.prominentDiameter}};
}

}  // namespace kavru::calls
