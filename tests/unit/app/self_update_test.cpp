// Self-update: the state table driven by the host's calls and the user's
// answers, the channel runner against a fake host, and version names.

#include "app/self_update.h"
#include "base/channels/linked_messengers.h"
#include "tests/support/loop_test.h"

#include <gmock/gmock.h>

namespace kavru {
namespace {

// SelfUpdate is driven from two sides here: the host's calls come in through the callback that
// start() hands to the runner, and the user's answers go out through install(),
// installFromPrompt(), later() and closeFailedPrompt(). FakeRunner answers from fields the test
// sets and logs the installs and laters that reach the host. Tests compare the resulting
// SelfUpdateState and the card stage that promptStageOf derives from it. start() has to run before
// host() is used, because the runner has no callback until then. The last tests use a real channel
// runner and the version comparison.
class FakeRunner final : public SelfUpdateRunner {
public:
    void start(HostCall onHostCall) override { host = std::move(onHostCall); }
    QCoro::Task<QVariant> state() override { co_return stateAnswer; }
    QCoro::Task<QVariant> install() override {
        calls << "install";
        co_return installAnswer;
    }
    QCoro::Task<> later() override {
        calls << "later";
        co_return;
    }
    HostCall host;
    QVariant stateAnswer;
    // An install is accepted unless a test says otherwise; false or a null answer counts as a
    // refusal.
    QVariant installAnswer = true;
    QStringList calls;
};

class SelfUpdateTest : public test::LoopTest {
protected:
    SelfUpdateTest() {
        auto r = std::make_unique<FakeRunner>();
        runner = r.get();
        update = std::make_unique<SelfUpdate>(std::move(r), QStringLiteral("https://kavru.example/download/macos"));
    }
    // Owned by update, so this pointer is valid only as long as update keeps its runner.
    FakeRunner* runner;
    std::unique_ptr<SelfUpdate> update;
    const SelfUpdateState& s() const { return update->value(); }
    // Leaving out arg sends an invalid QVariant, which stands for a host call without an argument.
    void host(const char* method, QVariant arg = {}) { runner->host(QString::fromLatin1(method), arg); }
};

TEST_F(SelfUpdateTest, StartReadsTheHostsState) {
    runner->stateAnswer = QVariantMap{{"available", true}, {"ready", true}, {"version", "2.0.1"}, {"other", 1}};
    runTask(update->start());
    // The unknown key "other" is ignored, and the keys that are there set available, ready and the
    // version.
    EXPECT_EQ(s(), (SelfUpdateState{true, true, "2.0.1", false, false, false}));
    EXPECT_EQ(promptStageOf(s()), UpdatePromptStage::ready);

    runner->stateAnswer = QVariant();  // null reads as an empty map
    runTask(update->start());
    // An empty answer turns available and ready off but keeps the last known version, 2.0.1.
    EXPECT_EQ(s(), (SelfUpdateState{false, false, "2.0.1", false, false, false}));
}

TEST_F(SelfUpdateTest, TheStateTable) {
    runTask(update->start());
    host("started");
    EXPECT_TRUE(s().available);
    host("ready", "3.0.0");
    EXPECT_EQ(promptStageOf(s()), UpdatePromptStage::ready);

    // Later: the card goes and the host is told.
    runTask(update->later());
    EXPECT_FALSE(s().ready);
    EXPECT_THAT(runner->calls, ::testing::ElementsAre("later"));

    // Install from the card, refused: the card says it failed.
    host("ready", QVariant());
    // A "ready" without a version keeps the one announced before.
    EXPECT_EQ(s().version, "3.0.0");
    runner->installAnswer = QVariant();
    runTask(update->installFromPrompt());
    // The refusal leaves the update available but no longer ready, so a new "ready" is needed
    // before the card can offer it again.
    EXPECT_EQ(s(), (SelfUpdateState{true, false, "3.0.0", false, true, true}));
    EXPECT_EQ(promptStageOf(s()), UpdatePromptStage::failed);
    runTask(update->closeFailedPrompt());
    EXPECT_EQ(promptStageOf(s()), UpdatePromptStage::none);
    // Closing the failed card also tells the host "later", which is the second one in the log.
    EXPECT_THAT(runner->calls, ::testing::ElementsAre("later", "install", "later"));

    // "failed" without an install from the card shows no card.
    host("failed", "disk full");
    EXPECT_TRUE(s().failed);
    EXPECT_EQ(promptStageOf(s()), UpdatePromptStage::none);
    runTask(update->closeFailedPrompt());
    // With no failed card showing, closing does nothing, so the failure stays recorded.
    EXPECT_TRUE(s().failed);

    host("dismissed");
    EXPECT_FALSE(s().ready);
    // A method name the table does not know must pass without an exception.
    host("unknown");
}

TEST_F(SelfUpdateTest, ReadyDuringAnInstallIsIgnored) {
    runTask(update->start());
    host("started");
    runner->installAnswer = true;
    runTask(update->installFromPrompt());
    // An accepted install does not end the update: the stage stays at updating until the host
    // reports something.
    EXPECT_EQ(promptStageOf(s()), UpdatePromptStage::updating);
    host("ready", "9.9.9");
    EXPECT_EQ(promptStageOf(s()), UpdatePromptStage::updating);
    runTask(update->closeFailedPrompt());  // nothing while an install runs
    EXPECT_THAT(runner->calls, ::testing::ElementsAre("install"));
    host("failed");
    // This install began on the card, so the host's later "failed" shows there, unlike a failure
    // with no install from the card.
    EXPECT_EQ(promptStageOf(s()), UpdatePromptStage::failed);
}

TEST_F(SelfUpdateTest, AnInstallFromThePageHidesAReadyCard) {
    runTask(update->start());
    host("started");
    host("ready", "3.1.0");
    runTask(update->install());
    // install() does not tie the update to the card, so the ready card goes and no updating card
    // replaces it.
    EXPECT_EQ(promptStageOf(s()), UpdatePromptStage::none);
    EXPECT_TRUE(s().updating);
}

TEST_F(SelfUpdateTest, WithoutAnUpdateFrameworkNothingHappens) {
    SelfUpdate none(std::make_unique<NoUpdateFramework>(), std::nullopt);
    runTask(none.start());
    runTask(none.install());
    runTask(none.installFromPrompt());
    runTask(none.later());
    runTask(none.closeFailedPrompt());
    EXPECT_EQ(none.value(), SelfUpdateState{});
    // A missing runner is refused at construction; NoUpdateFramework is the way to say there is no
    // updater.
    EXPECT_THROW(SelfUpdate(nullptr, std::nullopt), std::invalid_argument);
}

TEST_F(SelfUpdateTest, TheChannelRunnerAgainstAFakeHost) {
    LinkedMessengers link;
    // The local host and update hide the fixture's members of the same names, so FakeRunner takes
    // no part in this test.
    MethodChannel host(QString::fromLatin1(kSelfUpdateChannel), link.host());
    QStringList asked;
    host.setMethodCallHandler([&](const MethodCall& call) -> QVariant {
        asked << call.method;
        if (call.method == QLatin1String("state")) return QVariantMap{{"available", true}, {"version", "1.2.3"}};
        if (call.method == QLatin1String("install")) return false;
        return {};
    });
    SelfUpdate update(std::make_unique<ChannelSelfUpdateRunner>(link.app()), std::nullopt);
    runTask(update.start());
    EXPECT_EQ(update.value(), (SelfUpdateState{true, false, "1.2.3", false, false, false}));

    auto tell = [&](const char* method, QVariant arg) -> QCoro::Task<> {
        auto sent = host.invokeMethod(QString::fromLatin1(method), arg);
        const QVariant answer = co_await sent;
        EXPECT_FALSE(answer.isValid());
    };
    runTask(tell("ready", QStringLiteral("1.3.0")));
    EXPECT_TRUE(update.value().ready);
    runTask(update.installFromPrompt());
    EXPECT_TRUE(update.value().failed);
    runTask(update.closeFailedPrompt());
    // The log holds only calls from the app to the host; "ready" went the other way and is not in
    // it.
    EXPECT_THAT(asked, ::testing::ElementsAre("state", "install", "later"));
}

TEST(CompareVersionNamesTest, Table) {
    struct Case {
        const char* a;
        const char* b;
        std::optional<int> sign;
    };
    // Parts compare as numbers, so 1.0.10 is above 1.0.9 although text order says otherwise. Outer
    // spaces, leading zeros and whatever follows a plus sign do not count. A name with two parts,
    // a hyphen suffix, letters or non-ASCII digits gives no answer. The 30-digit parts are too
    // large for a 64-bit integer, so a comparison through one would fail here.
    const Case cases[] = {
        {"1.0.10", "1.0.9", 1},
        {"1.0.9", "1.0.10", -1},
        {"1.2.0+45", "1.2.0", 0},
        {" 1.2.0 ", "1.2.0+build.7", 0},
        {"1.2", "1.2.0", std::nullopt},
        {"1.2.0-beta", "1.2.0", std::nullopt},
        {"2.0.0", "10.0.0", -1},
        {"123456789012345678901234567890.0.0", "123456789012345678901234567889.9.9", 1},
        {"01.0.0", "1.0.0", 0},
        {"١.٠.٠", "1.0.0", std::nullopt},
        {"a.b.c", "1.0.0", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = compareVersionNames(QString::fromUtf8(c.a), QString::fromUtf8(c.b));
        if (!c.sign) {
            EXPECT_EQ(got, std::nullopt) << c.a << " " << c.b;
        } else {
            ASSERT_TRUE(got) << c.a << " " << c.b;
            // Only the sign is compared, so the function may return any positive or negative
            // number: 5 becomes 1 - 0 = 1.
            EXPECT_EQ((*got > 0) - (*got < 0), *c.sign) << c.a << " " << c.b;
        }
    }
}

}  // namespace
}  // namespace kavru
