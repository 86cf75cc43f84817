#include "features/shell/call_overlays.h"

#include "features/shell/shell_rules.h"

#include <QQmlEngine>

namespace kavru::shell {

using calls::CallState;

IncomingCallObserver::IncomingCallObserver(CallWatch& calls, Router& router, QObject* parent)
    : QObject(parent), router_(router) {
    if (calls.session().state == CallState::incomingRinging) {
        state_->pushed = true;
        state_->waitingForFrame = true;
    }
    sessions_ = calls.sessions().listen([this](const calls::CallSession& session) { onSession(session); });
}

IncomingCallObserver::~IncomingCallObserver() {
    sessions_.cancel();
}

void IncomingCallObserver::shown() {
    if (state_->shown) return;
    state_->shown = true;
    if (state_->waitingForFrame && state_->pushed) {
        state_->waitingForFrame = false;
        pushScreen();
    }
}

void IncomingCallObserver::onSession(const calls::CallSession& session) {
    if (session.state != CallState::incomingRinging) {
        state_->pushed = false;
        return;
    }
    if (state_->pushed) return;
    state_->pushed = true;
    if (!state_->shown) {
        state_->waitingForFrame = true;
        return;
    }
    pushScreen();
}

void IncomingCallObserver::pushScreen() {
    // The router outlives the observer; the shared state tells a late
    // close from a live one.
    router_.push(QString::fromLatin1(kIncomingCallLocation), {}, [state = std::weak_ptr<State>(state_)] {
        if (auto alive = state.lock()) alive->pushed = false;
    });
}

VoiceBarHostFacade::VoiceBarHostFacade(Router& router, CallWatch& calls, VoiceRoomWatch& room, VoiceFurniture& voice,
                                       QObject* parent)
    : QObject(parent), router_(router), calls_(calls), room_(room), voiceBar_(voice.makeVoiceBar()) {
    QQmlEngine::setObjectOwnership(voiceBar_.get(), QQmlEngine::CppOwnership);
    routerChanges_ = connect(&router_, &Router::changed, this, &VoiceBarHostFacade::changed);
    subscriptions_ += calls_.sessions().listen([this](const calls::CallSession&) { emit changed(); });
    subscriptions_ += room_.showsBarChanges().listen([this](const bool&) { emit changed(); });
}

VoiceBarHostFacade::~VoiceBarHostFacade() {
    disconnect(routerChanges_);
    subscriptions_.cancelAll();
}

bool VoiceBarHostFacade::callUp() const {
    const CallState state = calls_.session().state;
    return state == CallState::connecting || state == CallState::active;
}

bool VoiceBarHostFacade::docksCallStrip(bool compact) const {
    return furnitureFor(router_.topLocation(), compact ? ShellSize::compact : ShellSize::medium).callStrip;
}

bool VoiceBarHostFacade::docksVoiceBar(bool compact) const {
    return furnitureFor(router_.topLocation(), compact ? ShellSize::compact : ShellSize::medium).voiceBar;
}

double VoiceBarHostFacade::clearedPadding(double padding, double furnitureHeight, double keyboardInset) const {
    return clearedBottomPadding(padding, furnitureHeight, keyboardInset);
}

bool coversApplication(bool locked, const QString& topLocation) {
    return locked && !topLocation.startsWith(u"/calls/");
}

LockScreenCoverFacade::LockScreenCoverFacade(Router& router, LockScreen& lockScreen, QObject* parent)
    : QObject(parent), router_(router), lockScreen_(lockScreen) {
    routerChanges_ = connect(&router_, &Router::changed, this, &LockScreenCoverFacade::changed);
    locked_ = lockScreen_.locked().changes().listen([this](const bool&) { emit changed(); });
}

LockScreenCoverFacade::~LockScreenCoverFacade() {
    disconnect(routerChanges_);
    locked_.cancel();
}

bool LockScreenCoverFacade::covered() const {
    return coversApplication(lockScreen_.locked().value(), router_.topLocation());
}

}  // namespace kavru::shell
