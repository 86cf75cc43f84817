/*
 * Keeps the docked strip in step with the call, the top route and the clock. CallStripCubit merges
 * call and route changes into one state through update, which also starts and stops a one-second
 * ticker. CallStripFacade turns that state into texts for QML, and CallStripLink makes and owns
 * the pair.
 */
#include "features/calls/call_strip.h"

#include "features/calls/call_screen_rules.h"
#include "features/calls/calls_texts.h"
#include "shared/design/engine_services.h"

#include <QQmlEngine>
#include "shared/theme/theme_controller.h"

namespace kavru::calls {

bool callStripShown(const CallStripState& state) {
    const CallState call = state.call.session.state;
    if (call != CallState::connecting && call != CallState::active) return false;
    return !state.topLocation.startsWith(u"/calls/");
}

CallStripCubit::CallStripCubit(CallScreenCall& call, CallStripRoutes& routes, Clock& clock)
    : Cubit(CallStripState{call.callState(), routes.topLocation(), clock.nowMs()}),
      call_(call),
      routes_(routes),
      clock_(clock) {
    states_ = call_.callStates().listen([this](const CallBlocState& next) {
        CallStripState updated = state();
        updated.call = next;
        update(std::move(updated));
    });
    routeChanges_ = routes_.routeChanges().listen([this](const QString& top) {
        CallStripState updated = state();
        updated.topLocation = top;
        update(std::move(updated));
    });
    // Running the first state through update starts the ticker at once when the call is already
    // active.
    update(state());
}

CallStripCubit::~CallStripCubit() {
    // Closed here because a base destructor could no longer reach this class's onClose.
    close();
}

void CallStripCubit::onClose() {
    states_.cancel();
    routeChanges_.cancel();
    ticker_.cancel();
}

void CallStripCubit::update(CallStripState next) {
    // Each change takes a fresh time, so the duration does not lag until the next tick.
    next.nowMs = clock_.nowMs();
    emitState(std::move(next));
    if (!state().call.activeStartedAtMs || !callStripShown(state())) {
        ticker_.cancel();
        return;
    }
    // A running ticker is left alone; restarting it on each change would keep pushing the next
    // second back.
    if (ticker_.active()) return;
    ticker_ = clock_.periodic(1000, [this] {
        CallStripState ticked = state();
        ticked.nowMs = clock_.nowMs();
        emitState(std::move(ticked));
    });
}

CallStripFacade::CallStripFacade(CallStripCubit& cubit, ThemeController& theme, QObject* parent)
    : StateFacade(parent), cubit_(cubit), theme_(theme) {
    follow(cubit_);
    connect(&theme_, &ThemeController::languageChanged, this, &CallStripFacade::stateChanged);
}

QString CallStripFacade::peerName() const {
    return callPeerName(lookupAppLocalizations(theme_.language()), cubit_.state().call, kInCallLine);
}

QString CallStripFacade::detail() const {
    const auto& texts = lookupAppLocalizations(theme_.language());
    const CallStripState& state = cubit_.state();
    return callDurationLine(texts, state.nowMs, state.call.activeStartedAtMs, state.call.isReconnecting)
        .value_or(kConnectingLine.pick(texts));
}

QString CallStripFacade::muteLabel() const {
    static constexpr TextPair kMute{"Mute", "Sessize al"};
    static constexpr TextPair kUnmute{"Unmute", "Sesi aç"};
    return (muted() ? kUnmute : kMute).pick(lookupAppLocalizations(theme_.language()));
}

CallStripLink::CallStripLink(QObject* parent) : QObject(parent) {}

CallStripLink::~CallStripLink() {
    // The facade holds a reference to the cubit, so it goes first.
    facade_.reset();
    cubit_.reset();
}

// QML calls this before it sets the object's properties, so the constant `facade` exists by the
// time bindings read it.
void CallStripLink::classBegin() {
    const auto& services = EngineServices::of<CallStripServices>(this);
    cubit_ = services.makeCubit();
    facade_ = std::make_unique<CallStripFacade>(*cubit_, services.theme());
    QQmlEngine::setObjectOwnership(facade_.get(), QQmlEngine::CppOwnership);
}

}  // namespace kavru::calls
