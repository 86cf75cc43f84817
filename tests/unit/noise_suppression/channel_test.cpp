/*
 * Exercises the noise suppression plugin from the application's side of its method channel. A
 * call() travels from the app's MethodChannel over the linked messengers to the plugin, which
 * works on the processor and engine, and the reply comes back the same way as a QVariant. Audio
 * takes another route: a test hands buffers to the fake capture path, and these reach whatever
 * processor is attached there. Every test has its own fixture, but calls within one test share its
 * state, so their order matters.
 */
#include "base/channels/channel_error.h"
#include "base/channels/linked_messengers.h"
#include "base/channels/method_channel.h"
#include "noise_suppression/plugin.h"
#include "noise_suppression/processor.h"
#include "noise_suppression/testing/synthetic_weights.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

#include <atomic>

namespace kavru::ns {
namespace {

const std::vector<uint8_t>& seeded() {
    static const std::vector<uint8_t> blob = testing::seededWeights(16);
    return blob;
}

// Copies the blob, so the array handed to the channel does not depend on the static vector.
QByteArray seededBytes() {
    return QByteArray(reinterpret_cast<const char*>(seeded().data()), static_cast<qsizetype>(seeded().size()));
}

// Real-time scheduling as the test grants it, remembering whether it was
// asked for before the paced run.
class ChannelRealtime final : public RealtimeScheduling {
public:
    bool makeThisThreadRealtime() override {
        asked = true;
        return grants;
    }
    // Both flags are atomic, so the request may come from a different thread than the test that
    // sets and reads them.
    std::atomic<bool> grants{false};
    std::atomic<bool> asked{false};
};

// The host's plugin over a fresh engine and a fake capture path, and the
// application's end of the channel, linked through the real codec.
class NoiseSuppressionChannel : public test::LoopTest {
protected:
    // The members are declared in order of dependence: the engine takes the clock, the processor
    // takes the engine, hook and realtime, and the plugin takes the link and processor. Keep that
    // order, since C++ builds members as declared and destroys them in reverse. The capture path
    // is installed only in the body, after the plugin exists.
    explicit NoiseSuppressionChannel(bool withCapture = true, bool faultInjection = true)
        : plugin(link.host(), processor, faultInjection) {
        if (withCapture) {
            hook.install(&capture);
        }
    }
    // The generous limit leaves room for checkHigh, which puts 1400 frames through the model
    // before it answers.
    QVariant call(const QString& method, const QVariant& arguments = {}) {
        return runTask(app.invokeMethod(method, arguments), std::chrono::seconds(60));
    }

