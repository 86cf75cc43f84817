/*
 * Loads the root QML item into the window and then steers it by setting properties on it: first
 * the colours of the launch page, then either a facade with phase "ready" or the failure texts
 * with phase "error". showLaunchPage has to come first, because the later steps work on the root
 * item it loads. Both outcomes prepare their parts at once but pass the phase change to
 * afterFirstFrame, which holds it until the window has presented a frame. The signal handlers
 * capture the ProgramStartupView itself, so it must stay alive while the window can still emit.
 */
#include "app/root_view.h"

#include "app/app_texts.h"
#include "app/host_link.h"
#include "core/constants/app_constants.h"
#include "app/qml_engine_setup.h"
#include "app/root_facade.h"
#include "app/stand_ins.h"
#include "core/calls/noise_suppression_levels.h"
#include "base/registry/service_registry.h"
#include "core/session/auth_state.h"
#include "features/shell/call_overlays.h"
#include "features/shell/route_facades.h"
#include "features/shell/router.h"
#include "features/shell/suspended_cubit.h"
#include "features/shell/view_doors.h"
#include "features/voice/voice_channel_bloc.h"
#include "l10n/app_localizations.h"
#include "shared/theme/theme_controller.h"
#include "platform/url/url_opener.h"
#include "shared/theme/design_colors.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLocale>
#include <QPalette>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickView>
#include <QVariantMap>

namespace kavru {

namespace {

// Closing the window ends the program with the failure code.
class ExitOnClose final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* event) override {
        // Only asks the event loop to end; returning false lets the close event go on to the
        // window as usual.
        if (event->type() == QEvent::Close) QCoreApplication::exit(kStartupFailedExitCode);
        return false;
    }
};

bool systemIsDark() {
    // Lightness runs from 0 to 255, so a window background of 40 counts as dark and one of 128
    // already as light.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

// Every colour role of the palette by the name views use, for the pages
// drawn before the design is registered.
QVariantMap colorsByRole(const DesignColors& palette) {
    QVariantMap colors;
    // Relies on the ColorRole values running from 0 to kColorRoleCount - 1 without gaps.
    for (std::size_t i = 0; i < kColorRoleCount; ++i) {
        const auto role = static_cast<ColorRole>(i);
        colors.insert(DesignColors::roleName(role), palette.color(role));
    }
    return colors;
}

}  // namespace

QUrl rootViewUrl() {
    return QUrl(QStringLiteral("qrc:/qt/qml/Kavru/App/RootView.qml"));
}

bool showLaunchPage(QQuickView& window, QString& error) {
    window.setSource(rootViewUrl());
    if (window.status() != QQuickView::Ready || !window.rootObject()) {
        QStringList lines;
        for (const QQmlError& e : window.errors()) {
            lines << e.toString();
        }
        // The fallback covers a load that gave no root item and reported no error, so a false
        // result comes with a text.
        error = lines.isEmpty() ? QStringLiteral("the root view did not load") : lines.join(QLatin1Char('\n'));
        return false;
    }
    // The system's light or dark, in the palette the design will use, so the
    // launch page looks the same before and after the design is there.
    const bool dark = systemIsDark();
    const DesignColors& palette = dark ? DesignColors::dark() : DesignColors::light();
    window.rootObject()->setProperty("dark", dark);
    window.rootObject()->setProperty("canvas", palette.color(ColorRole::canvas));
    window.rootObject()->setProperty("colors", colorsByRole(palette));
    return true;
}

ProgramStartupView::ProgramStartupView(QQuickView& window, ServiceRegistry& registry)
    : window_(window), registry_(registry) {
    // The launch page is the first frame, however quickly the start ends.
    firstFrame_ = QObject::connect(
        &window_, &QQuickWindow::frameSwapped, &window_,
        [this] {
            // frameSwapped comes with each frame and may be emitted on the render thread; the
            // queued connection brings it to the window's thread, and disconnecting makes this a
            // one-time step. framed_ is set before the loop, so a callback that calls
            // afterFirstFrame runs its function at once, and the exchange keeps pending_ from
            // changing under the iteration.
            QObject::disconnect(firstFrame_);
            framed_ = true;
            for (auto& show : std::exchange(pending_, {})) show();
        },
        Qt::QueuedConnection);
}

// Takes no lock: framed_ and pending_ are touched on the window's thread, so call it from there.
// Waiting functions run in the order they were added.
void ProgramStartupView::afterFirstFrame(std::function<void()> show) {
    if (framed_) {
        show();
    } else {
        pending_.push_back(std::move(show));
    }
}

