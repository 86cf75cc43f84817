#pragma once

// The server list as QML sees it: the rows of openable and taken-down
// servers, the failure line, and the verbs of the list page.

#include "base/state/state_facade.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "base/async/lifetime.h"
#include "core/community/server_list_ports.h"
#include "core/community/server_list_state.h"
#include "features/servers/servers_ports.h"
#endif

namespace kavru {
class ThemeController;
}

namespace kavru::servers {

class ServerListFacade final : public StateFacade {
    Q_OBJECT
    // "loading" (skeleton rows) or "ready".
    Q_PROPERTY(QString phase READ phase NOTIFY stateChanged)
    // [{id, name, initials, mentions}] of openable servers, in list order.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY stateChanged)
    // [{id, name, initials, line}] of taken-down servers.
    Q_PROPERTY(QVariantList takenDown READ takenDown NOTIFY stateChanged)
    // Both kinds in list order, each with "takenDown" set for the second.
    Q_PROPERTY(QVariantList entries READ entries NOTIFY stateChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY stateChanged)
    Q_PROPERTY(QString failureText READ failureText NOTIFY stateChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
    // The desktop workspace's facade the page shows when the window is not
    // compact, or null.
    Q_PROPERTY(QObject* workspace READ workspace CONSTANT)

public:
    // Every reference must outlive the facade.
    ServerListFacade(StateHolder<community::ServerListState>& list, community::ServerListActions& actions,
                     ServersNavigator& navigator, ThemeController& theme, QString supportAddress,
                     QObject* parent = nullptr);
    ~ServerListFacade() override;

    QString phase() const;
    QVariantList rows() const;
    QVariantList takenDown() const;
    QVariantList entries() const;
    bool empty() const;
    QString failureText() const;
    bool refreshing() const { return refreshing_; }
    QObject* workspace() const { return workspace_; }
    // Owned by the list facade from then on.
    void setWorkspace(QObject* workspace) {
        workspace_ = workspace;
        if (workspace_) workspace_->setParent(this);
    }

    // The page appeared.
    Q_INVOKABLE void load();
    // Pull to refresh and "Retry": `refreshing` stays set until the list
    // was read again.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void openServer(const QString& serverId);
    Q_INVOKABLE void deleteServer(const QString& serverId);
    Q_INVOKABLE void leaveServer(const QString& serverId);
    // A listed server as its verbs see it: {serverId, serverName, isOwner,
    // verbs} (`serverActionVerbs`).
    Q_INVOKABLE QVariantMap serverArgs(const QString& serverId) const;
    // "Leave “name”? You will need a fresh invite to return."
    Q_INVOKABLE QString leaveMessage(const QString& serverName) const;
    // The taken-down dialog's message for one row.
    Q_INVOKABLE QString takenDownMessage(const QString& serverId) const;
    // The count badges of servers with mentions, by server id (from the
    // badge holder; a dot is not shown in this list).
    Q_INVOKABLE void setMentionCounts(const QVariantMap& counts);

signals:
    void refreshingChanged();

private:
    QCoro::Task<> runRefresh();
    const community::ServerListReady* ready() const;

    StateHolder<community::ServerListState>& list_;
    community::ServerListActions& actions_;
    ServersNavigator& navigator_;
    ThemeController& theme_;
    QString supportAddress_;
    QVariantMap mentions_;
    bool refreshing_ = false;
    QObject* workspace_ = nullptr;
    Lifetime lifetime_;
};

}  // namespace kavru::servers
