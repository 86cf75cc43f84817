#pragma once

// The program's start, in its fixed order: the platform, the service
// registry, the database, the window's placement, the preferences the first
// screen needs, the launch steps of calls and voice, the two watchers that
// take the socket down, self-update, and last the root view. A step that
// fails stops the start there: later steps never run and the window shows
// what failed instead of the root view.

#include "app/leave_rooms.h"
#include "app/stand_ins.h"
#include "base/stream/subscription.h"
#include "platform/window/window_manager.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kavru {

class ServiceRegistry;
namespace storage {
class DailySweep;
}

struct StartupFailure {
    // The step's name, as the failure view and the log line show it.
    QString step;
    // The first line of the error.
    QString error;
};

// How long one step of the start took, from its beginning to its end.
struct StartupStepTime {
    QString step;
    double ms = 0;
};

// What the start shows.
class StartupView {
public:
    virtual ~StartupView() = default;
    // The last step: the root view replaces the launch page.
    virtual void showRootView() = 0;
    virtual void showStartupFailure(const StartupFailure& failure) = 0;
};

class StartupSequence {
public:
    // `compose` fills the registry (the composition root in the program).
    StartupSequence(ServiceRegistry& registry, std::function<void(ServiceRegistry&)> compose, WindowManager& window,
                    StartupView& view);
    ~StartupSequence();

    // Runs every step; never throws. A failure is shown, logged as one line
    // on stderr and kept in `failure()`.
    QCoro::Task<> run();

    // The steps begun so far, by name, in order.
    const QStringList& stepsBegun() const { return begun_; }
    const std::optional<StartupFailure>& failure() const { return failure_; }
    bool finished() const { return finished_; }

    // The steps ended so far with their durations, in order. The finished
    // start writes them as one line on stderr ("kavru: start-up steps …").
    const std::vector<StartupStepTime>& stepTimes() const { return times_; }

    // The step names, in order.
    static QStringList stepNames();

private:
    struct Step {
        const char* name;
        QCoro::Task<> (StartupSequence::*run)();
    };
    static std::span<const Step> steps();
    QCoro::Task<> binding();
    QCoro::Task<> mediaPlayback();
    QCoro::Task<> windowManager();
    QCoro::Task<> registry();
    QCoro::Task<> database();
    QCoro::Task<> dailySweep();
    QCoro::Task<> windowPlacement();
    QCoro::Task<> preferences();
    QCoro::Task<> noiseSuppression();
    QCoro::Task<> pushToTalk();
    QCoro::Task<> toggleShortcuts();
    QCoro::Task<> audioAndMedia();
    QCoro::Task<> updateWatcher();
    QCoro::Task<> suspensionWatcher();
    QCoro::Task<> selfUpdate();
    QCoro::Task<> rootView();

    ServiceRegistry& registry_;
    std::function<void(ServiceRegistry&)> compose_;
    WindowManager& window_;
    StartupView& view_;
    std::unique_ptr<storage::DailySweep> sweep_;
    VoiceChannelExit voiceRoom_;
    CallExit call_;
    LeaveRooms leaveRooms_{voiceRoom_, call_};
    SubscriptionBag updateWatch_;
    SubscriptionBag suspensionWatch_;
    QStringList begun_;
    std::vector<StartupStepTime> times_;
    std::optional<StartupFailure> failure_;
    bool finished_ = false;
};

}  // namespace kavru
