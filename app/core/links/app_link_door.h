#pragma once

// What a link means and where it goes: opened at once from a screen, or
// handed to the session controller, which holds a server invite or a bot
// link until someone is signed in and then opens it through the pending
// slots.

#include "base/async/lifetime.h"
#include "core/session/auth_state.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <optional>

namespace kavru {

// The screen a link is opened from (the link text of a message).
class LinkHere {
public:
    virtual ~LinkHere() = default;
    virtual void showJoinServer(const QString& code) = 0;
    // Pushes a location on the router of that screen.
    virtual void push(const QString& location) = 0;
};

class AppLinkDoor {
public:
    AppLinkDoor(session::AuthSession& session, QString webHost);

    // True when `uri` is an app link (also when nothing came of it); false
    // for any other link, which the caller treats as an ordinary one.
    bool open(const QUrl& uri, LinkHere* here = nullptr, std::optional<QString> confirmedBy = std::nullopt,
              std::function<void(std::exception_ptr)> onJoinFailed = {});

    // The user id while signed in and not signing out.
    std::optional<QString> signedInAccount() const;

private:
    session::AuthSession& session_;
    QString webHost_;
};

// What the pending slots open through: the one router.
class LinkNavigator {
public:
    virtual ~LinkNavigator() = default;
    // The location of the screen on top (pushed screens included).
    virtual QString topLocation() const = 0;
    virtual void go(const QString& location) = 0;
    virtual void push(const QString& location) = 0;
    // Shows the join-server surface once the current frame has ended, on the
    // root navigator if it is mounted; completes when it closes.
    virtual QCoro::Task<> showJoinServer(QString code) = 0;
};

// A held server invite code, and the code whose join surface is on screen.
class PendingInvite {
public:
    explicit PendingInvite(LinkNavigator& navigator) : navigator_(navigator) {}

    void hold(const QString& code) { slot_ = code; }
    std::optional<QString> take() { return std::exchange(slot_, std::nullopt); }
    void forget() { slot_.reset(); }
    const std::optional<QString>& held() const { return slot_; }

    // Opens the join surface for the code from anywhere; the same code twice
    // in quick succession shows it once.
    QCoro::Task<> open(QString code);

private:
    LinkNavigator& navigator_;
    std::optional<QString> slot_;
    std::optional<QString> showing_;
    Lifetime lifetime_;
};

// A held bot name.
class PendingAddLink {
public:
    explicit PendingAddLink(LinkNavigator& navigator) : navigator_(navigator) {}

    void hold(const QString& name) { slot_ = name; }
    std::optional<QString> take() { return std::exchange(slot_, std::nullopt); }
    void forget() { slot_.reset(); }
    const std::optional<QString>& held() const { return slot_; }

    // Goes home, then pushes the bot's add page (unless it is on top).
    void open(const QString& name);

private:
    LinkNavigator& navigator_;
    std::optional<QString> slot_;
    Lifetime lifetime_;
};

}  // namespace kavru
