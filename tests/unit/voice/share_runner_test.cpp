// The share runner over a scripted lease: each request answers the next
// share state; pictures are asked again on the manual clock.
#include "features/voice/share_runner.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <map>
#include <set>
#include <stdexcept>

namespace kavru::voice::test {
namespace {

// Builds a 1920 by 1080 source whose name and fifth field both follow from its id, so two calls
// with the same id and picture compare equal. Expected values below rely on that, for example
// runnerScreen("1") against the entry the lease listed. Left out, the picture is nullopt, which is
// how a source still waiting for its picture looks.
CaptureSource runnerScreen(const QString& id, std::optional<QByteArray> picture = std::nullopt) {
    return CaptureSource{id, QStringLiteral("Screen ") + id, 1920, 1080, id == QStringLiteral("0"), false, picture};
}

// Each verb logs its call first, throws if its failure is scripted, and answers last, so a failed
// request still shows up in calls. The bodies are coroutines: a throw is kept in the task and
// reaches the runner when it awaits the answer.
class RunnerScriptedLease final : public ShareVerbs {
public:
    QCoro::Task<std::vector<CaptureSource>> listSources() override {
        calls << QStringLiteral("list");
        if (listFails) throw std::runtime_error("no screens");
        // A copy: the task's return takes what it is given.
        const auto answer = sources;
        co_return answer;
    }
    // Answers false whatever was asked, and the first test expects running->sound to be false
    // after it. The log writes the quality as its number: clear is 0, smooth 1 and clearAndSmooth
    // 2.
    QCoro::Task<bool> startShare(ShareQuality quality, bool sound, CaptureSource source) override {
        calls << QStringLiteral("start:%1:%2:%3").arg(source.id).arg(static_cast<int>(quality)).arg(sound);
        if (startFails) throw std::runtime_error("capture failed");
        co_return false;
    }
    QCoro::Task<void> stopShare() override {
        calls << QStringLiteral("stop");
        if (stopFails) throw std::runtime_error("already gone");
        co_return;
    }
    QCoro::Task<void> switchShareMonitor(CaptureSource source, ShareQuality quality) override {
        calls << QStringLiteral("switch:%1:%2").arg(source.id).arg(static_cast<int>(quality));
        if (switchFails) throw std::runtime_error("capture failed");
        co_return;
    }
    // An id in pictureFails throws even if pictures holds it too, an id in neither gives nullopt,
    // and the rest give their bytes. The runner asks again after a throw and after nullopt alike.
    // The id is taken by value, so the coroutine keeps its own copy while it runs.
    QCoro::Task<std::optional<QByteArray>> screenPicture(QString sourceId) override {
        calls << QStringLiteral("picture:") + sourceId;
        if (pictureFails.count(sourceId)) throw std::runtime_error("no picture");
        const auto it = pictures.find(sourceId);
        if (it == pictures.end()) co_return std::optional<QByteArray>{};
        co_return std::optional<QByteArray>{it->second};
    }
    QCoro::Task<bool> requestScreenRecording() override {
        calls << QStringLiteral("permission");
        if (permissionFails) throw std::runtime_error("no answer");
        co_return allowed;
    }

    // sharing() copies this list into its state as well, so both the lease and the state know "0"
    // and "1", and "7" serves as a screen that is gone.
    std::vector<CaptureSource> sources{runnerScreen(QStringLiteral("0")), runnerScreen(QStringLiteral("1"))};
    std::map<QString, QByteArray> pictures;
    std::set<QString> pictureFails;
    bool allowed = true;
    bool listFails = false;
    bool startFails = false;
    bool stopFails = false;
    bool switchFails = false;
    bool permissionFails = false;
    QStringList calls;
};

class ShareRunnerTest : public kavru::test::LoopTest {
protected:
    // The pending flag is set so that a test can see the runner take it back in its answer.
    LocalShareState pendingShare() const {
        LocalShareState share;
        share.isPending = true;
        return share;
    }
    // A share already under way, without sound. Call it after changing lease->sources, since the
    // monitors are copied at that moment.
    LocalShareState sharing(const QString& id, ShareQuality quality = ShareQuality::clear) const {
        LocalShareState share;
        share.running = RunningShare{runnerScreen(id), quality, false};
        share.monitors = lease->sources;
        return share;
    }

