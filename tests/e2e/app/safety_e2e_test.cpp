// Keeping safe, through the screens of the real program against the
// development service: blocking and unblocking someone from the chat's
// title menu, reporting their message with its evidence, and feedback from
// the rail; each checked where it lands, at the service.

#include "tests/e2e/app/group_journey_steps.h"

namespace kavru {
namespace {

using devtest::Device;
using devtest::Http;
using devtest::Json;
using devtest::pollUntil;
using devtest::waitForPrefix;
using devtest::journey::storedUser;

// Reads the service's own record through its test-control routes, so a step passes only when what
// the screens did has reached the service. Both helpers ask afresh on each call, which is what
// lets the test wrap them in `pollFor`.
class SafetyE2E : public devtest::journey::JourneyE2E {
protected:
    // What the service keeps of reports and feedback (test control).
    Json kept() {
        Http http(service.base());
        return http.get("/_test/reports").body;
    }
    // The direction matters: `blocks(aliceId, bobId)` looks for Bob's id in the list stored for
    // Alice and says nothing about the reverse.
    bool blocks(const std::string& blocker, const std::string& blocked) {
        const Json stored = storedUser(service.base(), blocker);
        // The object test has to come first, because looking up a string key in a JSON value that
        // is not an object throws; such an answer counts as no block.
        if (!stored.is_object() || !stored["blocks"].is_array()) return false;
        for (const Json& id : stored["blocks"])
            if (id == blocked) return true;
        return false;
    }
};

// One long path in which later steps lean on earlier ones: the block is lifted before the report,
// and the report's evidence is checked against the two texts Bob sends at the start. The fixture
// is built anew for each test with its own service process, so exactly one report and one feedback
// entry are expected.
TEST_F(SafetyE2E, BlockAndUnblockFromTheTitleMenuThenAReportWithEvidenceAndFeedbackReachTheService) {
    Device alice(folder("alice"), service.base());
    Device bob(folder("bob"), service.base());
    const std::string aliceId = signUpCompact(alice, "alice");
    const std::string bobId = signUpCompact(bob, "bob");
    // `signUpCompact` records a failure without ending the test and answers an empty id, so the
    // test stops here before an empty id goes into a request path.
    ASSERT_FALSE(aliceId.empty() || bobId.empty());
    makeFriends(aliceId, bobId);

    // Bob writes twice; Alice opens the chat.
    ASSERT_EQ(bob.command("wait conversation-list-start 10000"), "ok") << qPrintable(bob.errors());
    ASSERT_EQ(bob.command("click conversation-list-start"), "ok") << qPrintable(bob.errors());
    ASSERT_EQ(bob.command("wait start-chat-field 10000"), "ok") << qPrintable(bob.errors());
    ASSERT_EQ(bob.command("type start-chat-field alice"), "ok") << qPrintable(bob.errors());
    ASSERT_EQ(bob.command("click start-chat-submit"), "ok") << qPrintable(bob.errors());
    ASSERT_TRUE(devtest::chatShown(bob, 20000));
    // Each text must show in Bob's thread before the next is typed; the evidence check near the
    // end expects them in this order.
    for (const char* text : {"Hey there", "Buy cheap watches"}) {
        ASSERT_EQ(bob.command(QStringLiteral("type composer-field ") + text), "ok") << qPrintable(bob.errors());
        ASSERT_EQ(bob.command("key composer-field Return"), "ok") << qPrintable(bob.errors());
        ASSERT_TRUE(devtest::journey::eventuallyHolds(bob, "all message-text text", text));
    }
    // The part of the row's name after the prefix is not known here, so the full name is asked for
    // and then clicked.
    const QString row = waitForPrefix(alice, "conversation-row-");
    ASSERT_NE(row, "none") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("click " + row), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("wait chat-page 10000"), "ok") << qPrintable(alice.errors());
    ASSERT_TRUE(devtest::journey::eventuallyHolds(alice, "all message-text text", "Buy cheap watches"))
        << qPrintable(alice.command("all message-text text"));
    // The expected answer is "timeout": no banner before the block, so the one awaited below comes
    // from blocking.
    EXPECT_EQ(alice.command("wait chat-blocked-banner 100"), "timeout");

