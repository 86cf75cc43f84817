// An open secret channel: its room over the stored rows and the thread
// holder, on fakes of the pipeline, the roster, the screen and the window,
// on the manual clock.
#include "features/secret_channel/secret_channel_scope.h"
#include "tests/fakes/secret_channel/secret_channel_fakes.h"
#include "tests/unit/thread/thread_test_support.h"

namespace kavru::secret_channel::test {
namespace {

using storage::UnreadCounts;
using thread::MessageReveal;
using thread::ThreadReady;
using thread::ThreadState;

// Drives an open secret channel over a real database with fakes around it. Tests that open the
// channel cache its row first, call open(), send events through the holder's add and call settle()
// before they look at anything. Results are read from three places: the holder's thread state, the
// scope's facts, and the database itself for unread counts. Changes made directly to the tables
// while the channel is open must reach it without any event from the test.
class SecretChannelBlocTest : public thread::test::ThreadDbTest {
protected:
    const QString channelId = QStringLiteral("sc1");

    void SetUp() override {
        ThreadDbTest::SetUp();
        clock.setNow(kStartMs + 100'000);
        // The owner is deliberately not first, and "cat" has no name, so that tests can tell
        // roster order from reader order and see the fallback label.
        roster.listed = {
            secretMember(QStringLiteral("bob"), QStringLiteral("Bob"), QStringLiteral("bobby")),
            secretMember(QStringLiteral("own"), QStringLiteral("Olga"), QStringLiteral("olga"), ServerRole::owner),
            secretMember(QStringLiteral("me"), QStringLiteral("Me"), QStringLiteral("myself")),
            secretMember(QStringLiteral("cat"), QString())};
    }
    void TearDown() override {
        // Cancelling the listener first keeps the channel's destruction from adding to the
        // recorded states; the final drain then runs out work that was already posted.
        states.cancel();
        channel.reset();
        drain();
    }
    // The channel as the server's listing cached it.
    void cached(const QString& readers, const QString& moderators = QString()) {
        // Replaces the channel list of "s1" with this single row, so a second call changes the
        // channel under an open one. An empty moderators argument is stored as no value, not as an
        // empty string.
        tx([=, this](storage::Conn& c) {
            storage::CachedChannel row{channelId,
                                       QStringLiteral("secret"),
                                       0,
                                       QStringLiteral("vault"),
                                       std::nullopt,
                                       readers,
                                       1,
                                       true,
                                       moderators.isEmpty() ? std::nullopt : std::optional(moderators)};
            storage::q::replaceChannels(c, QStringLiteral("s1"), {row});
            return 0;
        });
    }
    void unread() {
        tx([=, this](storage::Conn& c) {
            storage::q::bumpSecretChannelUnread(c, channelId, false);
            return 0;
        });
    }
    // Cleared means equal to a default-constructed UnreadCounts, so leftovers in any of its counts
    // fail the check.
    bool unreadCleared() {
        return tx([=, this](storage::Conn& c) { return storage::q::secretChannelUnread(c, channelId); }) ==
               UnreadCounts{};
    }
    SecretChannelBloc& open() {
        auto scope = std::make_unique<SecretChannelScope>(
            db(), sends, user, roster, screen, SecretChannelOpening{QStringLiteral("s1"), channelId, "vault"});
        channel = std::make_unique<SecretChannelBloc>(db(), std::move(scope), window, receipts, clock);
        // The listener is attached before LoadMessages is added, so the states that loading
        // produces are recorded as well.
        states = channel->holder().stream().listen([this](const ThreadState& s) { emitted.push_back(s); });
        channel->holder().add(thread::LoadMessages{});
        settle();
        return *channel;
    }
    // Each round waits for an empty database task and then drains the loop. A result delivered in
    // one round may start another read, hence several rounds. The number is fixed, so a longer
    // chain of follow-up reads would need more of them.
    void settle() {
        for (int i = 0; i < 6; ++i) {
            runTask(db().run([](storage::Conn&) { return 0; }));
            drain();
        }
    }
    // Dereferences the ready state unchecked, so it may be called only after open() has loaded the
    // messages.
    const ThreadReady& shown() { return *channel->holder().ready(); }
    const SecretFacts& secret() { return channel->scope().secret(); }

    RecordingSecretSends sends;
    FixedSecretUser user;
    FakeSecretRoster roster;
    FakeSecretOnScreen screen;
    FakeSecretWindow window;
    ReadReceiptToggleService receipts{keychain};
    // Declared after the fakes and the receipts service it is built on, so it would be destroyed
    // before them even without the reset in TearDown.
    std::unique_ptr<SecretChannelBloc> channel;
    std::vector<ThreadState> emitted;
    Subscription states;
};

TEST_F(SecretChannelBlocTest, OpeningReadsTheFactsTheRosterAndClearsUnreadEvenUnfocused) {
    cached(QStringLiteral("own,me,bob,cat,gone"), QStringLiteral("me"));
    unread();
    // Opening clears the count even in an unfocused window. Unread messages that arrive later
    // follow the stricter rule tested at the end.
    window.state = social::WindowState::visibleUnfocused;
    tx([=, this](storage::Conn& c) {
        storage::q::markConversationsPredateDevice(c, {channelId});
        return 0;
    });
    open();
    EXPECT_TRUE(unreadCleared());
    const auto& facts = channel->scope().facts();
    EXPECT_TRUE(facts.known);
    EXPECT_EQ(facts.ownUserId, QStringLiteral("me"));
    EXPECT_TRUE(facts.moderates);
    EXPECT_TRUE(facts.predatesDevice);
    EXPECT_TRUE(secret().ready);
    EXPECT_EQ(secret().ownerId, QStringLiteral("own"));
    // Five readers are cached, "gone" included; the owner is not counted, while the user is.
    EXPECT_EQ(secret().readerCount(), 4);
    // Never the user; a reader without a user name is named only; one the
    // roster does not list goes by the short label.
    EXPECT_EQ(secret().readerNames(facts.ownUserId), (QStringList{"Olga", "Bob", "user cat", "user gone"}));
    // Handles have no fallback: "cat" without a user name and "gone" without a roster entry are
    // left out, as is the user.
    EXPECT_EQ(secret().readerHandles(facts.ownUserId), (QStringList{"olga", "bobby"}));
}

TEST_F(SecretChannelBlocTest, ReaderCountLeavesTheOwnerOut) {
    const struct {
        QStringList readers;
        int count;
    } cases[] = {{{}, 0}, {{"own"}, 0}, {{"own", "me"}, 1}, {{"own", "me", "bob"}, 2}};
    for (const auto& c : cases) {
        // No ownerId is set, yet one reader is still taken off: two readers give 1. The empty list
        // gives 0, not -1.
        SecretFacts facts;
        facts.readers = c.readers;
        EXPECT_EQ(facts.readerCount(), c.count) << c.readers.join(u',').toStdString();
    }
}

TEST_F(SecretChannelBlocTest, AFailedRosterLeavesUsersOnTheirShortLabels) {
    cached(QStringLiteral("own,me,bob"));
    roster.fails = true;
    open();
    EXPECT_TRUE(secret().ready);
    // The owner is known only through the roster's roles, so without the roster there is none. The
    // readers themselves come from the cached row and remain available.
    EXPECT_FALSE(secret().ownerId.has_value());
    EXPECT_EQ(secret().readerNames(QStringLiteral("me")), (QStringList{"user own", "user bob"}));
}

TEST_F(SecretChannelBlocTest, TheChannelListChangingFollowsWhetherTheUserModerates) {
    cached(QStringLiteral("own,me"));
    open();
    EXPECT_FALSE(channel->scope().facts().moderates);
    // Only the table changes here; no event is added, so the scope has to notice the new
    // moderators by itself.
    cached(QStringLiteral("own,me"), QStringLiteral("me"));
    settle();
    EXPECT_TRUE(channel->scope().facts().moderates);
}

TEST_F(SecretChannelBlocTest, TheWindowHoldsFiveHundredAndAnOlderRevealGrowsItToItsDepthPlusFifty) {
    cached(QStringLiteral("own,me"));
    fill(channelId, 600);
    open();
    EXPECT_EQ(shown().messages->size(), 500u);
    // Of m0 to m599 the newest 500 are held, which makes m100 the oldest: 600 − 500.
    EXPECT_EQ(shown().messages->front().id, QStringLiteral("m100"));

    channel->holder().add(thread::RevealMessage{QStringLiteral("m550")});
    settle();
    EXPECT_EQ(shown().reveal, (MessageReveal{"m550", true}));
    // An unknown id is still answered, with the found flag false, so whoever asked is not left
    // waiting.
    channel->holder().add(thread::RevealMessage{QStringLiteral("elsewhere")});
    settle();
    EXPECT_EQ(shown().reveal, (MessageReveal{"elsewhere", false}));

    // m99 lies just outside the window. Counted from the newest, m99 is message 501 (599 − 99 +
    // 1), and 50 more for context make 551.
    channel->holder().add(thread::RevealMessage{QStringLiteral("m99")});
    settle();
    EXPECT_EQ(shown().messages->size(), 551u);
    EXPECT_EQ(shown().reveal, (MessageReveal{"m99", true}));
    // A reveal lives for one emission.
    message(channelId, QStringLiteral("new"), QStringLiteral("bob"), kStartMs + 900'000);
    settle();
    EXPECT_FALSE(shown().reveal.has_value());
    EXPECT_EQ(shown().messages->back().id, QStringLiteral("new"));
}

TEST_F(SecretChannelBlocTest, TwoRetriesOfAFailedTextSendItOnceWithItsQuoteAndDropTheFailedRow) {
    cached(QStringLiteral("own,me"));
    message(channelId, QStringLiteral("quoted"), QStringLiteral("bob"), kStartMs);
    // Status 4 marks a failed row and 0 one still being sent; only the first may be retried.
    message(channelId, QStringLiteral("failed"), QStringLiteral("me"), kStartMs + 1000, 4, QStringLiteral("quoted"));
    message(channelId, QStringLiteral("sending"), QStringLiteral("me"), kStartMs + 2000, 0);
    open();
    // Holding the send keeps the first retry unfinished while the second arrives, which is the
    // overlap that must not produce two sends.
    sends.hold = true;
    channel->holder().add(thread::RetryMessage{QStringLiteral("failed")});
    channel->holder().add(thread::RetryMessage{QStringLiteral("failed")});
    // Not failed, or not stored: nothing.
    channel->holder().add(thread::RetryMessage{QStringLiteral("sending")});
    channel->holder().add(thread::RetryMessage{QStringLiteral("missing")});
    settle();
    sends.release();
    settle();
    ASSERT_EQ(sends.count(QStringLiteral("send")), 1);
    EXPECT_EQ(sends.calls[0].text, QStringLiteral("text of failed"));
    EXPECT_EQ(sends.calls[0].replyToId, QStringLiteral("quoted"));
    // The failed row is gone, and the quoted message and the one still sending are untouched. The
    // fake only records the send, so no new row appears.
    EXPECT_EQ(ids(*shown().messages), (QStringList{"quoted", "sending"}));
}

TEST_F(SecretChannelBlocTest, UnreadIsClearedOnlyWhileFocusedAndOnScreen) {
    cached(QStringLiteral("own,me"));
    screen.viewed = channelId;
    open();
    // Each step: the window's state, the channel on screen or not; whether
    // the unread count set just before is cleared.
    const struct {
        social::WindowState state;
        bool onScreen;
        bool cleared;
    } steps[] = {
        {social::WindowState::visibleUnfocused, true, false}, {social::WindowState::focused, true, true},
        {social::WindowState::focused, false, false},         {social::WindowState::hidden, true, false},
        {social::WindowState::focused, true, true},
    };
    // A count that is not cleared carries over, since each step adds to it. Step 2 therefore
    // clears the bumps of steps 1 and 2, and step 5 those of steps 3, 4 and 5 together.
    for (const auto& step : steps) {
        unread();
        screen.show(step.onScreen ? channelId : QStringLiteral("elsewhere"));
        window.set(step.state);
        settle();
        EXPECT_EQ(unreadCleared(), step.cleared) << static_cast<int>(step.state) << " on screen " << step.onScreen;
    }
}

}  // namespace
}  // namespace kavru::secret_channel::test
