#include "features/calls/call_screens.h"

#include "base/async/spawn.h"
#include "core/calls/call_texts.h"
#include "features/calls/calls_texts.h"
#include "shared/theme/theme_controller.h"

#include <QPointer>
#include <QQmlEngine>

namespace kavru::calls {

CallScreenFacade::CallScreenFacade(CallScreenCubit& cubit, CallChromeCubit& chrome, ThemeController& theme,
                                   Clock& clock, Observable<CallStackCorner>& corner, CallShare& share, QObject* parent)
    : StateFacade(parent), cubit_(cubit), chrome_(chrome), theme_(theme), stack_(clock, corner, false), share_(share) {
    follow<CallScreenState>(cubit_, [this](const CallScreenState&) { placeOwnCamera(); });
    placeOwnCamera();
    follow(chrome_);
    connect(&theme_, &ThemeController::languageChanged, this, &CallScreenFacade::stateChanged);
    shares_ = share_.shareStates().listen([this](const LocalShareState&) { emit stateChanged(); });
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

bool CallScreenFacade::ownCameraCorner() const {
    const LocalCameraState& camera = call().camera;
    return camera.on || camera.starting || camera.refusal.has_value();
}

void CallScreenFacade::placeOwnCamera() {
    std::vector<CallPicture> pictures;
    if (cubit_.kind() == CallScreenKind::outgoing && ownCameraCorner()) pictures.push_back(CallPicture::yourFace);
    stack_.setPictures(std::move(pictures));
}

QString CallScreenFacade::sharePill() const {
    const auto& running = share_.shareState().running;
    if (!running) return {};
    return sharePillLine(lookupAppLocalizations(theme_.language()), *running);
}

QString CallScreenFacade::shareLine() const {
    const LocalShareState& share = share_.shareState();
    if (share.refusalHome != ShareRefusalHome::surface || share.refusal != ShareRefusal::screenRecordingMissing)
        return {};
    return shareRefusalLine(lookupAppLocalizations(theme_.language()), *share.refusal, share.refusalHome);
}

void CallScreenFacade::shareScreen() {
    if (!callActive() || !share_.offered()) return;
    QPointer<CallScreenFacade> self(this);
    share_.askForBox([self] {
        if (self) emit self->shareBoxWanted();
    });
}

ShareBoxFacade* CallScreenFacade::openShareBox() {
    if (shareBox_) shareBox_.release()->deleteLater();
    shareBox_ = std::make_unique<ShareBoxFacade>(share_, theme_);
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
