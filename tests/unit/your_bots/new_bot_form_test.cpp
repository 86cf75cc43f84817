// The new-bot form: the count, readiness, the @name formatter, where a
// refusal shows, and a bot made after the form was dismissed.

#include "core/network/api_exception.h"
#include "features/your_bots/new_bot_form.h"
#include "features/your_bots/your_bots_cubit.h"
#include "shared/theme/theme_controller.h"
#include "tests/fakes/your_bots/your_bots_fakes.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

namespace kavru::test {
namespace {

// The maker starts with one bot and an allowance of 3, so the form is about to make the second.
class NewBotFormTest : public LoopTest {
protected:
    NewBotFormTest() {
        maker.listing.allowance = 3;
        maker.listing.bots = {makerBotNamed("b1", "first_bot")};
        runTask(holder.load());
    }
    std::unique_ptr<your_bots::NewBotForm> form() {
        // The callback captures the fixture, not the form, so it can still record the id after the
        // form is destroyed.
        return std::make_unique<your_bots::NewBotForm>(holder, theme, [this](QString id) { opened = id; });
    }

    ScriptedBotMaker maker;
    HeardApprovals approvals;
    StampedBotFaces faces;
    your_bots::YourBotsCubit holder{maker, approvals, faces};
    ThemeController theme{clock};
    QString opened;
};

TEST_F(NewBotFormTest, ReadyOnlyForANameAndAShapedHandle) {
    auto f = form();
    // Counts the bot being made: one existing plus this one gives 2 of 3.
    EXPECT_EQ(f->countLine(), QStringLiteral("2 of 3"));
    // The formatter lowers case and drops the space ("Helper Bot" becomes "helperbot") but keeps a
    // hyphen and an overlong handle as typed; those, like the two-letter handle, only stop the
    // form being ready. A name of 32 characters passes, 33 does not, and spaces alone count as no
    // name.
    const struct {
        QString name;
        QString typed;
        QString kept;
        bool ready;
    } cases[] = {
        {"Helper", "Helper Bot", "helperbot", true},
        {"Helper", "ab", "ab", false},
        {"Helper", QString(21, QLatin1Char('a')), QString(21, QLatin1Char('a')), false},
        {"Helper", "a-bc", "a-bc", false},
        {"   ", "helper", "helper", false},
        {QString(33, QLatin1Char('n')), "helper", "helper", false},
        {QString(32, QLatin1Char('n')), "helper", "helper", true},
    };
    for (const auto& c : cases) {
        f->setDisplayName(c.name);
        f->setUsername(c.typed);
        EXPECT_EQ(f->username(), c.kept);
        EXPECT_EQ(f->ready(), c.ready) << c.name.toStdString() << " @" << c.typed.toStdString();
    }
}

TEST_F(NewBotFormTest, ATakenHandleShowsUnderItAndAnEditClearsIt) {
    auto f = form();
    f->setDisplayName(QStringLiteral("Helper"));
    f->setUsername(QStringLiteral("admin"));
    maker.refusal =
        std::make_exception_ptr(ApiException(QStringLiteral("taken"), 409, QStringLiteral("USERNAME_TAKEN")));
    f->submit();
    drain();
    EXPECT_FALSE(f->busy());
    EXPECT_EQ(f->usernameError(), QStringLiteral("@admin is taken. Try another."));
    EXPECT_TRUE(f->failure().isEmpty());
    // Editing the display name is enough to clear the error under the handle.
    f->setDisplayName(QStringLiteral("Helper 2"));
    EXPECT_TRUE(f->usernameError().isEmpty());
    // The 1 comes from the refusal's own details, not from the loaded allowance of 3, and gives
    // the singular "bot".
    maker.refusal = std::make_exception_ptr(
        ApiException(QStringLiteral("limit"), 409, QStringLiteral("BOT_LIMIT_REACHED"), Json{{"limit", 1}}));
    f->submit();
    drain();
    EXPECT_EQ(f->failure(), QStringLiteral("You've reached the limit of 1 bot"));
    EXPECT_TRUE(f->usernameError().isEmpty());
}

TEST_F(NewBotFormTest, ABotMadeAfterTheSheetWasDismissedStillOpens) {
    auto f = form();
    f->setDisplayName(QStringLiteral("Helper"));
    f->setUsername(QStringLiteral("helper_bot"));
    // Holds the creation open until complete(), so the form can go away while the request is
    // running.
    maker.gate.emplace();
    f->submit();
    EXPECT_TRUE(f->busy());
    f->dismiss();
    // From here only the holder can finish the job: it must still open the bot and keep its key to
    // be shown.
    f.reset();
    maker.gate->complete(makerBotNamed("made", "helper_bot"));
    drain();
    EXPECT_EQ(opened, QStringLiteral("made"));
    EXPECT_TRUE(holder.state().keyFor(QStringLiteral("made")));
}

}  // namespace
}  // namespace kavru::test
