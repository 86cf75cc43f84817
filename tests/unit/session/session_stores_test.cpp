#include "core/session/account_suspension_store.h"
#include "core/session/app_update_store.h"
#include "core/session/session_signals.h"
#include "core/session/suspension_watch.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

namespace kavru {
namespace {

void drain() {
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

QCoro::Task<> collect(QCoro::Task<> task, bool* done) {
    co_await std::move(task);
    *done = true;
}

void run(QCoro::Task<> task) {
    bool done = false;
    auto c = collect(std::move(task), &done);
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

TEST(AccountSuspension, FromDetails) {
    struct Row {
        const char* details;
        QString reason;
        bool dated;
    };
    const std::vector<Row> rows = {
        {R"({"reason":"spam","suspended_at":"2026-01-02T03:04:05Z"})", QStringLiteral("spam"), true},
        {R"({"reason":5,"suspended_at":"not a date"})", QString(), false},
        {R"({})", QString(), false},
        {R"([])", QString(), false},
    };
    for (const auto& row : rows) {
        const AccountSuspension s = AccountSuspension::fromDetails(Json::parse(row.details));
        EXPECT_EQ(s.reason, row.reason) << row.details;
        EXPECT_EQ(s.suspendedAt.has_value(), row.dated) << row.details;
    }
    const AccountSuspension s =
        AccountSuspension::fromDetails(Json::parse(R"({"reason":"r","suspended_at":"2026-01-02T05:04:05+02:00"})"));
    EXPECT_EQ(s.suspendedAt->toString(Qt::ISODate), QStringLiteral("2026-01-02T03:04:05Z"));
    EXPECT_EQ(s.toString(), QStringLiteral("AccountSuspension(r, 2026-01-02T03:04:05.000Z)"));
}

TEST(SessionSignals, DispatchAwaitsTheHandlerOrDoesNothing) {
    SessionSignals signals_;
    run(signals_.dispatchRefreshDenied(QStringLiteral("X")));
    std::vector<std::optional<QString>> seen;
    signals_.setRefreshDeniedHandler([&](std::optional<QString> code) -> QCoro::Task<> {
        seen.push_back(code);
        co_return;
    });
    run(signals_.dispatchRefreshDenied(QStringLiteral("DEVICE_REVOKED")));
    run(signals_.dispatchRefreshDenied(std::nullopt));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], QStringLiteral("DEVICE_REVOKED"));
    EXPECT_FALSE(seen[1]);
}

TEST(Stores, SuspendLiftAndFirstUpdate) {
    AccountSuspensionStore store;
    std::vector<bool> changes;
    auto sub = store.suspension().changes().listen(
        [&](const std::optional<AccountSuspension>& v) { changes.push_back(v.has_value()); });
    store.suspend(AccountSuspension{QStringLiteral("a"), std::nullopt});
    store.suspend(AccountSuspension{QStringLiteral("b"), std::nullopt});
    EXPECT_EQ(store.value()->reason, QStringLiteral("b"));
    store.lift();
    drain();
    EXPECT_EQ(changes, (std::vector<bool>{true, true, false}));

    AppUpdateStore updates;
    EXPECT_EQ(updates.tooOld(AppUpdate{QStringLiteral("2"), std::nullopt}).minimumAppVersion, QStringLiteral("2"));
    EXPECT_EQ(updates.tooOld(AppUpdate{QStringLiteral("3"), QStringLiteral("u")}).minimumAppVersion,
              QStringLiteral("2"));
}

TEST(SuspensionWatch, StopsOnceAndAsksOnSuspendedClose) {
    AccountSuspensionStore store;
    Stream<std::monostate> closed;
    int stops = 0;
    int leaves = 0;
    int probes = 0;
    bool probeSuspends = false;
    SubscriptionBag bag = watchAccountSuspension(
        store,
        [&]() -> QCoro::Task<> {
            ++leaves;
            co_return;
        },
        [&]() -> QCoro::Task<bool> {
            ++probes;
            if (probeSuspends) {
                store.suspend(AccountSuspension{QStringLiteral("r"), std::nullopt});
            }
            co_return true;
        },
        closed,
        [&]() -> QCoro::Task<> {
            ++stops;
            co_return;
        });
    // The profile still answers: nothing is suspended, the socket is left alone.
    closed.add({});
    drain();
    EXPECT_EQ(probes, 1);
    EXPECT_EQ(stops, 0);
    // The probe's 403 fills the store: the store listener and the close handler both stop.
    probeSuspends = true;
    closed.add({});
    drain();
    EXPECT_EQ(probes, 2);
    EXPECT_EQ(leaves, 1);
    EXPECT_EQ(stops, 2);
    // Another suspension while suspended stops nothing more through the store.
    store.suspend(AccountSuspension{QStringLiteral("other"), std::nullopt});
    drain();
    EXPECT_EQ(leaves, 1);
    EXPECT_EQ(stops, 2);
}

TEST(SuspensionWatch, RecheckLiftsAndStarts) {
    AccountSuspensionStore store;
    int starts = 0;
    bool answers = false;
    auto probe = [&]() -> QCoro::Task<bool> { co_return answers; };
    auto start = [&]() -> QCoro::Task<> {
        ++starts;
        co_return;
    };
    run(recheckSuspension(store, probe, start));
    EXPECT_EQ(starts, 0);
    store.suspend(AccountSuspension{});
    run(recheckSuspension(store, probe, start));
    EXPECT_TRUE(store.value());
    answers = true;
    run(recheckSuspension(store, probe, start));
    EXPECT_FALSE(store.value());
    EXPECT_EQ(starts, 1);
}

}  // namespace
}  // namespace kavru
