/*
 * The asynchronous fakes here park their callers: a call records what was asked, appends a
 * Completer to a queue and awaits its future, and the test later settles the oldest one. Answers
 * thus go out in the order of the requests, and an answer method needs a request already waiting.
 * The navigator, the settings door and the link and theme fakes finish at once and only keep a
 * record. The block list changes its people after a successful answer and then tells its
 * listeners.
 */
#pragma once

// Fakes of the account screens' neighbours: the navigator, the account's
// devices at the service, the session controller and the outside links.

#include "base/async/completer.h"
#include "core/session/auth_state.h"
#include "tests/fakes/app/fake_auth_session.h"
#include "features/account/account_ports.h"

#include <QPointer>
#include <QString>

#include <algorithm>
#include <any>
#include <map>
#include <deque>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kavru::account::test {

// Keeps a count of screens, not the screens themselves. The steps are a history: a pop adds an
// entry and takes none away.
class FakeNavigator final : public AccountNavigator {
public:
    struct Step {
        QString kind;  // "go", "push", "replace", "pop"
        QString location;
        std::any extra;
    };
    void go(const QString& location, std::any extra) override {
        steps.push_back({"go", location, std::move(extra)});
        // A go clears the stack: from three screens the depth becomes 1 and canPop turns false.
        setDepth(1);
    }
    void push(const QString& location, std::any extra) override {
        steps.push_back({"push", location, std::move(extra)});
        setDepth(depth + 1);
    }
    void replace(const QString& location, std::any extra) override {
        steps.push_back({"replace", location, std::move(extra)});
        // The count stays, but the watchers still run, because the top screen is a different one.
        setDepth(depth);
    }
    void pop() override {
        steps.push_back({"pop", {}, {}});
        // The depth stops at 1, so a pop on the last screen leaves the count alone, yet is still
        // recorded and announced.
        setDepth(std::max(1, depth - 1));
    }
    bool canPop() const override { return depth > 1; }
    void watchStack(QObject* context, std::function<void()> changed) override {
        watchers.push_back({context, std::move(changed)});
    }
    // Needs at least one recorded step; the vector must not be empty.
    const Step& last() const { return steps.back(); }
    // How many screens the stack holds; every change tells the watchers.
    void setDepth(int next) {
        depth = next;
        // Watchers whose context object is gone are dropped here, which is why there is no call to
        // stop watching.
        std::erase_if(watchers, [](const Watcher& w) { return w.context.isNull(); });
        // The loop runs over a copy because a callback may navigate or add a watcher, which would
        // change the vector being walked. The second context check covers an object destroyed by
        // an earlier callback of the same round.
        const std::vector<Watcher> now = watchers;
        for (const Watcher& w : now)
            if (w.context) w.changed();
    }
    std::vector<Step> steps;
    int depth = 1;

private:
    struct Watcher {
        QPointer<QObject> context;
        std::function<void()> changed;
    };
    std::vector<Watcher> watchers;
};

// Each request waits until the test answers it.
// The settings door as a wide or compact window answers it: the category's
// page pushed on a compact one, "/settings" shown on a wide one; every ask
// is kept as "id route".
class FakeSettingsDoor final : public SettingsCategoryDoor {
public:
    explicit FakeSettingsDoor(AccountNavigator& navigator) : navigator_(navigator) {}
    void open(const QString& id, const QString& route, bool compactWindow) override {
        asks.push_back(id + QLatin1Char(' ') + route);
        // On a wide window the route itself is not navigated to; it shows only in the asks.
        if (compactWindow)
            navigator_.push(route);
        else
            navigator_.go(QStringLiteral("/settings"));
    }
    std::vector<QString> asks;

private:
    // Not owned; the navigator must outlive the door.
    AccountNavigator& navigator_;
};

