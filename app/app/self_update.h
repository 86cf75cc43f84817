#pragma once

// The application's side of the host's updater: what it reported, and the
// requests to install or to wait. Linux has no update framework: the
// program's `SelfUpdate` runs on `NoUpdateFramework`, so nothing starts, no
// card shows and the update page offers only the address the service gave.

#include "base/async/lifetime.h"
#include "base/build_info/version_names.h"
#include "base/channels/method_channel.h"
#include "base/stream/observable.h"

#include <QCoroTask>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace kavru {

struct SelfUpdateState {
    bool available = false;
    bool ready = false;
    std::optional<QString> version;
    bool updating = false;
    bool failed = false;
    bool fromPrompt = false;

    bool operator==(const SelfUpdateState&) const = default;
    QString toString() const;
};

enum class UpdatePromptStage { none, ready, updating, failed };
UpdatePromptStage promptStageOf(const SelfUpdateState& state);

// The host's updater. `start` installs the handler of the host's calls
// ("started", "ready", "dismissed", "failed"); calls before it are lost.
class SelfUpdateRunner {
public:
    using HostCall = std::function<void(const QString& method, const QVariant& argument)>;
    virtual ~SelfUpdateRunner() = default;
    virtual void start(HostCall onHostCall) = 0;
    virtual QCoro::Task<QVariant> state() = 0;
    virtual QCoro::Task<QVariant> install() = 0;
    virtual QCoro::Task<> later() = 0;
};

inline constexpr const char* kSelfUpdateChannel = "kavru/self_update";

// Over the host channel "kavru/self_update".
class ChannelSelfUpdateRunner final : public SelfUpdateRunner {
public:
    explicit ChannelSelfUpdateRunner(const KavruMessenger* messenger);
    void start(HostCall onHostCall) override;
    QCoro::Task<QVariant> state() override;
    QCoro::Task<QVariant> install() override;
    QCoro::Task<> later() override;

private:
    MethodChannel channel_;
};

// A platform without an update framework: nothing is ever available, so
// nothing is installed or put off.
class NoUpdateFramework final : public SelfUpdateRunner {
public:
    void start(HostCall) override {}
    QCoro::Task<QVariant> state() override;
    QCoro::Task<QVariant> install() override;
    QCoro::Task<> later() override;
};

class SelfUpdate {
public:
    // `runner` is required (`NoUpdateFramework` where the platform cannot
    // update itself). `downloadAddress` is the maker's page for a manual
    // download, if any.
    SelfUpdate(std::unique_ptr<SelfUpdateRunner> runner, std::optional<QString> downloadAddress);

    const std::optional<QString>& downloadAddress() const { return downloadAddress_; }
    Observable<SelfUpdateState>& state() { return state_; }
    const SelfUpdateState& value() const { return state_.value(); }

    QCoro::Task<> start();
    QCoro::Task<> install() { return doInstall(false); }
    QCoro::Task<> installFromPrompt() { return doInstall(true); }
    QCoro::Task<> later();
    QCoro::Task<> closeFailedPrompt();

    // A call from the host (the runner passes each on).
    void onHostCall(const QString& method, const QVariant& argument);

private:
    QCoro::Task<> doInstall(bool fromPrompt);
    void update(const std::function<void(SelfUpdateState&)>& change);

    std::unique_ptr<SelfUpdateRunner> runner_;
    std::optional<QString> downloadAddress_;
    Observable<SelfUpdateState> state_;
    Lifetime lifetime_;
};

}  // namespace kavru