    // Declared before runner because members are built in this order and runner is built from it.
    // The test keeps its own pointer to script answers and read the log.
    std::shared_ptr<RunnerScriptedLease> lease = std::make_shared<RunnerScriptedLease>();
    LeaseShareRunner runner{lease, clock};
};

// The asked state knows only screen "0", so "1" can be found only by listing first; the log shows
// the list before the start. The fresh entry for "0" has no picture, and the answer must carry the
// old one over to it.
TEST_F(ShareRunnerTest, AStartFindsItsSourceInAFreshListAndShares) {
    LocalShareState asked = pendingShare();
    asked.monitors = {runnerScreen(QStringLiteral("0"), QByteArray("old picture"))};
    asked.refusal = ShareRefusal::switchFailed;
    const LocalShareState answer =
        runTask(runner.start(asked, QStringLiteral("1"), ShareQuality::clearAndSmooth, /*sound=*/true));

    // The sound request is not passed on; pictures fetched before are kept.
    EXPECT_EQ(lease->calls, (QStringList{QStringLiteral("list"), QStringLiteral("start:1:2:0")}));
    // An assertion that ends the test here, because the next lines read through the optional.
    ASSERT_TRUE(answer.running);
    EXPECT_EQ(answer.running->source, runnerScreen(QStringLiteral("1")));
    EXPECT_EQ(answer.running->quality, ShareQuality::clearAndSmooth);
    EXPECT_FALSE(answer.running->sound);
    EXPECT_FALSE(answer.isPending);
    EXPECT_FALSE(answer.refusal);
    ASSERT_EQ(answer.monitors.size(), 2u);
    EXPECT_EQ(answer.monitors[0].thumbnail, QByteArray("old picture"));
}

// Three ways to fail end in the same refusal, with nothing running and nothing pending. Screen "7"
// is missing from the list, so that row fails although no verb is told to throw.
TEST_F(ShareRunnerTest, AStartThatCannotBeMadeIsRefusedWithTheFreshList) {
    struct Case {
        const char* name;
        QString sourceId;
        bool startFails;
        bool listFails;
    };
    const Case cases[] = {
        {"a source no longer listed", QStringLiteral("7"), false, false},
        {"a failing capture", QStringLiteral("1"), true, false},
        {"a failing list", QStringLiteral("1"), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lease->startFails = c.startFails;
        lease->listFails = c.listFails;
        const LocalShareState answer = runTask(runner.start(pendingShare(), c.sourceId, ShareQuality::clear, false));
        EXPECT_FALSE(answer.running);
        EXPECT_FALSE(answer.isPending);
        EXPECT_EQ(answer.refusal, ShareRefusal::startFailed);
        // When listing fails there is no fresh list to show, and pendingShare() brought no
        // monitors, so the answer has none. In the other two rows the list came through before the
        // start was refused.
        EXPECT_EQ(answer.monitors, c.listFails ? std::vector<CaptureSource>{} : lease->sources);
    }
}

// Both halves share one log, and the check for an empty log at the end covers them together:
// neither the start nor the stop may reach the lease.
TEST_F(ShareRunnerTest, WhileSharingAStartChangesNothingAndAStopWithoutAShareCallsNothing) {
    const LocalShareState running = sharing(QStringLiteral("0"));
    EXPECT_EQ(runTask(runner.start(running, QStringLiteral("1"), ShareQuality::smooth, false)), running);

    // Without a share, stop still tidies the state: the pending flag and the old refusal are both
    // gone afterwards.
    LocalShareState idle = pendingShare();
    idle.refusal = ShareRefusal::startFailed;
    const LocalShareState stopped = runTask(runner.stop(idle));
    EXPECT_FALSE(stopped.isPending);
    EXPECT_FALSE(stopped.refusal);
    EXPECT_TRUE(lease->calls.isEmpty());
}

TEST_F(ShareRunnerTest, AStopEndsTheShareEvenWhenTheRoomFails) {
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        lease->stopFails = fails;
        const LocalShareState answer = runTask(runner.stop(sharing(QStringLiteral("0"))));
        EXPECT_FALSE(answer.running);
        EXPECT_FALSE(answer.isPending);
        EXPECT_FALSE(answer.refusal);
    }
    // The second stop is logged although it throws, because the lease logs before it fails. One
    // entry per round also shows that a failed stop is not tried again.
    EXPECT_EQ(lease->calls, (QStringList{QStringLiteral("stop"), QStringLiteral("stop")}));
}

// Quality and screen changes go through the same lease verb. A quality change sends the running
// source with the new quality, so "switch:0:1" is screen "0" at smooth; a screen change sends the
// new source with the running quality, so "switch:1:0" is screen "1" at clear. After a refusal the
// old source and quality must still stand.
TEST_F(ShareRunnerTest, QualityAndScreenChangesMoveTheRunningShareOrAreRefused) {
    struct Case {
        const char* name;
        bool switchFails;
        QString toSource;  // empty: a quality change to smooth
        QString call;
        std::optional<ShareRefusal> refusal;
        QString runningSource;
        ShareQuality runningQuality;
    };
    const Case cases[] = {
        {"quality", false, {}, QStringLiteral("switch:0:1"), std::nullopt, QStringLiteral("0"), ShareQuality::smooth},
        {"quality refused",
         true,
         {},
         QStringLiteral("switch:0:1"),
         ShareRefusal::qualityFailed,
         QStringLiteral("0"),
         ShareQuality::clear},
        {"screen", false, QStringLiteral("1"), QStringLiteral("switch:1:0"), std::nullopt, QStringLiteral("1"),
         ShareQuality::clear},
        {"screen refused", true, QStringLiteral("1"), QStringLiteral("switch:1:0"), ShareRefusal::switchFailed,
         QStringLiteral("0"), ShareQuality::clear},
        {"screen gone",
         false,
         QStringLiteral("7"),
         {},
         ShareRefusal::switchFailed,
         QStringLiteral("0"),
         ShareQuality::clear},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lease->calls.clear();
        lease->switchFails = c.switchFails;
        // Built anew for each row, so a move or refusal in one row can't leak into the next.
        LocalShareState asked = sharing(QStringLiteral("0"));
        asked.isPending = true;
        const LocalShareState answer = c.toSource.isEmpty() ? runTask(runner.changeQuality(asked, ShareQuality::smooth))
                                                            : runTask(runner.switchMonitor(asked, c.toSource));
        if (!c.call.isEmpty()) {
            // Looks for the switch among the calls, so other calls, such as a listing, may stand
            // beside it.
            EXPECT_TRUE(lease->calls.contains(c.call)) << lease->calls.join(u' ').toStdString();
        }
        EXPECT_FALSE(answer.isPending);
        EXPECT_EQ(answer.refusal, c.refusal);
        ASSERT_TRUE(answer.running);
        EXPECT_EQ(answer.running->source.id, c.runningSource);
        EXPECT_EQ(answer.running->quality, c.runningQuality);
    }
}

// Asking for the quality that already runs needs no lease call, but the pending flag must still be
// cleared or the caller would go on waiting.
TEST_F(ShareRunnerTest, TheRunningQualityAnswersAtOnceWithoutTheRoom) {
    LocalShareState asked = sharing(QStringLiteral("0"), ShareQuality::smooth);
    asked.isPending = true;
    const LocalShareState answer = runTask(runner.changeQuality(asked, ShareQuality::smooth));
    EXPECT_FALSE(answer.isPending);
    EXPECT_EQ(answer.running, asked.running);
    EXPECT_TRUE(lease->calls.isEmpty());
}

TEST_F(ShareRunnerTest, TheBoxOpensOnlyWithScreenCaptureAllowed) {
    struct Case {
        const char* name;
        bool allowed;
        bool fails;
        std::optional<ShareRefusal> refusal;
    };
    // In the last row the throw comes before the allowed flag is read, so a missing answer counts
    // the same as a refusal.
    const Case cases[] = {
        {"allowed", true, false, std::nullopt},
        {"refused", false, false, ShareRefusal::screenRecordingMissing},
        {"no answer", true, true, ShareRefusal::screenRecordingMissing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lease->allowed = c.allowed;
        lease->permissionFails = c.fails;
        LocalShareState asked;
        // An old refusal is put in first, so the allowed row proves that it is cleared and the
        // other rows that it is replaced.
        asked.refusal = ShareRefusal::startFailed;
        EXPECT_EQ(runTask(runner.askForBox(asked)).refusal, c.refusal);
    }
    // With a share running nothing is asked.
    lease->calls.clear();
    LocalShareState running = sharing(QStringLiteral("0"));
    running.refusal = ShareRefusal::qualityFailed;
    // permissionFails is still true from the last row. Had the runner asked here, the answer would
    // carry screenRecordingMissing instead of no refusal.
    EXPECT_FALSE(runTask(runner.askForBox(running)).refusal);
    EXPECT_TRUE(lease->calls.isEmpty());
}

TEST_F(ShareRunnerTest, WithoutALeaseNothingIsListedAndEveryStartFails) {
    // A null lease is a valid state for the runner: each request still gets an answer instead of a
    // crash.
    LeaseShareRunner unleased{nullptr, clock};
    LocalShareState asked;
    asked.refusal = ShareRefusal::startFailed;
    EXPECT_FALSE(runTask(unleased.askForBox(asked)).refusal);
    EXPECT_TRUE(runTask(unleased.enumerateMonitors(asked)).monitors.empty());
    EXPECT_EQ(runTask(unleased.start({}, QStringLiteral("0"), ShareQuality::clear, false)).refusal,
              ShareRefusal::startFailed);
    bool pictured = false;
    const Subscription pictures =
        unleased.followPictures(sharing(QStringLiteral("0")), [&](auto&) { pictured = true; });
    // Well past the twelve waits of 250 ms, 3000 ms in all, in which a runner with a lease would
    // ask for pictures.
    clock.advance(5000);
    drain();
    EXPECT_FALSE(pictured);
}

// The first pass asks for "0" and "1" but not for "2", which brought a picture. "0" arrives, "1"
// throws, and the batch holds "0" alone: one failing source doesn't hold back the others.
TEST_F(ShareRunnerTest, PicturesComeInBatchesAndMissingOnesAreAskedAgainForThreeSeconds) {
    LocalShareState share;
    share.monitors = {runnerScreen(QStringLiteral("0")), runnerScreen(QStringLiteral("1")),
                      runnerScreen(QStringLiteral("2"), QByteArray("had one"))};
    lease->pictures[QStringLiteral("0")] = QByteArray("zero");
    lease->pictureFails = {QStringLiteral("1")};
    std::vector<SharePictures> batches;
    const Subscription pictures = runner.followPictures(share, [&](const SharePictures& p) { batches.push_back(p); });
    drain();
    const SharePictures first{{QStringLiteral("0"), QByteArray("zero")}};
    EXPECT_EQ(batches, std::vector<SharePictures>{first});

    // "1" keeps failing: asked again every 250 ms, the twelfth wait's pass the last.
    lease->calls.clear();
    for (int wait = 1; wait <= 12; ++wait) {
        // The picture turns up for the fifth wait, so it arrives 5 * 250 = 1250 ms after the first
        // pass.
        if (wait == 5) {
            lease->pictureFails.clear();
            lease->pictures[QStringLiteral("1")] = QByteArray("one");
        }
        clock.advance(LeaseShareRunner::kPictureRetryMs);
        drain();
        if (wait == 5) break;
    }
    // Exactly two batches: the four passes that found nothing told the listener nothing, and the
    // second batch brings only what is new.
    EXPECT_EQ(batches, (std::vector<SharePictures>{first, {{QStringLiteral("1"), QByteArray("one")}}}));
    // No picture is asked for a source that has one.
    EXPECT_FALSE(lease->calls.contains(QStringLiteral("picture:2")));
    // This holds because the log was cleared after the first pass, which did ask for "0".
    EXPECT_FALSE(lease->calls.contains(QStringLiteral("picture:0")));
}

// No picture is scripted for "0", so each ask answers nullopt and the source stays missing through
// all the passes.
TEST_F(ShareRunnerTest, PicturesStopAfterTheLastPassOrWhenTheListenerGoes) {
    LocalShareState share;
    share.monitors = {runnerScreen(QStringLiteral("0"))};
    {
        Subscription pictures = runner.followPictures(share, [](const SharePictures&) {});
        drain();
        for (int wait = 1; wait <= 12; ++wait) {
            clock.advance(LeaseShareRunner::kPictureRetryMs);
            drain();
        }
        // Ten more waits must add no call, which shows that the runner gave up and was not merely
        // between two passes.
        clock.advance(10 * LeaseShareRunner::kPictureRetryMs);
        drain();
        // The first pass and one after each of the twelve waits.
        QStringList passes;
        // Counts from 0 to 12, which makes thirteen entries.
        for (int pass = 0; pass <= 12; ++pass) passes << QStringLiteral("picture:0");
        EXPECT_EQ(lease->calls, passes);
    }
    lease->calls.clear();
    Subscription pictures = runner.followPictures(share, [](const SharePictures&) {});
    drain();
    // The one call left in the log is from the first pass, made before this; the waits after it
    // bring no more.
    pictures.cancel();
    clock.advance(10 * LeaseShareRunner::kPictureRetryMs);
    drain();
    EXPECT_EQ(lease->calls, QStringList{QStringLiteral("picture:0")});
}

}  // namespace
}  // namespace kavru::voice::test
