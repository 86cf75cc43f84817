/*
 * Tests how a notification level is read, shown, chosen and saved, for a server or a single
 * channel, against a fake service held in memory. The menu, the popover body and the save helper
 * call that service, and the tests set its answers or failures first and then look at the state,
 * the returned toast or the list of writes. Failed reads and writes have to end up as state or as
 * a toast, not as exceptions that reach the caller. The bell is tested without the service, using
 * a completer to decide when its chooser closes.
 */
#include "core/community/notification_levels.h"

#include "base/async/completer.h"
#include "core/network/api_exception.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

namespace kavru::community {
namespace {

class LevelsFixtureService final : public NotificationLevels {
public:
    // The second value says whether the level is inherited. When it is true, the menu and the
    // popover body show "inherit" whatever the level is.
    NotificationLevelState server{NotificationLevel::mentionsOnly, false};
    NotificationLevelState channel{NotificationLevel::never, false};
    // Null means that the call succeeds. One pointer serves both reads and the other both writes,
    // so server and channel scope fail alike.
    std::exception_ptr readFailure;
    std::exception_ptr writeFailure;
    QStringList writes;

    QCoro::Task<NotificationLevelState> serverLevel(QString) override {
        if (readFailure) std::rethrow_exception(readFailure);
        const auto answer = server;
        co_return answer;
    }
    QCoro::Task<NotificationLevelState> channelLevel(QString) override {
        if (readFailure) std::rethrow_exception(readFailure);
        const auto answer = channel;
        co_return answer;
    }
    QCoro::Task<void> setServerLevel(QString id, NotificationLevel level) override {
        // Recorded before the failure is thrown, so a refused save still appears in writes and a
        // test can see that it was attempted.
        writes << "server " + id + " " + QString::fromLatin1(wireName(level));
        if (writeFailure) std::rethrow_exception(writeFailure);
        co_return;
    }
    QCoro::Task<void> setChannelLevel(QString id, NotificationLevel level) override {
        writes << "channel " + id + " " + QString::fromLatin1(wireName(level));
        if (writeFailure) std::rethrow_exception(writeFailure);
        co_return;
    }
};

QStringList levelsFixtureKeys(const std::vector<NotificationLevelRow>& rows, bool markedOnly) {
    QStringList keys;
    for (const auto& row : rows) {
        if (!markedOnly || row.marked) keys << notificationLevelRowKey(row.choice);
    }
    return keys;
}

class NotificationLevelsTest : public test::LoopTest {
protected:
    // GoogleTest builds a new fixture for each test, but the cases looped over inside one test
    // share this service, so they must set or clear what they rely on.
    LevelsFixtureService service;
};

TEST_F(NotificationLevelsTest, ChoicesByScope) {
    struct Case {
        const char16_t* locale;
        NotificationLevelScope scope;
        QStringList labels;
    };
    // Only the channel scope starts with "Default", the choice that follows the server's setting.
    const Case cases[] = {
        {u"en", NotificationLevelScope::channel, {"Default", "Every message", "Only @mentions", "Mute"}},
        {u"en", NotificationLevelScope::server, {"Every message", "Only @mentions", "Mute"}},
        {u"tr", NotificationLevelScope::channel, {"Varsayılan", "Her mesaj", "Yalnızca @bahsetmeler", "Sessiz"}},
    };
    for (const Case& c : cases) {
        QStringList labels;
        for (const auto& choice : notificationLevelChoices(lookupAppLocalizations(c.locale), c.scope)) {
            labels << choice.label;
        }
        EXPECT_EQ(labels, c.labels);
    }
    const auto channel = notificationLevelChoices(lookupAppLocalizations(u"en"), NotificationLevelScope::channel);
    EXPECT_EQ(channel.front(), (NotificationLevelChoice{"inherit", NotificationLevel::inherit, "Default",
                                                        QString("Follow the server setting")}));
    EXPECT_EQ(channel.back(),
              (NotificationLevelChoice{"never", NotificationLevel::never, "Mute", QString("Never notify")}));
    EXPECT_EQ(notificationLevelTitle(lookupAppLocalizations(u"tr"), "#genel"), "#genel için bildirimler");
}

TEST_F(NotificationLevelsTest, TheMenuMarksTheCurrentLevelOnceRead) {
    struct Case {
        const char* name;
        NotificationLevelScope scope;
        NotificationLevelState answer;
        std::exception_ptr failure;
        QStringList marked;
    };
    // An inherited channel marks "level-inherit" although the level it resolves to is never. A
    // failed read marks no row, so the menu doesn't present a guess as the current level.
    const Case cases[] = {
        {"inherited channel",
         NotificationLevelScope::channel,
         {NotificationLevel::never, true},
         nullptr,
         {"level-inherit"}},
        {"muted channel", NotificationLevelScope::channel, {NotificationLevel::never, false}, nullptr, {"level-never"}},
        {"server", NotificationLevelScope::server, {NotificationLevel::everyMessage, false}, nullptr, {"level-every"}},
        {"failed read",
         NotificationLevelScope::channel,
         {NotificationLevel::never, false},
         std::make_exception_ptr(ApiException("down", 503)),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both scopes get the same answer, so a case only has to name its scope and the menu picks
        // the read that belongs to it.
        service.server = c.answer;
        service.channel = c.answer;
        service.readFailure = c.failure;
        NotificationLevelMenu menu(service, lookupAppLocalizations(u"en"), c.scope, "x");
        // Before open has run no row may be marked, because the current level isn't known yet.
        EXPECT_TRUE(levelsFixtureKeys(menu.state().rows, true).isEmpty());
        runTask(menu.open());
        EXPECT_EQ(levelsFixtureKeys(menu.state().rows, true), c.marked);
    }
}

TEST_F(NotificationLevelsTest, ChoosingSavesAndAFailureGivesTheToast) {
    struct Case {
        const char* name;
        NotificationLevelScope scope;
        QString key;
        std::exception_ptr failure;
        QString write;
        std::optional<QString> toast;
    };
    const auto refused = std::make_exception_ptr(ApiException("down", 503));
    // The menu is given a row's short key, while the service receives the level's wire name:
    // "mentions" is written as "mentions_only".
    const Case cases[] = {
        {"default", NotificationLevelScope::channel, "inherit", nullptr, "channel c inherit", std::nullopt},
        {"server mute", NotificationLevelScope::server, "never", nullptr, "server c never", std::nullopt},
        {"refused", NotificationLevelScope::channel, "mentions", refused, "channel c mentions_only",
         QString("Kaydedilemedi. Tekrar dene.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.writes.clear();
        service.writeFailure = c.failure;
        // The read fails in each case on purpose: a menu that couldn't load the current level must
        // still be able to save a new one.
        service.readFailure = std::make_exception_ptr(ApiException("down", 503));
        NotificationLevelMenu menu(service, lookupAppLocalizations(u"tr"), c.scope, "c");
        runTask(menu.open());
        EXPECT_EQ(runTask(menu.choose(c.key)), c.toast);
        EXPECT_EQ(service.writes, QStringList{c.write});
    }
}

TEST_F(NotificationLevelsTest, ThePopoverSavesOnlyAChoice) {
    const auto& en = lookupAppLocalizations(u"en");
    // Closing the popover without a choice returns no toast and writes nothing, which is why the
    // final list of writes holds just two entries.
    EXPECT_EQ(runTask(saveChosenLevel(service, en, "c", std::nullopt)), std::nullopt);
    EXPECT_EQ(runTask(saveChosenLevel(service, en, "c", NotificationLevel::inherit)), std::nullopt);
    service.writeFailure = std::make_exception_ptr(ApiException("down", 503));
    EXPECT_EQ(runTask(saveChosenLevel(service, en, "c", NotificationLevel::never)),
              std::optional<QString>("Couldn't save. Try again."));
    EXPECT_EQ(service.writes, (QStringList{"channel c inherit", "channel c never"}));
}

TEST_F(NotificationLevelsTest, ThePopoverBodyLoadsAndRetries) {
    NotificationLevelBody body(service, "c");
    // The state holds the level, whether it is loading and whether it failed. It counts as loading
    // from construction, before load is called.
    EXPECT_EQ(body.state(), (NotificationLevelBodyState{std::nullopt, true, false}));
    service.readFailure = std::make_exception_ptr(ApiException("down", 503));
    runTask(body.load());
    EXPECT_EQ(body.state(), (NotificationLevelBodyState{std::nullopt, false, true}));
    service.readFailure = nullptr;
    // Inherited, so the body must show inherit and not everyMessage. The second load also has to
    // clear the failure left by the first.
    service.channel = {NotificationLevel::everyMessage, true};
    runTask(body.load());
    EXPECT_EQ(body.state(), (NotificationLevelBodyState{NotificationLevel::inherit, false, false}));
}

TEST_F(NotificationLevelsTest, TheBellIsOpenWhileItsChooserIsShown) {
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        NotificationBellState bell;
        Completer<void> shown;
        std::vector<bool> seen;
        // Collects the changes the bell announces. The starting closed state is not among them, so
        // a full press yields exactly true, then false.
        Subscription watching = bell.stream().listen([&](bool open) { seen.push_back(open); });
        bool failed = false;
        // The lambda is kept in a named variable because its coroutine reaches the captures
        // through the closure object, which must outlive the suspended task.
        auto pressing = [&]() -> QCoro::Task<void> {
            try {
                co_await bell.press([&] { return shown.future(); });
            } catch (const std::exception&) {
                failed = true;
            }
        };
        auto running = pressing();
        // Lets the press run until it waits on the completer. Nothing has finished shown yet, so
        // the bell has to be open at this point.
        drain();
        EXPECT_TRUE(bell.state());
        if (fails) {
            shown.fail(std::make_exception_ptr(std::runtime_error("gone")));
        } else {
            shown.complete();
        }
        // Waits for the press to end. When the chooser fails, the bell must close and still pass
        // the exception on, which the catch above records in failed.
        runTask(std::move(running));
        drain();
        EXPECT_FALSE(bell.state());
        EXPECT_EQ(seen, (std::vector<bool>{true, false}));
        EXPECT_EQ(failed, fails);
    }
}

}  // namespace
}  // namespace kavru::community
