/*
 * Checks the box in which a user picks a screen, starts a share, switches it or stops it.
 * shareBoxWith folds each new LocalShareState into a ShareBoxState, which holds the pick and
 * whether the box has closed; shareBoxView turns that state into texts and enabled flags.
 * ShareBoxCubit joins the two to presses and passes the resulting requests to a ShareBoxActions,
 * here a recorder. The recorder sends no new share state back, so the press tests show what a
 * press does by itself.
 */
#include "features/calls/share_box.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace kavru::calls {
namespace {

const AppLocalizations& shareBoxEnglish() {
    return lookupAppLocalizations(u"en");
}
const AppLocalizations& shareBoxTurkish() {
    return lookupAppLocalizations(u"tr");
}

// Sources differ only in id and main flag; name and size are fixed, so a test that depends on
// those has to build its own CaptureSource.
CaptureSource shareBoxSource(const char* id, bool main = false) {
    return CaptureSource{QString::fromLatin1(id), QStringLiteral("Screen"), 1920, 1080, main};
}

LocalShareState shareBoxListed(std::vector<CaptureSource> sources) {
    LocalShareState share;
    share.monitors = std::move(sources);
    return share;
}

// Lists a and b with b as the main display, so a pick of a can only come from the running share
// and not from the main display rule. The running source itself is built without the main flag,
// even for b.
LocalShareState shareBoxRunning(const char* id) {
    LocalShareState share = shareBoxListed({shareBoxSource("a"), shareBoxSource("b", true)});
    share.running = RunningShare{shareBoxSource(id), ShareQuality::smooth, false};
    return share;
}

// The owner's side, written down in order.
class ShareBoxTestActions final : public ShareBoxActions {
public:
    // QString::arg writes a bool as 1 or 0, so a start of a with sound at smooth quality reads
    // start:a:1:smooth.
    void startShare(const QString& id, bool sound, ShareQuality quality) override {
        log << QStringLiteral("start:%1:%2:%3").arg(id).arg(sound).arg(shareQualityName(quality));
    }
    void setShareSound(bool on) override { log << QStringLiteral("sound:%1").arg(on); }
    void setShareQuality(ShareQuality quality) override {
        log << QStringLiteral("quality:") + shareQualityName(quality);
    }
    void moveShare(const QString& id) override { log << QStringLiteral("move:") + id; }
    void stopShare() override { log << QStringLiteral("stop"); }
    QStringList log;
};

// The pick is seeded in a fixed order of preference: the source of a running share, then the main
// display, then the first in the list. An empty list seeds nothing and leaves the chance to a
// later state. Once seeded, the pick stays: a list that later brings b as the main display still
// leaves a picked.
TEST(ShareBoxTest, SeedsThePickOnceFromTheFirstStateThatCan) {
    struct {
        const char* name;
        std::vector<LocalShareState> states;
        std::optional<QString> picked;
    } const cases[] = {
        {"nothing listed yet", {LocalShareState{}}, std::nullopt},
        {"the main display", {shareBoxListed({shareBoxSource("a"), shareBoxSource("b", true)})}, QStringLiteral("b")},
        {"the first without a main display",
         {shareBoxListed({shareBoxSource("a"), shareBoxSource("b")})},
         QStringLiteral("a")},
        {"the running share's source", {shareBoxRunning("a")}, QStringLiteral("a")},
        {"seeded when the list arrives",
         {LocalShareState{}, shareBoxListed({shareBoxSource("a"), shareBoxSource("b", true)})},
         QStringLiteral("b")},
        {"later lists never move it",
         {shareBoxListed({shareBoxSource("a")}), shareBoxListed({shareBoxSource("b", true), shareBoxSource("a")})},
         QStringLiteral("a")},
    };
    for (const auto& c : cases) {
        ShareBoxState box;
        // Each state is folded into the result of the one before, as a stream would deliver them;
        // starting from a fresh box each time would hide a pick that moves.
        for (const LocalShareState& share : c.states) box = shareBoxWith(box, share);
        EXPECT_EQ(box.picked, c.picked) << c.name;
        // The seeded flag has to follow the pick, as it is what tells a box still waiting for a
        // list from one that has made its choice.
        EXPECT_EQ(box.seeded, c.picked.has_value()) << c.name;
    }
}

// What closes the box is the step from no running share to a running one. A pending start is not
// enough, since it may still be refused, and a box opened over a running share has no such step to
// see.
TEST(ShareBoxTest, ClosesWhenAShareStartsOnly) {
    ShareBoxState box = shareBoxOpenedOn(shareBoxListed({shareBoxSource("a")}));
    LocalShareState pending = box.share;
    pending.isPending = true;
    box = shareBoxWith(box, pending);
    EXPECT_FALSE(box.closed);
    box = shareBoxWith(box, shareBoxRunning("a"));
    EXPECT_TRUE(box.closed);

    // Opened while a share runs: a switch keeps it open.
    ShareBoxState running = shareBoxOpenedOn(shareBoxRunning("a"));
    EXPECT_FALSE(running.closed);
    // From a to b the share was running before and after, so this counts as a switch.
    running = shareBoxWith(running, shareBoxRunning("b"));
    EXPECT_FALSE(running.closed);
}

TEST(ShareBoxTest, ShowsItsButtonsAndQualityForTheState) {
    // A null pick keeps what opening the box seeded; any other value overwrites it, as a press on
    // that tile would.
    auto withPick = [](LocalShareState share, const char* picked) {
        ShareBoxState box = shareBoxOpenedOn(share);
        if (picked) box.picked = QString::fromLatin1(picked);
        return box;
    };
    LocalShareState pending = shareBoxListed({shareBoxSource("a")});
    pending.isPending = true;
    LocalShareState failed = shareBoxListed({shareBoxSource("a")});
    failed.refusal = ShareRefusal::startFailed;
    LocalShareState runningPending = shareBoxRunning("a");
    runningPending.isPending = true;
    // The primary button needs a pick, no pending request and, while a share runs, a pick other
    // than the running source. The secondary button is Cancel before a share and is disabled while
    // the start is pending; during a share it is Stop and stays enabled even in the middle of a
    // switch. The quality line reads 1080p · 30 fps for a box that has chosen nothing and 720p ·
    // 60 fps for the smooth quality of the running share.
    struct {
        const char* name;
        ShareBoxState box;
        const char* title;
        const char* qualityLine;
        const char* secondary;
        bool secondaryEnabled;
        const char* primary;
        bool primaryEnabled;
        const char* refusal;
    } const cases[] = {
        {"listing", withPick({}, nullptr), "Share your screen", "1080p · 30 fps", "Cancel", true, "Go Live", false, ""},
        {"picked", withPick(shareBoxListed({shareBoxSource("a")}), nullptr), "Share your screen", "1080p · 30 fps",
         "Cancel", true, "Go Live", true, ""},
        {"pending", withPick(pending, nullptr), "Share your screen", "1080p · 30 fps", "Cancel", false, "Starting…",
         false, ""},
        {"start failed", withPick(failed, nullptr), "Share your screen", "1080p · 30 fps", "Cancel", true, "Go Live",
         true, "Couldn't start sharing. Try again."},
        {"running, own tile", withPick(shareBoxRunning("a"), "a"), "Sharing your screen", "720p · 60 fps", "Stop", true,
         "Change screen", false, ""},
        {"running, another tile", withPick(shareBoxRunning("a"), "b"), "Sharing your screen", "720p · 60 fps", "Stop",
         true, "Change screen", true, ""},
        {"switching", withPick(runningPending, "b"), "Sharing your screen", "720p · 60 fps", "Stop", true, "Switching…",
         false, ""},
    };
    for (const auto& c : cases) {
        const ShareBoxView view = shareBoxView(shareBoxEnglish(), c.box);
        // The expected texts hold characters outside Latin-1, such as the ellipsis in the pending
        // labels, so they are read as UTF-8.
        EXPECT_EQ(view.title, QString::fromUtf8(c.title)) << c.name;
        EXPECT_EQ(view.qualityLine, QString::fromUtf8(c.qualityLine)) << c.name;
        EXPECT_EQ(view.secondary, QString::fromUtf8(c.secondary)) << c.name;
        EXPECT_EQ(view.secondaryEnabled, c.secondaryEnabled) << c.name;
        EXPECT_EQ(view.primary, QString::fromUtf8(c.primary)) << c.name;
        EXPECT_EQ(view.primaryEnabled, c.primaryEnabled) << c.name;
        EXPECT_EQ(view.refusal, QString::fromUtf8(c.refusal)) << c.name;
        // Quality has no column of its own in the table: it is locked exactly while a request is
        // pending, whether that is a start or a switch.
        EXPECT_EQ(view.qualityEnabled, !c.box.share.isPending) << c.name;
    }
    const ShareBoxView turkish =
        shareBoxView(shareBoxTurkish(), withPick(shareBoxListed({shareBoxSource("a")}), nullptr));
    EXPECT_EQ(turkish.title, QStringLiteral("Ekranını paylaş"));
    EXPECT_EQ(turkish.primary, QStringLiteral("Yayına geç"));
}

// Each case presses buttons on a fresh box and compares the calls its owner receives, in order,
// and whether the box closed itself. Cancel and Stop close at once, but only Stop calls the owner.
// Go Live leaves the box open, because closing waits for a state in which the share runs.
TEST(ShareBoxTest, HandsItsOwnerWhatThePressesAskFor) {
    struct {
        const char* name;
        LocalShareState share;
        std::function<void(ShareBoxCubit&)> presses;
        QStringList log;
        bool closed;
    } const cases[] = {
        {"smooth, then Go Live",
         shareBoxListed({shareBoxSource("a"), shareBoxSource("b", true)}),
         [](ShareBoxCubit& box) {
             // Before a share runs, a chosen quality is kept in the box and travels with the
             // start, so no quality call is logged. The 1 in the expected start shows that sound
             // is on unless it is switched off.
             box.chooseQuality(ShareQuality::smooth);
             // The main display b was seeded, so the logged a proves that a press on a tile
             // replaces the seed.
             box.pick(QStringLiteral("a"));
             box.primary();
         },
         {QStringLiteral("start:a:1:smooth")},
         false},
        {"Go Live with nothing listed", LocalShareState{}, [](ShareBoxCubit& box) { box.primary(); }, {}, false},
        {"Cancel", shareBoxListed({shareBoxSource("a")}), [](ShareBoxCubit& box) { box.secondary(); }, {}, true},
        {"quality while running",
         shareBoxRunning("a"),
         [](ShareBoxCubit& box) { box.chooseQuality(ShareQuality::clearAndSmooth); },
         {QStringLiteral("quality:clearAndSmooth")},
         false},
        {"Change screen to the same source",
         shareBoxRunning("a"),
         [](ShareBoxCubit& box) { box.primary(); },
         {},
         false},
        {"Change screen",
         shareBoxRunning("a"),
         [](ShareBoxCubit& box) {
             box.pick(QStringLiteral("b"));
             // With a share running the same button moves it to the picked source instead of
             // starting a second one. Without the pick of b the seed would still be a, the running
             // source, and the press would do nothing, as in the case above.
             box.primary();
         },
         {QStringLiteral("move:b")},
         false},
        {"Stop", shareBoxRunning("a"), [](ShareBoxCubit& box) { box.secondary(); }, {QStringLiteral("stop")}, true},
    };
    for (const auto& c : cases) {
        // Made before the box, which calls into it, and new for each case so that one log does not
        // run into the next.
        ShareBoxTestActions actions;
        ShareBoxCubit box(actions, c.share);
        c.presses(box);
        EXPECT_EQ(actions.log, c.log) << c.name;
        EXPECT_EQ(box.state().closed, c.closed) << c.name;
    }
}

TEST(ShareBoxTest, WordsTheRunningShareAndItsSources) {
    // This source is 720 high, and with clearAndSmooth the pill reads 720p 60.
    const RunningShare named{CaptureSource{QStringLiteral("a"), QStringLiteral("DP-1"), 1920, 720},
                             ShareQuality::clearAndSmooth, false};
    // A source may come without a name. The pill then falls back to the general wording and drops
    // the quality as well, while the caption shrinks to the bare size without its separator.
    const RunningShare unnamed{CaptureSource{QStringLiteral("a"), std::nullopt, 1920, 1080}, ShareQuality::clear,
                               false};
    EXPECT_EQ(sharePillLine(shareBoxEnglish(), named), QStringLiteral("Sharing DP-1 · 720p 60"));
    EXPECT_EQ(sharePillLine(shareBoxTurkish(), named), QStringLiteral("DP-1 paylaşılıyor · 720p 60"));
    EXPECT_EQ(sharePillLine(shareBoxEnglish(), unnamed), QStringLiteral("Sharing your screen"));
    EXPECT_EQ(captureSourceCaption(named.source), QStringLiteral("DP-1 · 1920 × 720"));
    EXPECT_EQ(captureSourceCaption(unnamed.source), QStringLiteral("1920 × 1080"));
    EXPECT_EQ(shareRefusalLine(shareBoxEnglish(), ShareRefusal::screenRecordingMissing, ShareRefusalHome::surface),
              QStringLiteral("Kavru needs screen recording permission to share"));
    EXPECT_EQ(shareRefusalLine(shareBoxTurkish(), ShareRefusal::switchFailed, ShareRefusalHome::surface),
              QStringLiteral("Ekran değiştirilemedi. Tekrar dene."));
}

}  // namespace
}  // namespace kavru::calls
