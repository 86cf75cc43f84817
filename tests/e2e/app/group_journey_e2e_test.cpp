// A group of three friends, each on their own device (the real program in
// its own folders) against the development service, driven through the
// screens: made from the friends list, a message forwarded into it, a
// member removed by the admin, a member leaving.

#include "tests/e2e/app/group_journey_steps.h"

namespace kavru {
namespace {

using devtest::Device;
using devtest::Json;
using devtest::pollUntil;
using devtest::waitForPrefix;
using devtest::waitGone;
using devtest::journey::eventuallyHolds;
using devtest::journey::storedUser;

// Adds nothing to the base fixture. The class exists so that these tests run and are filtered
// under a suite name of their own.
class GroupJourneyE2E : public devtest::journey::JourneyE2E {};

TEST_F(GroupJourneyE2E, ATrioOfFriendsForwardsRemovesAMemberAndLosesOneWhoLeaves) {
    Device alice(folder("alice"), service.base());
    Device bob(folder("bob"), service.base());
    Device carol(folder("carol"), service.base());
    const std::string aliceId = signUpCompact(alice, "alice");
    const std::string bobId = signUpCompact(bob, "bob");
    const std::string carolId = signUpCompact(carol, "carol");
    // Stops here if any sign-up gave no id. The ids are built into the object names below, and an
    // empty one would turn a name such as "group-member-" + id into a bare prefix that no later
    // step could match.
    ASSERT_FALSE(aliceId.empty() || bobId.empty() || carolId.empty());
    // Three people make three pairs, and each pair is befriended directly rather than through the
    // screens. Alice's picker below waits for a row for both Bob and Carol, so this has to come
    // before she opens it.
    makeFriends(aliceId, bobId);
    makeFriends(aliceId, carolId);
    makeFriends(bobId, carolId);
    const QString bobQ = QString::fromStdString(bobId);
    const QString carolQ = QString::fromStdString(carolId);

    // Bob writes to Alice: the message Alice forwards later.
    ASSERT_EQ(bob.command("wait conversation-list-start 10000"), "ok") << qPrintable(bob.errors());
    // The driver's "click", "type" and "key" do not wait: they answer "missing" at once if no
    // visible item has the name. That is why a "wait" comes before a click on anything that has
    // yet to appear.
    ASSERT_EQ(bob.command("click conversation-list-start"), "ok") << qPrintable(bob.errors());
    ASSERT_EQ(bob.command("wait start-chat-field 10000"), "ok") << qPrintable(bob.errors());
    ASSERT_EQ(bob.command("type start-chat-field alice"), "ok") << qPrintable(bob.errors());
    ASSERT_EQ(bob.command("click start-chat-submit"), "ok") << qPrintable(bob.errors());
    ASSERT_TRUE(devtest::chatShown(bob, 20000));
    // The driver takes everything after the object name as the text, so the spaces stay: "Lunch at
    // noon" arrives whole, not as three arguments.
    ASSERT_EQ(bob.command("type composer-field Lunch at noon"), "ok") << qPrintable(bob.errors());
    ASSERT_EQ(bob.command("key composer-field Return"), "ok") << qPrintable(bob.errors());
    // "mark.label" reads key "label" of the value held in the property "mark". This poll has to
    // come before storedUser() below, which reads the service once and does not retry.
    ASSERT_EQ(pollUntil(bob, "prop delivery-icon mark.label", "Delivered"), "Delivered") << qPrintable(bob.errors());
    const Json bobStored = storedUser(service.base(), bobId);
    // Exactly one conversation means that index 0 can only be the direct chat with Alice. Its id
    // later tells that chat apart from Trio.
    ASSERT_EQ(bobStored["conversations"].size(), 1u) << bobStored.dump();
    const QString directId = QString::fromStdString(bobStored["conversations"][0].get<std::string>());

    // Alice makes "Trio" from her friends list.
    ASSERT_EQ(waitForPrefix(alice, "conversation-row-" + directId), "conversation-row-" + directId)
        << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("click new-conversation"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("wait new-group 5000"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("click new-group"), "ok") << qPrintable(alice.errors());
    for (const QString& friendId : {bobQ, carolQ}) {
        ASSERT_EQ(alice.command("wait friends-picker-friend-" + friendId + " 20000"), "ok")
            << qPrintable(alice.command("findall friends-picker-")) << qPrintable(alice.errors());
        ASSERT_EQ(alice.command("click friends-picker-friend-" + friendId), "ok") << qPrintable(alice.errors());
        // The tick is polled because it may change a little after the click is answered. Both
        // friends should be ticked before Next is clicked, or the group would be made with too few
        // members.
        EXPECT_EQ(pollUntil(alice, "prop friends-picker-check-" + friendId + " checked", "true", 5000), "true");
    }
    ASSERT_EQ(alice.command("click create-group-next"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("wait create-group-page-name 5000"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("type create-group-page-name Trio"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("click create-group-page-submit"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("wait chat-page 20000"), "ok") << qPrintable(alice.errors());
    // The count includes Alice herself: the two friends she ticked and her own membership make 3.
    EXPECT_EQ(pollUntil(alice, "prop pane-header-subtitle text", "3 members"), "3 members")
        << qPrintable(alice.errors());
    const Json aliceStored = storedUser(service.base(), aliceId);
    ASSERT_EQ(aliceStored["conversations"].size(), 2u) << aliceStored.dump();
    // The order of the stored ids is not relied on. With [direct, trio] the first entry equals
    // directId, so the second is taken; with [trio, direct] the first is kept.
    QString trioId = QString::fromStdString(aliceStored["conversations"][0].get<std::string>());
    if (trioId == directId) trioId = QString::fromStdString(aliceStored["conversations"][1].get<std::string>());

    // Alice forwards Bob's message into Trio from its menu.
    backToList(alice);
    ASSERT_EQ(alice.command("click conversation-row-" + directId), "ok") << qPrintable(alice.errors());
    // "all" joins the texts of every visible match with "|", so this equality also proves that
    // there is just one message. A second would read "Lunch at noon|…". The right click below,
    // which takes the first match, therefore hits Bob's message.
    ASSERT_EQ(pollUntil(alice, "all message-text text", "Lunch at noon"), "Lunch at noon")
        << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("rightclick message-text"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("wait message-menu-forward 5000"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("click message-menu-forward"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("wait forward-picker 10000"), "ok") << qPrintable(alice.errors());
    const QString trioRow = waitForPrefix(alice, "forward-row-" + trioId, 10000);
    ASSERT_EQ(trioRow, "forward-row-" + trioId) << qPrintable(alice.command("findall forward-row-"));
    ASSERT_EQ(alice.command("click " + trioRow), "ok") << qPrintable(alice.errors());
    EXPECT_EQ(pollUntil(alice, "prop forward-check-" + trioId + " checked", "true", 5000), "true");
    ASSERT_EQ(alice.command("click forward-send"), "ok") << qPrintable(alice.errors());
    // Waits for the picker to go away. While it is visible "wait" answers "ok"; once it is gone
    // the 100 ms run out and the answer is "timeout", which ends the poll.
    EXPECT_EQ(pollUntil(alice, "wait forward-picker 100", "timeout"), "timeout");

    // Bob and Carol find it in Trio, marked "Forwarded".
    for (Device* member : {&bob, &carol}) {
        // Bob is still in the direct chat he wrote from and has to go back to reach the list.
        // Carol has opened no chat since signing up.
        if (member == &bob) backToList(bob);
        const QString row = waitForPrefix(*member, "conversation-row-" + trioId);
        ASSERT_EQ(row, "conversation-row-" + trioId) << qPrintable(member->errors());
        ASSERT_EQ(member->command("click " + row), "ok") << qPrintable(member->errors());
        ASSERT_EQ(member->command("wait chat-page 10000"), "ok") << qPrintable(member->errors());
        EXPECT_EQ(pollUntil(*member, "all message-text text", "Lunch at noon"), "Lunch at noon")
            << qPrintable(member->errors());
        // Bob's direct chat holds the same text, so the text alone would not show that he is
        // looking at Trio. The forwarded mark and the member count do.
        EXPECT_EQ(member->command("wait message-forwarded 10000"), "ok") << qPrintable(member->errors());
        EXPECT_EQ(pollUntil(*member, "prop pane-header-subtitle text", "3 members"), "3 members");
    }

    // Alice, the admin, removes Carol from the group's info.
    backToList(alice);
    ASSERT_EQ(alice.command("click conversation-row-" + trioId), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("wait chat-group-info 10000"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("click chat-group-info"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("wait group-member-" + carolQ + " 10000"), "ok") << qPrintable(alice.errors());
    EXPECT_EQ(alice.command("prop group-info-count text"), "3 members");
    ASSERT_EQ(alice.command("rightclick group-member-" + carolQ), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("wait group-member-remove 5000"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("click group-member-remove"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("wait confirm-dialog-confirm 5000"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("click confirm-dialog-confirm"), "ok") << qPrintable(alice.errors());
    EXPECT_EQ(pollUntil(alice, "wait group-member-" + carolQ + " 100", "timeout"), "timeout");
    EXPECT_EQ(pollUntil(alice, "prop group-info-count text", "2 members"), "2 members") << qPrintable(alice.errors());
    // Carol was in no conversation but Trio, so her removal must leave an empty array. The
    // is_array() test comes first because a null value would also count as empty. Waiting for this
    // state here makes sure that her next message is sent after the service has dropped her.
    EXPECT_TRUE(devtest::pollFor([&] {
        const Json stored = storedUser(service.base(), carolId);
        return stored["conversations"].is_array() && stored["conversations"].empty();
    })) << storedUser(service.base(), carolId).dump();

    // Carol's next send into Trio is refused, and her screen says so.
    ASSERT_TRUE(devtest::chatShown(carol, 10000));
    ASSERT_EQ(carol.command("type composer-field Still here"), "ok") << qPrintable(carol.errors());
    ASSERT_EQ(carol.command("key composer-field Return"), "ok") << qPrintable(carol.errors());
    EXPECT_EQ(carol.command("wait message-failed 20000"), "ok")
        << qPrintable(carol.command("all message-text text")) << qPrintable(carol.errors());
    // An absence can only be watched for a limited time, here 2 seconds, and only after Carol's
    // device has shown the failure. Bob still has Trio open from the loop above, so the text would
    // appear on his screen if it had been delivered.
    EXPECT_FALSE(eventuallyHolds(bob, "all message-text text", "Still here", 2000));

    // Bob leaves: the service no longer counts him in (his device keeps the
    // conversation and its messages), and Alice's count drops.
    ASSERT_EQ(bob.command("click chat-group-info"), "ok") << qPrintable(bob.errors());
    ASSERT_EQ(bob.command("wait group-leave 10000"), "ok") << qPrintable(bob.errors());
    ASSERT_EQ(bob.command("click group-leave"), "ok") << qPrintable(bob.errors());
    ASSERT_EQ(bob.command("wait confirm-dialog-confirm 5000"), "ok") << qPrintable(bob.errors());
    ASSERT_EQ(bob.command("click confirm-dialog-confirm"), "ok") << qPrintable(bob.errors());
    // The info page closes on the chat, whose messages stay on the device.
    ASSERT_EQ(pollUntil(bob, "wait group-leave 100", "timeout"), "timeout") << qPrintable(bob.errors());
    EXPECT_EQ(bob.command("wait chat-page 5000"), "ok");
    // Checks which conversation is left as well as how many: losing the direct chat instead of
    // Trio would also give a size of 1. The size is tested before index 0 is read, so an empty
    // array is never indexed.
    EXPECT_TRUE(devtest::pollFor([&] {
        const Json stored = storedUser(service.base(), bobId);
        return stored["conversations"].is_array() && stored["conversations"].size() == 1u &&
               stored["conversations"][0] == directId.toStdString();
    })) << storedUser(service.base(), bobId).dump();
    EXPECT_EQ(pollUntil(bob, "all message-text text", "Lunch at noon"), "Lunch at noon");
    // Alice opens the group's info again: it asks the service anew.
    ASSERT_EQ(alice.command("click group-info-back"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(pollUntil(alice, "wait group-info-count 100", "timeout"), "timeout") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("click chat-group-info"), "ok") << qPrintable(alice.errors());
    // Of the three, Carol was removed and Bob has left, so 1 remains. The whole string is
    // compared, so a change to the page's wording has to be made here too.
    EXPECT_EQ(pollUntil(alice, "prop group-info-count text", "1 members"), "1 members") << qPrintable(alice.errors());
    // Asked only after the new count has appeared. On a page still loading, a missing row would
    // give the same "timeout" and prove nothing.
    EXPECT_EQ(alice.command("wait group-member-" + bobQ + " 100"), "timeout");

    // The driver answers "close" before it closes the window; losing its last window then ends the
    // program. The exit codes are checked with EXPECT, so one bad exit does not hide the others.
    alice.command("close");
    bob.command("close");
    carol.command("close");
    EXPECT_EQ(alice.finish(), 0) << qPrintable(alice.errors());
    EXPECT_EQ(bob.finish(), 0) << qPrintable(bob.errors());
    EXPECT_EQ(carol.finish(), 0) << qPrintable(carol.errors());
}

// On a medium window "New group" is a dialog: Alice adds Bob and Carol by
// their usernames in its picker, names the group and creates it; the group
// opens in her workspace, and all three see "3 members" and her message
// under her name.
TEST_F(GroupJourneyE2E, AGroupMadeInTheDialogOfAMediumWindowReachesAllThree) {
    Device alice(folder("alice"), service.base());
    Device bob(folder("bob"), service.base());
    Device carol(folder("carol"), service.base());
    const std::string aliceId = signUpCompact(alice, "alice");
    // No makeFriends() runs in this test, so Alice has to find the other two by username. Only her
    // id is kept, to look up the group on the service later.
    ASSERT_FALSE(signUpCompact(bob, "bob").empty());
    ASSERT_FALSE(signUpCompact(carol, "carol").empty());
    ASSERT_FALSE(aliceId.empty());

    // The arguments are x, y, width and height. The window is widened only now because
    // signUpCompact() goes through the compact screens; the next step waits for the workspace to
    // replace them.
    JOURNEY_STEP(alice, "setbounds 0 0 1200 800");
    JOURNEY_STEP(alice, "wait chat-workspace-pick 10000");
    JOURNEY_STEP(alice, "click new-conversation");
    JOURNEY_STEP(alice, "wait new-group 5000");
    JOURNEY_STEP(alice, "click new-group");
    JOURNEY_STEP(alice, "wait create-group-name 10000");
    // The dialog over the workspace, not the two-step page.
    EXPECT_EQ(alice.command("wait create-group-dialog 100"), "ok");
    // Here "timeout" is the wanted answer: the Next button used in the compact journey must not
    // exist. The unchanged location below shows that no page was opened for the dialog.
    EXPECT_EQ(alice.command("wait create-group-next 100"), "timeout");
    EXPECT_EQ(alice.command("location"), "/home");
    for (const char* name : {"bob", "carol"}) {
        // "type" adds to what the field already holds. Without the wait for an empty search below,
        // the second round could leave "@bob@carol" in it.
        JOURNEY_STEP(alice, QStringLiteral("type friends-picker-search @") + name);
        JOURNEY_STEP(alice, "wait friends-picker-lookup 10000");
        JOURNEY_STEP(alice, "click friends-picker-lookup");
        // Looked up: the search is cleared and the person is on the list.
        ASSERT_EQ(pollUntil(alice, "prop friends-picker-search text", ""), "") << qPrintable(alice.errors());
    }
    // Both on the list once their lookups have answered.
    EXPECT_TRUE(devtest::pollFor([&] {
        // Splitting an empty answer still gives one empty string, so no remove buttons and one
        // remove button both count as 1. Only two names joined by "|" give 2.
        return alice.command("findall friends-picker-remove-").split(QLatin1Char('|')).size() == 2;
    })) << qPrintable(alice.command("findall friends-picker-remove-"));
    JOURNEY_STEP(alice, "type create-group-name Trio");
    JOURNEY_STEP(alice, "click create-group-submit");
    ASSERT_TRUE(waitGone(alice, "create-group-dialog")) << qPrintable(alice.errors());

    QString trioId;
    ASSERT_TRUE(devtest::pollFor([&] {
        const Json stored = storedUser(service.base(), aliceId);
        // Alice has no direct chat in this test, so her only conversation must be the new group
        // and no choice between ids is needed. The lambda fills trioId by reference, and only on
        // the attempt that succeeds.
        if (!stored["conversations"].is_array() || stored["conversations"].size() != 1u) return false;
        trioId = QString::fromStdString(stored["conversations"][0].get<std::string>());
        return true;
    })) << storedUser(service.base(), aliceId).dump();
    // The new group opens in the workspace's pane, selected in the list.
    JOURNEY_STEP(alice, "wait chat-" + trioId + " 20000");
    EXPECT_EQ(alice.command("location"), "/home");
    EXPECT_EQ(pollUntil(alice, "prop conversation-row-" + trioId + " selected", "true"), "true");
    // "all" reads every visible header, while "prop" would read just the first one in tree order.
    EXPECT_TRUE(eventuallyHolds(alice, "all pane-header-subtitle text", "3 members"))
        << qPrintable(alice.command("all pane-header-subtitle text"));
    ASSERT_TRUE(devtest::chatShown(alice, 10000));
    JOURNEY_STEP(alice, "type composer-field Hello both");
    JOURNEY_STEP(alice, "key composer-field Return");

    // These two windows were never widened and still show the conversation list, so a click on the
    // row opens the full chat page instead of a pane.
    for (Device* member : {&bob, &carol}) {
        const QString row = waitForPrefix(*member, "conversation-row-" + trioId);
        ASSERT_EQ(row, "conversation-row-" + trioId) << qPrintable(member->errors());
        JOURNEY_STEP(*member, "click " + row);
        JOURNEY_STEP(*member, "wait chat-page 10000");
        EXPECT_EQ(pollUntil(*member, "prop pane-header-subtitle text", "3 members"), "3 members")
            << qPrintable(member->errors());
        EXPECT_EQ(pollUntil(*member, "all message-text text", "Hello both"), "Hello both")
            << qPrintable(member->errors());
        // With one message on screen there must be exactly one sender label; a repeated one would
        // read "alice|alice" and fail.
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
