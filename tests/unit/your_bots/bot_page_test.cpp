// The bot page: its text fields, asks, add rule, keys and deletion over the
// shared holder.

#include "base/time/manual_clock.h"
#include "core/network/api_exception.h"
#include "features/your_bots/bot_page.h"
#include "features/your_bots/bot_text_field.h"
#include "features/your_bots/secret_clipboard.h"
#include "features/your_bots/your_bots_cubit.h"
#include "shared/theme/theme_controller.h"
#include "tests/fakes/your_bots/bot_page_fakes.h"
#include "tests/fakes/your_bots/your_bots_fakes.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace kavru::test {
namespace {

using your_bots::BotPageFacade;
using your_bots::BotPageTools;
using your_bots::BotTextField;
using your_bots::BotTextUse;

// Message and status are the same for every refusal, so only the code tells one from another.
std::exception_ptr pageRefusal(const char* code) {
    return std::make_exception_ptr(ApiException(QStringLiteral("refused"), 409, QString::fromLatin1(code)));
}

// Puts the real holder and page over a fake maker. Members are built in declaration order, so
// whatever the holder, theme and clipboard guard refer to has to be declared above them. A page
// from open() captures the fixture in its callbacks and must not outlive it.
class BotPageTest : public LoopTest {
protected:
    BotPageTest() {
        maker.listing.allowance = 3;
        MakerBot bot = makerBotNamed(QStringLiteral("b1"), QStringLiteral("helper_bot"));
        bot.displayName = QStringLiteral("Helper");
        bot.about = QStringLiteral("Helps.");
        // 1767225600000 ms is 1 January 2026, 00:00 UTC; the key date test counts from it.
        bot.secretKey =
            BotSecretKeyStamp{QStringLiteral("ab12"), QDateTime::fromMSecsSinceEpoch(1767225600000, Qt::UTC)};
        maker.listing.bots = {bot, makerBotNamed(QStringLiteral("b2"), QStringLiteral("other_bot"))};
        // A page reads its bot from the holder, so the listing must be loaded before a page opens.
        // Later changes to the maker's listing also stay unseen until the next load.
        runTask(holder.load());
    }
    std::unique_ptr<BotPageFacade> open(const QString& id, bool inPlace = true) {
        BotPageTools tools{theme,
                           clock,
                           secrets,
                           [this](QString text) { copied = text; },
                           QStringLiteral("https://kit.example"),
                           [this](your_bots::BotPictureUpload upload) { return pickedPicture(std::move(upload)); }};
        // Left empty when the page is not in place; a deletion then calls the leave callback
        // instead of going back.
        std::function<void()> back;
        if (inPlace) back = [this] { ++backs; };
        return std::make_unique<BotPageFacade>(holder, std::move(tools), id, back, [this] { ++leaves; });
    }
    // The picture flow: picks "jpeg" unless given up, and words a failed upload.
    QCoro::Task<std::optional<QString>> pickedPicture(your_bots::BotPictureUpload upload) {
        ++flows;
        // Giving up returns before the upload runs and yields no text, the same as a success, so
        // nothing is toasted.
        if (givesUp) co_return std::nullopt;
        try {
            co_await upload(QByteArray("jpeg"));
        } catch (...) {
            // The returned text is what the page reports through its failure signal.
            co_return QStringLiteral("picture refused");
        }
        co_return std::nullopt;
    }
    // Takes the getter as a member pointer. The getters return QObject*, and the static_cast is
    // unchecked, so pass only getters whose object is a BotTextField.
    BotTextField& field(BotPageFacade& page, QObject* (BotPageFacade::*which)() const) {
        return *static_cast<BotTextField*>((page.*which)());
    }

