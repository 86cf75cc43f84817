/*
 * Drives the call sounds against recorded players, then the title shown while a call rings in, the
 * desktop audio router, the bundled wave files and the libmpv player. The fixture gives the tones
 * one player for loops and one for single sounds. Both write into one shared list, so a test
 * compares the exact order of steps across the two. Holding the source step open lets a test send
 * a second request while a start is half done.
 */
#include "core/calls/asset_call_tones.h"
#include "core/calls/call_audio_router.h"
#include "core/calls/mpv_sound_player.h"
#include "core/calls/ringing_title.h"

#include "base/async/completer.h"
#include "base/async/spawn.h"
#include "tests/support/loop_test.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>

namespace kavru::calls {
namespace {

// Records every step as text; a step may be held until released, and every
// step may throw.
class ToneTestPlayer final : public SoundPlayer {
public:
    // Both players keep a reference to the same list, so the list has to outlive them.
    explicit ToneTestPlayer(QString name, QStringList& steps) : name_(std::move(name)), steps_(steps) {}

    bool failing = false;
    // Empty means that setSource does not wait. When set, setSource records its step first and
    // then waits, so a held start is already visible in the list.
    std::optional<Completer<void>> holdSource;

    QCoro::Task<> setLooping(bool looping) override {
        return step(QStringLiteral("loop %1").arg(looping ? "on" : "off"));
    }
    QCoro::Task<> setSource(QString asset) override {
        steps_ << name_ + QStringLiteral(": source ") + asset;
        if (holdSource) co_await holdSource->future();
        if (failing) throw std::runtime_error("no sound");
    }
    // The number is written in its short form, so 0.35 gives "volume 0.35", the text that the
    // expected lists compare.
    QCoro::Task<> setVolume(double volume) override { return step(QStringLiteral("volume %1").arg(volume)); }
    QCoro::Task<> resume() override { return step(QStringLiteral("resume")); }
    QCoro::Task<> stop() override { return step(QStringLiteral("stop")); }
    QCoro::Task<> play(QString asset) override { return step(QStringLiteral("play ") + asset); }
    QCoro::Task<> release() override { return step(QStringLiteral("release")); }

private:
    QCoro::Task<> step(QString what) {
        steps_ << name_ + QStringLiteral(": ") + what;
        // The step is recorded before the throw, so a failing player still shows what it was asked
        // to do.
        if (failing) throw std::runtime_error("no sound");
        co_return;
    }

    QString name_;
    QStringList& steps_;
};

class CallTonesTest : public test::LoopTest {
protected:
    CallTonesTest() {
        auto loops = std::make_unique<ToneTestPlayer>(QStringLiteral("loops"), steps);
        auto oneShots = std::make_unique<ToneTestPlayer>(QStringLiteral("once"), steps);
        // The raw pointers are taken before the moves below hand ownership to the tones. They stay
        // usable only as long as the tones live.
        loopPlayer = loops.get();
        oneShotPlayer = oneShots.get();
        tones = std::make_unique<AssetCallTones>(std::move(loops), std::move(oneShots));
    }

    // Declared before the tones, so it is destroyed after the players that write into it.
    QStringList steps;
    ToneTestPlayer* loopPlayer = nullptr;
    ToneTestPlayer* oneShotPlayer = nullptr;
    std::unique_ptr<AssetCallTones> tones;
};

// A new loop replaces the running one by setting a new source, with no stop between them. The only
// stop in the list comes from the first stopRingback: stopRing finds the ringback wanted instead,
// and the second stopRingback finds nothing wanted.
TEST_F(CallTonesTest, LoopsStartAtTheirVolumesAndStopOnlyTheirOwnLoop) {
    runTask(tones->ring(QStringLiteral("c1")));
    // Ringback is wanted now: stopping the ring leaves it playing.
    runTask(tones->ringback(true));
    runTask(tones->stopRing(QStringLiteral("c1")));
    EXPECT_EQ(tones->wantedLoop().value_or(QString()), QStringLiteral("audio/ringback.wav"));
    runTask(tones->stopRingback());
    runTask(tones->stopRingback());
    EXPECT_FALSE(tones->wantedLoop().has_value());
    EXPECT_EQ(steps, QStringList({"loops: loop on", "loops: source audio/ring.wav", "loops: volume 0.35",
                                  "loops: resume", "loops: loop on", "loops: source audio/ringback.wav",
                                  "loops: volume 0.3", "loops: resume", "loops: stop"}));
}

// The ring hangs in its source step when the stop is asked for. Once released, the start must
// notice that it is no longer wanted: volume and resume are missing from the list, and stop comes
// last.
TEST_F(CallTonesTest, AStopDuringAStartLeavesTheLoopStopped) {
    loopPlayer->holdSource.emplace();
    // The task runs up to the held source step as soon as it is called, so the stop below meets a
    // start in progress.
    auto ring = tones->ring(QStringLiteral("c1"));
    auto stop = tones->stopRing(QStringLiteral("c1"));
    loopPlayer->holdSource->complete();
    runTask(std::move(ring));
    runTask(std::move(stop));
    EXPECT_EQ(steps, QStringList({"loops: loop on", "loops: source audio/ring.wav", "loops: stop"}));
}

// The ring is overtaken while it waits for its source, so its volume of 0.35 and its resume never
// appear. The ringback then goes through all four of its steps.
TEST_F(CallTonesTest, ALaterStartOvertakesAnEarlierOne) {
    loopPlayer->holdSource.emplace();
    auto ring = tones->ring(QStringLiteral("c1"));
    auto ringback = tones->ringback(false);
    // The completer is not reset, so the ringback's source step awaits it as well and gets through
    // on this same completion.
    loopPlayer->holdSource->complete();
    runTask(std::move(ring));
    runTask(std::move(ringback));
    EXPECT_EQ(steps, QStringList({"loops: loop on", "loops: source audio/ring.wav", "loops: loop on",
                                  "loops: source audio/ringback.wav", "loops: volume 0.3", "loops: resume"}));
}

TEST_F(CallTonesTest, OneShotsPlayOnceAtTheirVolume) {
    const struct {
        CallTone tone;
        const char* asset;
    } cases[] = {{CallTone::connected, "audio/call_connected.wav"},
                 {CallTone::ended, "audio/call_ended.wav"},
                 {CallTone::busy, "audio/call_busy.wav"}};
    for (const auto& c : cases) {
        // The list is shared by the three rounds, so each starts from an empty one.
        steps.clear();
        runTask(tones->play(c.tone));
        EXPECT_EQ(steps, QStringList({"once: loop off", "once: volume 0.3", QStringLiteral("once: play ") + c.asset}))
            << c.asset;
    }
}

// Each step throws, yet the following one is still tried: after "loop on" fails, source, volume
// and resume are all recorded. An error that escaped would come out of runTask and fail the test.
// Release also reaches the second player after the first one has thrown.
TEST_F(CallTonesTest, PlayerFailuresAreSwallowedAndTheChainGoesOn) {
    loopPlayer->failing = true;
    oneShotPlayer->failing = true;
    runTask(tones->ring(QStringLiteral("c1")));
    runTask(tones->play(CallTone::ended));
    runTask(tones->ringback(false));
    runTask(tones->stopRingback());
    runTask(tones->release());
    EXPECT_EQ(steps,
              QStringList({"loops: loop on", "loops: source audio/ring.wav", "loops: volume 0.35", "loops: resume",
                           "once: loop off", "once: volume 0.3", "once: play audio/call_ended.wav", "loops: loop on",
                           "loops: source audio/ringback.wav", "loops: volume 0.3", "loops: resume", "loops: stop",
                           "loops: release", "once: release"}));
}

class RingingTitleTestPage final : public PageTitle {
public:
    QString title = QStringLiteral("Chats");
    QString read() override { return title; }
    void write(const QString& next) override { title = next; }
};

CallSession ringingTitleTestSession(CallState state) {
    CallSession session;
    session.state = state;
    return session;
}

// The title is taken on incoming ringing and given back in any other state tried here; outgoing
// ringing does not count.
TEST_F(CallTonesTest, TheRingingTitleStandsExactlyWhileACallRingsIn) {
    RingingTitleTestPage page;
    RingingTitle title(page, [] { return QStringLiteral("Incoming call · Kavru"); });
    Stream<CallSession> sessions;
    title.bind(sessions, ringingTitleTestSession(CallState::idle));
    EXPECT_EQ(page.title, QStringLiteral("Chats"));

    const struct {
        CallState state;
        const char* title;
    } cases[] = {
        {CallState::incomingRinging, "Incoming call · Kavru"},
        {CallState::incomingRinging, "Incoming call · Kavru"},
        {CallState::connecting, "Chats"},
        {CallState::outgoingRinging, "Chats"},
        {CallState::incomingRinging, "Incoming call · Kavru"},
    };
    for (const auto& c : cases) {
        sessions.add(ringingTitleTestSession(c.state));
        drain();
        // The expected titles hold a character outside Latin-1's ASCII part, so they are read as
        // UTF-8.
        EXPECT_EQ(page.title, QString::fromUtf8(c.title)) << int(c.state);
    }
    // The last row left the call ringing, so dispose itself has to put the old title back. The
    // session added afterwards must change nothing.
    title.dispose();
    EXPECT_EQ(page.title, QStringLiteral("Chats"));
    sessions.add(ringingTitleTestSession(CallState::incomingRinging));
    drain();
    EXPECT_EQ(page.title, QStringLiteral("Chats"));
}

// There is no drain after bind: the first session is applied inside the call, not through the
// stream.
TEST_F(CallTonesTest, ARingingCallAtBindingTakesTheTitleAtOnce) {
    RingingTitleTestPage page;
    RingingTitle title(page, [] { return QStringLiteral("Gelen arama · Kavru"); });
    Stream<CallSession> sessions;
    title.bind(sessions, ringingTitleTestSession(CallState::incomingRinging));
    EXPECT_EQ(page.title, QStringLiteral("Gelen arama · Kavru"));
    title.dispose();
    EXPECT_EQ(page.title, QStringLiteral("Chats"));
}

// With no routes to choose from, read gives nothing and setRoute hands back the route it was asked
// for.
TEST_F(CallTonesTest, TheDesktopRouterHasNoRoutes) {
    NoCallAudioRouter router;
    runTask(router.start());
    EXPECT_EQ(runTask(router.read()), std::nullopt);
    EXPECT_EQ(runTask(router.setRoute(CallAudioRoute::bluetooth)), CallAudioRoute::bluetooth);
    runTask(router.stop());
}

TEST_F(CallTonesTest, EverySoundIsBundledAsAWaveFile) {
    const char* assets[] = {"audio/ring.wav",        "audio/ringback.wav",  "audio/call_connected.wav",
                            "audio/call_ended.wav",  "audio/call_busy.wav", "audio/shortcut_on.wav",
                            "audio/shortcut_off.wav"};
    for (const char* asset : assets) {
        QFile file(QStringLiteral(":/") + QString::fromLatin1(asset));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << asset;
        // A wave file starts with "RIFF", four bytes of size and then "WAVE", so twelve bytes
        // cover both marks.
        const QByteArray head = file.read(12);
        EXPECT_TRUE(head.startsWith("RIFF") && head.endsWith("WAVE")) << asset;
        EXPECT_TRUE(localSoundFile(QString::fromLatin1(asset)).has_value()) << asset;
    }
    // An unknown name gives no file rather than an error.
    EXPECT_EQ(localSoundFile(QStringLiteral("audio/nothing.wav")), std::nullopt);
}

// The steps depend on order: a source is set before resume, and after release the player refuses
// to resume. A missing sound makes play throw, which is the kind of error that the tones swallow.
TEST_F(CallTonesTest, TheLibmpvPlayerPlaysABundledSound) {
    auto player = MpvSoundPlayer::create(true);
    ASSERT_NE(player, nullptr);
    runTask(player->setLooping(true));
    runTask(player->setSource(QStringLiteral("audio/ring.wav")));
    runTask(player->setVolume(0.35));
    runTask(player->resume());
    runTask(player->stop());
    runTask(player->play(QStringLiteral("audio/call_busy.wav")));
    EXPECT_THROW(runTask(player->play(QStringLiteral("audio/nothing.wav"))), std::runtime_error);
    runTask(player->release());
    EXPECT_THROW(runTask(player->resume()), std::runtime_error);
}

}  // namespace
}  // namespace kavru::calls
