/*
 * Checks how NoiseSuppressionEngine turns loosely typed channel answers into its own values. A
 * fixture links the engine to a host handler in the same process; a test fills the answers map by
 * method name, calls the engine and compares the result. An answer of the wrong type or shape must
 * become a neutral value such as false, unavailable or nothing, and an error from the host must
 * not reach the caller. The last test leaves the channel aside and checks HighCheck as a value:
 * text, equality and hash.
 */
#include "base/channels/channel_error.h"
#include "base/channels/linked_messengers.h"
#include "base/channels/method_channel.h"
#include "core/calls/noise_suppression_engine.h"
#include "tests/support/loop_test.h"

#include <QSet>

#include <gtest/gtest.h>

namespace kavru {
namespace {

// The application's client against a scripted host: each method answers
// what the test put in `answers` (a missing method is not implemented, a
// ChannelError value is an error answer).
class EngineClient : public test::LoopTest {
protected:
    EngineClient() {
        host.setMethodCallHandler([this](const MethodCall& call) -> QVariant {
            // Noted before the answer is looked up, so calls that end in an error are recorded as
            // well.
            calls.append(call);
            if (!answers.contains(call.method)) {
                throw ChannelNotImplemented();
            }
            const QVariant answer = answers.value(call.method);
            // The text "<error>" is the mark for an error answer; it is turned into a ChannelError
            // here and never sent as a string.
            if (answer == QVariant(QStringLiteral("<error>"))) {
                throw ChannelError(QStringLiteral("BAD"), QStringLiteral("no"));
            }
            return answer;
        });
    }
    // Declared first, because the host and the engine are both built on its two ends.
    LinkedMessengers link;
    MethodChannel host{QStringLiteral("kavru_noise_suppression"), link.host()};
    NoiseSuppressionEngine engine{link.app()};
    QVariantMap answers;
    QList<MethodCall> calls;
};

// Each row gives one answer to all four methods, so it shows both who accepts it and who must not.
// The text "engaged" is an outcome for setLevel and a build for engineBuild, which takes whatever
// string comes, but it means neither available nor prepared.
TEST_F(EngineClient, AnswersAreReadByTheirTypes) {
    const struct {
        QVariant answer;
        bool available;
        NoiseSuppressionOutcome outcome;
        bool prepared;
        std::optional<QString> build;
    } cases[] = {
        {true, true, NoiseSuppressionOutcome::unavailable, false, std::nullopt},
        {QStringLiteral("engaged"), false, NoiseSuppressionOutcome::engaged, false, QStringLiteral("engaged")},
        {QStringLiteral("mediumInstead"), false, NoiseSuppressionOutcome::mediumInstead, false,
         QStringLiteral("mediumInstead")},
        {QStringLiteral("prepared"), false, NoiseSuppressionOutcome::unavailable, true, QStringLiteral("prepared")},
        {QStringLiteral("<error>"), false, NoiseSuppressionOutcome::unavailable, false, std::nullopt},
        {5, false, NoiseSuppressionOutcome::unavailable, false, std::nullopt},
        {QVariant(), false, NoiseSuppressionOutcome::unavailable, false, std::nullopt},
    };
    for (const auto& c : cases) {
        for (const char* method : {"isAvailable", "setLevel", "prepareHigh", "engineBuild"}) {
            answers[QString::fromLatin1(method)] = c.answer;
        }
        EXPECT_EQ(runTask(engine.isAvailable()), c.available) << c.answer.toString().toStdString();
        EXPECT_EQ(runTask(engine.setLevel(NoiseSuppressionLevel::high)), c.outcome);
        EXPECT_EQ(runTask(engine.prepareHigh(QByteArray("abc"))), c.prepared);
        EXPECT_EQ(runTask(engine.engineBuild()), c.build);
    }
    // Guards the indexing below. The first round called the methods in the order of the loop, so
    // calls[1] is setLevel and calls[2] is prepareHigh; reordering the loop body breaks these
    // checks.
    ASSERT_GE(calls.size(), 4);
    EXPECT_EQ(calls[1].arguments, QVariant(QVariantMap{{"level", "high"}}));
    EXPECT_EQ(calls[2].arguments, QVariant(QVariantMap{{"weights", QByteArray("abc")}}));
}

// The level decides whether there is an answer at all: an unknown or missing one gives nothing.
// The drops are read leniently, each count falling back to 0 by itself. With {"badSamples": 3} the
// result is 0 late and 3 bad, while the text "7" and the number 1.5 both count as 0.
TEST_F(EngineClient, RunningAnswers) {
    const QVariantMap both{{"late", 2}, {"badSamples", 1}};
    const struct {
        QVariant answer;
        std::optional<NoiseSuppressionRunning> running;
    } cases[] = {
        {QVariantMap{{"level", "high"}, {"drops", both}}, NoiseSuppressionRunning{NoiseSuppressionLevel::high, 2, 1}},
        {QVariantMap{{"level", "medium"}, {"drops", QVariantMap{{"badSamples", 3}}}},
         NoiseSuppressionRunning{NoiseSuppressionLevel::medium, 0, 3}},
        {QVariantMap{{"level", "off"}, {"drops", QVariantMap{{"late", "7"}, {"badSamples", 1.5}}}},
         NoiseSuppressionRunning{NoiseSuppressionLevel::off, 0, 0}},
        {QVariantMap{{"level", "off"}, {"drops", 4}}, NoiseSuppressionRunning{NoiseSuppressionLevel::off, 0, 0}},
        {QVariantMap{{"level", "loud"}, {"drops", both}}, std::nullopt},
        {QVariantMap{{"drops", both}}, std::nullopt},
        {QStringLiteral("high"), std::nullopt},
        {QVariant(), std::nullopt},
    };
    for (const auto& c : cases) {
        answers["running"] = c.answer;
        EXPECT_EQ(runTask(engine.running()), c.running);
    }
    const NoiseSuppressionRunning r{NoiseSuppressionLevel::high, 1, 0};
    // Counts of 1 and 0 differ on purpose, so swapped fields would show in the text and in
    // dropped().
    EXPECT_EQ(r.toString(), "NoiseSuppressionRunning(high, {late: 1, badSamples: 0})");
    EXPECT_EQ(r.dropped(NoiseSuppressionDrop::late), 1);
    EXPECT_EQ(r.dropped(NoiseSuppressionDrop::badSamples), 0);
}

TEST_F(EngineClient, CheckAnswers) {
    const QVariantMap full{
        {"passed", true}, {"burstMeanMs", 1.25}, {"pacedLate", 0}, {"pacedWorstMs", 3.5}, {"build", "high-r1-ab"}};
    // The two times may arrive as whole numbers and are widened, 2 becoming 2.0. The reverse is
    // refused: a late count of 1.0 or a passed flag of 1 voids the whole check.
    QVariantMap integers = full;
    integers["burstMeanMs"] = 2;
    integers["pacedWorstMs"] = qint64(4);
    QVariantMap noBuild = full;
    noBuild.remove("build");
    QVariantMap lateAsDouble = full;
    lateAsDouble["pacedLate"] = 1.0;
    QVariantMap passedAsNumber = full;
    passedAsNumber["passed"] = 1;
    QVariantMap realtime = full;
    realtime["priority"] = "realtime";
    QVariantMap normal = full;
    normal["priority"] = "normal";
    // An unknown priority is dropped while the rest of the check is kept, so the expected value
    // equals the one with no priority.
    QVariantMap oddPriority = full;
    oddPriority["priority"] = "fast";
    const struct {
        QVariant answer;
        std::optional<HighCheck> check;
    } cases[] = {
        {full, HighCheck{true, 1.25, 0, 3.5, "high-r1-ab"}},
        {integers, HighCheck{true, 2.0, 0, 4.0, "high-r1-ab"}},
        {realtime, HighCheck{true, 1.25, 0, 3.5, "high-r1-ab", "realtime"}},
        {normal, HighCheck{true, 1.25, 0, 3.5, "high-r1-ab", "normal"}},
        {oddPriority, HighCheck{true, 1.25, 0, 3.5, "high-r1-ab"}},
        {noBuild, std::nullopt},
        {lateAsDouble, std::nullopt},
        {passedAsNumber, std::nullopt},
        {QVariantList{full}, std::nullopt},
        {QVariant(), std::nullopt},
    };
    for (const auto& c : cases) {
        answers["checkHigh"] = c.answer;
        EXPECT_EQ(runTask(engine.checkHigh()), c.check);
    }
}

TEST_F(EngineClient, NoNativeSideAnswersNeutrally) {
    NoiseSuppressionEngine none(nullptr);
    LinkedMessengers bare;  // no handler on the host end
    NoiseSuppressionEngine unhandled(bare.app());
    // Three ways to have no host: no messenger, a messenger nobody handles, and the fixture's
    // handler with an empty answers map, which throws ChannelNotImplemented.
    for (NoiseSuppressionEngine* e : {&none, &unhandled, &engine}) {
        EXPECT_FALSE(runTask(e->isAvailable()));
        EXPECT_EQ(runTask(e->setLevel(NoiseSuppressionLevel::medium)), NoiseSuppressionOutcome::unavailable);
        EXPECT_EQ(runTask(e->running()), std::nullopt);
        EXPECT_EQ(runTask(e->engineBuild()), std::nullopt);
        EXPECT_FALSE(runTask(e->prepareHigh(QByteArray(10, 'x'))));
        EXPECT_EQ(runTask(e->checkHigh()), std::nullopt);
    }
}

TEST(HighCheckValue, TextEqualityAndHash) {
    const HighCheck a{true, 1.5, 0, 9.25, "high-r1-00"};
    EXPECT_EQ(highCheckText(a), "HighCheck(passed, burst mean 1.5 ms, paced late 0, paced worst 9.25 ms, high-r1-00)");
    // markedFailed() returns a changed copy; the value itself stays passed, which the comparisons
    // below rely on.
    EXPECT_EQ(highCheckText(a.markedFailed()),
              "HighCheck(failed, burst mean 1.5 ms, paced late 0, paced worst 9.25 ms, high-r1-00)");
    // Each variant differs from the first value in one field only, so a field left out of equality
    // or the hash makes one of them fail.
    const HighCheck variants[] = {
        {false, 1.5, 0, 9.25, "high-r1-00"}, {true, 1.25, 0, 9.25, "high-r1-00"},
        {true, 1.5, 1, 9.25, "high-r1-00"},  {true, 1.5, 0, 9.5, "high-r1-00"},
        {true, 1.5, 0, 9.25, "high-r1-01"},  {true, 1.5, 0, 9.25, "high-r1-00", "normal"},
    };
    QSet<HighCheck> set{a, a};
    for (const HighCheck& v : variants) {
        EXPECT_NE(v, a);
        // Stricter than a hash has to be, since unequal values may collide; it holds for these
        // fixed values and shows that each field is mixed in.
        EXPECT_NE(qHash(v), qHash(a));
        set.insert(v);
    }
    // The doubled first value counts once, plus six variants.
    EXPECT_EQ(set.size(), 7);
    // An equal check made on its own (its text built anew, its numbers
    // computed) hashes alike and is found in the set.
    const HighCheck same{1 + 1 == 2, 3.0 / 2, 0, 37.0 / 4, QStringLiteral("high-r1-") + QString::number(0).repeated(2)};
    // 3.0 / 2 and 37.0 / 4 are exactly 1.5 and 9.25 in binary, so no tolerance is needed.
    EXPECT_EQ(same, a);
    EXPECT_EQ(qHash(same), qHash(a));
    EXPECT_TRUE(set.contains(same));
    EXPECT_NE(qHash(a, 1), qHash(a, 2)) << "the seed is used";
}

}  // namespace
}  // namespace kavru
