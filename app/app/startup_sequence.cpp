#include "app/startup_sequence.h"

#include "app/self_update.h"
#include "app/stand_ins.h"
#include "core/calls/noise_suppression_levels.h"
#include "app/window_placement.h"
#include "core/calls/push_to_talk.h"
#include "core/calls/toggle_shortcuts.h"
#include "features/calls/call_bloc.h"
#include "features/voice/voice_channel_bloc.h"
#include "base/async/spawn.h"
#include "base/log/error_text.h"
#include "base/log/log.h"
#include "base/registry/service_registry.h"
#include "core/media/media_store.h"
#include "core/network/account_api.h"
#include "core/network/api_client.h"
#include "core/network/ws_manager.h"
#include "core/session/account_suspension_store.h"
#include "core/session/app_update_store.h"
#include "core/session/suspension_watch.h"
#include "core/settings/audio_prefs.h"
#include "core/settings/language_prefs.h"
#include "core/settings/local_audio_prefs.h"
#include "core/settings/other_prefs.h"
#include "core/settings/shortcut_prefs.h"
#include "core/storage/app_database.h"
#include "core/storage/daily_sweep.h"
#include "platform/keychain/keychain_store.h"

#include <QElapsedTimer>

#include <clocale>
#include <cstdio>
#include <exception>
#include <stdexcept>

