/*
 * Backs the channel notification popover for QML: one object hands out a fresh body for each
 * opening and saves the choice made, while the body turns the level state into rows. A body relays
 * state and language changes through a single signal, and its rows are built anew on each read, so
 * no translated text is kept. Reads and saves run as spawned tasks, so the calls from QML return
 * without a result, and a failed save comes back as a signal.
 */
#include "features/channel/notification_level_views.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "shared/theme/theme_controller.h"

#include <QQmlEngine>

namespace kavru::channel {

LevelBodyFacade::LevelBodyFacade(community::NotificationLevels& levels, ThemeController& theme, QString channelId,
                                 QObject* parent)
    : QObject(parent), body_(levels, std::move(channelId)), theme_(theme) {
    sub_ = body_.stream().listen([this](const community::NotificationLevelBodyState&) { emit changed(); });
    // Labels come from the current language, so a language switch must make bindings read the rows
    // again even though the level is unchanged.
    connect(&theme_, &ThemeController::languageChanged, this, &LevelBodyFacade::changed);
}

LevelBodyFacade::~LevelBodyFacade() {
    // Cancelled before the body closes, so that closing cannot call back into a facade being
    // destroyed.
    sub_.cancel();
    body_.close();
}

QVariantList LevelBodyFacade::rows() const {
    QVariantList out;
    const auto& state = body_.state();
    // While loading or failed there is no level to tick, so the list is empty.
    if (state.loading || state.failed) return out;
    const AppLocalizations& texts = lookupAppLocalizations(theme_.language());
    for (const community::NotificationLevelChoice& choice :
         community::notificationLevelChoices(texts, community::NotificationLevelScope::channel)) {
        out.push_back(QVariantMap{{"key", community::notificationLevelRowKey(choice)},
                                  {"choice", choice.key},
                                  {"label", choice.label},
                                  {"detail", choice.description.value_or(QString())},
                                  {"ticked", state.level == choice.level}});
    }
    return out;
}

void LevelBodyFacade::load() {
    spawn(body_.load(), "read a channel's notification level");
}

NotificationLevelsFacade::NotificationLevelsFacade(community::NotificationLevels& levels, ThemeController& theme,
                                                   QObject* parent)
    : QObject(parent), levels_(levels), theme_(theme) {}

NotificationLevelsFacade::~NotificationLevelsFacade() = default;

LevelBodyFacade* NotificationLevelsFacade::openBody(const QString& channelId) {
    auto* body = new LevelBodyFacade(levels_, theme_, channelId);
    // The body has no parent, so the QML engine's garbage collector is what frees it.
    QQmlEngine::setObjectOwnership(body, QQmlEngine::JavaScriptOwnership);
    body->load();
    return body;
}

QString NotificationLevelsFacade::titleFor(const QString& title) const {
    return community::notificationLevelTitle(lookupAppLocalizations(theme_.language()), title);
}

void NotificationLevelsFacade::save(const QString& channelId, const QString& choice) {
    if (choice.isEmpty()) return;
    spawn(saveChoice(channelId, choice), "save a channel's notification level");
}

QCoro::Task<> NotificationLevelsFacade::saveChoice(QString channelId, QString choice) {
    // Taken before the first wait, because the signal below needs this facade to be alive still.
    const auto guard = lifetime_.guard();
    const AppLocalizations& texts = lookupAppLocalizations(theme_.language());
    std::optional<NotificationLevel> chosen;
    for (const auto& c : community::notificationLevelChoices(texts, community::NotificationLevelScope::channel))
        if (c.key == choice) chosen = c.level;
    // A key matching none of the channel choices ends here, with neither a save nor a signal.
    if (!chosen) co_return;
    const std::optional<QString> failure =
        co_await guarded(guard, community::saveChosenLevel(levels_, texts, std::move(channelId), chosen));
    if (failure) emit saveFailed(*failure);
}

}  // namespace kavru::channel