    // Block from the title's menu, after the question: the banner shows and
    // the service lists the block.
    ASSERT_EQ(alice.command("rightclick pane-header-title-door"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("wait row-block 5000"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("click row-block"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("wait block-confirm 5000"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("click block-confirm"), "ok") << qPrintable(alice.errors());
    EXPECT_EQ(alice.command("wait chat-blocked-banner 10000"), "ok") << qPrintable(alice.errors());
    // The banner and the stored block are checked separately, and the service is polled because
    // its record may change after the screen does.
    EXPECT_TRUE(devtest::pollFor([&] { return blocks(aliceId, bobId); })) << storedUser(service.base(), aliceId).dump();

    // Unblocked at once from the same menu: the banner goes, and the block.
    ASSERT_EQ(alice.command("rightclick pane-header-title-door"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("wait row-unblock 5000"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("click row-unblock"), "ok") << qPrintable(alice.errors());
    // While the banner is still there the wait answers "ok" and is asked again; the first
    // "timeout" means it has gone.
    EXPECT_EQ(pollUntil(alice, "wait chat-blocked-banner 100", "timeout"), "timeout");
    EXPECT_TRUE(devtest::pollFor([&] { return !blocks(aliceId, bobId); }))
        << storedUser(service.base(), aliceId).dump();

    // Alice reports Bob's last message as spam, with the messages before it.
    // Each bubble holds one text, both listed in the same tree order.
    const QStringList bubbles = alice.command("findall message-bubble-").split(QLatin1Char('|'));
    const QStringList texts = alice.command("all message-text text").split(QLatin1Char('|'));
    // Both sizes are settled before the loop uses one index for both lists. Splitting an empty
    // answer still gives one empty entry, so size 2 also rules that out.
    ASSERT_EQ(bubbles.size(), 2) << qPrintable(bubbles.join(' '));
    ASSERT_EQ(texts.size(), 2) << qPrintable(texts.join(' '));
    QString reported;
    // Finds the bubble at the same index as the reported text and keeps what follows the prefix:
    // "message-bubble-42" would give "42". That remainder is later compared with the report's
    // `message_id`.
    for (qsizetype i = 0; i < bubbles.size(); ++i) {
        if (texts[i] == QLatin1String("Buy cheap watches"))
            reported = bubbles[i].mid(QStringLiteral("message-bubble-").size());
    }
    ASSERT_FALSE(reported.isEmpty()) << qPrintable(alice.command("all message-text text"));
    ASSERT_EQ(alice.command("rightclick message-bubble-" + reported), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("wait message-menu-report 5000"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("click message-menu-report"), "ok") << qPrintable(alice.errors());
    // A window tall enough for the whole sheet.
    ASSERT_EQ(alice.command("setbounds 0 0 700 1200"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("wait report-sheet 10000"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("click report-reason-spam"), "ok") << qPrintable(alice.errors());
    // A click flips the switch, so it is clicked only when off; clicking regardless would turn off
    // one that starts on.
    if (alice.command("prop report-evidence-switch checked") != QLatin1String("true")) {
        ASSERT_EQ(alice.command("click report-evidence-switch"), "ok") << qPrintable(alice.errors());
    }
    EXPECT_EQ(pollUntil(alice, "prop report-evidence-switch checked", "true", 5000), "true");
    ASSERT_EQ(alice.command("type report-words-edit He sells things"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("click report-send"), "ok") << qPrintable(alice.errors());
    EXPECT_EQ(pollUntil(alice, "wait report-sheet 100", "timeout"), "timeout") << qPrintable(alice.errors());
    // A missing list reads as null, whose size is 0, so polling goes on until the report arrives.
    // This must hold before element 0 is read.
    ASSERT_TRUE(devtest::pollFor([&] { return kept()["reports"].size() == 1u; })) << kept().dump();
    const Json report = kept()["reports"][0];
    EXPECT_EQ(report["reporter"], aliceId);
    EXPECT_EQ(report["kind"], "message");
    EXPECT_EQ(report["reason"], "spam");
    EXPECT_EQ(report["body"]["words"], "He sells things");
    EXPECT_EQ(report["body"]["message"]["message_id"], reported.toStdString());
    EXPECT_EQ(report["body"]["message"]["sender_id"], bobId);
    ASSERT_TRUE(report["body"]["evidence"].is_array()) << report.dump();
    std::vector<std::string> evidence;
    for (const Json& item : report["body"]["evidence"]) {
        evidence.push_back(item.value("text", ""));
        // Alice wrote nothing in this chat, so every piece of evidence must be Bob's.
        EXPECT_EQ(item["sender_id"], bobId);
    }
    // The evidence includes the reported message itself, after the one before it. The extra
    // parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(evidence, (std::vector<std::string>{"Hey there", "Buy cheap watches"})) << report.dump();

    // Feedback from the rail of a wider window, beside the list.
    backToList(alice);
    // Widened only after `backToList`, which needs the chat open as a page with its back button,
    // as it is at 700 wide.
    ASSERT_EQ(alice.command("setbounds 0 0 1200 800"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("wait rail-feedback 10000"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("click rail-feedback"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("wait feedback-sheet 10000"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("click feedback-type-idea"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("type feedback-words-edit Dark mode is lovely"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("click feedback-send"), "ok") << qPrintable(alice.errors());
    EXPECT_EQ(pollUntil(alice, "wait feedback-sheet 100", "timeout"), "timeout") << qPrintable(alice.errors());
    ASSERT_TRUE(devtest::pollFor([&] { return kept()["feedback"].size() == 1u; })) << kept().dump();
    const Json feedback = kept()["feedback"][0];
    EXPECT_EQ(feedback["user_id"], aliceId);
    EXPECT_EQ(feedback["type"], "idea");
    EXPECT_EQ(feedback["words"], "Dark mode is lovely");
    // The expected value is fixed, so this holds only where the program reports itself as "macos".
    EXPECT_EQ(feedback["platform"], "macos");

    // The answer to "close" is not checked; the exit code from `finish()` is what shows a proper
    // end.
    alice.command("close");
    bob.command("close");
    EXPECT_EQ(alice.finish(), 0) << qPrintable(alice.errors());
    EXPECT_EQ(bob.finish(), 0) << qPrintable(bob.errors());
}

}  // namespace
}  // namespace kavru
