#include "core/settings/audio_prefs.h"
#include "core/settings/local_audio_prefs.h"
#include "settings_test_support.h"

#include "base/async/completer.h"

namespace kavru::test {
namespace {

using AudioPrefsTest = SettingsTest;

TEST_F(AudioPrefsTest, OutputVolumeStoresClampedShortestTextAndNeverOne) {
    struct Case {
        double volume;
        std::optional<QString> stored;
        double inMemory;
    };
    const Case cases[] = {
        {2.5, QStringLiteral("2"), 2.0},      {-0.5, QStringLiteral("0"), 0.0}, {0.3, QStringLiteral("0.3"), 0.3},
        {1.25, QStringLiteral("1.25"), 1.25}, {1.0, std::nullopt, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        MemoryKeychainStore keychain;
        keychain.set(QStringLiteral("output_volume"), QStringLiteral("0.7"));
        OutputVolumeService volume(keychain);
        runTask(volume.setVolume(c.volume));
        EXPECT_EQ(volume.volume(), c.inMemory);
        EXPECT_EQ(keychain.get(QStringLiteral("output_volume")), c.stored);
        if (c.stored) {
            EXPECT_EQ(OutputVolumeService::parseStored(*c.stored), c.inMemory) << "reads back the same";
        }
    }
}

TEST_F(AudioPrefsTest, OutputVolumeNotRememberedWhileDragging) {
    OutputVolumeService volume(store);
    run(volume.setVolume(0.4, false));
    EXPECT_EQ(volume.volume(), 0.4);
    EXPECT_TRUE(store.mutations().empty());
    run(volume.setVolume(0.4));
    EXPECT_EQ(store.get(QStringLiteral("output_volume")), QStringLiteral("0.4"));
    run(volume.reset());
    EXPECT_EQ(volume.volume(), 1.0);
    EXPECT_FALSE(store.contains(QStringLiteral("output_volume")));
}

TEST_F(AudioPrefsTest, ChosenDeviceWritesOnlyChanges) {
    store.set(QStringLiteral("chosen_microphone"), QStringLiteral("mic-1"));
    ChosenMicrophoneService mic(store);
    run(mic.load());
    store.clearCalls();
    run(mic.setDeviceId(QStringLiteral("mic-1")));
    EXPECT_TRUE(store.mutations().empty());
    run(mic.setDeviceId(QStringLiteral("mic-2")));
    EXPECT_EQ(store.get(QStringLiteral("chosen_microphone")), QStringLiteral("mic-2"));
    run(mic.setDeviceId(std::nullopt));
    EXPECT_FALSE(store.contains(QStringLiteral("chosen_microphone")));
    EXPECT_EQ(mic.deviceId(), std::nullopt);
}

TEST_F(AudioPrefsTest, NoiseSuppressionWritesLevelsAndChecks) {
    NoiseSuppressionService ns(store);
    run(ns.load());
    run(ns.setHighDrops(2));
    EXPECT_TRUE(store.mutations().empty()) << "no check known: nothing to count against";

    run(ns.setLevel(NoiseSuppressionLevel::medium));
    EXPECT_EQ(store.get(QStringLiteral("noise_suppression")), QStringLiteral("medium"));
    store.clearCalls();
    run(ns.setLevel(NoiseSuppressionLevel::medium));
    EXPECT_EQ(store.mutations().size(), 1u) << "the level is written even when unchanged";

    const HighCheck check{true, 2.5, 1, 7.0, QStringLiteral("ns-1.2")};
    run(ns.setHighCheck(check));
    EXPECT_EQ(store.get(QStringLiteral("noise_suppression_high_check")),
              QStringLiteral(
                  R"({"passed":true,"burstMeanMs":2.5,"pacedLate":1,"pacedWorstMs":7.0,"build":"ns-1.2","drops":0})"));
    run(ns.setHighDrops(3));
    run(ns.setHighCheck(check.markedFailed(), 3));
    NoiseSuppressionService again(store);
    run(again.load());
    ASSERT_TRUE(again.highCheck());
    EXPECT_EQ(*again.highCheck(), check.markedFailed());
    EXPECT_EQ(again.highDrops(), 3);
}

// How the check's paced run was scheduled is stored with it; a check stored
// without it (or with a word it does not know) reads as not known.
TEST_F(AudioPrefsTest, HighCheckKeepsHowItWasScheduled) {
    const struct {
        const char* priority;
        const char* json;
    } cases[] = {
        {"realtime",
         R"({"passed":true,"burstMeanMs":1.5,"pacedLate":0,"pacedWorstMs":3.0,"build":"b","priority":"realtime"})"},
        {"normal",
         R"({"passed":true,"burstMeanMs":1.5,"pacedLate":0,"pacedWorstMs":3.0,"build":"b","priority":"normal"})"},
        {"", R"({"passed":true,"burstMeanMs":1.5,"pacedLate":0,"pacedWorstMs":3.0,"build":"b"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.priority);
        const HighCheck check{true, 1.5, 0, 3.0, QStringLiteral("b"), QString::fromUtf8(c.priority)};
        EXPECT_EQ(check.toJson().dump(), std::string(c.json));
        EXPECT_EQ(HighCheck::fromJson(nlohmann::json::parse(c.json)), check);
    }
    const auto odd = HighCheck::fromJson(nlohmann::json::parse(
        R"({"passed":true,"burstMeanMs":1.5,"pacedLate":0,"pacedWorstMs":3.0,"build":"b","priority":"fast"})"));
    ASSERT_TRUE(odd.has_value());
    EXPECT_TRUE(odd->priority.isEmpty());
}

// ---- per-user audio

class FakeRows final : public UserAudioPrefRows {
public:
    std::vector<Row> rows;
    std::vector<Row> upserts;
    bool failRead = false;
    bool failWrite = false;

    QCoro::Task<std::vector<Row>> allUserAudioPrefs() override {
        if (failRead) throw std::runtime_error("database is gone");
        co_return rows;
    }
    QCoro::Task<> upsertUserAudioPref(Row row) override {
        if (failWrite) throw std::runtime_error("disk full");
        upserts.push_back(row);
        co_return;
    }
};

TEST(LocalAudioPref, PercentAndText) {
    struct Case {
        double volume;
        bool muted;
        int percent;
        const char* text;
    };
    const Case cases[] = {
        {1.0, false, 100, "LocalAudioPref(100%)"}, {0.005, false, 1, "LocalAudioPref(1%)"},
        {0.004, false, 0, "LocalAudioPref(0%)"},   {1.5, true, 150, "LocalAudioPref(150%, muted)"},
        {0.125, false, 13, "LocalAudioPref(13%)"},
    };
    for (const Case& c : cases) {
        const LocalAudioPref pref{c.volume, c.muted};
        EXPECT_EQ(pref.percent(), c.percent) << c.volume;
        EXPECT_EQ(pref.toString(), QString::fromLatin1(c.text));
    }
    EXPECT_EQ(LocalAudioPref{}.copyWith(0.5), (LocalAudioPref{0.5, false}));
    EXPECT_EQ(LocalAudioPref{}.copyWith(std::nullopt, true), (LocalAudioPref{1.0, true}));
}

class LocalAudioPrefsTest : public SettingsTest {
protected:
    FakeRows rows;
    LocalAudioPrefs prefs{rows};
};

TEST_F(LocalAudioPrefsTest, DefaultChangesWriteNothing) {
    run(prefs.load());
    std::vector<QString> changed;
    Subscription sub = prefs.changes().listen([&](const QString& id) { changed.push_back(id); });
    run(prefs.setMuted(QStringLiteral("u1"), false));
    run(prefs.setVolume(QStringLiteral("u1"), 1.0));
    run(prefs.resetVolume(QStringLiteral("u1")));
    drain();
    EXPECT_TRUE(rows.upserts.empty());
    EXPECT_TRUE(changed.empty());
}

TEST_F(LocalAudioPrefsTest, ChangesAreAnnouncedAndWrittenThrough) {
    rows.rows = {{QStringLiteral("u1"), 0.5, false}, {QStringLiteral("u2"), 1.0, true}};
    run(prefs.load());
    EXPECT_EQ(prefs.prefFor(QStringLiteral("u1")), (LocalAudioPref{0.5, false}));
    EXPECT_EQ(prefs.mutedUserIds(), (std::set<QString>{QStringLiteral("u2")}));

    run(prefs.setVolume(QStringLiteral("u1"), 3.0));
    run(prefs.setMuted(QStringLiteral("u3"), true));
    run(prefs.resetVolume(QStringLiteral("u1")));
    ASSERT_EQ(rows.upserts.size(), 3u);
    EXPECT_EQ(rows.upserts[0].volume, 2.0);
    EXPECT_EQ(rows.upserts[1].userId, QStringLiteral("u3"));
    EXPECT_TRUE(rows.upserts[1].muted);
    EXPECT_EQ(rows.upserts[2].volume, 1.0) << "a reset keeps the row at 1.0";
    EXPECT_EQ(prefs.mutedUserIds(), (std::set<QString>{QStringLiteral("u2"), QStringLiteral("u3")}));
}

TEST_F(LocalAudioPrefsTest, WatchGivesCurrentThenEachChangeOfThatUser) {
    run(prefs.load());
    std::vector<LocalAudioPref> seen;
    Subscription sub = prefs.watch(QStringLiteral("u1"), [&](const LocalAudioPref& p) { seen.push_back(p); });
    drain();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], LocalAudioPref{});

    run(prefs.setVolume(QStringLiteral("u2"), 0.2));
    drain();
    EXPECT_EQ(seen.size(), 1u) << "another user's change";
    run(prefs.setVolume(QStringLiteral("u1"), 0.2));
    drain();
    run(prefs.setMuted(QStringLiteral("u1"), true));
    drain();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1], (LocalAudioPref{0.2, false}));
    EXPECT_EQ(seen[2], (LocalAudioPref{0.2, true}));

