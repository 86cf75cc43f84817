#pragma once

// The notification level popover of a channel as QML sees it: one body per
// opening (it reads the channel's level afresh), and the saving of the
// level the popover closed with.

#include <QObject>
#include <QString>
#include <QVariantList>

#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "base/async/lifetime.h"
#include "base/stream/subscription.h"
#include "core/community/notification_levels.h"
#endif

#include <memory>

namespace kavru {
class ThemeController;
}

namespace kavru::channel {

// The popover's content: "Loading…", the retry row, or the four channel
// choices with the current one ticked.
class LevelBodyFacade final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    // [{key ("level-<choice>"), choice, label, detail, ticked}] in order.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)

public:
    LevelBodyFacade(community::NotificationLevels& levels, ThemeController& theme, QString channelId,
                    QObject* parent = nullptr);
    ~LevelBodyFacade() override;

    bool loading() const { return body_.state().loading; }
    bool failed() const { return !body_.state().loading && body_.state().failed; }
    QVariantList rows() const;

    // Reads the level again (the retry row).
    Q_INVOKABLE void load();

signals:
    void changed();

private:
    community::NotificationLevelBody body_;
    ThemeController& theme_;
    Subscription sub_;
};

// Opens bodies and saves choices for the channels of one place.
class NotificationLevelsFacade final : public QObject {
    Q_OBJECT

public:
    NotificationLevelsFacade(community::NotificationLevels& levels, ThemeController& theme, QObject* parent = nullptr);
    ~NotificationLevelsFacade() override;

    // A new body for one opening; the view owns it.
    Q_INVOKABLE kavru::channel::LevelBodyFacade* openBody(const QString& channelId);
    // "Notifications for " and the title.
    Q_INVOKABLE QString titleFor(const QString& title) const;
    // "#" and the channel's name.
    Q_INVOKABLE QString labelFor(const QString& channelName) const { return QStringLiteral("#") + channelName; }
    // Saves the choice ("inherit", "every", "mentions", "never") the
    // popover closed with; nothing for an empty one. A failed save raises
    // saveFailed with the toast's line.
    Q_INVOKABLE void save(const QString& channelId, const QString& choice);

signals:
    void saveFailed(const QString& line);

private:
    QCoro::Task<> saveChoice(QString channelId, QString choice);

    community::NotificationLevels& levels_;
    ThemeController& theme_;
    Lifetime lifetime_;
};

}  // namespace kavru::channel