// Lists and revokes wait in separate queues, so a test can answer one kind while the other is
// still held.
class FakeDevices final : public MyDevices {
public:
    QCoro::Task<DeviceListing> list() override {
        ++lists;
        listings.emplace_back();
        // The future is taken into a local before waiting, since answering removes the completer
        // from the deque and a reference to it would dangle on resumption.
        auto waiting = listings.back().future();
        co_return co_await std::move(waiting);
    }
    QCoro::Task<> revoke(uint32_t deviceId) override {
        revoked.push_back(deviceId);
        revokes.emplace_back();
        auto waiting = revokes.back().future();
        co_await std::move(waiting);
    }
    void answerList(DeviceListing listing) {
        // Moved out and popped before completing: the resumed code may ask again at once and
        // append to this same queue.
        Completer<DeviceListing> c = std::move(listings.front());
        listings.pop_front();
        c.complete(std::move(listing));
    }
    void failList() {
        Completer<DeviceListing> c = std::move(listings.front());
        listings.pop_front();
        c.fail(std::make_exception_ptr(std::runtime_error("offline")));
    }
    void answerRevoke(bool ok) {
        Completer<void> c = std::move(revokes.front());
        revokes.pop_front();
        if (ok)
            c.complete();
        else
            c.fail(std::make_exception_ptr(std::runtime_error("refused")));
    }
    // Counts requests ever made, while the deque below holds the unanswered ones: three asks and
    // one answer leave 3 here and 2 there.
    int lists = 0;
    // Ids in the order asked, including those whose revoke was later refused.
    std::vector<uint32_t> revoked;
    std::deque<Completer<DeviceListing>> listings;
    std::deque<Completer<void>> revokes;
};

// The session controller, shared with the root view's tests.
using kavru::test::FakeAuthSession;

class FakeLinks final : public AccountLinks {
public:
    void openLegal(bool privacy) override { legal.push_back(privacy); }
    // One entry for each opening, holding its privacy flag.
    std::vector<bool> legal;
};

// Counts the stage's theme toggles.
class FakeThemeToggle final : public ThemeToggle {
public:
    void toggleTheme() override { ++toggles; }
    int toggles = 0;
};

}  // namespace kavru::account::test

#include "features/account/block_actions.h"

namespace kavru::account::test {

// A block list in memory; each change waits until the test answers it.
class FakeBlocks final : public Blocks {
public:
    bool isBlocked(const QString& userId) const override { return people_.count(userId) > 0; }
    std::vector<social::BlockedPerson> people() const override {
        std::vector<social::BlockedPerson> out;
        for (const auto& [id, person] : people_) out.push_back(person);
        // The map is ordered by user id, so the rows are sorted again with the newest block first:
        // times 1001 and 1002 come out as 1002, 1001.
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.blockedAt > b.blockedAt; });
        return out;
    }
    Subscription watch(std::function<void()> changed) override {
        // The number in the stream carries nothing; listeners are only told to read the list
        // again.
        return changes_.listen([changed = std::move(changed)](const int&) { changed(); });
    }
    QCoro::Task<> block(QString userId, std::optional<QString> username) override {
        pending.emplace_back();
        auto waiting = pending.back().future();
        co_await std::move(waiting);
        // Reached only after a success. A refusal is rethrown by the await, so the people and the
        // stamp stay as they were. The first block gets time 1001, the next 1002.
        add(userId, username.value_or(QString()), ++stamp_);
    }
    QCoro::Task<> unblock(QString userId) override {
        pending.emplace_back();
        auto waiting = pending.back().future();
        co_await std::move(waiting);
        people_.erase(userId);
        changes_.add(1);
    }
    QCoro::Task<> refresh() override {
        ++refreshes;
        co_return;
    }
    void add(const QString& userId, const QString& username, qint64 at, const QString& displayName = {}) {
        // Empty text becomes no value, so a person without a name differs from one with an empty
        // name.
        auto given = [](const QString& text) { return text.isEmpty() ? std::nullopt : std::optional<QString>(text); };
        // Assigned by key, so adding a person twice leaves one row with the later names and time.
        people_[userId] = social::BlockedPerson{userId, given(username), given(displayName), std::nullopt,
                                                QDateTime::fromSecsSinceEpoch(at)};
        changes_.add(1);
    }
    // Like add, takes effect at once without an answer, and notifies even if the person was not
    // listed.
    void remove(const QString& userId) {
        people_.erase(userId);
        changes_.add(1);
    }
    void answer(bool ok) {
        Completer<void> next = std::move(pending.front());
        pending.pop_front();
        if (ok)
            next.complete();
        else
            next.fail(std::make_exception_ptr(ApiException(QStringLiteral("refused"), 500, QStringLiteral("OOPS"))));
    }
    // Blocks and unblocks share this queue, so answer() settles them in the order asked, whichever
    // kind comes first.
    std::deque<Completer<void>> pending;
    int refreshes = 0;

private:
    std::map<QString, social::BlockedPerson> people_;
    Stream<int> changes_;
    qint64 stamp_ = 1000;
};

}  // namespace kavru::account::test
