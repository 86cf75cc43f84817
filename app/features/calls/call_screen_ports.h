#pragma once

// What the call screens need around them: the call as they see it (its
// state, its changes, the events they add) and their place among the
// routes (whether they are on top, and the ways they leave).

#include "base/stream/observable.h"
#include "base/stream/stream.h"
#include "features/calls/call_bloc.h"
#include "features/calls/share_box.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace kavru::calls {

class CallScreenCall {
public:
    virtual ~CallScreenCall() = default;
    virtual const CallBlocState& callState() const = 0;
    virtual Stream<CallBlocState>& callStates() = 0;
    virtual void addCallEvent(CallBlocEvent event) = 0;
    // The corner the screens stack their small pictures in, kept for the
    // rest of the call.
    virtual Observable<CallStackCorner>& stackCorner() = 0;
};

// The controller itself, as its screens see it.
class CallBlocScreenCall final : public CallScreenCall {
public:
    explicit CallBlocScreenCall(CallBloc& calls) : calls_(calls) {}
    const CallBlocState& callState() const override { return calls_.state(); }
    Stream<CallBlocState>& callStates() override { return calls_.stream(); }
    void addCallEvent(CallBlocEvent event) override { calls_.add(std::move(event)); }
    Observable<CallStackCorner>& stackCorner() override { return calls_.stackCorner(); }

private:
    CallBloc& calls_;
};

// The call's own screen share as its screens see it.
class CallShare : public ShareBoxOwner {
public:
    // Whether this call can share a screen at all.
    virtual bool offered() const = 0;
    // Asks for the share box: the screen-recording permission is checked
    // unless a share runs, and `open` runs only when nothing was refused.
    virtual void askForBox(std::function<void()> open) = 0;
};

// The controller's share, as its screens and the share box see it: every
// action is an event of the controller, every change of its share is told.
class CallBlocShare final : public CallShare {
public:
    explicit CallBlocShare(CallBloc& calls) : calls_(calls), last_(calls.state().share) {
        states_ = calls_.stream().listen([this](const CallBlocState& state) {
            if (state.share == last_) return;
            last_ = state.share;
            shares_.add(last_);
        });
    }
    bool offered() const override { return true; }
    void askForBox(std::function<void()> open) override { calls_.add(CallShareBoxRequested{std::move(open)}); }
    const LocalShareState& shareState() const override { return calls_.state().share; }
    Stream<LocalShareState>& shareStates() override { return shares_; }
    void listSources() override { calls_.add(CallMonitorsRequested{}); }
    void startShare(const QString& sourceId, bool sound, ShareQuality quality) override {
        calls_.add(CallShareRequested{sourceId, sound, quality});
    }
    void setShareSound(bool on) override { calls_.add(CallShareSoundRequested{on}); }
    void setShareQuality(ShareQuality quality) override { calls_.add(CallShareQualityRequested{quality}); }
    void moveShare(const QString& sourceId) override { calls_.add(CallShareMonitorRequested{sourceId}); }
    void stopShare() override { calls_.add(CallShareStopRequested{}); }

private:
    CallBloc& calls_;
    LocalShareState last_;
    Stream<LocalShareState> shares_;
    Subscription states_;
};

// One call screen's route.
class CallScreenPlace {
public:
    virtual ~CallScreenPlace() = default;
    // The screen's route is the topmost one.
    virtual bool onTop() const = 0;
    // Pops the route when the stack can pop, else goes to "/home".
    virtual void leave() = 0;
    // Puts the active call screen in the route's place.
    virtual void replaceWithActive() = 0;
    // The top location after every change of the routes.
    virtual Stream<QString>& routeChanges() = 0;
};

// The names stored for a caller: the directory's name for the user, else
// the participant name of the call's conversation; none when neither is
// known.
class CallerNames {
public:
    virtual ~CallerNames() = default;
    virtual QCoro::Task<std::optional<QString>> callerName(QString peerUserId, QString conversationId) = 0;
};

// The shell's router as the call strip sees it.
class CallStripRoutes {
public:
    virtual ~CallStripRoutes() = default;
    virtual QString topLocation() const = 0;
    virtual void openActiveCall() = 0;
    // The top location after every change of the routes.
    virtual Stream<QString>& routeChanges() = 0;
};

}  // namespace kavru::calls
