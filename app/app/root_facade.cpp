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

RootFacade::RootFacade(AccountSuspensionStore& suspension, AppUpdateStore& updates, SelfUpdate& selfUpdate,
                       ThemeModeService& themeMode, EffectiveLanguage& language, ThemeController& theme,
                       UrlOpener& opener, session::AuthSession& session, WhatsNewWatch& whatsNew, AppLinkSource& links,
                       AppLinkDoor& door, SuspendedCubitMaker makeSuspendedCubit, shell::ViewDoors& doors,
                       Observable<bool>& noiseFallback, RootOverlays overlays, QQmlEngine* viewTree, QObject* parent)
    : QObject(parent),
      suspension_(suspension),
      selfUpdate_(selfUpdate),
      theme_(theme),
      opener_(opener),
      makeSuspendedCubit_(std::move(makeSuspendedCubit)),
      doors_(doors),
      noiseFallback_(noiseFallback),
      overlays_(overlays),
      viewTree_(viewTree) {
    // The application follows the theme mode and the language: the theme
    // blends over 200 ms, every text switches at once.
    theme.setMode(appearanceOf(themeMode.mode()));
    followLanguage(language.locale());
    subscriptions_ +=
        themeMode.observable().changes().listen([&theme](const ThemeMode& mode) { theme.setMode(appearanceOf(mode)); });
    subscriptions_ += language.observable().changes().listen([this](const QString& locale) { followLanguage(locale); });

    updatePrompt_ = new UpdatePromptFacade(selfUpdate, theme, opener, this);
    followUpdate(updates.value());
    subscriptions_ +=
        updates.update().changes().listen([this](const std::optional<AppUpdate>& update) { followUpdate(update); });
    followSuspension(suspension.value());
    subscriptions_ += suspension.suspension().changes().listen(
        [this](const std::optional<AccountSuspension>& s) { followSuspension(s); });

    subscriptions_ += noiseFallback.changes().listen([this](const bool&) { emit noiseFallbackChanged(); });

    // A sign-out ends the suspended page (nothing is restarted).
    subscriptions_ += session.states().listen([this](const session::AuthState& state) {
        if (std::holds_alternative<session::SignedOut>(state)) suspension_.lift();
    });
    whatsNew.watchStart(session);
    session.add(session::SessionRestoreRequested{});
    // Each link the desktop opens reaches the door once, in arrival order.
    links.listen([&door](const QString& link) { door.open(QUrl(link)); });
}

void RootFacade::followLanguage(const QString& locale) {
    theme_.setLanguage(locale);
    // The view tree loads its texts in the same language.
    if (viewTree_) setViewTreeLocale(*viewTree_, QLocale(locale));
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
    updatePage_ = new UpdatePageFacade(*update, selfUpdate_, theme_, opener_, this);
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
    if (suspension) {
        suspendedCubit_ = makeSuspendedCubit_(*suspension);
        suspendedFacade_ = new shell::SuspendedFacade(*suspendedCubit_, this);
    }
    emit suspensionChanged();
}

}  // namespace kavru
