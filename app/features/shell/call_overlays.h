#pragma once

// What sits around the routed screens for calls: the observer that opens
// the incoming-call screen once per ringing, and the voice bar host's
// facade that says which strips dock at the bottom of the window.

#include "base/stream/subscription.h"
#include "features/shell/router.h"
#include "features/shell/shell_ports.h"

#include <QObject>

#include <memory>

namespace kavru::shell {

inline constexpr char kIncomingCallLocation[] = "/calls/incoming";

class IncomingCallObserver final : public QObject {
    Q_OBJECT
public:
    IncomingCallObserver(CallWatch& calls, Router& router, QObject* parent = nullptr);
    ~IncomingCallObserver() override;

    // The root view drew its first frame: a call already ringing gets its
    // screen now.
    Q_INVOKABLE void shown();

    // The screen is up for the current ringing.
    bool pushed() const { return state_->pushed; }

private:
    struct State {
        bool pushed = false;
        bool shown = false;
        bool waitingForFrame = false;
    };
    void onSession(const calls::CallSession& session);
    void pushScreen();

    Router& router_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    Subscription sessions_;
};

class VoiceBarHostFacade final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString topLocation READ topLocation NOTIFY changed)
    // A call is connecting or active.
    Q_PROPERTY(bool callUp READ callUp NOTIFY changed)
    Q_PROPERTY(bool voiceBarUp READ voiceBarUp NOTIFY changed)
    // The docked voice bar's facade.
    Q_PROPERTY(QObject* voiceBar READ voiceBar CONSTANT)
public:
    VoiceBarHostFacade(Router& router, CallWatch& calls, VoiceRoomWatch& room, VoiceFurniture& voice,
                       QObject* parent = nullptr);
    ~VoiceBarHostFacade() override;

    QString topLocation() const { return router_.topLocation(); }
    bool callUp() const;
    bool voiceBarUp() const { return room_.showsBar(); }
    QObject* voiceBar() const { return voiceBar_.get(); }

    // The strips docked now: {callStrip, voiceBar}.
    Q_INVOKABLE bool docksCallStrip(bool compact) const;
    Q_INVOKABLE bool docksVoiceBar(bool compact) const;
    Q_INVOKABLE double clearedPadding(double padding, double furnitureHeight, double keyboardInset) const;

signals:
    void changed();

private:
    Router& router_;
    CallWatch& calls_;
    VoiceRoomWatch& room_;
    std::unique_ptr<QObject> voiceBar_;
    SubscriptionBag subscriptions_;
    QMetaObject::Connection routerChanges_;
};

// Whether the lock-screen cover hides the application: only while the
// device is locked and no call screen is on top.
bool coversApplication(bool locked, const QString& topLocation);

class LockScreenCoverFacade final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool covered READ covered NOTIFY changed)
public:
    LockScreenCoverFacade(Router& router, LockScreen& lockScreen, QObject* parent = nullptr);
    ~LockScreenCoverFacade() override;
    bool covered() const;

signals:
    void changed();

private:
    Router& router_;
    LockScreen& lockScreen_;
    Subscription locked_;
    QMetaObject::Connection routerChanges_;
};

}  // namespace kavru::shell
