#pragma once

// The notification level choices of a server or a channel: the levels
// offered, the current one read from the service and marked, and a choice
// saved. The submenu (`NotificationLevelMenu`) offers the choices at once
// and marks the current level when it arrives; the popover body
// (`NotificationLevelBody`) shows "Loading…" until then and a retry row when
// the read failed.

#include "base/async/lifetime.h"
#include "base/state/state_holder.h"
#include "core/network/channel_api.h"
#include "l10n/app_localizations.h"

#include <QCoroTask>
#include <QString>

#include <functional>

#include <optional>
#include <vector>

namespace kavru::community {

enum class NotificationLevelScope { server, channel };

struct NotificationLevelChoice {
    QString key;  // the row's key is "level-" and this
    NotificationLevel level = NotificationLevel::everyMessage;
    QString label;
    std::optional<QString> description;
    bool operator==(const NotificationLevelChoice&) const = default;
};

// In order: "Default" (channels only), "Every message", "Only @mentions", "Mute".
std::vector<NotificationLevelChoice> notificationLevelChoices(const AppLocalizations& texts,
                                                              NotificationLevelScope scope);
QString notificationLevelRowKey(const NotificationLevelChoice& choice);
// "Notifications for " and the title.
QString notificationLevelTitle(const AppLocalizations& texts, const QString& title);

// The levels as the service keeps them. Failures are thrown.
class NotificationLevels {
public:
    virtual ~NotificationLevels() = default;
    virtual QCoro::Task<NotificationLevelState> serverLevel(QString serverId) = 0;
    virtual QCoro::Task<NotificationLevelState> channelLevel(QString channelId) = 0;
    virtual QCoro::Task<void> setServerLevel(QString serverId, NotificationLevel level) = 0;
    virtual QCoro::Task<void> setChannelLevel(QString channelId, NotificationLevel level) = 0;
};

class ApiNotificationLevels final : public NotificationLevels {
public:
    explicit ApiNotificationLevels(NotificationLevelApi& api) : api_(api) {}
    QCoro::Task<NotificationLevelState> serverLevel(QString serverId) override;
    QCoro::Task<NotificationLevelState> channelLevel(QString channelId) override;
    QCoro::Task<void> setServerLevel(QString serverId, NotificationLevel level) override;
    QCoro::Task<void> setChannelLevel(QString channelId, NotificationLevel level) override;

private:
    NotificationLevelApi& api_;
};

// A server's level; a channel's, or `inherit` when it follows its server.
QCoro::Task<NotificationLevel> currentNotificationLevel(NotificationLevels& levels, NotificationLevelScope scope,
                                                        QString id);
// Whether the level was saved.
QCoro::Task<bool> writeNotificationLevel(NotificationLevels& levels, QString id, NotificationLevel level,
                                         NotificationLevelScope scope);
// Saves the level a popover closed with (none: closed without a choice);
// answers the failure toast's line, or none.
QCoro::Task<std::optional<QString>> saveChosenLevel(NotificationLevels& levels, const AppLocalizations& texts,
                                                    QString channelId, std::optional<NotificationLevel> chosen);

struct NotificationLevelRow {
    NotificationLevelChoice choice;
    bool marked = false;
    bool operator==(const NotificationLevelRow&) const = default;
};

struct NotificationLevelMenuState {
    std::vector<NotificationLevelRow> rows;
    bool operator==(const NotificationLevelMenuState&) const = default;
};

// The submenu of the "Notifications" row action, made each time it opens.
class NotificationLevelMenu final : public Cubit<NotificationLevelMenuState> {
public:
    NotificationLevelMenu(NotificationLevels& levels, const AppLocalizations& texts, NotificationLevelScope scope,
                          QString id);
    ~NotificationLevelMenu() override;

    // Reads the current level; its row is marked when it arrives (a failed
    // read leaves every row unmarked).
    QCoro::Task<void> open();
    // Saves the level of the row keyed `key`; answers the failure toast's
    // line, or none.
    QCoro::Task<std::optional<QString>> choose(QString key);

private:
    NotificationLevels& levels_;
    const AppLocalizations& texts_;
    NotificationLevelScope scope_;
    QString id_;
    Lifetime lifetime_;
};

struct NotificationLevelBodyState {
    std::optional<NotificationLevel> level;
    bool loading = true;
    bool failed = false;
    bool operator==(const NotificationLevelBodyState&) const = default;
};

// The popover's content for a channel: reads the level when it starts and
// again on "Couldn't load. Try again".
class NotificationLevelBody final : public Cubit<NotificationLevelBodyState> {
public:
    NotificationLevelBody(NotificationLevels& levels, QString channelId);
    ~NotificationLevelBody() override;

    QCoro::Task<void> load();

private:
    NotificationLevels& levels_;
    QString channelId_;
    Lifetime lifetime_;
};

// The bell of a channel's header: open while its chooser is shown.
class NotificationBellState final : public Cubit<bool> {
public:
    NotificationBellState() : Cubit(false) {}
    ~NotificationBellState() override;

    // Marks the bell open, runs `show` to its end and marks it closed again,
    // also when `show` fails (the failure then goes on).
    QCoro::Task<void> press(std::function<QCoro::Task<void>()> show);

private:
    Lifetime lifetime_;
};

}  // namespace kavru::community