    KeptBotMaker maker;
    HeardApprovals approvals;
    StampedBotFaces faces;
    your_bots::YourBotsCubit holder{maker, approvals, faces};
    // Forty days after 1 January 2026 is 10 February 2026. The LL suffix is needed because
    // 86,400,000 * 40 = 3,456,000,000 does not fit a 32-bit int.
    ManualClock clock{1767225600000 + 86'400'000LL * 40};
    ThemeController theme{clock};
    KeptClipboardBoard board;
    your_bots::SecretClipboard secrets{board, clock};
    QString copied;
    int backs = 0;
    int leaves = 0;
    int flows = 0;
    bool givesUp = false;
};

TEST_F(BotPageTest, TextFieldFollowsCleanedTextLimitAndEmptiness) {
    struct Case {
        const char* name;
        BotTextUse use;
        QString saved;
        QString typed;
        bool dirty;
        bool ready;
        QString counter;
        bool over;
    };
    const QString long33(33, QLatin1Char('a'));
    const QString long191(191, QLatin1Char('b'));
    // Dirty, counter and limit work on the cleaned text: "Big  Helper" shrinks to the saved 10
    // characters, so it is no edit. A line break counts in the about text (6 + 1 + 5 = 12) but not
    // in a name (6 + 1 = 7), where it also blocks saving. A control character is left out of the
    // count and still blocks saving. A name may not be emptied, while about and reason may. The
    // emoji is two UTF-16 units but counts as one.
    const Case cases[] = {
        {"same after cleaning", BotTextUse::displayName, "Helper", "  Helper ", false, false, "6/32", false},
        {"doubled space", BotTextUse::displayName, "Big Helper", "Big  Helper", false, false, "10/32", false},
        {"emptied name", BotTextUse::displayName, "Helper", "   ", true, false, "0/32", false},
        {"33 characters", BotTextUse::displayName, "Helper", long33, true, false, "33/32", true},
        {"control character", BotTextUse::displayName, "Helper", QStringLiteral("Help\x01"), true, false, "4/32",
         false},
        {"emptied about", BotTextUse::about, "Helps.", "", true, true, "0/190", false},
        {"line break in about", BotTextUse::about, "Helps.", "Helps.\nMore.", true, true, "12/190", false},
        {"line break in name", BotTextUse::displayName, "Helper", "Helper\nX", true, false, "7/32", false},
        {"about over", BotTextUse::about, "", long191, true, false, "191/190", true},
        {"emptied reason", BotTextUse::askReason, "Why", "", true, true, "0/100", false},
        {"emoji counts once", BotTextUse::askReason, "", QStringLiteral("😀"), true, true, "1/100", false},
    };
    for (const Case& c : cases) {
        BotTextField f(c.use, holder, QStringLiteral("b1"), c.saved,
                       [](const std::exception_ptr&) { return QString(); });
        f.setText(c.typed);
        EXPECT_EQ(f.dirty(), c.dirty) << c.name;
        EXPECT_EQ(f.ready(), c.ready) << c.name;
        EXPECT_EQ(f.counter(), c.counter) << c.name;
        EXPECT_EQ(f.over(), c.over) << c.name;
    }
}

TEST_F(BotPageTest, ANewSavedValueNeverOverwritesAnEdit) {
    struct Case {
        const char* name;
        QString typed;
        QString newSaved;
        QString shown;
    };
    const Case cases[] = {
        {"untouched takes the new value", "Helper", "Renamed", "Renamed"},
        {"an edit stays", "Typing", "Renamed", "Typing"},
        {"typed the new value", " Renamed ", "Renamed", "Renamed"},
    };
    for (const Case& c : cases) {
        BotTextField f(BotTextUse::displayName, holder, QStringLiteral("b1"), QStringLiteral("Helper"),
                       [](const std::exception_ptr&) { return QString(); });
        f.setText(c.typed);
        // The field takes the new value only when there is no edit to lose. " Renamed " cleans to
        // the value that arrives, so it is not an edit any more and the box shows it without the
        // spaces.
        f.setSaved(c.newSaved);
        EXPECT_EQ(f.text(), c.shown) << c.name;
    }
}

TEST_F(BotPageTest, SavingSendsTheCleanedTextAndARefusalKeepsTheEdit) {
    auto page = open(QStringLiteral("b1"));
    BotTextField& name = field(*page, &BotPageFacade::nameField);
    name.setText(QStringLiteral("  New   name "));
    name.save();
    drain();
    // Only the changed field is sent, trimmed and with the run of spaces reduced to one.
    EXPECT_EQ(maker.calls.last(), QStringLiteral(R"(update b1 {"display_name":"New name"})"));
    // After a success the box itself takes the cleaned text, which is why the field is no longer
    // dirty.
    EXPECT_EQ(name.text(), QStringLiteral("New name"));
    EXPECT_FALSE(name.dirty());
    EXPECT_EQ(page->name(), QStringLiteral("New name"));

    BotTextField& about = field(*page, &BotPageFacade::aboutField);
    QSignalSpy refused(page.get(), &BotPageFacade::failure);
    // Set only after the name was saved, so the first save succeeds and the second is refused.
    maker.refusal = pageRefusal("MAKER_REVOKED");
    about.setText(QStringLiteral("Other"));
    about.save();
    drain();
    ASSERT_FALSE(refused.isEmpty());
    EXPECT_TRUE(refused.last().at(0).toString().startsWith(QStringLiteral("Your bots are switched off.")));
    // The refused text stays in the box and stays dirty, and saving() has ended, so the user can
    // try again.
    EXPECT_EQ(about.text(), QStringLiteral("Other"));
    EXPECT_TRUE(about.dirty());
    EXPECT_FALSE(about.saving());
}

TEST_F(BotPageTest, AsksSendTheWholeListAndNeverAdministrator) {
    auto page = open(QStringLiteral("b1"));
    for (const QVariant& ask : page->asks())
        EXPECT_NE(ask.toMap().value(QStringLiteral("wire")).toString(), QStringLiteral("administrator"));
    page->setAsked(QStringLiteral("send_messages"), true);
    // The first answer must reach the holder before the next ask, because each update is built
    // from the list as it stands and replaces it whole.
    drain();
    page->setAsked(QStringLiteral("manage_server"), true);
    drain();
    // Both permissions travel in one call, and manage_server comes first though it was asked
    // second, so the order is not that of asking.
    EXPECT_EQ(maker.calls.last(),
              QStringLiteral(R"(update b1 {"ask":{"permissions":["manage_server","send_messages"]}})"));
    // None of the next four calls may reach the maker: administrator cannot be asked for, and the
    // other three repeat the value already in force.
    const QStringList before = maker.calls;
    page->setAsked(QStringLiteral("administrator"), true);
    page->setAsked(QStringLiteral("manage_server"), true);
    page->setWhoCanAdd(QStringLiteral("anyone"));
    page->setReadAll(false);
    drain();
    EXPECT_EQ(maker.calls, before);
    page->setReadAll(true);
    drain();
    // Only the part of the ask that changed is sent; the permissions are left out.
    EXPECT_EQ(maker.calls.last(), QStringLiteral(R"(update b1 {"ask":{"read_all":true}})"));
    EXPECT_TRUE(page->askReadAll());
    page->setWhoCanAdd(QStringLiteral("only_me"));
    drain();
    EXPECT_EQ(page->whoCanAdd(), QStringLiteral("only_me"));
}

TEST_F(BotPageTest, ARevokedMakerChangesNothingButMayDelete) {
    maker.listing.revoked = true;
    runTask(holder.load());
    auto page = open(QStringLiteral("b1"));
    // Taken after the load, so whatever the load itself records does not count as a change.
    const QStringList before = maker.calls;
    page->setAsked(QStringLiteral("send_messages"), true);
    page->setReadAll(true);
    page->setWhoCanAdd(QStringLiteral("only_me"));
    page->makeNewKey();
    page->copyLink();
    BotTextField& name = field(*page, &BotPageFacade::nameField);
    name.setText(QStringLiteral("Other"));
    name.save();
    drain();
    EXPECT_EQ(maker.calls, before);
    EXPECT_FALSE(name.enabled());
    // Copying the add link makes no maker call, so the call list could not reveal it; the copied
    // text is checked instead.
    EXPECT_TRUE(copied.isEmpty());
    // Deletion is the one action still let through for a revoked maker.
    page->deleteBot();
    drain();
    EXPECT_EQ(maker.calls.last(), QStringLiteral("delete b1"));
}

TEST_F(BotPageTest, APictureGoesThroughTheFlowAndARefusalIsToasted) {
    struct Case {
        const char* name;
        bool revoked;
        bool givesUp;
        std::exception_ptr refusal;
        bool flowed;
        bool uploaded;
        bool toasted;
    };
    const Case cases[] = {
        {"uploaded", false, false, nullptr, true, true, false},
        {"given up", false, true, nullptr, true, false, false},
        {"refused", false, false, pageRefusal("NOT_FOUND"), true, true, true},
        {"revoked", true, false, nullptr, false, false, false},
    };
    for (const Case& c : cases) {
        maker.listing.revoked = c.revoked;
        runTask(holder.load());
        // Cleared after the load and before the page acts, so an upload recorded in an earlier
        // round cannot satisfy this one.
        maker.calls.clear();
        maker.refusal = c.refusal;
        givesUp = c.givesUp;
        flows = 0;
        auto page = open(QStringLiteral("b1"));
        QSignalSpy refused(page.get(), &BotPageFacade::failure);
        page->changePicture();
        drain();
        EXPECT_EQ(flows > 0, c.flowed) << c.name;
        // The refused row expects the call as well: the upload was tried and then failed, unlike
        // the given-up row, where it never began.
        EXPECT_EQ(maker.calls.contains(QStringLiteral("picture b1")), c.uploaded) << c.name;
        EXPECT_EQ(!refused.isEmpty(), c.toasted) << c.name;
        // The busy flag must be down however the flow ends, including when it never starts.
        EXPECT_FALSE(page->pictureBusy()) << c.name;
        // The maker is shared by all rows, so a refusal left in place could also hit the next
        // round's load.
        maker.refusal = nullptr;
    }
}

TEST_F(BotPageTest, ANewKeyShowsOnceAndCopiesThroughTheGuard) {
    auto page = open(QStringLiteral("b1"));
    EXPECT_EQ(page->fingerprint(), QStringLiteral("•••• ab12"));
    EXPECT_TRUE(page->keyText().isEmpty());
    QSignalSpy made(page.get(), &BotPageFacade::keyMade);
    page->makeNewKey();
    drain();
    // Kept to compare with the clipboard and with the second key.
    const QString first = page->keyText();
    EXPECT_TRUE(first.contains(QStringLiteral(":b1:")));
    EXPECT_EQ(page->fingerprint(), QStringLiteral("•••• fp-1"));
    EXPECT_FALSE(made.isEmpty());
    page->copyKey();
    // The page hands the key to the clipboard guard, not to the plain copy callback that add links
    // use, so it arrives on the board with the secret hint set.
    EXPECT_EQ(board.board, first);
    EXPECT_TRUE(board.secretHint);
    EXPECT_TRUE(page->keyCopied());
    page->makeNewKey();
    drain();
    EXPECT_NE(page->keyText(), first);
    // The copied mark belongs to one key; a new key must not look copied already.
    EXPECT_FALSE(page->keyCopied());
    // Confirming drops the key from the page and from the shared holder, so no other page can show
    // it again.
    page->keySaved();
    EXPECT_TRUE(page->keyText().isEmpty());
    EXPECT_FALSE(holder.state().shownKey);
}

TEST_F(BotPageTest, ClosingThePageForgetsItsKeyOnly) {
    // Made through the holder with no page open, so the key belongs to b1 before either page
    // exists.
    runTask(holder.newSecretKey(QStringLiteral("b1")));
    // Opens the page and destroys it at once. Closing b2 must leave b1's key alone; closing b1
    // below removes it.
    open(QStringLiteral("b2")).reset();
    EXPECT_TRUE(holder.state().keyFor(QStringLiteral("b1")));
    open(QStringLiteral("b1")).reset();
    EXPECT_FALSE(holder.state().shownKey);
}

TEST_F(BotPageTest, KeyDateShowsTheYearOnlyForAnEarlierYear) {
    auto page = open(QStringLiteral("b1"));
    // Now is 10 February 2026 and the key is from 1 January 2026, the same year, so the year is
    // left out.
    EXPECT_EQ(page->keyMadeLine(), QStringLiteral("Made 1 Jan. It was shown once; Kavru keeps only this fingerprint."));
    // Thirty days before 1 January 2026 is 2 December 2025, an earlier year. The page is already
    // open and picks the date up from the load below.
    maker.find(QStringLiteral("b1"))->secretKey->madeAt =
        QDateTime::fromMSecsSinceEpoch(1767225600000 - 86'400'000LL * 30, Qt::UTC);
    runTask(holder.load());
    // The month must not be followed directly by the full stop, since the year belongs between
    // them.
    EXPECT_FALSE(page->keyMadeLine().contains(QStringLiteral("Dec.")));
    EXPECT_TRUE(page->keyMadeLine().contains(QStringLiteral("2025"))) << page->keyMadeLine().toStdString();
}

TEST_F(BotPageTest, DeletionLeavesOrKeepsThePage) {
    struct Case {
        const char* name;
        bool inPlace;
        std::exception_ptr refusal;
        int backs;
        int leaves;
        bool listed;
    };
    const Case cases[] = {
        {"in place", true, nullptr, 1, 0, false},
        {"own page", false, nullptr, 0, 1, false},
        {"refused", true, pageRefusal("NOT_FOUND"), 0, 0, true},
    };
    for (const Case& c : cases) {
        backs = leaves = 0;
        // Put back each round, because a successful deletion removes it from the maker.
        maker.listing.bots.insert(maker.listing.bots.begin(),
                                  makerBotNamed(QStringLiteral("bx"), QStringLiteral("x_bot")));
        runTask(holder.load());
        maker.refusal = c.refusal;
        auto page = open(QStringLiteral("bx"), c.inPlace);
        QSignalSpy refused(page.get(), &BotPageFacade::failure);
        page->deleteBot();
        drain();
        EXPECT_EQ(backs, c.backs) << c.name;
        EXPECT_EQ(leaves, c.leaves) << c.name;
        EXPECT_EQ(holder.state().bot(QStringLiteral("bx")) != nullptr, c.listed) << c.name;
        // The flag stays up after a success, as the page is on its way out, and comes down after a
        // refusal so that the page can be used again.
        EXPECT_EQ(page->deleting(), !c.refusal) << c.name;
        EXPECT_EQ(refused.isEmpty(), !c.refusal) << c.name;
        maker.refusal = nullptr;
        // Only the refused row still has the bot; it is deleted at the maker directly, leaving no
        // duplicate if a row is added after it.
        if (c.listed) runTask(maker.deleteBot(QStringLiteral("bx")));
    }
}

TEST_F(BotPageTest, ClosingThePageWhileDeletingLetsTheHolderDropTheBot) {
    // The gate keeps the deletion pending until complete() is called, so the page can be destroyed
    // in the middle of it.
    maker.deleteGate.emplace();
    auto page = open(QStringLiteral("b2"));
    page->deleteBot();
    page.reset();
    maker.deleteGate->complete();
    drain();
    EXPECT_EQ(holder.state().bot(QStringLiteral("b2")), nullptr);
    // The page was opened in place, but once it is gone its back callback must not fire; the
    // holder still drops the bot.
    EXPECT_EQ(backs, 0);
}

TEST_F(BotPageTest, HeaderAndLinesOfTheBot) {
    // Points at the maker's own record, so edits through it reach the page only after a load. It
    // is used again further down, which works as long as no bot is added or removed in between.
    MakerBot* bot = maker.find(QStringLiteral("b1"));
    bot->servers = 1;
    bot->switchOff = BotSwitchOff{QStringLiteral("  spam  ")};
    bot->commands = BotCommand::listFrom(Json::parse(
        R"([{"name":"ban","description":"Bans","blanks":[{"name":"user","kind":"member","required":true},{"name":"days","kind":"text"}]}])"));
    bot->commandCount = 1;
    runTask(holder.load());
    auto page = open(QStringLiteral("b1"));
    EXPECT_EQ(page->subtitle(), QStringLiteral("@helper_bot · in 1 server"));
    EXPECT_EQ(page->switchOffReason(), QStringLiteral("spam"));
    EXPECT_EQ(page->statusLabel(), QStringLiteral("Switched off by Kavru"));
    EXPECT_EQ(page->addLink(), QStringLiteral("kavru://bot/helper_bot"));
    EXPECT_EQ(page->commandsLine(), QStringLiteral("Your program sends this list when it starts. 1 of 50."));
    // A required blank is shown bare and one without the required flag in brackets, hence "user
    // [days]". value(0) yields an empty variant for an empty list, so a missing command fails the
    // check without reading out of range.
    EXPECT_EQ(page->commands().value(0).toMap().value(QStringLiteral("blanks")).toString(),
              QStringLiteral("user [days]"));
    // A reason of spaces only is empty once trimmed, so the page has no reason to show.
    bot->switchOff = BotSwitchOff{QStringLiteral("   ")};
    runTask(holder.load());
    EXPECT_TRUE(page->switchOffReason().isEmpty());
    page->copyLink();
    EXPECT_EQ(copied, QStringLiteral("kavru://bot/helper_bot"));
    EXPECT_TRUE(page->linkCopied());
}

}  // namespace
}  // namespace kavru::test
