// Friends between two people, through the screens of the real program
// against the development service: a request sent by name, declined, sent
// again and taken back, sent once more and accepted, the badge of requests
// received, presence, unfriending, and the refusals the add sheet shows.

#include "tests/e2e/app/group_journey_steps.h"

namespace kavru {
namespace {

using devtest::Device;
using devtest::pollUntil;

class FriendsE2E : public devtest::journey::JourneyE2E {
protected:
    // The friends destination of a compact window.
    void openFriends(Device& device) {
        ASSERT_EQ(device.command("wait tab-friends 10000"), "ok") << qPrintable(device.errors());
        ASSERT_EQ(device.command("click tab-friends"), "ok") << qPrintable(device.errors());
        ASSERT_EQ(device.command("wait friends-page 10000"), "ok") << qPrintable(device.errors());
    }
    // Opens the add sheet and sends the name with Enter.
    void sendRequest(Device& device, const QString& name) {
        ASSERT_EQ(device.command("click friends-add"), "ok") << qPrintable(device.errors());
        ASSERT_EQ(device.command("wait add-friend-field 5000"), "ok") << qPrintable(device.errors());
        ASSERT_EQ(device.command("type add-friend-field " + name), "ok") << qPrintable(device.errors());
        ASSERT_EQ(device.command("key add-friend-field Return"), "ok") << qPrintable(device.errors());
    }
    void sheetClosed(Device& device) {
        EXPECT_EQ(pollUntil(device, "wait add-friend-sheet 100", "timeout"), "timeout") << qPrintable(device.errors());
    }
};

TEST_F(FriendsE2E, RequestsDeclinedTakenBackAndAcceptedThenUnfriendedAndTheSheetNamesRefusals) {
    Device alice(folder("alice"), service.base());
    Device bob(folder("bob"), service.base());
    const std::string aliceId = signUpCompact(alice, "alice");
    const std::string bobId = signUpCompact(bob, "bob");
    ASSERT_FALSE(aliceId.empty() || bobId.empty());
    const QString alicePeer = QString::fromStdString(aliceId);
    const QString bobPeer = QString::fromStdString(bobId);
    openFriends(alice);
    openFriends(bob);
    ASSERT_EQ(alice.command("wait friends-empty 20000"), "ok") << qPrintable(alice.errors());

    // Alice adds "bob": the sheet closes, her request waits, Bob's badge is 1.
    sendRequest(alice, "bob");
    sheetClosed(alice);
    EXPECT_EQ(alice.command("wait friend-request-out-" + bobPeer + " 20000"), "ok") << qPrintable(alice.errors());
    EXPECT_EQ(pollUntil(bob, "prop tab-friends count", "1"), "1") << qPrintable(bob.errors());

    // He declines: the row and the badge go, and her request with them.
    ASSERT_EQ(bob.command("wait friend-decline-" + alicePeer + " 20000"), "ok") << qPrintable(bob.errors());
    ASSERT_EQ(bob.command("click friend-decline-" + alicePeer), "ok") << qPrintable(bob.errors());
    EXPECT_TRUE(devtest::waitGone(bob, "friend-request-in-" + alicePeer)) << qPrintable(bob.errors());
    EXPECT_EQ(pollUntil(bob, "prop tab-friends count", "0"), "0") << qPrintable(bob.errors());
    EXPECT_TRUE(devtest::waitGone(alice, "friend-request-out-" + bobPeer)) << qPrintable(alice.errors());

    // She sends it again and takes it back: his badge goes up, then down.
    sendRequest(alice, "bob");
    sheetClosed(alice);
    EXPECT_EQ(pollUntil(bob, "prop tab-friends count", "1"), "1") << qPrintable(bob.errors());
    ASSERT_EQ(alice.command("wait friend-cancel-" + bobPeer + " 20000"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("click friend-cancel-" + bobPeer), "ok") << qPrintable(alice.errors());
    EXPECT_TRUE(devtest::waitGone(alice, "friend-request-out-" + bobPeer)) << qPrintable(alice.errors());
    EXPECT_EQ(pollUntil(bob, "prop tab-friends count", "0"), "0") << qPrintable(bob.errors());

    // She sends it once more; he accepts; each sees the other as a friend,
    // online.
    sendRequest(alice, "bob");
    sheetClosed(alice);
    ASSERT_EQ(bob.command("wait friend-accept-" + alicePeer + " 20000"), "ok") << qPrintable(bob.errors());
    ASSERT_EQ(bob.command("click friend-accept-" + alicePeer), "ok") << qPrintable(bob.errors());
    EXPECT_EQ(bob.command("wait friend-row-" + alicePeer + " 20000"), "ok") << qPrintable(bob.errors());
    EXPECT_EQ(alice.command("wait friend-row-" + bobPeer + " 20000"), "ok") << qPrintable(alice.errors());
    EXPECT_EQ(pollUntil(bob, "prop tab-friends count", "0"), "0") << qPrintable(bob.errors());
    EXPECT_EQ(pollUntil(alice, "prop friend-presence-" + bobPeer + " text", "Online"), "Online")
        << qPrintable(alice.errors());
    EXPECT_EQ(pollUntil(bob, "prop friend-presence-" + alicePeer + " text", "Online"), "Online")
        << qPrintable(bob.errors());

    // The sheet names the refusals under the field and stays open.
    const struct {
        const char* name;
        const char* line;
    } refusals[] = {{"alice", "That's you."}, {"nobody", "No one by that name."}};
    for (const auto& refusal : refusals) {
        sendRequest(alice, QString::fromLatin1(refusal.name));
        EXPECT_EQ(pollUntil(alice, "prop add-friend-error text", QString::fromUtf8(refusal.line)),
                  QString::fromUtf8(refusal.line))
            << refusal.name << qPrintable(alice.errors());
        ASSERT_EQ(alice.command("key add-friend-field Escape"), "ok") << qPrintable(alice.errors());
        sheetClosed(alice);
    }

    // She unfriends him after the question: he leaves both lists.
    ASSERT_EQ(alice.command("rightclick friend-row-" + bobPeer), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("wait friend-unfriend 5000"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("click friend-unfriend"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("wait friends-unfriend-confirm 5000"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("click friends-unfriend-confirm"), "ok") << qPrintable(alice.errors());
    EXPECT_TRUE(devtest::waitGone(alice, "friend-row-" + bobPeer)) << qPrintable(alice.errors());
    EXPECT_TRUE(devtest::waitGone(bob, "friend-row-" + alicePeer)) << qPrintable(bob.errors());

    alice.command("close");
    bob.command("close");
    EXPECT_EQ(alice.finish(), 0) << qPrintable(alice.errors());
    EXPECT_EQ(bob.finish(), 0) << qPrintable(bob.errors());
}

}  // namespace
}  // namespace kavru
