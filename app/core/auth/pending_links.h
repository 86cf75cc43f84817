#pragma once

// App links held while nobody is signed in: one server invite code and one
// add-bot link (a bot's name). The session controller fills and takes them;
// opening goes through the router.

#include "base/async/lifetime.h"

#include <QString>

#include <QCoroTask>

#include <optional>

namespace kavru::auth {

// What opening a held link needs of the router (the shell implements it;
// tests fake it).
class LinkNavigator {
public:
    virtual ~LinkNavigator() = default;
    // The location on top of the router.
    virtual QString topLocation() const = 0;
    virtual void go(const QString& location) = 0;
    // Pushes `location` in a task queued right after the current one.
    virtual void pushSoon(const QString& location) = 0;
    // Once the current frame has ended, shows the join-server surface for
    // `code`; completes when it closes (also when it could not be shown).
    virtual QCoro::Task<> showJoinServer(QString code) = 0;
};

class PendingInvite {
public:
    explicit PendingInvite(LinkNavigator& navigator) : navigator_(navigator) {}

    void hold(QString code) { held_ = std::move(code); }
    const std::optional<QString>& held() const { return held_; }
    // The held code, emptying the slot.
    std::optional<QString> take() { return std::exchange(held_, std::nullopt); }
    void forget() { held_.reset(); }

    // Opens the join-server surface for the code (in its normal form when it
    // is valid), unless it is already shown or on top of the router.
    void open(const QString& code);
    // The code whose join surface is on screen.
    const std::optional<QString>& showing() const { return showing_; }

private:
    QCoro::Task<> show(QString code);

    LinkNavigator& navigator_;
    std::optional<QString> held_;
    std::optional<QString> showing_;
    Lifetime lifetime_;
};

class PendingAddLink {
public:
    explicit PendingAddLink(LinkNavigator& navigator) : navigator_(navigator) {}

    void hold(QString botName) { held_ = std::move(botName); }
    const std::optional<QString>& held() const { return held_; }
    std::optional<QString> take() { return std::exchange(held_, std::nullopt); }
    void forget() { held_.reset(); }

    // Goes to "/home" and then pushes the bot's add page, unless that page is
    // already on top.
    void open(const QString& botName);

private:
    LinkNavigator& navigator_;
    std::optional<QString> held_;
};

}  // namespace kavru::auth
