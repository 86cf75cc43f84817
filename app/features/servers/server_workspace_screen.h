#pragma once

// The desktop server workspace as QML sees it: the selected server with its
// channel list and members, the open channel, the context pane, and the
// verbs that hand every choice back to the workspace's selection. It keeps
// the selection in step with the server list and the channel list: a server
// or channel that vanished is dropped with one toast, renames follow, and
// in the wide layouts the server's default channel opens.

#include "base/state/state_facade.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "core/community/server_list_ports.h"
#include "core/community/server_list_state.h"
#include "core/community/server_members.h"
#include "features/servers/server_channels_port.h"
#include "features/servers/server_workspace_cubit.h"
#include "features/shell/shell_ports.h"
#endif

#include <memory>

namespace kavru {
class ThemeController;
}

namespace kavru::servers {

// Makes the members holder of one server.
class ServerMembersMaker {
public:
    virtual ~ServerMembersMaker() = default;
    virtual std::unique_ptr<community::ServerMembersBloc> make(const QString& serverId,
                                                               std::optional<Permissions> permissions) = 0;
};

// "single" under 720 logical pixels (or for a width that is no number),
// "split" from 720, "docked" from 960.
QString serverWorkspaceLayoutName(double width);

// The channel the wide layouts open by themselves: the first text channel
// named exactly "general", else the first text channel; none without one.
const ChannelSummary* defaultChannelOf(const std::vector<ChannelSummary>& rows);

class ServerWorkspaceFacade final : public StateFacade {
    Q_OBJECT
    Q_PROPERTY(bool hasServer READ hasServer NOTIFY stateChanged)
    Q_PROPERTY(QString serverId READ serverId NOTIFY stateChanged)
    Q_PROPERTY(QString serverName READ serverName NOTIFY stateChanged)
    Q_PROPERTY(bool hasChannel READ hasChannel NOTIFY stateChanged)
    Q_PROPERTY(QString channelId READ channelId NOTIFY stateChanged)
    Q_PROPERTY(QString channelName READ channelName NOTIFY stateChanged)
    // "text", "voice" or "secret".
    Q_PROPERTY(QString channelKind READ channelKind NOTIFY stateChanged)
    Q_PROPERTY(bool contextOpen READ contextOpen NOTIFY stateChanged)
    // The members toggle is on only while the pane shows members.
    Q_PROPERTY(bool membersShown READ membersShown NOTIFY stateChanged)
    // "loading" (skeleton rows) or "ready".
    Q_PROPERTY(QString channelsPhase READ channelsPhase NOTIFY stateChanged)
    // [{id, name, kind, selected}] in list order.
    Q_PROPERTY(QVariantList channelRows READ channelRows NOTIFY stateChanged)
    Q_PROPERTY(QString channelsFailure READ channelsFailure NOTIFY stateChanged)
    // "loading", "ready" or "error".
    Q_PROPERTY(QString membersPhase READ membersPhase NOTIFY stateChanged)
    // [{id, name, initials, self}] in the service's order.
    Q_PROPERTY(QVariantList memberRows READ memberRows NOTIFY stateChanged)
    // Members who are not bots.
    Q_PROPERTY(int peopleCount READ peopleCount NOTIFY stateChanged)
    Q_PROPERTY(QString membersFailure READ membersFailure NOTIFY stateChanged)
    // The open channel's view and the QML file it is drawn with; null (and
    // empty) for a channel that has no view in the pane.
    Q_PROPERTY(QObject* channelPane READ channelPane NOTIFY channelPaneChanged)
    Q_PROPERTY(QString channelPaneQml READ channelPaneQml NOTIFY channelPaneChanged)
    // The channel area's view of the channel list and its QML file; null
    // (and empty) when the list has none.
    Q_PROPERTY(QObject* channelList READ channelList NOTIFY stateChanged)
    Q_PROPERTY(QString channelListQml READ channelListQml NOTIFY stateChanged)
    // The voice bar at the foot of the channel column: its facade and view.
    Q_PROPERTY(QObject* voiceBar READ voiceBar CONSTANT)
    Q_PROPERTY(QString voiceBarQml READ voiceBarQml CONSTANT)
    // A channel the list scrolls into view once, or empty.
    Q_PROPERTY(QString revealChannelId READ revealChannelId NOTIFY stateChanged)

public:
    // Every reference must outlive the facade.
    ServerWorkspaceFacade(StateHolder<community::ServerListState>& list, ServerWorkspaceCubit& workspace,
                          ServerChannelLists& channels, ServerMembersMaker& members, ChannelPanes& panes,
                          shell::VoiceFurniture& voice, ThemeController& theme, QObject* parent = nullptr);
    ~ServerWorkspaceFacade() override;