    ManualNsClock nsClock;
    Engine engine{nsClock};
    platform::FakeCapturePath capture;
    platform::CaptureHookSlot hook;
    ChannelRealtime realtime;
    KavruNsProcessor processor{engine, hook, realtime};
    LinkedMessengers link;
    KavruNoiseSuppressionPlugin plugin;
    MethodChannel app{"kavru_noise_suppression", link.app()};
};

// A bare {} as arguments is a null QVariant, which differs from an empty QVariantMap; as answer,
// QVariant() stands for a null reply.
struct MethodCase {
    QString method;
    QVariant arguments;
    QVariant answer;
};

TEST_F(NoiseSuppressionChannel, AnswersEveryMethodOfItsTable) {
    const QVariantMap noDrops{{"late", 0}, {"badSamples", 0}};
    // Each row builds on those above it. Picking high before any weights are prepared gives
    // "mediumInstead" and attaches the processor, while off and a gain of 0 dB leave it detached.
    // Refused weights leave engineBuild null. Once a good blob is prepared, even a 100-byte one is
    // answered "prepared". The frame counts at the end are zero because no audio was delivered.
    const MethodCase cases[] = {
        {"isAvailable", {}, true},
        {"isAttached", {}, false},
        {"setLevel", QVariantMap{{"level", "High"}}, "unavailable"},
        {"setLevel", {}, "unavailable"},
        {"setLevel", QVariantMap{{"level", 2}}, "unavailable"},
        {"setLevel", QVariantMap{{"level", "off"}}, "engaged"},
        {"isAttached", {}, false},
        {"setGain", QVariantMap{{"db", 12.5}}, false},
        {"setGain", QVariantMap{{"db", "3"}}, false},
        {"setGain", {}, false},
        {"setGain", QVariantMap{{"db", 0}}, true},
        {"isAttached", {}, false},
        {"gain", {}, QVariantMap{{"db", 0.0}, {"framesLimited", 0}}},
        {"running", {}, QVariantMap{{"level", "off"}, {"drops", noDrops}}},
        {"engineBuild", {}, QVariant()},
        {"checkHigh", {}, QVariant()},
        {"setLevel", QVariantMap{{"level", "high"}}, "mediumInstead"},
        {"isAttached", {}, true},
        {"running", {}, QVariantMap{{"level", "medium"}, {"drops", noDrops}}},
        {"prepareHigh", QVariantMap{{"weights", 5}}, "refused"},
        {"prepareHigh", QVariantMap{}, "refused"},
        {"prepareHigh", QVariantList{seededBytes()}, "refused"},
        {"prepareHigh", QVariantMap{{"weights", QByteArray(100, '\1')}}, "refused"},
        {"engineBuild", {}, QVariant()},
        {"prepareHigh", QVariantMap{{"weights", seededBytes()}}, "prepared"},
        {"prepareHigh", QVariantMap{{"weights", QByteArray(100, '\1')}}, "prepared"},
        {"setLevel", QVariantMap{{"level", "high"}}, "engaged"},
        {"running", {}, QVariantMap{{"level", "high"}, {"drops", noDrops}}},
        {"injectHighFault", QVariantMap{{"kind", "failedFrame"}}, false},
        {"injectHighFault", {}, false},
        {"injectHighFault", QVariantMap{{"kind", "badSample"}}, true},
        {"clearHighFault", {}, true},
        {"frames", {}, QVariantMap{{"medium", 0}, {"high", 0}, {"skipped", 0}}},
    };
    for (const MethodCase& c : cases) {
        EXPECT_EQ(call(c.method, c.arguments), c.answer) << c.method.toStdString();
    }
    // The identity is computed directly from the seeded weights, so a match shows that the later
    // 100-byte blob did not replace them.
    char id[80];
    kavru_high_identity(seeded().data(), seeded().size(), id, sizeof id);
    EXPECT_EQ(call("engineBuild"), QString::fromLatin1(id));
    // "drops" is a key in the answer of running, not a method, and an unknown method must throw
    // rather than answer null.
    EXPECT_THROW(call("drops"), ChannelNotImplemented);
}

TEST_F(NoiseSuppressionChannel, CheckHighRunsTheSelfCheckAndAnswersItsFigures) {
    // Without prepared weights checkHigh answers null, and the map below would be empty.
    ASSERT_EQ(call("prepareHigh", QVariantMap{{"weights", seededBytes()}}), "prepared");
    const QVariantMap answer = call("checkHigh").toMap();
    EXPECT_EQ(answer.value("passed"), true);
    EXPECT_EQ(answer.value("pacedLate"), 0);
    // The type is checked by itself because QVariant compares numbers by value, so an integer 0
    // would equal 0.0.
    EXPECT_EQ(answer.value("burstMeanMs").typeId(), QMetaType::Double);
    EXPECT_EQ(answer.value("pacedWorstMs").typeId(), QMetaType::Double);
    EXPECT_EQ(answer.value("build"), call("engineBuild"));
}

// The paced run asks for real-time scheduling and the answer says whether
// it had it.
TEST_F(NoiseSuppressionChannel, CheckHighSaysHowItsPacedRunWasScheduled) {
    ASSERT_EQ(call("prepareHigh", QVariantMap{{"weights", seededBytes()}}), "prepared");
    for (bool grants : {true, false}) {
        realtime.grants = grants;
        // Cleared on each pass; otherwise the request of the first pass would satisfy the check in
        // the second.
        realtime.asked = false;
        const QVariantMap answer = call("checkHigh").toMap();
        EXPECT_TRUE(realtime.asked);
        EXPECT_EQ(answer.value("priority"), grants ? "realtime" : "normal");
    }
}

TEST_F(NoiseSuppressionChannel, ALateFallBackShowsInRunning) {
    ASSERT_EQ(call("prepareHigh", QVariantMap{{"weights", seededBytes()}}), "prepared");
    ASSERT_EQ(call("setLevel", QVariantMap{{"level", "high"}}), "engaged");
    ASSERT_EQ(call("injectHighFault", QVariantMap{{"kind", "slowFrame"}}), true);
    // Twelve mono frames give the armed slow fault time to bring about the fall-back. The one late
    // drop expected below counts the fall-back, not the frames delivered.
    for (int k = 0; k < 12; ++k) {
        platform::VectorAudioBuffer buffer({std::vector<float>(480, 1000.0f * (k % 3 + 1))});
        capture.deliver(buffer);
    }
    const QVariantMap expected{{"level", "medium"}, {"drops", QVariantMap{{"late", 1}, {"badSamples", 0}}}};
    EXPECT_EQ(call("running"), expected);
}

TEST_F(NoiseSuppressionChannel, GainAttachesAndOnlyTheFirstTwoChannelsAreTouched) {
    ASSERT_EQ(call("setLevel", QVariantMap{{"level", "off"}}), "engaged");
    EXPECT_EQ(capture.processorCount(), 0u);
    // A gain other than zero attaches the processor by itself, even with the level off. Picking
    // medium afterwards must reuse it, hence the count of 1 again at the end.
    ASSERT_EQ(call("setGain", QVariantMap{{"db", 3}}), true);
    EXPECT_EQ(capture.processorCount(), 1u);
    EXPECT_EQ(call("isAttached"), true);
    ASSERT_EQ(call("setLevel", QVariantMap{{"level", "medium"}}), "engaged");
    std::vector<std::vector<float>> channels(4);
    for (int c = 0; c < 4; ++c) {
        for (int i = 0; i < 480; ++i) {
            // Each channel gets a different frequency, so samples copied from one channel to
            // another would show.
            channels[c].push_back(static_cast<float>(2000.0 * std::sin(0.01 * (i + 1) * (c + 1))));
        }
    }
    for (int k = 0; k < 6; ++k) {
        // A new buffer is made from the untouched input each time, so the comparisons are with the
        // original samples and not with an earlier result.
        platform::VectorAudioBuffer buffer(channels);
        capture.deliver(buffer);
        EXPECT_EQ(buffer.samples(2), channels[2]) << k;
        EXPECT_EQ(buffer.samples(3), channels[3]) << k;
        EXPECT_NE(buffer.samples(0), channels[0]) << k;
        EXPECT_NE(buffer.samples(1), channels[1]) << k;
    }
    EXPECT_EQ(capture.processorCount(), 1u);
}

class NoCapturePath : public NoiseSuppressionChannel {
protected:
    NoCapturePath() : NoiseSuppressionChannel(false) {}
};

TEST_F(NoCapturePath, EngineWithoutCaptureHookIsNotAvailable) {
    // A fault can be armed without a capture path, but neither a level nor a gain can be engaged,
    // and nothing gets attached.
    const MethodCase cases[] = {
        {"running", {}, QVariant()},
        {"clearHighFault", {}, false},
        {"injectHighFault", QVariantMap{{"kind", "slowFrame"}}, true},
        {"isAvailable", {}, false},
        {"setLevel", QVariantMap{{"level", "medium"}}, "unavailable"},
        {"setGain", QVariantMap{{"db", 3}}, false},
        {"isAttached", {}, false},
    };
    for (const MethodCase& c : cases) {
        EXPECT_EQ(call(c.method, c.arguments), c.answer) << c.method.toStdString();
    }
}

class OutsideDevelopmentMode : public NoiseSuppressionChannel {
protected:
    OutsideDevelopmentMode() : NoiseSuppressionChannel(true, false) {}
};

// The other fixtures accept these same two kinds, so the refusal comes from the plugin's
// faultInjection flag alone.
TEST_F(OutsideDevelopmentMode, FaultsCannotBeArmed) {
    EXPECT_EQ(call("injectHighFault", QVariantMap{{"kind", "slowFrame"}}), false);
    EXPECT_EQ(call("injectHighFault", QVariantMap{{"kind", "badSample"}}), false);
}

}  // namespace
}  // namespace kavru::ns
