#pragma once

// The desktop server workspace's ports over fakes: channel lists the test
// fills per server, and members holders over scripted member lists.

#include "core/community/server_members.h"
#include "core/social/presence_stores.h"
#include "features/servers/server_channels_port.h"
#include "features/servers/server_workspace_screen.h"

#include <QHash>
#include <QStringList>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace kavru::servers::test {

// One server's channel list: the test sets its views; every list opened
// for the same server shows the same views.
class ScriptedChannels {
public:
    void set(ServerChannelsView view) {
        view_ = std::move(view);
        changes_.add(0);
    }
    const ServerChannelsView& view() const { return view_; }
    Stream<int>& changes() { return changes_; }
    int loads = 0;
    int refreshes = 0;

private:
    ServerChannelsView view_;
    Stream<int> changes_;
};

class FakeServerChannelLists final : public ServerChannelLists {
public:
    ScriptedChannels& of(const QString& serverId) {
        auto& slot = lists_[serverId];
        if (!slot) slot = std::make_unique<ScriptedChannels>();
        return *slot;
    }
    std::unique_ptr<ServerChannelList> open(const ServerRouteArgs& server) override {
        opened << server.serverId;
        return std::make_unique<List>(of(server.serverId), listView, listViewQml, creations, server.serverId);
    }
    // Every list back to loading (the lists stay: open ones still show them).
    void clear() {
        for (auto& [id, list] : lists_) list->set(ServerChannelsView{});
        opened.clear();
    }
    QStringList opened;
    // What the lists opened from now on hand out as the channel area's view
    // (none unless set).
    QObject* listView = nullptr;
    // The file the column draws that view with (none unless set).
    QString listViewQml;
    // The kinds made by their own forms in the lists opened from now on
    // (none unless set).
    ChannelCreations* creations = nullptr;

private:
    class List final : public ServerChannelList {
    public:
        List(ScriptedChannels& script, QObject* view, QString viewQml, ChannelCreations* creations, QString serverId)
            : script_(script),
              view_(view),
              viewQml_(std::move(viewQml)),
              creations_(creations),
              serverId_(std::move(serverId)) {}
        QObject* listView() override { return view_; }
        QString listViewQml() const override { return viewQml_; }
        bool creates(ChannelKind kind) const override { return creations_ && creations_->creates(kind); }
        std::optional<ChannelCreation> creation(ChannelKind kind) override {
            if (!creations_) return std::nullopt;
            return creations_->create(kind, serverId_);
        }
        const ServerChannelsView& view() const override { return script_.view(); }
        Subscription onChange(std::function<void()> listener) override {
            return script_.changes().listen([listener = std::move(listener)](int) { listener(); });
        }
        void load() override { ++script_.loads; }
        void refresh() override { ++script_.refreshes; }

    private:
        ScriptedChannels& script_;
        QObject* view_;
        QString viewQml_;
        ChannelCreations* creations_;
        QString serverId_;
    };

    std::map<QString, std::unique_ptr<ScriptedChannels>> lists_;
};

inline ChannelSummary fakeChannel(const QString& id, const QString& name, ChannelKind kind = ChannelKind::text) {
    ChannelSummary c;
    c.id = id;
    c.name = name;
    c.kind = kind;
    return c;
}

inline ServerMember fakeMember(const QString& id, const QString& name, bool bot = false) {
    ServerMember m;
    m.userId = id;
    m.username = name;
    m.isBot = bot;
    return m;
}

