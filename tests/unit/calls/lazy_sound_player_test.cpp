// The sound player made on first use: which first steps make it, which
// leave it unmade, and what the player behind it is asked.

#include "core/calls/lazy_sound_player.h"

#include "tests/support/loop_test.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace kavru::calls {
namespace {

// Stands for the player behind the lazy one and records what reaches it. The list belongs to the
// test and has to outlive the player, which the lazy one owns.
class LazyRecordingSoundPlayer final : public SoundPlayer {
public:
    explicit LazyRecordingSoundPlayer(QStringList& steps) : steps_(steps) {}
    QCoro::Task<> setLooping(bool looping) override { return note(looping ? "loop on" : "loop off"); }
    QCoro::Task<> setSource(QString asset) override { return note("source " + asset.toStdString()); }
    // Leaves the number out, so the tests see only that a volume was set.
    QCoro::Task<> setVolume(double) override { return note("volume"); }
    QCoro::Task<> resume() override { return note("resume"); }
    QCoro::Task<> stop() override { return note("stop"); }
    QCoro::Task<> play(QString asset) override { return note("play " + asset.toStdString()); }
    QCoro::Task<> release() override { return note("release"); }

private:
    QCoro::Task<> note(std::string step) {
        steps_ << QString::fromStdString(step);
        co_return;
    }
    QStringList& steps_;
};

class LazySoundPlayerTest : public test::LoopTest {
protected:
    QStringList steps;
    // The function is kept and called on the first step that needs a player, not here. The list is
    // declared first, so it exists by then and is destroyed last.
    LazySoundPlayer player{[this] { return std::make_unique<LazyRecordingSoundPlayer>(steps); }};
};

struct LazyFirstStep {
    const char* name;
    std::function<QCoro::Task<>(SoundPlayer&)> run;
    bool makes;
    QStringList asked;
};

// Five steps make the player and are passed on to it. Stop and release have nothing to act on yet,
// so they finish without making one, and the list stays empty.
TEST_F(LazySoundPlayerTest, OnlyASoundToSetUpOrPlayMakesThePlayer) {
    const LazyFirstStep cases[] = {
        {"play",
         [](SoundPlayer& p) { return p.play(QStringLiteral("audio/ring.wav")); },
         true,
         {"play audio/ring.wav"}},
        {"source",
         [](SoundPlayer& p) { return p.setSource(QStringLiteral("audio/ring.wav")); },
         true,
         {"source audio/ring.wav"}},
        {"looping", [](SoundPlayer& p) { return p.setLooping(true); }, true, {"loop on"}},
        {"volume", [](SoundPlayer& p) { return p.setVolume(0.5); }, true, {"volume"}},
        {"resume", [](SoundPlayer& p) { return p.resume(); }, true, {"resume"}},
        {"stop", [](SoundPlayer& p) { return p.stop(); }, false, {}},
        {"release", [](SoundPlayer& p) { return p.release(); }, false, {}},
    };
    for (const LazyFirstStep& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList asked;
        // A new lazy player for each row, since one that has been made would hide whether the next
        // step makes it.
        LazySoundPlayer fresh([&asked] { return std::make_unique<LazyRecordingSoundPlayer>(asked); });
        runTask(c.run(fresh));
        EXPECT_EQ(fresh.made(), c.makes);
        EXPECT_EQ(asked, c.asked);
    }
}

// Stop and release do reach the player once it exists, after the source step has made it.
TEST_F(LazySoundPlayerTest, OnceMadeEveryStepReachesTheSamePlayer) {
    runTask(player.setSource(QStringLiteral("audio/ring.wav")));
    runTask(player.setLooping(false));
    runTask(player.stop());
    runTask(player.release());
    EXPECT_EQ(steps, (QStringList{"source audio/ring.wav", "loop off", "stop", "release"}));
}

// Release is final even when there was nothing to release: a later play throws, and the function
// that makes the player is not called.
TEST_F(LazySoundPlayerTest, AReleasedPlayerIsNeverMade) {
    runTask(player.release());
    EXPECT_THROW(runTask(player.play(QStringLiteral("audio/ring.wav"))), std::runtime_error);
    EXPECT_FALSE(player.made());
    EXPECT_TRUE(steps.isEmpty());
}

}  // namespace
}  // namespace kavru::calls
