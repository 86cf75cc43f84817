#include "app/root_facade.h"

#include "features/shell/suspended_screen.h"
#include "l10n/view_localizations.h"

#include <QLocale>

namespace kavru {

namespace {

AppearanceMode appearanceOf(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::light:
        return AppearanceMode::light;
    case ThemeMode::dark:
        return AppearanceMode::dark;
    case ThemeMode::system:
        break;
    }
    return AppearanceMode::system;
}

}  // namespace

RootFacade::RootFacade(RootServices services, WhatsNewWatch& whatsNew, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    // The application follows the theme mode and the language: the theme
    // blends over 200 ms, every text switches at once.
    ThemeController& theme = services_.theme;
    theme.setMode(appearanceOf(services_.themeMode.mode()));
    followLanguage(services_.language.locale());
    subscriptions_ += services_.themeMode.observable().changes().listen(
        [&theme](const ThemeMode& mode) { theme.setMode(appearanceOf(mode)); });
    subscriptions_ +=
        services_.language.observable().changes().listen([this](const QString& locale) { followLanguage(locale); });

    updatePrompt_ = new UpdatePromptFacade(services_.selfUpdate, theme, services_.opener, this);
    followUpdate(services_.updates.value());
    subscriptions_ += services_.updates.update().changes().listen(
        [this](const std::optional<AppUpdate>& update) { followUpdate(update); });
    followSuspension(services_.suspension.value());
    subscriptions_ += services_.suspension.suspension().changes().listen(
        [this](const std::optional<AccountSuspension>& s) { followSuspension(s); });

    if (services_.noiseFallback) {
        subscriptions_ +=
            services_.noiseFallback->changes().listen([this](const bool&) { emit noiseFallbackChanged(); });
    }

    if (session::AuthSession* session = services_.session) {
        // A sign-out ends the suspended page (nothing is restarted).
        subscriptions_ += session->states().listen([this](const session::AuthState& state) {
            if (std::holds_alternative<session::SignedOut>(state)) services_.suspension.lift();
        });
        whatsNew.watchStart(*session);
        session->add(session::SessionRestoreRequested{});
    }
    // Each link the desktop opens reaches the door once, in arrival order.
    if (services_.links && services_.door) {
        AppLinkDoor* door = services_.door;
        services_.links->listen([door](const QString& link) { door->open(QUrl(link)); });
    }
}

void RootFacade::followLanguage(const QString& locale) {
    services_.theme.setLanguage(locale);
    // The view tree loads its texts in the same language.
    if (services_.viewTree) setViewTreeLocale(*services_.viewTree, QLocale(locale));
}

RootFacade::~RootFacade() {
    delete suspendedFacade_.data();
    if (suspendedCubit_) suspendedCubit_->close();
}

QObject* RootFacade::suspendedPage() const {
    return suspendedFacade_.data();
}
QObject* RootFacade::updatePage() const {
    return updatePage_.data();
}
QObject* RootFacade::updatePrompt() const {
    return updatePrompt_.data();
}

void RootFacade::followUpdate(const std::optional<AppUpdate>& update) {
    // The first required update stays for the rest of the process.
    if (!update || updatePage_) return;
    updatePage_ = new UpdatePageFacade(*update, services_.selfUpdate, services_.theme, services_.opener, this);
    emit updateRequiredChanged();
}

void RootFacade::followSuspension(const std::optional<AccountSuspension>& suspension) {
    const bool had = suspendedCubit_ != nullptr;
    if (!suspension && !had) return;
    // The page (and its re-check timer) goes with the suspension it shows;
    // a new suspension gets a page of its own.
    delete suspendedFacade_.data();
    if (suspendedCubit_) suspendedCubit_->close();
    suspendedCubit_.reset();
    if (suspension && services_.makeSuspendedCubit) {
        suspendedCubit_ = services_.makeSuspendedCubit(*suspension);
        suspendedFacade_ = new shell::SuspendedFacade(*suspendedCubit_, this);
    }
    emit suspensionChanged();
}

}  // namespace kavru
