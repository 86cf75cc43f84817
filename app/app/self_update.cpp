/*
 * Keeps the updater's progress as one observable SelfUpdateState, fed from two sides: calls the
 * host pushes, and answers to requests sent through a SelfUpdateRunner. start() installs the
 * handler for the pushed calls and then asks for the state the host already has. Later requests
 * change the state first and call the runner afterwards, so listeners see the step before the host
 * answers. promptStageOf reduces the flags to the single stage a prompt shows.
 */
#include "app/self_update.h"

#include "base/async/guarded.h"

#include <stdexcept>

namespace kavru {

namespace {

QString flag(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

// The texts go in through one arg() call, which replaces in a single pass, so a "%1" inside the
// version is not filled in again.
QString SelfUpdateState::toString() const {
    return QStringLiteral(
               "SelfUpdateState(available: %1, ready: %2, version: %3, updating: %4, failed: %5, "
               "fromPrompt: %6)")
        .arg(flag(available), flag(ready), version.value_or(QStringLiteral("null")), flag(updating), flag(failed),
             flag(fromPrompt));
}

// The order decides: ready wins over the rest, and progress or failure counts only for an install
// begun from the prompt. With updating and fromPrompt set the stage is updating; with updating
// alone it is none.
UpdatePromptStage promptStageOf(const SelfUpdateState& s) {
    if (s.ready) return UpdatePromptStage::ready;
    if (!s.fromPrompt) return UpdatePromptStage::none;
    if (s.updating) return UpdatePromptStage::updating;
    if (s.failed) return UpdatePromptStage::failed;
    return UpdatePromptStage::none;
}

ChannelSelfUpdateRunner::ChannelSelfUpdateRunner(const KavruMessenger* messenger)
    : channel_(QString::fromLatin1(kSelfUpdateChannel), messenger) {}

void ChannelSelfUpdateRunner::start(HostCall onHostCall) {
    channel_.setMethodCallHandler([onHostCall = std::move(onHostCall)](const MethodCall& call) -> QVariant {
        onHostCall(call.method, call.arguments);
        return {};
    });
}

QCoro::Task<QVariant> ChannelSelfUpdateRunner::state() {
    auto asking = channel_.invokeMethod(QStringLiteral("state"));
    co_return co_await asking;
}

QCoro::Task<QVariant> ChannelSelfUpdateRunner::install() {
    auto asking = channel_.invokeMethod(QStringLiteral("install"));
    co_return co_await asking;
}

QCoro::Task<> ChannelSelfUpdateRunner::later() {
    auto asking = channel_.invokeMethod(QStringLiteral("later"));
    co_await asking;
}

// The empty map has no "available" or "ready" entry, so SelfUpdate::start() reads both as false.
QCoro::Task<QVariant> NoUpdateFramework::state() {
    co_return QVariantMap{};
}

QCoro::Task<QVariant> NoUpdateFramework::install() {
    co_return false;
}

QCoro::Task<> NoUpdateFramework::later() {
    co_return;
}

SelfUpdate::SelfUpdate(std::unique_ptr<SelfUpdateRunner> runner, std::optional<QString> downloadAddress)
    : runner_(std::move(runner)), downloadAddress_(std::move(downloadAddress)) {
    // Checked once here, so the other methods use runner_ without a null check.
    if (!runner_) throw std::invalid_argument("SelfUpdate needs a runner (NoUpdateFramework without one)");
}

// Works on a copy and sets it once, so several changed flags reach listeners as one new state.
void SelfUpdate::update(const std::function<void(SelfUpdateState&)>& change) {
    SelfUpdateState next = state_.value();
    change(next);
    state_.set(std::move(next));
}

// Method names not listed here are ignored.
void SelfUpdate::onHostCall(const QString& method, const QVariant& argument) {
    if (method == QLatin1String("started")) {
        update([](SelfUpdateState& s) { s.available = true; });
    } else if (method == QLatin1String("ready")) {
        // During an install, ready would hide the updating stage, since promptStageOf tests it
        // first.
        if (state_.value().updating) return;
        update([&](SelfUpdateState& s) {
            s.ready = true;
            // An argument that is not a string leaves the earlier version in place.
            if (argument.typeId() == QMetaType::QString) s.version = argument.toString();
            s.failed = false;
            s.fromPrompt = false;
        });
    } else if (method == QLatin1String("dismissed")) {
        update([](SelfUpdateState& s) { s.ready = false; });
    } else if (method == QLatin1String("failed")) {
        // fromPrompt is kept, so the failure shows in the prompt only if the install began there.
        update([](SelfUpdateState& s) {
            s.updating = false;
            s.failed = true;
        });
    }
}

QCoro::Task<> SelfUpdate::start() {
    auto guard = lifetime_.guard();
    // Installed before the state is asked for, because host calls made without a handler are lost.
    // The guard keeps a late call from reaching a destroyed SelfUpdate.
    runner_->start([this, guard](const QString& method, const QVariant& argument) {
        if (guard.alive()) onHostCall(method, argument);
    });
    auto asking = runner_->state();
    const QVariant answer = co_await guarded(guard, std::move(asking));
    const QVariantMap map = answer.toMap();
    update([&](SelfUpdateState& s) {
        // Only a real bool counts: toBool() alone would also accept the number 1 or the text
        // "true". A missing key gives an invalid value and so false.
        s.available = map.value(QStringLiteral("available")).typeId() == QMetaType::Bool &&
                      map.value(QStringLiteral("available")).toBool();
        s.ready = map.value(QStringLiteral("ready")).typeId() == QMetaType::Bool &&
                  map.value(QStringLiteral("ready")).toBool();
        const QVariant version = map.value(QStringLiteral("version"));
        if (version.typeId() == QMetaType::QString) s.version = version.toString();
    });
}

// Does nothing unless an update is available. From the prompt, the stage goes from ready to
// updating, then to failed if the answer is anything but a bool true.
QCoro::Task<> SelfUpdate::doInstall(bool fromPrompt) {
    if (!state_.value().available) co_return;
    auto guard = lifetime_.guard();
    update([&](SelfUpdateState& s) {
        s.ready = false;
        s.updating = true;
        s.failed = false;
        s.fromPrompt = fromPrompt;
    });
    bool installed = false;
    try {
        auto asking = runner_->install();
        const QVariant answer = co_await guarded(guard, std::move(asking));
        installed = answer.typeId() == QMetaType::Bool && answer.toBool();
    } catch (const OwnerGone&) {
        // Must pass through: the catch-all below would lead on to update() on an object that is
        // gone.
        throw;
    } catch (...) {
        // A channel that fails the call counts as a failed install.
        installed = false;
    }
    // After success updating stays set; a later "failed" call from the host still clears it.
    if (installed) co_return;
    update([](SelfUpdateState& s) {
        s.updating = false;
        s.failed = true;
    });
}

QCoro::Task<> SelfUpdate::later() {
    if (!state_.value().ready) co_return;
    // Cleared before the wait, so a second call in the meantime returns at the check above.
    update([](SelfUpdateState& s) { s.ready = false; });
    auto asking = runner_->later();
    co_await asking;
}

QCoro::Task<> SelfUpdate::closeFailedPrompt() {
    const SelfUpdateState& s = state_.value();
    // Goes on only in the state that promptStageOf calls failed. s refers to the stored state, so
    // it is read before update() replaces that.
    if (s.ready || !s.fromPrompt || s.updating || !s.failed) co_return;
    update([](SelfUpdateState& next) {
        next.failed = false;
        next.fromPrompt = false;
    });
    auto asking = runner_->later();
    co_await asking;
}

}  // namespace kavru
