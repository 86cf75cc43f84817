#pragma once

// The server menu's own entries as QML sees them: for one server, whether it
// has a picture (followed live), the menu's verbs when it opens, setting and
// removing the picture; and, per opening, the submenu of the server's
// notification levels.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "base/async/lifetime.h"
#include "base/stream/subscription.h"
#include "core/community/notification_levels.h"
#include "core/community/server_list_ports.h"
#include "core/community/server_members.h"
#include "core/media/face_reads.h"
#include "features/servers/servers_ports.h"
#endif

namespace kavru {
class ThemeController;
}

namespace kavru::servers {

struct ServerMenuDeps {
    community::LiveServerPermissions& permissions;
    media::FaceReads& faces;
    ServerIcons& icons;
    community::ServerListActions& list;
    ThemeController& theme;
};

class ServerMenuFacade final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString serverId READ serverId CONSTANT)
    Q_PROPERTY(bool hasPicture READ hasPicture NOTIFY changed)

public:
    // Every reference must outlive the facade.
    ServerMenuFacade(ServerMenuDeps deps, QString serverId, QObject* parent = nullptr);
    ~ServerMenuFacade() override;

    QString serverId() const { return serverId_; }
    bool hasPicture() const { return hasPicture_; }

    // The verbs before the server's own ones, by the live permissions
    // (`serverMenuVerbs`).
    Q_INVOKABLE QStringList verbs() const;
    // "Server picture updated" once the flow has set it.
    Q_INVOKABLE void setPicture();
    // The service's picture removed, the list read again and "Server
    // picture removed".
    Q_INVOKABLE void removePicture();

signals:
    void changed();
    void toast(const QString& text);

private:
    QCoro::Task<> runSet();
    QCoro::Task<> runRemove();

    ServerMenuDeps deps_;
    QString serverId_;
    bool hasPicture_ = false;
    Subscription stampSub_;
    Lifetime lifetime_;
};

// One opening of the "Notifications" submenu: the server's levels at once,
// the current one ticked when the service has answered.
class ServerLevelMenuFacade final : public QObject {
    Q_OBJECT
    // [{key ("level-<choice>"), label, subtitle, ticked}] in order.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)

public:
    ServerLevelMenuFacade(community::NotificationLevels& levels, ThemeController& theme, QString serverId,
                          QObject* parent = nullptr);
    ~ServerLevelMenuFacade() override;

    QVariantList rows() const;
    // Saves the level of the row keyed `key`; a failed save raises
    // saveFailed with the toast's line.
    Q_INVOKABLE void choose(const QString& key);

signals:
    void changed();
    void saveFailed(const QString& line);

private:
    QCoro::Task<> runChoose(QString key);

    community::NotificationLevelMenu menu_;
    Subscription sub_;
    Lifetime lifetime_;
};

}  // namespace kavru::servers
