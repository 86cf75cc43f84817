#pragma once

// The badge of every server on the rail and in the server list: the number
// of unread mentions across its channels, or a dot when something unread
// sits in a channel the user has not silenced, or nothing.

#include "base/async/lifetime.h"
#include "base/state/state_holder.h"
#include "base/stream/subscription.h"
#include "base/time/clock.h"
#include "core/community/community_unread.h"
#include "core/network/channel_api.h"
#include "core/network/server_api.h"
#include "core/storage/queries.h"

#include <QCoroTask>
#include <QString>

#include <cstddef>
#include <functional>
#include <map>
#include <vector>

namespace kavru::storage {
class AppDatabase;
}

namespace kavru::community {

enum class ChannelBadgeKind { none, dot, count };

struct ChannelBadge {
    ChannelBadgeKind kind = ChannelBadgeKind::none;
    int64_t count = 0;  // the mentions of a count badge, else 0

    static ChannelBadge none() { return {}; }
    static ChannelBadge dot() { return {ChannelBadgeKind::dot, 0}; }
    static ChannelBadge mentions(int64_t n) { return {ChannelBadgeKind::count, n}; }
    bool operator==(const ChannelBadge&) const = default;
    // "ChannelBadge(ChannelBadgeKind.count, 3)".
    QString toString() const;
};

// Only servers whose badge is not none.
struct ServerBadges {
    std::map<QString, ChannelBadge> badges;

    ChannelBadge of(const QString& serverId) const;
    int64_t mentionTotal() const;
    std::size_t hash() const;
    bool operator==(const ServerBadges&) const = default;
};

// The facts of one channel for a badge.
struct ChannelUnread {
    ChannelKind kind = ChannelKind::text;
    bool unread = false;
    int64_t mentions = 0;
    bool silenced = false;
};

// Mentions over the channels that are not voice channels.
int64_t serverMentionTotal(const std::vector<ChannelUnread>& channels);
// Some channel that is not a voice channel is unread and not silenced.
bool serverHasUnread(const std::vector<ChannelUnread>& channels);
ChannelBadge channelBadge(ChannelKind kind, int64_t mentions, bool silenced, bool unread);
int64_t tabMentionTotal(const std::vector<int64_t>& counts);

// The secret channels' unread counts and the channels' notification levels.
class BadgeSources {
public:
    virtual ~BadgeSources() = default;
    // The secret channels the user reads, with their counts and servers.
    virtual QCoro::Task<std::vector<storage::ChannelUnread>> secretUnread() = 0;
    virtual Subscription watchSecretUnread(std::function<void()> onChange) = 0;
    virtual QCoro::Task<NotificationLevel> channelLevel(QString channelId) = 0;
    // After every accepted change of a server's or a channel's level.
    virtual Subscription watchLevels(std::function<void()> onChange) = 0;
};

class ApiBadgeSources final : public BadgeSources {
public:
    ApiBadgeSources(storage::AppDatabase& db, NotificationLevelApi& levels) : db_(db), levels_(levels) {}

    QCoro::Task<std::vector<storage::ChannelUnread>> secretUnread() override;
    Subscription watchSecretUnread(std::function<void()> onChange) override;
    QCoro::Task<NotificationLevel> channelLevel(QString channelId) override;
    Subscription watchLevels(std::function<void()> onChange) override;

private:
    storage::AppDatabase& db_;
    NotificationLevelApi& levels_;
};

class ServerBadgesCubit final : public Cubit<ServerBadges> {
public:
    // A level that could not be read counts as not silenced this long
    // before it is asked again.
    static constexpr int64_t kFailedLevelMs = 60'000;

    ServerBadgesCubit(CommunityUnreadStore& store, BadgeSources& sources, Clock& clock);

protected:
    void onClose() override;

private:
    struct ChannelCount {
        QString channelId;
        ChannelKind kind = ChannelKind::text;
        bool unread = false;
        int64_t mentions = 0;
    };
    struct KnownLevel {
        bool silenced = false;
        std::optional<int64_t> untilMs;  // set for a failed read
    };

    void recount();
    QCoro::Task<> runRecount();
    QCoro::Task<ServerBadges> count();
    QCoro::Task<bool> silenced(QString serverId, QString channelId);
    void forget(const std::optional<QString>& serverId);

    CommunityUnreadStore& store_;
    BadgeSources& sources_;
    Clock& clock_;
    std::map<QString, std::map<QString, KnownLevel>> levels_;
    int64_t generation_ = 0;
    bool busy_ = false;
    bool again_ = false;
    Subscription changedSub_;
    Subscription reconciledSub_;
    Subscription secretSub_;
    Subscription levelsSub_;
    Lifetime lifetime_;
};

}  // namespace kavru::community
