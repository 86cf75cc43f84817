// Conversations between people, each on their own device (the real
// program in its own folders) against the development service, driven
// through the screens as a person would.

#include "tests/e2e/app/journey_steps.h"

namespace kavru {
namespace {

using devtest::Device;
using devtest::pollUntil;
using devtest::pollValues;
using devtest::waitForPrefix;

class ConversationE2E : public devtest::JourneyTest {
protected:
    // Signed up through the screens in a compact window (the list opens
    // chats as pages): the home screen is the conversation list.
    void signUpCompact(Device& device, const QString& email, const QString& username) {
        signUp(device, email, username, 700, 800);
        ASSERT_EQ(device.command("wait conversation-list-page 10000"), "ok") << qPrintable(device.errors());
    }
};

TEST_F(ConversationE2E, AliceStartsAChatWithBobWhoReadsAndRepliesAndEditsAndDeletesReachTheOtherSide) {
    Device alice(folder("alice"), service.base());
    Device bob(folder("bob"), service.base());
    signUpCompact(alice, "alice@example.com", "alice");
    signUpCompact(bob, "bob@example.com", "bob");

    // Alice: no conversation yet; "Start a chat" → "bob" → the chat page.
    ASSERT_EQ(alice.command("wait conversation-list-start 10000"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("click conversation-list-start"), "ok");
    ASSERT_EQ(alice.command("wait start-chat-field 10000"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("type start-chat-field bob"), "ok");
    ASSERT_EQ(alice.command("click start-chat-submit"), "ok");
    ASSERT_EQ(alice.command("wait chat-page 20000"), "ok") << qPrintable(alice.errors());
    ASSERT_TRUE(devtest::chatShown(alice, 10000));
    ASSERT_EQ(alice.command("type composer-field Hello Bob"), "ok");
    ASSERT_EQ(alice.command("key composer-field Return"), "ok");
    ASSERT_EQ(alice.command("wait message-text 10000"), "ok") << qPrintable(alice.errors());
    EXPECT_EQ(alice.command("prop message-text text"), "Hello Bob");
    // The composer is empty again.
    EXPECT_EQ(alice.command("prop composer-field text"), "");

    // Bob's device has it, unopened.
    EXPECT_EQ(pollUntil(alice, "prop delivery-icon mark.label", "Delivered"), "Delivered")
        << qPrintable(alice.errors());

    // Bob: the conversation with one unread message.
    const QString row = waitForPrefix(bob, "conversation-row-");
    ASSERT_NE(row, "none") << qPrintable(bob.errors());
    EXPECT_EQ(pollUntil(bob, "prop conversation-unread count", "1"), "1") << qPrintable(bob.errors());
    ASSERT_EQ(bob.command("click " + row), "ok");
    ASSERT_EQ(bob.command("wait chat-page 10000"), "ok") << qPrintable(bob.errors());
    ASSERT_EQ(bob.command("wait message-text 10000"), "ok") << qPrintable(bob.errors());
    EXPECT_EQ(bob.command("prop message-text text"), "Hello Bob");

    // Read receipts are on unless turned off: Alice's message turns "Read".
    EXPECT_EQ(pollUntil(alice, "prop delivery-icon mark.label", "Read"), "Read") << qPrintable(alice.errors());

    // Bob replies to it from the message's menu; Alice, still in the chat,
    // sees the reply with its quote.
    ASSERT_EQ(bob.command("rightclick message-text"), "ok");
    ASSERT_EQ(bob.command("wait message-menu-reply 5000"), "ok") << qPrintable(bob.errors());
    ASSERT_EQ(bob.command("click message-menu-reply"), "ok");
    ASSERT_EQ(bob.command("wait reply-bar 5000"), "ok") << qPrintable(bob.errors());
    ASSERT_EQ(bob.command("type composer-field Hi Alice"), "ok");
    ASSERT_EQ(bob.command("key composer-field Return"), "ok");
    // Both texts on Alice's screen.
    EXPECT_EQ(pollValues(alice, "all message-text text", {"Hello Bob", "Hi Alice"}),
              (QStringList{"Hello Bob", "Hi Alice"}))
        << qPrintable(alice.errors());
    EXPECT_EQ(bob.command("wait reply-bar 100"), "timeout");

    // Clicking the quote lights the quoted message.
    ASSERT_EQ(alice.command("wait reply-quote 10000"), "ok") << qPrintable(alice.errors());
    EXPECT_EQ(alice.command("prop reply-quote-line text"), "Hello Bob");
    EXPECT_EQ(alice.command("find message-lit-"), "none");
    ASSERT_EQ(alice.command("click reply-quote"), "ok");
    const QString quoted = alice.command("prop reply-quote quote.targetId");
    ASSERT_FALSE(quoted.isEmpty());
    EXPECT_EQ(waitForPrefix(alice, "message-lit-", 5000), "message-lit-" + quoted) << qPrintable(alice.errors());

    // Alice edits her message (ArrowUp in the empty composer): Bob sees the
    // new text marked "(edited)".
    ASSERT_EQ(alice.command("key composer-field Up"), "ok");
    EXPECT_EQ(pollUntil(alice, "prop composer-field text", "Hello Bob", 5000), "Hello Bob");
    ASSERT_EQ(alice.command("type composer-field !"), "ok");
    ASSERT_EQ(alice.command("key composer-field Return"), "ok");
    EXPECT_EQ(pollValues(bob, "all message-text text", {"Hello Bob!", "Hi Alice"}),
              (QStringList{"Hello Bob!", "Hi Alice"}))
        << qPrintable(bob.errors());
    EXPECT_EQ(pollValues(bob, "all message-time mark", {"", "(edited)"}), (QStringList{"", "(edited)"}))
        << qPrintable(bob.errors());

    // Bob deletes his reply from its menu: Alice sees it deleted.
    QStringList bubbles = bob.command("findall message-bubble-").split(QLatin1Char('|'));
    bubbles.removeAll("message-bubble-" + quoted);
    ASSERT_EQ(bubbles.size(), 1) << qPrintable(bob.command("findall message-bubble-"));
    ASSERT_EQ(bob.command("rightclick " + bubbles.front()), "ok");
    ASSERT_EQ(bob.command("wait message-menu-delete 5000"), "ok") << qPrintable(bob.errors());
    ASSERT_EQ(bob.command("click message-menu-delete"), "ok");
    ASSERT_EQ(bob.command("wait confirm-dialog-confirm 5000"), "ok") << qPrintable(bob.errors());
    ASSERT_EQ(bob.command("click confirm-dialog-confirm"), "ok");
    EXPECT_EQ(pollUntil(alice, "all message-text text", "Hello Bob!"), "Hello Bob!") << qPrintable(alice.errors());
    EXPECT_EQ(alice.command("wait message-deleted 10000"), "ok") << qPrintable(alice.errors());

    alice.command("close");
    bob.command("close");
    EXPECT_EQ(alice.finish(), 0) << qPrintable(alice.errors());
    EXPECT_EQ(bob.finish(), 0) << qPrintable(bob.errors());
}

TEST_F(ConversationE2E, AGroupOfThreeIsMadeWithUsernamesAndEveryoneSeesItsMembersAndFirstMessage) {
    Device alice(folder("alice"), service.base());
    Device bob(folder("bob"), service.base());
    Device carol(folder("carol"), service.base());
    signUpCompact(alice, "alice@example.com", "alice");
    signUpCompact(bob, "bob@example.com", "bob");
    signUpCompact(carol, "carol@example.com", "carol");

    // Alice: "New group" → members by username → the name → the group's chat.
    ASSERT_EQ(alice.command("click new-conversation"), "ok");
    ASSERT_EQ(alice.command("wait new-group 5000"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("click new-group"), "ok");
    ASSERT_EQ(alice.command("wait friends-picker-search 10000"), "ok") << qPrintable(alice.errors());
    for (const char* name : {"bob", "carol"}) {
        ASSERT_EQ(alice.command(QStringLiteral("type friends-picker-search @") + name), "ok");
        ASSERT_EQ(alice.command("wait friends-picker-lookup 10000"), "ok") << qPrintable(alice.errors());
        ASSERT_EQ(alice.command("click friends-picker-lookup"), "ok");
        // Looked up: the search is cleared and the person is on the list.
        ASSERT_EQ(pollUntil(alice, "prop friends-picker-search text", ""), "") << qPrintable(alice.errors());
    }
    EXPECT_EQ(alice.command("findall friends-picker-remove-").split(QLatin1Char('|')).size(), 2);
    ASSERT_EQ(alice.command("click create-group-next"), "ok");
    ASSERT_EQ(alice.command("wait create-group-page-name 5000"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("type create-group-page-name Trio"), "ok");
    ASSERT_EQ(alice.command("click create-group-page-submit"), "ok");
    ASSERT_EQ(alice.command("wait chat-page 20000"), "ok") << qPrintable(alice.errors());
    EXPECT_EQ(pollUntil(alice, "prop pane-header-subtitle text", "3 members"), "3 members")
        << qPrintable(alice.errors());
    ASSERT_TRUE(devtest::chatShown(alice, 10000));
    ASSERT_EQ(alice.command("type composer-field Hello both"), "ok");
    ASSERT_EQ(alice.command("key composer-field Return"), "ok");

    // Bob and Carol: the group on their lists; opened, "3 members" and
    // Alice's message.
    for (Device* member : {&bob, &carol}) {
        const QString row = waitForPrefix(*member, "conversation-row-");
        ASSERT_NE(row, "none") << qPrintable(member->errors());
        EXPECT_EQ(member->command("wait conversation-group-badge 10000"), "ok");
        ASSERT_EQ(member->command("click " + row), "ok");
        ASSERT_EQ(member->command("wait chat-page 10000"), "ok") << qPrintable(member->errors());
        EXPECT_EQ(pollUntil(*member, "prop pane-header-subtitle text", "3 members"), "3 members")
            << qPrintable(member->errors());
        EXPECT_EQ(pollUntil(*member, "all message-text text", "Hello both"), "Hello both")
            << qPrintable(member->errors());
        // The bubble names its sender, from the members the picture
        // directory recorded.
        EXPECT_EQ(pollUntil(*member, "all message-sender-name text", "alice"), "alice") << qPrintable(member->errors());
    }

    alice.command("close");
    bob.command("close");
    carol.command("close");
    EXPECT_EQ(alice.finish(), 0) << qPrintable(alice.errors());
    EXPECT_EQ(bob.finish(), 0) << qPrintable(bob.errors());
    EXPECT_EQ(carol.finish(), 0) << qPrintable(carol.errors());
}

}  // namespace
}  // namespace kavru
