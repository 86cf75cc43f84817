// The signed-in scope: its parts start and stop at their places whatever
// order the areas added them in, a taken step or place is refused, and a
// task waiting on a scope that is destroyed ends there.

#include "base/async/completer.h"
#include "base/async/guarded.h"
#include "core/session/session_scope.h"
#include "tests/support/loop_test.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace kavru::session {
namespace {

// A member writing its starts and stops to a shared list; a start may be
// held until the test lets it go.
class ScopeTestMember final : public SessionService {
public:
    ScopeTestMember(QString step, QStringList& calls, std::optional<Completer<void>> held)
        : step_(std::move(step)), calls_(calls), held_(std::move(held)) {}
    QCoro::Task<> start() override {
        calls_ << QStringLiteral("start ") + step_;
        if (held_) co_await held_->future();
    }
    QCoro::Task<> stop() override {
        calls_ << QStringLiteral("stop ") + step_;
        co_return;
    }

private:
    QString step_;
    QStringList& calls_;
    std::optional<Completer<void>> held_;
};

class SessionScopeTest : public test::LoopTest {
protected:
    SessionPart part(const char* step, int start, int stop, std::optional<Completer<void>> held = {}) {
        const QString name = QString::fromLatin1(step);
        return {name, start, stop, false,
                [this, name, held] { return std::make_unique<ScopeTestMember>(name, calls, held); }};
    }
    QStringList calls;
};

TEST_F(SessionScopeTest, PartsStartAndStopAtTheirPlacesWhateverOrderTheyCameIn) {
    SessionParts parts;
    parts.add(part("uploads", 90, 50));
    parts.add(part("router", 20, 10));
    parts.add(part("socket", 10, 30));
    parts.add(part("outbox", 40, 40));
    EXPECT_EQ(parts.startOrder(), (std::vector<QString>{"socket", "router", "outbox", "uploads"}));
    EXPECT_EQ(parts.stopOrder(), (std::vector<QString>{"router", "socket", "outbox", "uploads"}));

    // Two sessions, each its own scope and members.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        calls.clear();
        auto scope = parts.open();
        runTask(scope->start());
        runTask(scope->stop());
        EXPECT_EQ(calls, QStringList({"start socket", "start router", "start outbox", "start uploads", "stop router",
                                      "stop socket", "stop outbox", "stop uploads"}));
    }
}

TEST_F(SessionScopeTest, TimedStartsAndEveryStopRunThroughTheControllersStep) {
    SessionParts parts;
    SessionPart socket = part("socket", 10, 20);
    socket.timedStart = true;
    parts.add(std::move(socket));
    parts.add(part("outbox", 20, 10));
    auto scope = parts.open();
    const SessionScope::StepRunner timed = [this](const QString& step, std::function<QCoro::Task<>()> work) {
        calls << QStringLiteral("timed ") + step;
        return work();
    };
    runTask(scope->start(timed));
    runTask(scope->stop(timed));
    EXPECT_EQ(calls, QStringList({"timed socket", "start socket", "start outbox", "timed outbox", "stop outbox",
                                  "timed socket", "stop socket"}));
}

TEST_F(SessionScopeTest, ATakenStepOrPlaceIsRefused) {
    struct Case {
        const char* what;
        SessionPart second;
    };
    Case cases[] = {
        {"the same step", part("socket", 50, 50)},
        {"the same start place", part("router", 10, 50)},
        {"the same stop place", part("router", 50, 10)},
        {"no maker", SessionPart{QStringLiteral("router"), 50, 50, false, {}}},
    };
    for (Case& c : cases) {
        SessionParts parts;
        parts.add(part("socket", 10, 10));
        EXPECT_THROW(parts.add(std::move(c.second)), SessionPartRefused) << c.what;
        EXPECT_EQ(parts.startOrder(), std::vector<QString>{"socket"}) << c.what;
    }
}

// A start still waiting when its session ends (the scope is destroyed) ends
// the starting task; nothing after it starts.
TEST_F(SessionScopeTest, AStartWaitingWhenTheScopeIsDestroyedEndsThere) {
    Completer<void> held;
    SessionParts parts;
    parts.add(part("socket", 10, 10, held));
    parts.add(part("router", 20, 20));
    auto scope = parts.open();
    QString outcome;
    auto watch = [](QCoro::Task<> task, QString& out) -> QCoro::Task<> {
        try {
            co_await std::move(task);
            out = QStringLiteral("started");
        } catch (const OwnerGone&) {
            out = QStringLiteral("ended");
        }
    };
    auto watching = watch(scope->start(), outcome);
    drain();
    EXPECT_EQ(calls, QStringList({"start socket"}));
    scope.reset();
    held.complete();
    runTask(std::move(watching));
    EXPECT_EQ(outcome, QStringLiteral("ended"));
    EXPECT_EQ(calls, QStringList({"start socket"}));
}

}  // namespace
}  // namespace kavru::session
