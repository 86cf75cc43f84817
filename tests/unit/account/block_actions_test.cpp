/*
 * Drives BlockActions over a fake block service and watches what reaches the screen: the list of
 * people, the texts, the answers to a JS callback and the calls that get ended. A request stays
 * open until blocks.answer() settles it, so the tests drain the loop once after the request and
 * again after the answer before they read results.
 */
#include "features/account/block_actions.h"
#include "shared/theme/theme_controller.h"
#include "tests/fakes/account/account_fakes.h"
#include "tests/support/loop_test.h"

#include <QJSEngine>
#include <QSignalSpy>
#include <QVariantMap>

namespace kavru::account::test {
namespace {

class BlockActionsTest : public kavru::test::LoopTest {
protected:
    // A JS callback recording its (ok, failure) answers.
    QJSValue recorder() {
        // The array is a JS global that the function finds by name. Calling recorder() again
        // replaces it and loses the answers so far, so each test takes one callback and reuses it.
        js.globalObject().setProperty("answers", js.newArray());
        return js.evaluate("(function(ok, failure) { answers.push([ok, failure]); })");
    }
    QVariantList answers() { return js.globalObject().property("answers").toVariant().toList(); }
    // The calls a successful block ended, by the person's id.
    struct BlockActionsTestCalls final : CallsWithPeople {
        void endCallWith(const QString& userId) override { ended << userId; }
        QStringList ended;
    };
    QJSEngine js;
    ThemeController theme{clock};
    FakeBlocks blocks;
    BlockActionsTestCalls calls;
};

TEST_F(BlockActionsTest, ListsNewestFirstAndFollowsChanges) {
    BlockActions actions(blocks, theme, calls);
    QSignalSpy changed(&actions, &BlockActions::changed);
    blocks.add("u1", "ayse", 100);
    blocks.add("u2", "", 200);
    drain();
    EXPECT_GE(changed.size(), 2);
    const QVariantList people = actions.people();
    ASSERT_EQ(people.size(), 2);
    // u2 was blocked at 200 and u1 at 100, so the later one comes first.
    EXPECT_EQ(people[0].toMap().value("userId").toString(), "u2");
    EXPECT_TRUE(actions.isBlocked("u1"));
    EXPECT_EQ(actions.bannerText("ayse"), "You blocked @ayse.");
    EXPECT_EQ(actions.bannerText(""), "You blocked this person.");
    // The same object must answer in the new language at once, without being rebuilt.
    theme.setLanguage("tr");
    EXPECT_EQ(actions.bannerText("ayse"), "@ayse kullanıcısını engelledin.");
    EXPECT_EQ(actions.confirmTitle("Ayşe"), "Ayşe engellensin mi?");
}

TEST_F(BlockActionsTest, BlockAndUnblockAnswerWithTheFailureText) {
    BlockActions actions(blocks, theme, calls);
    const QJSValue done = recorder();
    actions.block("u3", "bora", done);
    drain();
    blocks.answer(true);
    drain();
    EXPECT_TRUE(actions.isBlocked("u3"));
    actions.unblock("u3", done);
    drain();
    blocks.answer(false);
    drain();
    const QVariantList got = answers();
    ASSERT_EQ(got.size(), 2);
    EXPECT_TRUE(got[0].toList()[0].toBool());
    EXPECT_FALSE(got[1].toList()[0].toBool());
    // A failed request passes a text to show as its second argument.
    EXPECT_FALSE(got[1].toList()[1].toString().isEmpty());
    EXPECT_TRUE(actions.isBlocked("u3"));  // a failed unblock changes nothing
}

// A block that succeeds ends a call with the person before it answers; a
// refused block and an unblock end nothing.
TEST_F(BlockActionsTest, ASuccessfulBlockEndsACallWithThePerson) {
    BlockActions actions(blocks, theme, calls);
    const QJSValue done = recorder();
    actions.block("u4", "cem", done);
    drain();
    EXPECT_TRUE(calls.ended.isEmpty()) << "nothing ends before the service agreed";
    blocks.answer(false);
    drain();
    EXPECT_TRUE(calls.ended.isEmpty());
    actions.block("u4", "cem", done);
    drain();
    blocks.answer(true);
    drain();
    // One entry after a refused and an accepted block shows that only the accepted one ended the
    // call.
    EXPECT_EQ(calls.ended, QStringList{"u4"});
    actions.unblock("u4", done);
    drain();
    blocks.answer(true);
    drain();
    EXPECT_EQ(calls.ended, QStringList{"u4"});
    // Two blocks and one unblock each answered once, the refused one included.
    EXPECT_EQ(answers().size(), 3);
}

}  // namespace
}  // namespace kavru::account::test
