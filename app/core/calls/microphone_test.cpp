/*
 * Plays the microphone back to its user and reports its level while keeping at most one loop in
 * loopback_. start() subscribes to the audio settings and to the room's busy state, then open()
 * builds the loop; a changed microphone or noise suppression runs open() again, while a changed
 * speaker or volume only adjusts the loop in place. Since these coroutines overlap at their
 * awaits, each open() and stop() raises generation_, and an older open() that sees another number
 * gives up and closes what it made. Awaits go through guarded(), which ends a coroutine with
 * OwnerGone once the test is destroyed.
 */
#include "core/calls/microphone_test.h"

#include "base/async/completer.h"
#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "base/log/log.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <stdexcept>

namespace kavru::calls {
namespace {

constexpr std::string_view kMicrophoneTestLog = "microphone_test";

// Takes the loop by shared pointer, so it lives until its close has finished. Null is accepted,
// and a failing close is swallowed because callers are already letting go of the loop.
QCoro::Task<> closeLoopbackQuietly(std::shared_ptr<MicrophoneLoopback> loop) {
    if (!loop) co_return;
    try {
        auto closing = loop->close();
        co_await std::move(closing);
    } catch (...) {}
}

QCoro::Task<> completeOnArrival(Completer<bool> outcome, std::shared_ptr<MicrophoneLoopback> loop) {
    try {
        auto arriving = loop->arrived();
        co_await std::move(arriving);
        outcome.complete(true);
    } catch (...) {
        outcome.complete(false);
    }
}

}  // namespace

// Keeps references only, so everything passed in must outlive the test. Nothing is subscribed
// before start().
MicrophoneTest::MicrophoneTest(NoiseSuppressionEngine& engine, NoiseSuppressionService& noiseSuppression,
                               ChosenMicrophoneService& microphone, ChosenSpeakerService& speaker,
                               OutputVolumeService& output, MicrophoneDevices& microphones,
                               MicrophoneLoopbacks& runtime, RoomMedia& room, Clock& clock)
    : engine_(engine),
      noiseSuppression_(noiseSuppression),
      microphone_(microphone),
      speaker_(speaker),
      output_(output),
      microphones_(microphones),
      runtime_(runtime),
      room_(room),
      clock_(clock) {}

QCoro::Task<> MicrophoneTest::start() {
    // Does nothing when already running or while a room is busy; failed_ then keeps its value.
    if (running_.value() || room_.busy().value()) co_return;
    failed_.set(false);
    running_.set(true);
    wire();
    auto opening = open();
    co_await guarded(lifetime_, std::move(opening));
}

QCoro::Task<> MicrophoneTest::stop() {
    if (!running_.value()) co_return;
    running_.set(false);
    // Makes an open() still in progress drop its loop at its next check instead of installing it
    // after the stop.
    ++generation_;
    wired_.cancelAll();
    auto closing = close();
    co_await guarded(lifetime_, std::move(closing));
    // Brings the meter back to zero, as no tick follows.
    levels_.add(0.0);
}

void MicrophoneTest::wire() {
    auto reopen = [this] {
        if (running_.value()) spawn(open(), "microphone test reopen");
    };
    auto resound = [this] {
        // Without a loop there is nothing to adjust: an open() in progress reads the speaker and
        // volume itself once its loop is installed.
        if (running_.value() && loopback_) spawn(moveSound(), "microphone test sound");
    };
    wired_ += microphone_.observable().changes().listen([reopen](const auto&) { reopen(); });
    wired_ += noiseSuppression_.observable().changes().listen([reopen](const auto&) { reopen(); });
    wired_ += speaker_.observable().changes().listen([resound](const auto&) { resound(); });
    wired_ += output_.observable().changes().listen([resound](const auto&) { resound(); });
    wired_ += room_.busy().changes().listen([this](const bool& busy) {
        if (busy) spawn(stop(), "microphone test stop for a room");
    });
}

QCoro::Task<bool> MicrophoneTest::listed(QString deviceId) {
    try {
        auto listing = microphones_.audioInputs();
        const std::vector<MicrophoneDevice> devices = co_await std::move(listing);
        co_return std::any_of(devices.begin(), devices.end(),
                              [&](const MicrophoneDevice& device) { return device.id == deviceId; });
    } catch (...) {
        // A list that cannot be read counts as not listed, so open() falls back to the system
        // default.
        co_return false;
    }
}

QCoro::Task<> MicrophoneTest::waitForArrival(std::shared_ptr<MicrophoneLoopback> loop) {
    // Copies of the completer share one outcome, so whichever comes first decides: the arrival
    // gives true, a failed arrival or the 5000 ms deadline gives false.
    Completer<bool> outcome;
    TimerHandle deadline = clock_.singleShot(kMicrophoneArrivalMs, [outcome]() mutable { outcome.complete(false); });
    spawn(completeOnArrival(outcome, std::move(loop)), "microphone test arrival");
    auto waiting = outcome.future();
    const bool arrived = co_await std::move(waiting);
    if (!arrived) throw std::runtime_error("the sound did not come back within 5 s");
}

QCoro::Task<> MicrophoneTest::open() {
    const LifetimeGuard guard = lifetime_.guard();
    const uint64_t generation = ++generation_;
    auto closing = close();
    co_await guarded(guard, std::move(closing));
    // Another open() may have begun during the close. If this one took 1 and a changed microphone
    // started 2, it leaves here and 2 goes on alone.
    if (generation != generation_) co_return;

    std::shared_ptr<MicrophoneLoopback> made;
    QString failure;
    try {
        // Set before the microphone opens, so that the capture starts with the level chosen now.
        auto leveling = engine_.setLevel(noiseSuppression_.level());
        co_await guarded(guard, std::move(leveling));
        // A chosen microphone that is not listed now gives way to the
        // system default.
        std::optional<QString> device = microphone_.deviceId();
        if (device) {
            auto checking = listed(*device);
            if (!co_await guarded(guard, std::move(checking))) device.reset();
        }
        auto opening = runtime_.open(device);
        made = co_await guarded(guard, std::move(opening));
        // Checked again after each await, since a stop or a newer open() can come in during any of
        // them. A loop that is out of date skips the remaining steps and is closed below.
        if (generation == generation_) {
            auto connecting = made->connect();
            co_await guarded(guard, std::move(connecting));
        }
        if (generation == generation_) {
            auto arriving = waitForArrival(made);
            co_await guarded(guard, std::move(arriving));
        }
        if (generation == generation_) {
            // Moves the loop out of made, so the cleanup below finds null and does not close the
            // loop just installed.
            loopback_ = std::exchange(made, nullptr);
            auto sounding = applySound(*loopback_);
            co_await guarded(guard, std::move(sounding));
            if (!levelTimer_.active()) {
                levelTimer_ = clock_.periodic(kMicrophoneLevelEveryMs, [this, guard] {
                    if (guard.alive()) spawn(tick(), "microphone test level");
                });
            }
        }
    } catch (const OwnerGone&) {
        // The test no longer exists, so this must not reach the handlers below as a failed start:
        // the code after them uses members.
        throw;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("unknown failure");
    }
    // Whatever this open made and did not keep: a newer request took over,
    // or it failed.
    auto dropping = closeLoopbackQuietly(std::exchange(made, nullptr));
    co_await guarded(guard, std::move(dropping));
    if (failure.isNull()) co_return;
    log::warning(kMicrophoneTestLog, QStringLiteral("the microphone test would not start: ") + failure);
    // A failure of an outdated open() is logged but not shown, because the newer request decides
    // the outcome.
    if (generation != generation_) co_return;
    // Set before stop(), which leaves it alone, so whoever sees running turn false can already
    // read the failure.
    failed_.set(true);
    auto stopping = stop();
    co_await guarded(guard, std::move(stopping));
}

QCoro::Task<> MicrophoneTest::applySound(MicrophoneLoopback& loop) {
    const LifetimeGuard guard = lifetime_.guard();
    const QString speaker = speaker_.deviceId().value_or(QStringLiteral("default"));
    try {
        auto selecting = runtime_.selectSpeaker(speaker);
        co_await guarded(guard, std::move(selecting));
    } catch (const OwnerGone&) {
        throw;
    } catch (const std::exception& error) {
        // A speaker that fails is only logged; the volume is still set and the test goes on.
        log::warning(kMicrophoneTestLog, QStringLiteral("the microphone test's speaker would not take: ") +
                                             QString::fromUtf8(error.what()));
    }
    try {
        // Louder than full is allowed up to 10.0, so a stored 12.0 becomes 10.0.
        auto setting = loop.setVolume(std::clamp(output_.volume(), 0.0, kMicrophoneTestMaxVolume));
        co_await guarded(guard, std::move(setting));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {}
}

QCoro::Task<> MicrophoneTest::moveSound() {
    // Its own reference keeps the loop alive if close() empties loopback_ during the awaits.
    std::shared_ptr<MicrophoneLoopback> loop = loopback_;
    if (!loop) co_return;
    auto sounding = applySound(*loop);
    co_await guarded(lifetime_, std::move(sounding));
}

QCoro::Task<> MicrophoneTest::tick() {
    // Ticks come every 100 ms; one that finds the previous reading unfinished is skipped, so
    // readings do not pile up.
    if (!loopback_ || ticking_) co_return;
    ticking_ = true;
    std::shared_ptr<MicrophoneLoopback> loop = loopback_;
    const LifetimeGuard guard = lifetime_.guard();
    double level = 0.0;
    try {
        auto reading = loop->level();
        level = co_await guarded(guard, std::move(reading));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        level = 0.0;
    }
    ticking_ = false;
    // A reading from a loop that was closed or replaced meanwhile is dropped, so it cannot follow
    // the zero sent by stop().
    if (loopback_ == loop && !levels_.isClosed()) levels_.add(std::clamp(level, 0.0, 1.0));
}

QCoro::Task<> MicrophoneTest::close() {
    levelTimer_.cancel();
    // Emptied before the await, so ticks and sound changes find no loop at once and an overlapping
    // close() does not close it twice.
    auto closing = closeLoopbackQuietly(std::exchange(loopback_, nullptr));
    co_await std::move(closing);
}

}  // namespace kavru::calls
