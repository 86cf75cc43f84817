/*
 * Reads and writes levels through the NotificationLevels interface and turns the results into
 * rows, flags and failure lines for the submenu, the popover body and the bell. A failed save
 * comes back as false from writeNotificationLevel() and becomes a line of text in
 * saveChosenLevel() or choose(); a failed read leaves the menu unmarked or sets the body's failed
 * flag. OwnerGone is rethrown wherever failures are caught, so an ended owner is not reported as a
 * failed read or save.
 */
#include "core/community/notification_levels.h"

#include "base/async/guarded.h"
#include "core/community/channel_list_texts.h"

#include <utility>

namespace kavru::community {

std::vector<NotificationLevelChoice> notificationLevelChoices(const AppLocalizations& texts,
                                                              NotificationLevelScope scope) {
    std::vector<NotificationLevelChoice> choices;
    // A server's list has no "inherit" row, so choose("inherit") on a server menu finds no level
    // and saves nothing.
    if (scope == NotificationLevelScope::channel) {
        choices.push_back(NotificationLevelChoice{QStringLiteral("inherit"), NotificationLevel::inherit,
                                                  kLevelDefault.pick(texts), kLevelDefaultDetail.pick(texts)});
    }
    choices.push_back(NotificationLevelChoice{QStringLiteral("every"), NotificationLevel::everyMessage,
                                              kLevelEvery.pick(texts), std::nullopt});
    choices.push_back(NotificationLevelChoice{QStringLiteral("mentions"), NotificationLevel::mentionsOnly,
                                              kLevelMentions.pick(texts), std::nullopt});
    choices.push_back(NotificationLevelChoice{QStringLiteral("never"), NotificationLevel::never, kLevelMute.pick(texts),
                                              kLevelMuteDetail.pick(texts)});
    return choices;
}

QString notificationLevelRowKey(const NotificationLevelChoice& choice) {
    return QStringLiteral("level-") + choice.key;
}

QString notificationLevelTitle(const AppLocalizations& texts, const QString& title) {
    return kNotificationsFor.pick(texts).arg(title);
}

QCoro::Task<NotificationLevelState> ApiNotificationLevels::serverLevel(QString serverId) {
    co_return co_await api_.getServerLevel(serverId);
}

QCoro::Task<NotificationLevelState> ApiNotificationLevels::channelLevel(QString channelId) {
    co_return co_await api_.getChannelLevel(channelId);
}

QCoro::Task<void> ApiNotificationLevels::setServerLevel(QString serverId, NotificationLevel level) {
    co_await api_.setServerLevel(serverId, level);
}

QCoro::Task<void> ApiNotificationLevels::setChannelLevel(QString channelId, NotificationLevel level) {
    co_await api_.setChannelLevel(channelId, level);
}

QCoro::Task<NotificationLevel> currentNotificationLevel(NotificationLevels& levels, NotificationLevelScope scope,
                                                        QString id) {
    if (scope == NotificationLevelScope::server) {
        const NotificationLevelState state = co_await levels.serverLevel(std::move(id));
        co_return state.level;
    }
    const NotificationLevelState state = co_await levels.channelLevel(std::move(id));
    // The inherited flag wins over the level that came with it: inherited with mentionsOnly
    // answers inherit, which marks the "Default" row and not "Only @mentions".
    co_return state.inherited ? NotificationLevel::inherit : state.level;
}

QCoro::Task<bool> writeNotificationLevel(NotificationLevels& levels, QString id, NotificationLevel level,
                                         NotificationLevelScope scope) {
    try {
        if (scope == NotificationLevelScope::server) {
            co_await levels.setServerLevel(std::move(id), level);
        } else {
            co_await levels.setChannelLevel(std::move(id), level);
        }
    } catch (const OwnerGone&) {
        // Has to be caught ahead of the catch-all, which would otherwise answer false and make the
        // caller show a failure line.
        throw;
    } catch (...) {
        co_return false;
    }
    co_return true;
}

// The levels and texts are references used across the wait, so both must outlive the task; the id
// is taken by value and lives in the coroutine itself.
QCoro::Task<std::optional<QString>> saveChosenLevel(NotificationLevels& levels, const AppLocalizations& texts,
                                                    QString channelId, std::optional<NotificationLevel> chosen) {
    if (!chosen) co_return std::nullopt;
    const bool saved =
        co_await writeNotificationLevel(levels, std::move(channelId), *chosen, NotificationLevelScope::channel);
    if (saved) co_return std::nullopt;
    co_return kLevelSaveFailed.pick(texts);
}

// ------------------------------------------------------------------ submenu

namespace {

NotificationLevelMenuState levelMenuRows(const AppLocalizations& texts, NotificationLevelScope scope,
                                         std::optional<NotificationLevel> current) {
    NotificationLevelMenuState state;
    for (NotificationLevelChoice& choice : notificationLevelChoices(texts, scope)) {
        // An empty optional equals no level, so passing nullopt for current leaves every row
        // unmarked. The constructor uses this to offer the rows before anything was read.
        const bool marked = current == choice.level;
        state.rows.push_back(NotificationLevelRow{std::move(choice), marked});
    }
    return state;
}

}  // namespace

NotificationLevelMenu::NotificationLevelMenu(NotificationLevels& levels, const AppLocalizations& texts,
                                             NotificationLevelScope scope, QString id)
    : Cubit(levelMenuRows(texts, scope, std::nullopt)),
      levels_(levels),
      texts_(texts),
      scope_(scope),
      id_(std::move(id)) {}

NotificationLevelMenu::~NotificationLevelMenu() {
    close();
}

// Builds the whole row list anew with the mark instead of changing the rows in place; they differ
// from the constructor's only in the mark.
QCoro::Task<void> NotificationLevelMenu::open() {
    const auto guard = lifetime_.guard();
    std::optional<NotificationLevel> current;
    try {
        current = co_await guarded(guard, currentNotificationLevel(levels_, scope_, id_));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        co_return;  // the rows stay unmarked; a level can still be chosen
    }
    emitState(levelMenuRows(texts_, scope_, current));
}

// Looks the key up in the rows now in the state, before the wait. An unknown key and a successful
// save both answer none, so none alone does not prove that something was written. The mark is not
// moved after a save.
QCoro::Task<std::optional<QString>> NotificationLevelMenu::choose(QString key) {
    const auto guard = lifetime_.guard();
    std::optional<NotificationLevel> level;
    for (const NotificationLevelRow& row : state().rows) {
        if (row.choice.key == key) level = row.choice.level;
    }
    if (!level) co_return std::nullopt;
    const bool saved = co_await guarded(guard, writeNotificationLevel(levels_, id_, *level, scope_));
    if (saved) co_return std::nullopt;
    co_return kLevelSaveFailed.pick(texts_);
}

// ------------------------------------------------------------------ popover body

NotificationLevelBody::NotificationLevelBody(NotificationLevels& levels, QString channelId)
    : Cubit(NotificationLevelBodyState{}), levels_(levels), channelId_(std::move(channelId)) {}

NotificationLevelBody::~NotificationLevelBody() {
    close();
}

QCoro::Task<void> NotificationLevelBody::load() {
    const auto guard = lifetime_.guard();
    // Keeps the level read earlier while loading and clears the failed flag, so a retry does not
    // go on showing the last failure.
    emitState(NotificationLevelBodyState{state().level, true, false});
    // Starts without a level, so a failed read also drops the earlier one and ends as no level,
    // not loading, failed.
    NotificationLevelBodyState next;
    // The struct starts out as loading, so this has to be cleared for the success and the failure
    // path alike.
    next.loading = false;
    try {
        next.level =
            co_await guarded(guard, currentNotificationLevel(levels_, NotificationLevelScope::channel, channelId_));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        next.failed = true;
    }
    emitState(std::move(next));
}

// ------------------------------------------------------------------ bell

NotificationBellState::~NotificationBellState() {
    close();
}

// The callable is taken by value so that it lives in this coroutine until the wait ends; when it
// is a lambda coroutine, its captures are read from that object after each suspension.
QCoro::Task<void> NotificationBellState::press(std::function<QCoro::Task<void>()> show) {
    const auto guard = lifetime_.guard();
    emitState(true);
    try {
        co_await guarded(guard, show());
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        emitState(false);
        throw;
    }
    emitState(false);
}

}  // namespace kavru::community
