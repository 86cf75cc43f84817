/*
 * Backs the settings page by gathering the live state of several services into a few QML
 * properties. Changes in the approval, session, preferences, sign-out or language all lead to
 * changed(), after which QML reads the getters again and the rows are rebuilt from current values.
 * Category asks have their own signal, and takeAsked() turns one into a new workspace or a pushed
 * page.
 */
#include "features/settings/settings_page.h"

#include "base/async/spawn.h"
#include "shared/theme/theme_controller.h"

#include <QQmlEngine>

namespace kavru::settings {

namespace {

// Null when signed out; otherwise it points into `state` and is good only as long as that lives.
const session::Authenticated* signedInOf(const session::AuthState& state) {
    return std::get_if<session::Authenticated>(&state);
}

}  // namespace

SettingsPageFacade::SettingsPageFacade(SettingsPageServices services, std::unique_ptr<MakerApprovalCubit> approvals,
                                       account::AccountNavigator& navigator, QObject* parent)
    : QObject(parent),
      services_(services),
      approvals_(std::move(approvals)),
      navigator_(navigator),
      signingOut_(services.exit.signingOut().value()) {
    // The payload is ignored because the getters read the services afresh.
    const auto tell = [this](const auto&) { emit changed(); };
    subscriptions_ += approvals_->stream().listen(tell);
    subscriptions_ += services_.session.states().listen(tell);
    subscriptions_ += services_.themeMode.observable().changes().listen(tell);
    subscriptions_ += services_.language.observable().changes().listen(tell);
    subscriptions_ += services_.media.observable().changes().listen(tell);
    // The flag is stored before the signal, so a getter called from changed() sees the new value.
    subscriptions_ += services_.exit.signingOut().changes().listen([this](const bool& signingOut) {
        signingOut_ = signingOut;
        emit changed();
    });
    subscriptions_ += services_.asks.pending().changes().listen([this](const auto&) { emit askChanged(); });
    connect(&services_.theme, &ThemeController::languageChanged, this, &SettingsPageFacade::changed);
    // Started after the listeners are in place, so its result reaches them.
    spawn(approvals_->refresh(), "maker approval");
}

SettingsPageFacade::~SettingsPageFacade() {
    // Cancelled before close(), so nothing that closing sets off can call back into a page being
    // destroyed.
    subscriptions_.cancelAll();
    approvals_->close();
}

std::vector<SettingsEntry> SettingsPageFacade::entries() const {
    const bool maker = approvals_->approvalFor(userId()).has_value();
    const SettingsValues values{services_.themeMode.mode(), services_.language.choice(), services_.media.setting()};
    return settingsEntries(services_.theme.language(), maker, values);
}

// An empty group becomes an invalid QVariant, which QML sees as undefined rather than "".
QVariantList SettingsPageFacade::rowsOf(const std::vector<SettingsEntry>& entries, bool withProfile) {
    QVariantList rows;
    for (const SettingsEntry& entry : entries) {
        if (!withProfile && entry.id == u"profile") continue;
        rows << QVariantMap{{QStringLiteral("id"), entry.id},
                            {QStringLiteral("label"), entry.label},
                            {QStringLiteral("icon"), entry.icon},
                            {QStringLiteral("route"), entry.route},
                            {QStringLiteral("group"), entry.group.isEmpty() ? QVariant() : QVariant(entry.group)},
                            {QStringLiteral("note"), entry.value},
                            {QStringLiteral("key"), entry.key}};
    }
    return rows;
}

QString SettingsPageFacade::userId() const {
    const auto* signedIn = signedInOf(services_.session.state());
    return signedIn ? signedIn->userId : QString();
}

// Empty also for a signed-in user without a name, so test userId() to tell the two apart.
QString SettingsPageFacade::userName() const {
    const auto* signedIn = signedInOf(services_.session.state());
    return signedIn ? signedIn->userName.value_or(QString()) : QString();
}

void SettingsPageFacade::takeAsked(bool split, bool onScreen) {
    if (!onScreen || !askPending()) return;
    const std::optional<SettingsCategoryAsk> ask = services_.asks.take();
    if (!ask) return;
    if (split) {
        // Remembered before the signal, as the rebuilt workspace starts at rememberedCategory().
        // An ask for "storage" at generation 0 leaves "storage" remembered and generation 1.
        services_.asks.remember(ask->id);
        ++generation_;
        emit generationChanged();
    } else {
        navigator_.push(ask->route);
    }
}

void SettingsPageFacade::shownAgain() {
    spawn(approvals_->refresh(), "maker approval");
}

void SettingsPageFacade::signOut() {
    // The flag is not set here; it follows the exit service through the constructor's listener.
    if (signingOut_) return;
    services_.exit.requestSignOut();
}

QObject* SettingsPageFacade::deleteAccountForm() {
    // Released because the QML engine becomes the owner; the page keeps no pointer.
    QObject* form = services_.deletion.make().release();
    QQmlEngine::setObjectOwnership(form, QQmlEngine::JavaScriptOwnership);
    return form;
}

QObject* SettingsPageFacade::body(const QString& id) {
    std::unique_ptr<QObject> made = services_.bodies.make(id, navigator_);
    if (!made) return nullptr;
    // Without this the engine could garbage-collect a parentless object that bodies_ still owns.
    QQmlEngine::setObjectOwnership(made.get(), QQmlEngine::CppOwnership);
    auto& slot = bodies_[id];
    // The view that showed the previous one may still be going away.
    if (slot) slot.release()->deleteLater();
    // The slot is empty by now, so the assignment deletes nothing at once.
    slot = std::move(made);
    return slot.get();
}

}  // namespace kavru::settings
