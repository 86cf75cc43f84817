// Reactions, edits, deletes and a refused send between two people, each on
// their own device (the real program in its own folders) against the
// development service, driven through the screens as a person would.

#include "tests/e2e/app/device_driver.h"
#include "tests/e2e/app/journey_steps.h"
#include "tests/e2e/devservice/harness.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kavru {
namespace {

using devtest::Device;
using devtest::pollUntil;
using devtest::userIdOf;
using devtest::waitForPrefix;

// Whether the answer of `line`, split at "|", holds `value`, once it does or
// the cap runs out.
bool pollContains(Device& device, const QString& line, const QString& value, int capMs = 20000) {
    return devtest::pollFor([&] { return device.command(line).split(QLatin1Char('|')).contains(value); }, capMs);
}

class ReactionsE2E : public devtest::JourneyTest {
protected:
    // Signed up through the screens in a compact window (the list opens
    // chats as pages): the home screen is the conversation list.
    void signUpCompact(Device& device, const QString& email, const QString& username) {
        signUp(device, email, username, 700, 800);
        ASSERT_EQ(device.command("wait conversation-list-page 10000"), "ok") << qPrintable(device.errors());
    }
};

TEST_F(ReactionsE2E, BobReactsFromTheHoverBarAliceEditsAndDeletesAndARefusedSendComesBackIntoHerComposer) {
    Device alice(folder("alice"), service.base());
    Device bob(folder("bob"), service.base());
    signUpCompact(alice, "alice@example.com", "alice");
    signUpCompact(bob, "bob@example.com", "bob");
    // Bob works in a wide window with a mouse: chats open beside the list.
    ASSERT_EQ(bob.command("setbounds 0 0 1200 800"), "ok");

    // Alice types and presses Enter.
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

    // Bob's thread shows it.
    const QString row = waitForPrefix(bob, "conversation-row-");
    ASSERT_NE(row, "none") << qPrintable(bob.errors());
    ASSERT_EQ(bob.command("click " + row), "ok");
    ASSERT_EQ(bob.command("wait chat-view 10000"), "ok") << qPrintable(bob.errors());
    EXPECT_EQ(pollUntil(bob, "all message-text text", "Hello Bob"), "Hello Bob") << qPrintable(bob.errors());

    // Bob reacts 👍 from the hover bar; Alice's chip reads 1.
    const QString bubble = waitForPrefix(bob, "message-bubble-");
    ASSERT_NE(bubble, "none");
    ASSERT_EQ(bob.command("hover " + bubble), "ok");
    ASSERT_EQ(bob.command("wait message-menu-react 5000"), "ok") << qPrintable(bob.errors());
    ASSERT_EQ(bob.command("click message-menu-react"), "ok");
    ASSERT_EQ(bob.command("wait quick-reaction-👍 5000"), "ok") << qPrintable(bob.errors());
    ASSERT_EQ(bob.command("click quick-reaction-👍"), "ok");
    EXPECT_EQ(pollUntil(bob, "prop reaction-👍 modelData.mine", "true"), "true") << qPrintable(bob.errors());
    EXPECT_EQ(pollUntil(alice, "prop reaction-👍 modelData.count", "1"), "1") << qPrintable(alice.errors());

    // Alice edits with ArrowUp; Bob sees "(edited)".
    ASSERT_EQ(alice.command("key composer-field Up"), "ok");
    EXPECT_EQ(pollUntil(alice, "prop composer-field text", "Hello Bob", 5000), "Hello Bob");
    ASSERT_EQ(alice.command("type composer-field !"), "ok");
    ASSERT_EQ(alice.command("key composer-field Return"), "ok");
    EXPECT_EQ(pollUntil(bob, "all message-text text", "Hello Bob!"), "Hello Bob!") << qPrintable(bob.errors());
    EXPECT_TRUE(pollContains(bob, "all message-time mark", "(edited)")) << qPrintable(bob.errors());

    // Alice deletes it after confirming; Bob sees it deleted.
    ASSERT_EQ(alice.command("rightclick message-text"), "ok");
    ASSERT_EQ(alice.command("wait message-menu-delete 5000"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("click message-menu-delete"), "ok");
    ASSERT_EQ(alice.command("wait confirm-dialog-confirm 5000"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("click confirm-dialog-confirm"), "ok");
    EXPECT_EQ(bob.command("wait message-deleted 10000"), "ok") << qPrintable(bob.errors());
    EXPECT_EQ(alice.command("wait message-deleted 10000"), "ok") << qPrintable(alice.errors());

    // The service says "rate_limited" to her sends: twenty are held for a
    // later try; the twenty-first comes back into her composer ahead of
    // what she typed since, with the notice. Its refusal is answered a
    // little later, so the new text is there first.
    const std::string aliceId = userIdOf(service.base(), "alice@example.com");
    ASSERT_FALSE(aliceId.empty());
    devtest::Http http(service.base());
    const devtest::Json held = {{"frame_type", "send_message"},
                                {"code", "rate_limited"},
                                {"count", 20},
                                {"retry_after_seconds", 3600},
                                {"user_id", aliceId}};
    ASSERT_LT(http.post("/_test/inject", held).status, 300);
    devtest::Json late = held;
    late["count"] = 1;
    late["delay_ms"] = 3000;
    ASSERT_LT(http.post("/_test/inject", late).status, 300);
    for (int i = 1; i <= 20; ++i) {
        ASSERT_EQ(alice.command(QStringLiteral("type composer-field Busy %1").arg(i)), "ok");
        ASSERT_EQ(alice.command("key composer-field Return"), "ok");
    }
    EXPECT_TRUE(pollContains(alice, "all message-text text", "Busy 20")) << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("type composer-field Busy 21"), "ok");
    ASSERT_EQ(alice.command("key composer-field Return"), "ok");
    ASSERT_EQ(alice.command("type composer-field Later"), "ok");
    EXPECT_EQ(pollUntil(alice, "lines composer-field", "Busy 21\\nLater"), "Busy 21\\nLater")
        << qPrintable(alice.errors());
    // The returned send leaves the thread as its words come back: the
    // composer takes them once the chat's state no longer holds the message,
    // and the thread's rows follow that state within a moment.
    const auto threadHoldsBusy21 = [&alice] {
        return alice.command("all message-text text").split(QLatin1Char('|')).contains("Busy 21");
    };
    EXPECT_TRUE(devtest::pollFor([&] { return !threadHoldsBusy21(); }, 2000)) << qPrintable(alice.errors());
    EXPECT_EQ(pollUntil(alice, "prop composer-notice-text text", "Slow down — try again in a few seconds."),
              "Slow down — try again in a few seconds.")
        << qPrintable(alice.errors());
    EXPECT_FALSE(threadHoldsBusy21()) << qPrintable(alice.errors());

    alice.command("close");
    bob.command("close");
    EXPECT_EQ(alice.finish(), 0) << qPrintable(alice.errors());
    EXPECT_EQ(bob.finish(), 0) << qPrintable(bob.errors());
}

}  // namespace
}  // namespace kavru