    sub.cancel();
    run(prefs.setMuted(QStringLiteral("u1"), false));
    drain();
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(LocalAudioPrefsTest, ChangeDuringTheInitialReadIsKept) {
    class SlowRows final : public UserAudioPrefRows {
    public:
        Completer<void> gate;
        std::vector<Row> upserts;
        QCoro::Task<std::vector<Row>> allUserAudioPrefs() override {
            co_await gate.future();
            co_return std::vector<Row>{{QStringLiteral("u1"), 0.5, false}, {QStringLiteral("u2"), 0.7, false}};
        }
        QCoro::Task<> upsertUserAudioPref(Row row) override {
            upserts.push_back(row);
            co_return;
        }
    };
    SlowRows slow;
    LocalAudioPrefs local(slow);
    QCoro::Task<> loading = local.load();
    run(local.setMuted(QStringLiteral("u1"), true));
    slow.gate.complete();
    run(std::move(loading));
    EXPECT_EQ(local.prefFor(QStringLiteral("u1")), (LocalAudioPref{1.0, true})) << "the newer change stays";
    EXPECT_EQ(local.prefFor(QStringLiteral("u2")), (LocalAudioPref{0.7, false}));
}

TEST_F(LocalAudioPrefsTest, ReadFailureLeavesDefaultsAndWriteFailureReachesTheCaller) {
    rows.rows = {{QStringLiteral("u1"), 0.5, true}};
    rows.failRead = true;
    run(prefs.load());
    EXPECT_EQ(prefs.prefFor(QStringLiteral("u1")), LocalAudioPref{});

    rows.failWrite = true;
    std::vector<QString> changed;
    Subscription sub = prefs.changes().listen([&](const QString& id) { changed.push_back(id); });
    EXPECT_THROW(run(prefs.setMuted(QStringLiteral("u1"), true)), std::runtime_error);
    drain();
    EXPECT_TRUE(prefs.prefFor(QStringLiteral("u1")).muted) << "the in-memory change stays";
    EXPECT_EQ(changed, std::vector<QString>{QStringLiteral("u1")});
}

}  // namespace
}  // namespace kavru::test
