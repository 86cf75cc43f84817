#pragma once

// Fakes of the session controller's collaborators: the signed-in services
// (one shared call log), the eraser, the router behind the held links, and
// a door that holds a fake request until the test opens it.

#include "base/async/completer.h"
#include "core/auth/local_data_eraser.h"
#include "core/links/app_link_door.h"
#include "core/session/session_scope.h"
#include "core/session/session_services.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>

#include <ostream>

// Readable QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace kavru::test {

// A wait a test releases (or fails) later; once released, it stays open.
class Door {
public:
    QCoro::Task<> pass() {
        if (!closed_) co_return;
        Completer<void> open = open_;
        auto waiting = open.future();
        co_await std::move(waiting);
    }
    void close() {
        closed_ = true;
        open_ = Completer<void>();
    }
    void open() {
        closed_ = false;
        open_.complete();
    }
    void fail(const char* what) {
        closed_ = false;
        open_.fail(std::make_exception_ptr(std::runtime_error(what)));
    }
    bool closed() const { return closed_; }

private:
    bool closed_ = false;
    Completer<void> open_;
};

struct CallLog {
    QStringList calls;
    void add(const QString& call) { calls << call; }
    QString joined() const { return calls.join(QStringLiteral(", ")); }
    void clear() { calls.clear(); }
};

// A failure or a door, per operation name ("start socket", "stop router", ...).
struct Script {
    std::map<QString, std::shared_ptr<Door>> doors;
    std::set<QString> failing;

    Door& door(const QString& op) {
        auto& d = doors[op];
        if (!d) d = std::make_shared<Door>();
        return *d;
    }
    QCoro::Task<> run(CallLog& log, QString op) {
        log.add(op);
        if (auto it = doors.find(op); it != doors.end()) {
            std::shared_ptr<Door> d = it->second;
            auto passing = d->pass();
            co_await std::move(passing);
        }
        if (failing.count(op)) throw std::runtime_error(("failed: " + op).toStdString());
    }
};

class FakeService final : public session::SessionService {
public:
    FakeService(QString name, CallLog& log, Script& script) : name_(std::move(name)), log_(log), script_(script) {}
    QCoro::Task<> start() override { return script_.run(log_, QStringLiteral("start ") + name_); }
    QCoro::Task<> stop() override { return script_.run(log_, QStringLiteral("stop ") + name_); }

private:
    QString name_;
    CallLog& log_;
    Script& script_;
};

// The signed-in scope's parts at the places the program's areas give them,
// each a handle on the fake of its step.
inline session::SessionParts sessionPartsOver(const std::map<QString, session::SessionService*>& fakes) {
    struct Place {
        const char* step;
        int start;
        int stop;
        bool timed;
    };
    static const Place places[] = {
        {"socket", 10, 30, true},  {"router", 20, 10, true},        {"channels", 30, 20, true},
        {"outbox", 40, 40, false}, {"friends", 50, 60, false},      {"presence", 60, 70, false},
        {"unread", 70, 80, false}, {"own presence", 80, 90, false}, {"uploads", 90, 50, false},
    };
    session::SessionParts parts;
    for (const Place& place : places) {
        session::SessionService* fake = fakes.at(QString::fromLatin1(place.step));
        parts.add({QString::fromLatin1(place.step), place.start, place.stop, place.timed,
                   [fake] { return std::make_unique<session::SessionHandle>(*fake); }});
    }
    return parts;
}

class FakeNotifications final : public session::SessionNotifications {
public:
    FakeNotifications(CallLog& log, Script& script) : log_(log), script_(script) {}
    QCoro::Task<> startSession() override { return script_.run(log_, QStringLiteral("start notifications")); }
    QCoro::Task<> stopSession() override { return script_.run(log_, QStringLiteral("stop notifications")); }
    QCoro::Task<> clearTokenForLogout(bool tellServer) override {
        return script_.run(log_, QStringLiteral("clear push token tell=%1").arg(tellServer));
    }
    QCoro::Task<> openLaunchNotification() override { return script_.run(log_, QStringLiteral("open launch")); }
    void forgetLaunchNotification() override { log_.add(QStringLiteral("forget launch")); }

private:
    CallLog& log_;
    Script& script_;
};

class FakeRing final : public session::SessionRing {
public:
    FakeRing(CallLog& log, Script& script) : log_(log), script_(script) {}
    QCoro::Task<> registerForSession() override { return script_.run(log_, QStringLiteral("start ring")); }
    QCoro::Task<> endSession() override { return script_.run(log_, QStringLiteral("stop ring")); }
    QCoro::Task<> clearForLogout(bool tellServer) override {
        return script_.run(log_, QStringLiteral("clear ring token tell=%1").arg(tellServer));
    }

private:
    CallLog& log_;
    Script& script_;
};

class FakePrekeys final : public session::PrekeyStock {
public:
    FakePrekeys(CallLog& log, Script& script) : log_(log), script_(script) {}
    QCoro::Task<> topUpIfNeeded() override { return script_.run(log_, QStringLiteral("prekeys")); }

private:
    CallLog& log_;
    Script& script_;
};

class FakeLifecycle final : public session::LifecycleObservation {
public:
    explicit FakeLifecycle(CallLog& log) : log_(log) {}
    void start() override { log_.add(QStringLiteral("start lifecycle")); }
    void stop() override { log_.add(QStringLiteral("stop lifecycle")); }

private:
    CallLog& log_;
};

// Records erasures; "erase" deletes the stored held links unless told to
// keep them, as the real one does.
class FakeEraser final : public auth::DataEraser {
public:
    FakeEraser(CallLog& log, Script& script, std::function<QCoro::Task<>()> deleteHeldLinks)
        : log_(log), script_(script), deleteHeldLinks_(std::move(deleteHeldLinks)) {}
    QCoro::Task<> erase(auth::EraseOptions options) override {
        auto erasing = script_.run(log_, QStringLiteral("erase"));
        co_await std::move(erasing);
        if (!options.keepHeldLinks) {
            auto deleting = deleteHeldLinks_();
            co_await std::move(deleting);
        }
    }
    QCoro::Task<> applyRefreshDenial(std::optional<QString> code) override {
        return script_.run(log_, QStringLiteral("refresh denial ") + code.value_or(QStringLiteral("-")));
    }

private:
    CallLog& log_;
    Script& script_;
    std::function<QCoro::Task<>()> deleteHeldLinks_;
};

class FakeNavigator final : public LinkNavigator {
public:
    explicit FakeNavigator(CallLog& log) : log_(log) {}
    QString top;
    std::optional<Completer<void>> joinClosed;

    QString topLocation() const override { return top; }
    void go(const QString& location) override { log_.add(QStringLiteral("go ") + location); }
    void push(const QString& location) override { log_.add(QStringLiteral("push ") + location); }
    QCoro::Task<> showJoinServer(QString code) override {
        log_.add(QStringLiteral("join form ") + code);
        joinClosed.emplace();
        Completer<void> closed = *joinClosed;
        auto waiting = closed.future();
        co_await std::move(waiting);
    }

private:
    CallLog& log_;
};

}  // namespace kavru::test
