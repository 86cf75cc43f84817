/*
 * Connects the engine, the preparation of High, the room and the stored preference. Each room
 * lease gets a Session, shared by the coroutines that serve it: one takes the drop total at the
 * start, one compares it on each timer tick and one settles the result at the end. The engine's
 * totals run on across rooms, so a fall-back shows only as growth over the session's baseline.
 * Coroutines can outlast their room, so they compare their session with current_ before they touch
 * the shown fellBack_ state.
 */
#include "core/calls/noise_suppression_levels.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"

#include <functional>

namespace kavru {

// Only unprepared and unchecked depend on pickingHigh: they show as checking during a pick and as
// unknown otherwise. The switch has no default label, so a compiler can warn when a new readiness
// is not handled.
HighOffered highOfferedFor(HighReadiness readiness, bool pickingHigh) {
    switch (readiness) {
    case HighReadiness::refused:
    case HighReadiness::failed:
        return HighOffered::notOffered;
    case HighReadiness::ready:
        return HighOffered::offered;
    case HighReadiness::preparing:
    case HighReadiness::checking:
        return HighOffered::checking;
    case HighReadiness::unprepared:
    case HighReadiness::unchecked:
        break;
    }
    return pickingHigh ? HighOffered::checking : HighOffered::unknown;
}

int64_t noiseSuppressionDrops(const std::optional<NoiseSuppressionRunning>& running) {
    if (!running) return 0;
    return running->dropped(NoiseSuppressionDrop::late) + running->dropped(NoiseSuppressionDrop::badSamples);
}

NoiseSuppressionLevels::NoiseSuppressionLevels(NoiseSuppressionEngine& engine, HighPreparation& preparation,
                                               calls::RoomMedia& room, NoiseSuppressionService& preference,
                                               Clock& clock)
    : engine_(engine), preparation_(preparation), room_(room), preference_(preference), clock_(clock) {
    subscriptions_ += preparation_.readiness().changes().listen([this](const HighReadiness&) { readinessChanged(); });
    // The listener reports later changes only, so the readiness at this moment is taken over by
    // hand.
    readinessChanged();
    subscriptions_ += room_.leases().listen([this](const calls::RoomLease& lease) { sessionBegan(lease); });
}

// Must follow each change of pickingHigh_ as well as of the readiness, or the control keeps
// showing the old state.
void NoiseSuppressionLevels::readinessChanged() {
    highOffered_.set(highOfferedFor(preparation_.readiness().value(), pickingHigh_));
}

QCoro::Task<> NoiseSuppressionLevels::atLaunch() {
    if (level() != NoiseSuppressionLevel::high) co_return;
    const LifetimeGuard guard = lifetime_.guard();
    auto loading = preparation_.prepareLeavingCheck();
    co_await guarded(guard, std::move(loading));
    // The self-check takes the processor: not while a room is held or taken.
    std::function<bool(const bool&)> released = [](const bool& busy) { return !busy; };
    auto noRoomLive = room_.busy().firstWhere(std::move(released));
    co_await guarded(guard, std::move(noRoomLive));
    // The wait for the room can be long and the user may have picked another level meanwhile, so
    // the level is read again before the costly check.
    if (level() != NoiseSuppressionLevel::high) co_return;
    auto preparing = preparation_.prepare();
    co_await guarded(guard, std::move(preparing));
}

QCoro::Task<NoiseSuppressionPick> NoiseSuppressionLevels::pick(NoiseSuppressionLevel level) {
    const LifetimeGuard guard = lifetime_.guard();
    if (level == NoiseSuppressionLevel::high) {
        pickingHigh_ = true;
        readinessChanged();
        auto preparing = preparation_.prepare();
        const bool ready = co_await guarded(guard, std::move(preparing));
        // Cleared before the result is looked at, so a refused preparation does not leave the
        // control at checking.
        pickingHigh_ = false;
        readinessChanged();
        if (!ready) co_return NoiseSuppressionPick::notOffered;
    }
    std::shared_ptr<Session> rebased;
    // Moves the baseline before the room is asked to change, so drops from before this pick cannot
    // raise the notice again. If the engine gives no answer, rebased stays empty and the notice is
    // kept.
    if (level == NoiseSuppressionLevel::high && current_) {
        std::shared_ptr<Session> session = current_;
        auto rebasing = rebase(session);
        if (co_await guarded(guard, std::move(rebasing))) rebased = session;
    }
    calls::NoiseSuppressionChoice choice;
    choice.level = level;
    auto choosing = room_.choose(choice);
    const calls::ChoiceOutcome outcome = co_await guarded(guard, std::move(choosing));
    NoiseSuppressionPick result = NoiseSuppressionPick::unavailable;
    switch (outcome) {
    case calls::ChoiceOutcome::moved:
        result = NoiseSuppressionPick::engaged;
        break;
    case calls::ChoiceOutcome::onlyRemembered:
        result = NoiseSuppressionPick::onlyRemembered;
        break;
    case calls::ChoiceOutcome::wouldNotTake:
        result = NoiseSuppressionPick::wouldNotTake;
        break;
    case calls::ChoiceOutcome::unavailable:
        result = NoiseSuppressionPick::unavailable;
        break;
    }
    // The notice goes only when High was engaged and the baseline has moved. Resetting noticed
    // lets watch() report the next fall-back. The room may have ended during the awaits, so the
    // shown state is cleared only if this session is still the current one.
    if (rebased && result == NoiseSuppressionPick::engaged && rebased->noticed) {
        rebased->noticed = false;
        if (current_ == rebased) fellBack_.set(false);
    }
    co_return result;
}

QCoro::Task<bool> NoiseSuppressionLevels::rebase(std::shared_ptr<Session> session) {
    auto asking = engine_.running();
    const LifetimeGuard alive = lifetime_.guard();
    const std::optional<NoiseSuppressionRunning> running = co_await guarded(alive, std::move(asking));
    if (!running) co_return false;
    const int64_t drops = noiseSuppressionDrops(running);
    // Moving the baseline would hide earlier drops from sessionEnded(), so they are recorded
    // first. With a baseline of 4 and a total of 6, fellBack becomes true and the baseline becomes
    // 6.
    if (session->dropsAtStart && *session->dropsAtStart < drops) session->fellBack = true;
    session->dropsAtStart = drops;
    co_return true;
}

void NoiseSuppressionLevels::sessionBegan(calls::RoomLease lease) {
    auto session = std::make_shared<Session>();
    current_ = session;
    fellBack_.set(false);
    spawn(takeBaseline(session), "noise suppression baseline");
    // The session owns the timer handle, so a strong pointer in the timer's callback could keep
    // both alive in a cycle.
    std::weak_ptr<Session> weak = session;
    session->timer = clock_.periodic(kDropWatchMs, [this, weak, guard = lifetime_.guard()] {
        // Comes before any use of this, because a tick may arrive after the object is gone.
        if (!guard.alive()) return;
        if (auto watched = weak.lock()) spawn(watch(std::move(watched)), "noise suppression drop watch");
    });
    spawn(sessionEnded(std::move(lease), std::move(session)), "noise suppression room end");
}

QCoro::Task<> NoiseSuppressionLevels::takeBaseline(std::shared_ptr<Session> session) {
    auto asking = engine_.running();
    const LifetimeGuard alive = lifetime_.guard();
    const std::optional<NoiseSuppressionRunning> running = co_await guarded(alive, std::move(asking));
    session->dropsAtStart = noiseSuppressionDrops(running);
}

QCoro::Task<> NoiseSuppressionLevels::watch(std::shared_ptr<Session> session) {
    // A session that has shown its notice is not asked about again until a pick resets it, and
    // asking keeps ticks from piling up behind a slow answer.
    if (session->noticed || session->asking || level() != NoiseSuppressionLevel::high) co_return;
    session->asking = true;
    auto asking = engine_.running();
    const LifetimeGuard alive = lifetime_.guard();
    const std::optional<NoiseSuppressionRunning> running = co_await guarded(alive, std::move(asking));
    session->asking = false;
    // Without an answer or a baseline there is nothing to compare, and a later tick tries again.
    // The flag noticed is read a second time because it may have changed during the await.
    if (!running || !session->dropsAtStart || session->noticed) co_return;
    if (*session->dropsAtStart < noiseSuppressionDrops(running)) {
        session->fellBack = true;
        session->noticed = true;
        if (current_ == session) fellBack_.set(true);
    }
}

QCoro::Task<> NoiseSuppressionLevels::sessionEnded(calls::RoomLease lease, std::shared_ptr<Session> session) {
    const LifetimeGuard guard = lifetime_.guard();
    auto ending = lease.ended.future();
    co_await guarded(guard, std::move(ending));
    // The timer and the notice are dropped before the engine is asked, so a slow answer does not
    // keep the old room's notice on show.
    session->timer.cancel();
    // A newer room may already have replaced current_, and its notice must stay.
    if (current_ == session) {
        current_.reset();
        fellBack_.set(false);
    }
    auto asking = engine_.running();
    const std::optional<NoiseSuppressionRunning> running = co_await guarded(guard, std::move(asking));
    // This last comparison catches a drop that came after the final tick.
    if (running && session->dropsAtStart && *session->dropsAtStart < noiseSuppressionDrops(running)) {
        session->fellBack = true;
    }
    // A fall-back is reported even if the user picked High again later. A room that ends on High
    // without one reports false. A room on another level, or without an answer, reports nothing,
    // so it neither adds to a row of fall-backs nor breaks it.
    if (session->fellBack) {
        auto counting = preparation_.sessionEnded(true);
        co_await guarded(guard, std::move(counting));
    } else if (running && running->level == NoiseSuppressionLevel::high) {
        auto resetting = preparation_.sessionEnded(false);
        co_await guarded(guard, std::move(resetting));
    }
}

}  // namespace kavru
