#pragma once

// Fakes of the notifiers' neighbours: the router and content panes, the
// window, the send pipeline, the socket, the service's server lists.

#include "base/stream/stream.h"
#include "core/notification/notification_ports.h"
#include "core/notification/notification_router.h"
#include "core/notification/notification_texts.h"
#include "core/sync/outbound/send_result.h"

#include <map>
#include <stdexcept>
#include <vector>

namespace kavru::notification::test {

inline TextsFn english() {
    return []() -> const AppLocalizations& { return lookupAppLocalizations(QStringLiteral("en")); };
}
inline TextsFn turkish() {
    return []() -> const AppLocalizations& { return lookupAppLocalizations(QStringLiteral("tr")); };
}

class FakeNavigator final : public AppNavigator {
public:
    QString top = QStringLiteral("/home");
    std::vector<QString> stack{QStringLiteral("/home")};
    std::optional<SizeClass> size = SizeClass::medium;
    std::vector<QString> log;  // "go /home", "push /chat/x", "over S/C"
    std::optional<ChannelRouteArgs> lastExtra;
    Stream<int> changes;

    QString topLocation() const override { return top; }
    void go(const QString& location) override {
        top = location;
        log.push_back(QStringLiteral("go ") + location);
        changes.add(1);
    }
    void push(const QString& location, std::optional<ChannelRouteArgs> extra) override {
        top = location;
        lastExtra = std::move(extra);
        log.push_back(QStringLiteral("push ") + location);
        changes.add(1);
    }
    std::optional<SizeClass> sizeClass() const override { return size; }
    void openChannelOverServer(const ChannelRouteArgs& channel, const ServerRouteArgs& server) override {
        log.push_back(QStringLiteral("server /servers/") + server.serverId);
        log.push_back(QStringLiteral("push /servers/") + channel.serverId + QStringLiteral("/channels/") +
                      channel.channelId);
        top = QStringLiteral("/servers/") + channel.serverId + QStringLiteral("/channels/") + channel.channelId;
        lastExtra = channel;
    }
    Subscription onChange(std::function<void()> listener) override {
        return changes.listen([listener](const int&) { listener(); });
    }
};

class FakePanes final : public ContentPanes {
public:
    QStringList conversations;
    QStringList channels;
    Stream<int> changes;
    bool showsConversation(const QString& id) const override { return conversations.contains(id); }
    bool showsChannel(const QString& id) const override { return channels.contains(id); }
    Subscription onChange(std::function<void()> listener) override {
        return changes.listen([listener](const int&) { listener(); });
    }
};

class FakeWindow final : public WindowFocus, public WindowRaiser {
public:
    AppWindowState state = AppWindowState::hidden;
    int raises = 0;
    bool failRaise = false;
    QCoro::Task<AppWindowState> confirmedWindowState() override {
        const AppWindowState now = state;
        co_return now;
    }
    QCoro::Task<void> raiseToFront() override {
        ++raises;
        if (failRaise) throw std::runtime_error("no window");
        co_return;
    }
};

class FakeReplies final : public ConversationReplies, public ChannelReplies {
public:
    std::vector<QString> log;
    QCoro::Task<void> handleReply(QString conversationId, QString text, std::optional<QString> replyTo) override {
        log.push_back(QStringLiteral("reply %1 [%2] %3").arg(conversationId, text, replyTo.value_or("-")));
        co_return;
    }
    QCoro::Task<void> handleReply(QString channelId, QString text, std::optional<int64_t> replyTo) override {
        log.push_back(QStringLiteral("chreply %1 [%2] %3")
                          .arg(channelId, text, replyTo ? QString::number(*replyTo) : QStringLiteral("-")));
        co_return;
    }
    QCoro::Task<void> handleRetry(QString retryId) override {
        log.push_back(QStringLiteral("retry ") + retryId);
        co_return;
    }
};

class FakeDirectory final : public CommunityDirectory {
public:
    std::vector<ServerSummary> servers;
    std::map<QString, std::vector<ChannelSummary>> channels;
    std::map<QString, std::vector<ServerMember>> members;
    std::map<QString, NotificationLevel> levels;
    bool failServers = false;
    bool failLevels = false;
    int serverLists = 0;
    int channelLists = 0;
    int memberLists = 0;
    int levelReads = 0;

    QCoro::Task<std::vector<ServerSummary>> listServers() override {
        ++serverLists;
        if (failServers) throw std::runtime_error("servers unavailable");
        const auto listed = servers;
        co_return listed;
    }
    QCoro::Task<std::vector<ChannelSummary>> listChannels(QString serverId) override {
        ++channelLists;
        const auto listed = channels[serverId];
        co_return listed;
    }
    QCoro::Task<std::vector<ServerMember>> listMembers(QString serverId) override {
        ++memberLists;
        const auto listed = members[serverId];
        co_return listed;
    }
    QCoro::Task<NotificationLevelState> channelLevel(QString channelId) override {
        ++levelReads;
        if (failLevels) throw std::runtime_error("level unavailable");
        NotificationLevelState state;
        auto it = levels.find(channelId);
        state.level = it == levels.end() ? NotificationLevel::everyMessage : it->second;
        co_return state;
    }

    void addChannel(const QString& serverId, const QString& serverName, const QString& channelId,
                    const QString& channelName, ChannelKind kind = ChannelKind::text) {
        if (std::none_of(servers.begin(), servers.end(), [&](const ServerSummary& s) { return s.id == serverId; })) {
            ServerSummary server;
            server.id = serverId;
            server.name = serverName;
            servers.push_back(server);
        }
        ChannelSummary channel;
        channel.id = channelId;
        channel.name = channelName;
        channel.kind = kind;
        channels[serverId].push_back(channel);
    }
};

class FakeSocket final : public NotificationSocket {
public:
    bool connected = true;
    std::vector<std::pair<QString, int64_t>> reads;
    struct ChannelSend {
        QString channelId;
        QString text;
        std::optional<int64_t> replyTo;
    };
    std::vector<ChannelSend> channelSends;
    Stream<CommunityEvent> events;

    void sendRead(const QString& conversationId, int64_t readUpToTs) override {
        if (!connected) throw std::runtime_error("WebSocket not connected");
        reads.emplace_back(conversationId, readUpToTs);
    }
    void sendChannelMessage(const QString& channelId, const QString&, const QString& text,
                            std::optional<int64_t> replyTo) override {
        if (!connected) throw std::runtime_error("WebSocket not connected");
        channelSends.push_back({channelId, text, replyTo});
    }
    Subscription onChannelEvent(std::function<void(const CommunityEvent&)> listener) override {
        return events.listen(std::move(listener));
    }
};

class FakeSender final : public MessageSendPort {
public:
    bool fail = false;
    struct Sent {
        QString conversationId;
        QString text;
        std::optional<QString> replyTo;
    };
    std::vector<Sent> sent;
    QCoro::Task<sync::MessageSendResult> send(QString conversationId, QString text,
                                              std::optional<storage::Message> replyTo) override {
        sent.push_back({conversationId, text, replyTo ? std::optional<QString>(replyTo->id) : std::nullopt});
        if (fail) co_return sync::failure(sync::MessageSendFailureReason::noActiveDevice);
        co_return sync::MessageSendSuccess{};
    }
};

}  // namespace kavru::notification::test

QT_BEGIN_NAMESPACE
// Readable text in test failures.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE
