// The chat workspace of a wide window, used by two people on their own
// devices: the conversations column beside the selected conversation.

#include "tests/e2e/app/journey_steps.h"

namespace kavru {
namespace {

using devtest::Device;
using devtest::pollUntil;
using devtest::pollValues;
using devtest::waitForPrefix;

class WorkspaceJourney : public devtest::JourneyTest {};

TEST_F(WorkspaceJourney, ChatsHappenInTheDockedWorkspaceAndAChatLocationSelectsItsConversation) {
    QString conversationId;
    {
        Device alice(folder("alice"), service.base());
        Device bob(folder("bob"), service.base());
        signUp(alice, "alice@example.com", "alice", 1200, 800);
        signUp(bob, "bob@example.com", "bob", 1200, 800);
        for (Device* device : {&alice, &bob}) {
            JOURNEY_STEP(*device, "wait chat-workspace 10000");
            EXPECT_EQ(device->command("prop chat-workspace layout"), "docked");
            EXPECT_EQ(device->command("prop chat-workspace-column width"), "280");
            JOURNEY_STEP(*device, "wait chat-workspace-pick 5000");
        }

        // Bob starts a chat with Alice from the column's "New chat" dialog;
        // the new conversation opens in his workspace.
        JOURNEY_STEP(bob, "click new-conversation");
        JOURNEY_STEP(bob, "wait new-chat 5000");
        JOURNEY_STEP(bob, "click new-chat");
        JOURNEY_STEP(bob, "wait start-chat-field 5000");
        JOURNEY_STEP(bob, "type start-chat-field alice");
        JOURNEY_STEP(bob, "key start-chat-field Return");
        const QString bobsRow = waitForPrefix(bob, "conversation-row-");
        ASSERT_NE(bobsRow, "none") << qPrintable(bob.errors());
        conversationId = bobsRow.mid(QStringLiteral("conversation-row-").size());
        JOURNEY_STEP(bob, "wait chat-" + conversationId + " 20000");
        EXPECT_EQ(bob.command("location"), "/home");
        EXPECT_EQ(bob.command("wait start-chat-field 100"), "timeout");
        // The pane holds the conversation's own view, not a blank.
        ASSERT_TRUE(devtest::chatShown(bob, 10000));
        JOURNEY_STEP(bob, "type composer-field Hi Alice");
        JOURNEY_STEP(bob, "key composer-field Return");
        EXPECT_EQ(pollUntil(bob, "all message-text text", "Hi Alice"), "Hi Alice") << qPrintable(bob.errors());

        // Alice opens it from her list: her pane shows Bob's message.
        JOURNEY_STEP(alice, "wait conversation-row-" + conversationId + " 20000");
        JOURNEY_STEP(alice, "click conversation-row-" + conversationId);
        JOURNEY_STEP(alice, "wait chat-" + conversationId + " 10000");
        EXPECT_EQ(alice.command("wait chat-workspace-pick 100"), "timeout");
        EXPECT_EQ(alice.command("location"), "/home");
        EXPECT_EQ(pollUntil(alice, "all message-text text", "Hi Alice"), "Hi Alice") << qPrintable(alice.errors());
        // She writes; Bob's pane shows it.
        ASSERT_TRUE(devtest::chatShown(alice, 10000));
        JOURNEY_STEP(alice, "type composer-field Hello Bob");
        JOURNEY_STEP(alice, "key composer-field Return");
        EXPECT_EQ(pollValues(bob, "all message-text text", {"Hi Alice", "Hello Bob"}),
                  (QStringList{"Hello Bob", "Hi Alice"}))
            << qPrintable(bob.errors());
        EXPECT_EQ(pollUntil(alice, "prop delivery-icon mark.label", "Read"), "Read") << qPrintable(alice.errors());

        alice.command("close");
        bob.command("close");
        EXPECT_EQ(alice.finish(), 0) << qPrintable(alice.errors());
        EXPECT_EQ(bob.finish(), 0) << qPrintable(bob.errors());
    }

    // Started again, nothing is selected; the conversation's location
    // selects it in the workspace instead of opening a page.
    Device alice(folder("alice"), service.base());
    ASSERT_TRUE(alice.started());
    JOURNEY_STEP(alice, "wait home-shell 30000");
    JOURNEY_STEP(alice, "setbounds 0 0 1200 800");
    JOURNEY_STEP(alice, "wait chat-workspace-pick 10000");
    JOURNEY_STEP(alice, "wait conversation-row-" + conversationId + " 20000");
    JOURNEY_STEP(alice, "go /chat/" + conversationId);
    JOURNEY_STEP(alice, "wait chat-" + conversationId + " 10000");
    EXPECT_EQ(alice.command("location"), "/home");
    EXPECT_EQ(alice.command("wait chat-page 100"), "timeout");
    EXPECT_EQ(alice.command("prop conversation-row-" + conversationId + " selected"), "true");
    EXPECT_EQ(pollValues(alice, "all message-text text", {"Hi Alice", "Hello Bob"}),
              (QStringList{"Hello Bob", "Hi Alice"}))
        << qPrintable(alice.errors());
    alice.command("close");
    EXPECT_EQ(alice.finish(), 0) << qPrintable(alice.errors());
}

}  // namespace
}  // namespace kavru
