#pragma once

// The call screens' facades over a call the test names and publishes, a
// route place the test puts on top or under another, and a manual clock:
// "CallScreensFixture" in the Qt Quick tests and the gallery. The events
// the screens add and the routes' moves are written to `log`.

#include "app/qml_engine_setup.h"
#include "base/time/manual_clock.h"
#include "features/calls/call_screens.h"
#include "features/calls/call_strip.h"
#include "features/shell/shell_ports.h"

#include <QObject>
#include <QQmlEngine>
#include <QStringList>

#include <memory>
#include <vector>

namespace kavru::calls::test {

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

class CallScreensFixture : public QObject,
                           public CallScreenCall,
                           public CallScreenPlace,
                           public CallStripRoutes,
                           public CallerNames {
    Q_OBJECT
    Q_PROPERTY(QString log READ log NOTIFY logChanged)

public:
    static constexpr int64_t kStartMs = 1'700'000'000'000;

    explicit CallScreensFixture(QObject* parent = nullptr) : QObject(parent) {}

    // The call: "incoming-voice", "incoming-video", "outgoing", "outgoing-camera",
    // "connecting", "active" (61 s in), "active-long" (1:01:05 in),
    // "reconnecting", "active-camera-starting", "active-camera-failed",
    // "outgoing-camera-denied", "ended-offline" (an answer that could not be sent),
    // "ended-declined", "ended-never-joined", "ended-hung-up".
    static CallBlocState callNamed(const QString& name, int64_t nowMs) {
        CallBlocState state;
        state.session.callId = QStringLiteral("call-1");
        state.session.conversationId = QStringLiteral("conversation-1");
        state.session.peerUserId = QStringLiteral("5f2c9a7e31b04d8e");
        state.peerDisplayName = QStringLiteral("Deniz Aydın");
        if (name.startsWith(u"incoming")) {
            state.session.state = CallState::incomingRinging;
            state.session.video = name == u"incoming-video";
            state.peerDisplayName.reset();
        } else if (name.startsWith(u"outgoing")) {
            state.session.state = CallState::outgoingRinging;
            state.session.video = name == u"outgoing-camera";
            state.camera.starting = state.session.video;
            if (name == u"outgoing-camera-denied") {
                state.session.video = true;
                state.camera.refusal = CameraRefusal::denied;
            }
        } else if (name == u"connecting") {
            state.session.state = CallState::connecting;
        } else if (name.startsWith(u"active") || name == u"reconnecting") {
            state.session.state = CallState::active;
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
                state.session.endReason = CallEndReason::hungUp;
            }
        }
        return state;
    }

    // A screen ("incoming", "outgoing", "active") over the call named.
    Q_INVOKABLE kavru::calls::CallScreenFacade* screen(const QString& kind, const QString& call) {
        state_ = callNamed(call, clock_.nowMs());
        const CallScreenKind screenKind = kind == u"incoming"   ? CallScreenKind::incoming
                                          : kind == u"outgoing" ? CallScreenKind::outgoing
                                                                : CallScreenKind::active;
        auto made = std::make_unique<Screen>(screenKind, *this, clock_, lock_);
        auto* facade = new CallScreenFacade(made->cubit, made->chrome, programTheme());
        QQmlEngine::setObjectOwnership(facade, QQmlEngine::CppOwnership);
        made->facade.reset(facade);
        screens_.push_back(std::move(made));
        return facade;
    }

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

    Q_INVOKABLE void publish(const QString& call) {
        state_ = callNamed(call, clock_.nowMs());
        states_.add(state_);
    }
    Q_INVOKABLE void setMuted(bool muted) {
        state_.isMuted = muted;
        states_.add(state_);
    }
    Q_INVOKABLE void setOnTop(bool onTopNow) {
        onTop_ = onTopNow;
        routeChanges_.add(top_);
    }
    Q_INVOKABLE void goTo(const QString& location) {
        top_ = location;
        routeChanges_.add(top_);
    }
    Q_INVOKABLE void advance(int ms) { clock_.advance(ms); }
    Q_INVOKABLE void reset() {
        screens_.clear();
        strips_.clear();
        log_.clear();
        onTop_ = true;
        top_ = QStringLiteral("/home");
        emit logChanged();
    }

    QString log() const { return log_.join(QStringLiteral(", ")); }
    ManualClock& clock() { return clock_; }

    // The call.
    const CallBlocState& callState() const override { return state_; }
    Stream<CallBlocState>& callStates() override { return states_; }
    void addCallEvent(CallBlocEvent event) override { write(callFixtureEventName(event)); }
    // The screens' place.
    bool onTop() const override { return onTop_; }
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
    struct Screen {
        Screen(CallScreenKind kind, CallScreensFixture& fixture, Clock& clock, shell::LockScreen& lock)
            : cubit(kind, fixture, fixture, fixture, clock, lock), chrome(clock) {}
        CallScreenCubit cubit;
        CallChromeCubit chrome;
        std::unique_ptr<CallScreenFacade> facade;
    };
    struct Strip {
        Strip(CallScreensFixture& fixture, Clock& clock) : cubit(fixture, fixture, clock) {}
        CallStripCubit cubit;
        std::unique_ptr<CallStripFacade> facade;
    };

    void write(const QString& line) {
        log_ << line;
        emit logChanged();
    }

    ManualClock clock_{kStartMs};
    shell::NeverLocked lock_;
    CallBlocState state_;
    Stream<CallBlocState> states_;
    Stream<QString> routeChanges_;
    bool onTop_ = true;
    QString top_ = QStringLiteral("/home");
    QStringList log_;
    std::vector<std::unique_ptr<Screen>> screens_;
    std::vector<std::unique_ptr<Strip>> strips_;
};

}  // namespace kavru::calls::test
