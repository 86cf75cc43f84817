#pragma once

// `CommunityUnreadSync`: fills the server-channel unread store — every
// server's read positions and mentions are pulled when the socket
// connects, and live "channel_message" / "channel_message_deleted" events
// are counted as they arrive. Every failure is silent.

#include "base/async/completer.h"
#include "base/async/lifetime.h"
#include "base/stream/subscription.h"
#include "core/community/community_unread.h"
#include "core/network/socket_events.h"
#include "core/session/session_services.h"

#include <QCoroTask>

#include <functional>
#include <map>
#include <optional>

namespace kavru::community {

struct LiveChannelMessage {
    QString channelId;
    UnreadMessageFacts facts;
};

class CommunityUnreadPorts {
public:
    virtual ~CommunityUnreadPorts() = default;
    virtual bool socketConnected() const = 0;
    virtual Subscription onConnected(std::function<void()> listener) = 0;
    virtual Subscription onChannelEvent(std::function<void(const CommunityEvent&)> listener) = 0;
    // Each answers none when the request failed.
    virtual QCoro::Task<std::optional<QStringList>> openServers() = 0;
    virtual QCoro::Task<std::optional<std::vector<ReadPosition>>> readPositions(QString serverId) = 0;
    virtual QCoro::Task<std::optional<std::vector<UnreadMessageFacts>>> historyAfter(QString channelId,
                                                                                     std::optional<int64_t> after) = 0;
    // The user's member record in a server; none when not listed or failed.
    virtual QCoro::Task<std::optional<OwnMemberRecord>> ownMember(QString serverId) = 0;
    virtual QCoro::Task<QString> ownUserId() = 0;
    virtual QCoro::Task<bool> viewingFocused(QString channelId) = 0;
    // A "channel_message" payload read as a channel message; none when unreadable.
    virtual std::optional<LiveChannelMessage> readChannelMessage(const Json& payload) = 0;
};

class CommunityUnreadSync : public session::SessionService {
public:
    CommunityUnreadSync(CommunityUnreadStore& store, CommunityUnreadPorts& ports) : store_(store), ports_(ports) {}

    // Synchronous: done when it returns.
    QCoro::Task<> start() override;
    // The same as dispose().
    QCoro::Task<> stop() override;
    void dispose();
    QCoro::Task<void> pullAll();
    QCoro::Task<void> pull(QString serverId);
    QCoro::Task<void> handleEvent(CommunityEvent event);

private:
    QCoro::Task<void> pullSteps(QString serverId, int64_t generation);
    QCoro::Task<OwnMemberRecord> memberRecord(QString serverId, QString ownUserId);

    CommunityUnreadStore& store_;
    CommunityUnreadPorts& ports_;
    Subscription connectedSub_;
    Subscription eventSub_;
    int64_t generation_ = 0;
    std::map<QString, Completer<void>> pulls_;
    std::map<QString, OwnMemberRecord> records_;
    QSet<int64_t> deletedIds_;
    QSet<QString> metWithoutServer_;
    bool catchUpRunning_ = false;
    Lifetime lifetime_;
};

}  // namespace kavru::community