namespace kavru {

namespace {

QString firstLine(std::exception_ptr error) {
    QString text = log::errorText(error);
    text = text.section(QLatin1Char('\n'), 0, 0).trimmed();
    return text.isEmpty() ? QStringLiteral("unknown error") : text;
}

template <class Service>
QCoro::Task<> load(ServiceRegistry& registry) {
    auto loading = registry.get<Service>().load();
    co_await loading;
}

// Starts every service's load at once (each waits on its own keychain
// read), then waits for all of them; the first failure, if any, is thrown
// once every load has ended.
template <class... Services>
QCoro::Task<> loadTogether(ServiceRegistry& registry) {
    std::vector<QCoro::Task<>> loads;
    loads.reserve(sizeof...(Services));
    (loads.push_back(load<Services>(registry)), ...);
    std::exception_ptr first;
    for (QCoro::Task<>& loading : loads) {
        try {
            co_await std::move(loading);
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
}

QString stepTimesLine(const std::vector<StartupStepTime>& times) {
    QStringList parts;
    double total = 0;
    for (const StartupStepTime& time : times) {
        parts << time.step + QLatin1Char(' ') + QString::number(time.ms, 'f', 1);
        total += time.ms;
    }
    parts << QStringLiteral("total ") + QString::number(total, 'f', 1);
    return parts.join(QStringLiteral("; "));
}

}  // namespace

StartupSequence::StartupSequence(ServiceRegistry& registry, std::function<void(ServiceRegistry&)> compose,
                                 WindowManager& window, StartupView& view)
    : registry_(registry),
      compose_(std::move(compose)),
      window_(window),
      view_(view),
      voiceRoom_([this] { return registry_.isMade<voice::VoiceChannelBloc>(); },
                 [this]() -> voice::VoiceChannelBloc& { return registry_.get<voice::VoiceChannelBloc>(); }),
      call_([this] { return registry_.isMade<calls::CallBloc>(); },
            [this]() -> calls::CallBloc& { return registry_.get<calls::CallBloc>(); }) {}

StartupSequence::~StartupSequence() = default;

QCoro::Task<> StartupSequence::run() {
    for (const Step& step : steps()) {
        begun_ << QString::fromLatin1(step.name);
        std::exception_ptr error;
        QElapsedTimer took;
        took.start();
        try {
            auto running = (this->*step.run)();
            co_await running;
        } catch (...) {
            error = std::current_exception();
        }
        times_.push_back({QString::fromLatin1(step.name), double(took.nsecsElapsed()) / 1e6});
        if (error) {
            failure_ = StartupFailure{QString::fromLatin1(step.name), firstLine(error)};
            std::fprintf(stderr, "kavru: start-up stopped at step \"%s\": %s\n", step.name,
                         qPrintable(failure_->error));
            std::fflush(stderr);
            view_.showStartupFailure(*failure_);
            co_return;
        }
    }
    finished_ = true;
    std::fprintf(stderr, "kavru: start-up steps (ms): %s\n", qPrintable(stepTimesLine(times_)));
    std::fflush(stderr);
}

// 1. The QML engine and the host's channels are ready once the host has
// called in; nothing is left to prepare.
QCoro::Task<> StartupSequence::binding() {
    co_return;
}

// 2. libmpv refuses to make players unless numbers are formatted the C way,
// and the toolkit sets the locale from the environment when it starts.
QCoro::Task<> StartupSequence::mediaPlayback() {
    if (!std::setlocale(LC_NUMERIC, "C")) throw std::runtime_error("the numeric locale could not be set to \"C\"");
    co_return;
}

// 3.
QCoro::Task<> StartupSequence::windowManager() {
    window_.setMinimumSize(QSizeF(kMinRestoredWidth, kMinRestoredHeight));
    co_return;
}

// 4.
QCoro::Task<> StartupSequence::registry() {
    compose_(registry_);
    co_return;
}

// 5.
QCoro::Task<> StartupSequence::database() {
    auto opening = registry_.get<storage::AppDatabase>().open();
    co_await opening;
}

// 6. Started: the first sweep runs now, then one a day; a failure stays
// inside the sweep.
QCoro::Task<> StartupSequence::dailySweep() {
    sweep_ = std::make_unique<storage::DailySweep>(registry_.get<storage::AppDatabase>(), registry_.get<Clock>());
    sweep_->start();
    co_return;
}

// 7.
QCoro::Task<> StartupSequence::windowPlacement() {
    registry_.registerInstance<WindowStateService>(
        std::make_unique<WindowStateService>(registry_.get<KeychainStore>(), window_, registry_.get<Clock>()));
    auto& placement = registry_.get<WindowStateService>();
    auto restoring = placement.restore();
    co_await restoring;
    placement.start();
}

// 8. Each keeps its default when the keychain cannot be read. Their
// keychain reads overlap.
QCoro::Task<> StartupSequence::preferences() {
    auto loading = loadTogether<ReadReceiptToggleService, ThemeModeService, EffectiveLanguage,
                                AutoDownloadPolicyService, ChosenCameraService, ChosenMicrophoneService,
                                ChosenSpeakerService, OutputVolumeService, NoiseSuppressionService>(registry_);
    co_await std::move(loading);
}

// 9. Started: with the high level chosen, the model is prepared in the
// background; the start does not wait for it.
QCoro::Task<> StartupSequence::noiseSuppression() {
    spawn(registry_.get<NoiseSuppressionLevels>().atLaunch(), "noise suppression at launch");
    co_return;
}

// 10.
QCoro::Task<> StartupSequence::pushToTalk() {
    auto loadingPushToTalkService = load<PushToTalkService>(registry_);
    co_await std::move(loadingPushToTalkService);
    registry_.get<calls::PushToTalk>().start();
}

// 11. The shortcuts look the call controller and the voice room up when
// one fires, so a shortcut before any call screen opened finds them.
QCoro::Task<> StartupSequence::toggleShortcuts() {
    auto loadingToggleShortcutService = load<ToggleShortcutService>(registry_);
    co_await std::move(loadingToggleShortcutService);
    ServiceRegistry& r = registry_;
    r.get<calls::ToggleShortcuts>().start(
        [&r]() -> calls::CallToggles& { return r.get<calls::CallToggles>(); },
        [&r]() -> calls::VoiceRoomToggles& { return r.get<calls::VoiceRoomToggles>(); });
}

// 12. Last the media folder: created and kept out of back-ups, files of the
// older layout adopted, stale opened copies swept.
QCoro::Task<> StartupSequence::audioAndMedia() {
    auto loading = loadTogether<LocalAudioPrefs, CollapsedSectionsService, EmojiPrefsService>(registry_);
    co_await std::move(loading);
    auto preparing = registry_.get<media::MediaStore>().ensureReady();
    co_await preparing;
}

// 13. A refused socket upgrade asks whether an update is required; once one
// is, the socket stops and any room and call are left.
QCoro::Task<> StartupSequence::updateWatcher() {
    WsManager& socket = registry_.get<WsManager>();
    auto api = std::make_shared<AppUpdateApi>(registry_.shared<ApiClient>());
    updateWatch_ = watchAppUpdate(
        registry_.get<AppUpdateStore>(), [api] { return api->ask(); },
        [this] { spawn(leaveRooms_.run(), "leaving rooms for a required update"); }, socket.refusedAsTooOld(),
        [&socket] { return socket.stop(); });
    co_return;
}

// 14. A socket closed as suspended makes the watcher ask; a suspension
// stops the socket and leaves any room and call.
QCoro::Task<> StartupSequence::suspensionWatcher() {
    WsManager& socket = registry_.get<WsManager>();
    auto api = std::make_shared<AccountSuspensionApi>(registry_.shared<ApiClient>());
    suspensionWatch_ = watchAccountSuspension(
        registry_.get<AccountSuspensionStore>(), [this] { return leaveRooms_.run(); }, [api] { return api->probe(); },
        socket.closedAsSuspended(), [&socket] { return socket.stop(); });
    co_return;
}

// 15. Started; its failure is ignored.
QCoro::Task<> StartupSequence::selfUpdate() {
    auto start = [](SelfUpdate& update) -> QCoro::Task<> {
        try {
            auto starting = update.start();
            co_await starting;
        } catch (...) {}
    };
    spawn(start(registry_.get<SelfUpdate>()), "self-update start");
    co_return;
}

// 16.
QCoro::Task<> StartupSequence::rootView() {
    view_.showRootView();
    co_return;
}

std::span<const StartupSequence::Step> StartupSequence::steps() {
    static const Step kSteps[] = {
        {"binding", &StartupSequence::binding},
        {"media playback", &StartupSequence::mediaPlayback},
        {"window manager", &StartupSequence::windowManager},
        {"service registry", &StartupSequence::registry},
        {"database", &StartupSequence::database},
        {"daily sweep", &StartupSequence::dailySweep},
        {"window placement", &StartupSequence::windowPlacement},
        {"preferences", &StartupSequence::preferences},
        {"noise suppression", &StartupSequence::noiseSuppression},
        {"push-to-talk", &StartupSequence::pushToTalk},
        {"toggle shortcuts", &StartupSequence::toggleShortcuts},
        {"audio, sections, emoji and media", &StartupSequence::audioAndMedia},
        {"update watcher", &StartupSequence::updateWatcher},
        {"suspension watcher", &StartupSequence::suspensionWatcher},
        {"self-update", &StartupSequence::selfUpdate},
        {"root view", &StartupSequence::rootView},
    };
    return kSteps;
}

QStringList StartupSequence::stepNames() {
    QStringList names;
    for (const Step& step : steps()) names << QString::fromLatin1(step.name);
    return names;
}

}  // namespace kavru
