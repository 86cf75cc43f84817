#include "features/calls/call_screens.h"

#include "base/async/spawn.h"
#include "core/calls/call_texts.h"
#include "features/calls/calls_texts.h"
#include "shared/theme/theme_controller.h"

namespace kavru::calls {

CallScreenFacade::CallScreenFacade(CallScreenCubit& cubit, CallChromeCubit& chrome, ThemeController& theme,
                                   QObject* parent)
    : StateFacade(parent), cubit_(cubit), chrome_(chrome), theme_(theme) {
    follow(cubit_);
    follow(chrome_);
    connect(&theme_, &ThemeController::languageChanged, this, &CallScreenFacade::stateChanged);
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
