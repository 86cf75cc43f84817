#pragma once

// The strip the shell docks at the bottom of the other screens while a call
// connects or runs: back to the call, mute, hang up.

#include "base/state/state_facade.h"
#include "base/state/state_holder.h"
#include "base/time/clock.h"
#include "features/calls/call_screen_ports.h"

#include <QPointer>
#include <QQmlParserStatus>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace kavru {
class ThemeController;
}  // namespace kavru

namespace kavru::calls {

struct CallStripState {
    CallBlocState call;
    QString topLocation;
    int64_t nowMs = 0;
    bool operator==(const CallStripState&) const = default;
};

// Whether the strip shows: a call connects or runs and no call screen is on
// top.
bool callStripShown(const CallStripState& state);

class CallStripCubit final : public Cubit<CallStripState> {
public:
    CallStripCubit(CallScreenCall& call, CallStripRoutes& routes, Clock& clock);
    ~CallStripCubit() override;

    void open() { routes_.openActiveCall(); }
    void toggleMute() { call_.addCallEvent(CallToggleMute{}); }
    void hangUp() { call_.addCallEvent(CallHangup{}); }

protected:
    void onClose() override;

private:
    void update(CallStripState next);

    CallScreenCall& call_;
    CallStripRoutes& routes_;
    Clock& clock_;
    TimerHandle ticker_;
    Subscription states_;
    Subscription routeChanges_;
};

class CallStripFacade final : public StateFacade {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY stateChanged)
    Q_PROPERTY(QString peerName READ peerName NOTIFY stateChanged)
    Q_PROPERTY(QString detail READ detail NOTIFY stateChanged)
    Q_PROPERTY(bool muted READ muted NOTIFY stateChanged)
    Q_PROPERTY(QString muteLabel READ muteLabel NOTIFY stateChanged)

public:
    CallStripFacade(CallStripCubit& cubit, ThemeController& theme, QObject* parent = nullptr);

    bool shown() const { return callStripShown(cubit_.state()); }
    QString peerName() const;
    // The running time, "Reconnecting…", or "Connecting…" before the call
    // has a start.
    QString detail() const;
    bool muted() const { return cubit_.state().call.isMuted; }
    QString muteLabel() const;

    Q_INVOKABLE void open() { cubit_.open(); }
    Q_INVOKABLE void toggleMute() { cubit_.toggleMute(); }
    Q_INVOKABLE void hangUp() { cubit_.hangUp(); }

private:
    CallStripCubit& cubit_;
    ThemeController& theme_;
};

// What the shell's strips are made over, carried by the engines: the call
// and the routes are taken when the first strip is made.
class CallStripServices {
public:
    using Maker = std::function<std::unique_ptr<CallStripCubit>()>;
    CallStripServices(Maker maker, ThemeController& theme) : maker_(std::move(maker)), theme_(theme) {}
    std::unique_ptr<CallStripCubit> makeCubit() const { return maker_(); }
    ThemeController& theme() const { return theme_; }

private:
    Maker maker_;
    ThemeController& theme_;
};

// The strip's holder and facade for the shell's bottom furniture, made from
// the engine's services when QML makes it, gone with it.
class CallStripLink : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(kavru::calls::CallStripFacade* facade READ facade CONSTANT)

public:
    explicit CallStripLink(QObject* parent = nullptr);
    ~CallStripLink() override;
    void classBegin() override;
    void componentComplete() override {}

    CallStripFacade* facade() const { return facade_.get(); }

private:
    std::unique_ptr<CallStripCubit> cubit_;
    std::unique_ptr<CallStripFacade> facade_;
};

}  // namespace kavru::calls