// Defined here because the header only forward-declares AppLinkDoor, which its unique_ptr must see
// complete to delete. Members go in reverse order, so moderationToasts_ ends before the shelf it
// was given, and memoryReturn_ before freedMemory_.
ProgramStartupView::~ProgramStartupView() = default;

void DoorsToastShelf::showToast(const QString& text) {
    doors_.askToast(text, false);
}

// Null until showRootView has run, and again once the window, its parent, has deleted it.
RootFacade* ProgramStartupView::facade() const {
    return facade_.data();
}

void ProgramStartupView::showRootView() {
    // Type registration also builds the design from registry services, so the registry must be
    // filled by now.
    registerQmlTypes();
    ServiceRegistry& r = registry_;
    session::AuthSession& session = r.get<session::AuthSession>();
    static HostAppLinks links(hostMessenger());
    door_ = std::make_unique<AppLinkDoor>(session, AppConstants::webHost());
    // A moderator's orders in the voice room, told wherever the user is.
    toastShelf_ = std::make_unique<DoorsToastShelf>(r.get<shell::ViewDoors>());
    // The texts are looked up at each call of the lambda, not once here, so a toast follows a
    // later change of language.
    moderationToasts_ = std::make_unique<voice::VoiceModerationToasts>(
        r.get<voice::VoiceChannelBloc>(), *toastShelf_,
        []() -> const AppLocalizations& { return lookupAppLocalizations(programTheme().language()); });
    RootOverlays overlays{&r.get<shell::RouterFacade>(), &r.get<shell::LockScreenCoverFacade>(),
                          &r.get<shell::VoiceBarHostFacade>(), &r.get<shell::IncomingCallObserver>()};
    // The facade's constructor already asks for the session restore and starts listening for
    // links, so door_ and the toast objects are made before it.
    facade_ = new RootFacade(
        r.get<AccountSuspensionStore>(), r.get<AppUpdateStore>(), r.get<SelfUpdate>(), r.get<ThemeModeService>(),
        r.get<EffectiveLanguage>(), programTheme(), r.get<UrlOpener>(), session, r.get<WhatsNewWatch>(), links, *door_,
        [&r](const AccountSuspension& suspension) { return r.makeWith<shell::SuspendedCubit>(suspension); },
        r.get<shell::ViewDoors>(), r.get<NoiseSuppressionLevels>().fellBack(), overlays, window_.engine(), &window_);
    // What a closed screen freed goes back to the system once the screens
    // settle, and whenever the window is hidden.
    freedMemory_ = std::make_unique<ProcessFreedMemory>(*window_.engine());
    memoryReturn_ = std::make_unique<MemoryReturn>(r.get<Clock>(), *freedMemory_);
    QObject::connect(&r.get<shell::Router>(), &shell::Router::changed, &window_,
                     [this] { memoryReturn_->screensChanged(); });
    QObject::connect(&window_, &QWindow::visibilityChanged, &window_, [this](QWindow::Visibility visibility) {
        // A minimized window counts as hidden here.
        if (visibility == QWindow::Hidden || visibility == QWindow::Minimized) memoryReturn_->windowHidden();
    });
    afterFirstFrame([this] {
        QQuickItem* root = window_.rootObject();
        // This may run well after showRootView has returned, so the item and the facade are
        // checked again.
        if (!root || !facade_) return;
        // Set before the phase, so whatever reacts to "ready" finds the facade in place.
        root->setProperty("facade", QVariant::fromValue<QObject*>(facade_.data()));
        root->setProperty("phase", QStringLiteral("ready"));
    });
}

void ProgramStartupView::showStartupFailure(const StartupFailure& failure) {
    const QString lang = QLocale::system().name();
    // The program ends with a failure code however the window is left.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // With Qt's own quit on the last closed window turned off, this filter is what ends the
    // program on closing, with code 12 instead of 0.
    window_.installEventFilter(new ExitOnClose(&window_));
    QQuickItem* root = window_.rootObject();
    // Without a root item there is no page to show the failure on, so the exit is requested
    // straight away.
    if (!root) {
        QCoreApplication::exit(kStartupFailedExitCode);
        return;
    }
    root->setProperty("failureTitle", texts::startupFailedTitle.pick(lang));
    root->setProperty("failureStep", texts::startupFailedStep.pick(lang) + failure.step);
    root->setProperty("failureError", failure.error);
    root->setProperty("quitText", texts::quit.pick(lang));
    // The page's "Quit" asks the engine to quit.
    QObject::connect(window_.engine(), &QQmlEngine::quit, qApp, [] { QCoreApplication::exit(kStartupFailedExitCode); });
    afterFirstFrame([this] {
        if (QQuickItem* shown = window_.rootObject()) shown->setProperty("phase", QStringLiteral("error"));
    });
}

}  // namespace kavru