// Members holders over one scripted list for every server; a failure set
// is thrown by the next reads.
class FakeServerMembers final : public ServerMembersMaker,
                                public community::ServerMembersPorts,
                                public community::MemberFaces {
public:
    std::unique_ptr<community::ServerMembersBloc> make(const QString& serverId,
                                                       std::optional<Permissions> permissions) override {
        made << serverId;
        return std::make_unique<community::ServerMembersBloc>(
            community::ServerMembersDeps{*this, *this, live_, nudge_, commands_, changed_}, std::move(permissions),
            serverId);
    }

    // Copies first: the task's result is moved from what it is given.
    QCoro::Task<std::optional<QString>> ownUserId() override {
        std::optional<QString> self = selfId;
        co_return self;
    }
    QCoro::Task<std::vector<ServerMember>> listMembers(QString) override {
        ++reads;
        if (failure) std::rethrow_exception(failure);
        std::vector<ServerMember> listed = members;
        co_return listed;
    }
    QCoro::Task<std::vector<ServerBan>> listBans(QString) override {
        std::vector<ServerBan> listed = bans;
        co_return listed;
    }
    QCoro::Task<std::vector<Role>> listRoles(QString) override {
        std::vector<Role> listed = roles;
        co_return listed;
    }
    QCoro::Task<std::vector<Role>> cachedRoles(QString) override { co_return std::vector<Role>{}; }
    QCoro::Task<void> cacheRoles(QString, std::vector<Role>) override { co_return; }
    // "kick:u", "ban:u", "unban:u", "assign:u:r", "unassign:u:r", "transfer:u", "leave".
    QCoro::Task<void> act(QString, community::ServerMemberAction action) override {
        acts << std::visit(
            [](const auto& a) -> QString {
                using A = std::decay_t<decltype(a)>;
                if constexpr (std::is_same_v<A, community::ServerMemberKickRequested>)
                    return QStringLiteral("kick:") + a.userId;
                else if constexpr (std::is_same_v<A, community::ServerMemberBanRequested>)
                    return QStringLiteral("ban:") + a.userId;
                else if constexpr (std::is_same_v<A, community::ServerMemberUnbanRequested>)
                    return QStringLiteral("unban:") + a.userId;
                else if constexpr (std::is_same_v<A, community::ServerMemberRoleAssigned>)
                    return QStringLiteral("assign:") + a.userId + QStringLiteral(":") + a.roleId;
                else if constexpr (std::is_same_v<A, community::ServerMemberRoleRemoved>)
                    return QStringLiteral("unassign:") + a.userId + QStringLiteral(":") + a.roleId;
                else if constexpr (std::is_same_v<A, community::ServerOwnershipTransferRequested>)
                    return QStringLiteral("transfer:") + a.userId;
                else if constexpr (std::is_same_v<A, community::ServerLeaveRequested>)
                    return QStringLiteral("leave");
                else if constexpr (std::is_same_v<A, community::ServerBotReadAllRequested>)
                    return QStringLiteral("readAll:") + a.botId +
                           (a.on ? QStringLiteral(":on") : QStringLiteral(":off"));
                else
                    return QStringLiteral("other");
            },
            action);
        co_return;
    }
    QCoro::Task<BotAsk> botAsk(QString botName) override {
        asked << botName;
        if (botAskFailure) std::rethrow_exception(botAskFailure);
        co_return BotAsk{Permissions{}, true, botReason};
    }
    QCoro::Task<void> storeMembers(std::vector<ServerMember>) override { co_return; }

    void reset() {
        members.clear();
        failure = nullptr;
        selfId = QStringLiteral("u-me");
        made.clear();
        reads = 0;
        roles.clear();
        bans.clear();
        acts.clear();
        asked.clear();
        botAskFailure = nullptr;
        botReason.reset();
    }

    std::vector<ServerMember> members;
    std::exception_ptr failure;
    QString selfId = QStringLiteral("u-me");
    QStringList made;
    int reads = 0;
    std::vector<Role> roles;
    std::vector<ServerBan> bans;
    QStringList acts;
    // The bots whose ask was read; the failure and the maker's reason the
    // reads answer.
    QStringList asked;
    std::exception_ptr botAskFailure;
    std::optional<QString> botReason;

private:
    community::NoLiveServerPermissions live_;
    social::ServerPermissionsNudge nudge_;
    Stream<QString> commands_;
    Stream<QString> changed_;
};

// The views' tests and the gallery draw the pane's placeholder.
class NoChannelPanes final : public ChannelPanes {
public:
    std::unique_ptr<shell::RouteScreen> open(const ChannelRouteArgs&) override { return nullptr; }
    QString viewQml(ChannelKind) const override { return {}; }
};

// Channel views in the content pane: an object per opened text channel,
// recorded with the channels closed since; other kinds have none.
class FakeChannelPanes final : public ChannelPanes {
public:
    std::unique_ptr<shell::RouteScreen> open(const ChannelRouteArgs& channel) override {
        if (channel.kind != ChannelKind::text) return nullptr;
        opened << channel.channelId;
        return std::make_unique<Pane>(*this, channel.channelId);
    }
    QString viewQml(ChannelKind) const override { return QStringLiteral("qrc:/fake/ChannelView.qml"); }
    QStringList opened;
    QStringList closed;

private:
    class Pane final : public shell::RouteScreen {
    public:
        Pane(FakeChannelPanes& panes, QString id) : panes_(panes), id_(std::move(id)) { facade_.setObjectName(id_); }
        QObject* facade() override { return &facade_; }
        void close() override { panes_.closed << id_; }

    private:
        FakeChannelPanes& panes_;
        QString id_;
        QObject facade_;
    };
};

}  // namespace kavru::servers::test