    bool hasServer() const { return workspace_.state().server.has_value(); }
    QString serverId() const;
    QString serverName() const;
    bool hasChannel() const { return workspace_.state().channel.has_value(); }
    QString channelId() const;
    QString channelName() const;
    QString channelKind() const;
    bool contextOpen() const { return workspace_.state().contextOpen; }
    bool membersShown() const;
    QString channelsPhase() const;
    QVariantList channelRows() const;
    QString channelsFailure() const;
    QString membersPhase() const;
    QVariantList memberRows() const;
    int peopleCount() const;
    QString membersFailure() const;
    QObject* channelPane() const { return pane_ ? pane_->facade() : nullptr; }
    QString channelPaneQml() const { return pane_ && paneChannel_ ? panes_.viewQml(paneChannel_->kind) : QString(); }
    QObject* channelList() const { return channels_ ? channels_->listView() : nullptr; }
    QString channelListQml() const { return channels_ ? channels_->listViewQml() : QString(); }
    QObject* voiceBar() const { return voiceBar_.get(); }
    QString voiceBarQml() const { return voiceBarQml_; }
    QString revealChannelId() const { return workspace_.state().revealChannelId.value_or(QString()); }

    Q_INVOKABLE QString layoutFor(double width) const { return serverWorkspaceLayoutName(width); }
    // The layout the view drew last; the default channel opens only in the
    // wide ones, and a reveal in the single one shows the channel list.
    Q_INVOKABLE void setLayout(const QString& layout);
    // A server row of the loaded list.
    Q_INVOKABLE void selectServer(const QString& serverId);
    Q_INVOKABLE void clearServer() { workspace_.clearServer(); }
    // A row of the channel list.
    Q_INVOKABLE void openChannel(const QString& channelId);
    Q_INVOKABLE void clearChannel() { workspace_.clearChannel(); }
    Q_INVOKABLE void toggleContext() { workspace_.toggleContext(); }
    Q_INVOKABLE void showMembers() { workspace_.showMembers(); }
    Q_INVOKABLE void closeContext() { workspace_.closeContext(); }
    Q_INVOKABLE void retryChannels();
    // The list has scrolled the revealed channel into view.
    Q_INVOKABLE void clearReveal() { workspace_.clearReveal(); }
    Q_INVOKABLE void retryMembers();
    // New channels of `kind` made by their own form (secret channels) in
    // the selected server, for its menu and its channel list: whether there
    // is one, and the form with its dialog ({form, dialog}, the form owned
    // by the view; empty without one).
    Q_INVOKABLE bool createsChannel(const QString& kind) const;
    Q_INVOKABLE QVariantMap channelCreation(const QString& kind);

    // The members pane's user cards, as on the members page.
    Q_INVOKABLE QVariantMap card(const QString& userId) const;
    Q_INVOKABLE QString runVerb(const QString& userId, const QString& kind);
    Q_INVOKABLE QVariantList roleRows(const QString& userId) const;
    Q_INVOKABLE QString roleSheetTitle(const QString& userId) const;
    Q_INVOKABLE void setRole(const QString& userId, const QString& roleId, bool held);
    Q_INVOKABLE QVariantMap transferQuestion(const QString& userId) const;
    Q_INVOKABLE void transfer(const QString& userId);

    // The selected server's members holder (the user cards share it), or
    // null without a server.
    community::ServerMembersBloc* members() const { return members_.get(); }
    // The selected server's arguments, for its menu.
    std::optional<ServerRouteArgs> server() const { return workspace_.state().server; }

signals:
    // A server or channel vanished: the line to show once.
    void toast(const QString& text);
    void channelPaneChanged();

private:
    void onList();
    void onWorkspace(const ServerWorkspaceState& state);
    void onChannels();
    void onMembers(const community::ServerMembersState& state);
    // Makes the channel list and members holders of the selected server.
    void bindServer();
    // Opens the view of the selected channel, closing the one before.
    void bindChannel();

    StateHolder<community::ServerListState>& list_;
    ServerWorkspaceCubit& workspace_;
    ServerChannelLists& channelLists_;
    ServerMembersMaker& membersMaker_;
    ChannelPanes& panes_;
    std::unique_ptr<shell::RouteScreen> pane_;
    std::optional<ChannelRouteArgs> paneChannel_;
    ThemeController& theme_;
    QString layout_ = QStringLiteral("single");
    QString boundServerId_;
    std::optional<QString> lastReveal_;
    std::unique_ptr<ServerChannelList> channels_;
    std::unique_ptr<QObject> voiceBar_;
    QString voiceBarQml_;
    Subscription channelsSub_;
    std::unique_ptr<community::ServerMembersBloc> members_;
    Subscription membersSub_;
};

}  // namespace kavru::servers
