#pragma once

// `ServerChannelsBloc`: one server's channel list. It shows the local copy
// at once, then brings it in step with the service: the list is read again,
// the local copy rewritten, the stored media of vanished channels pruned,
// the local history of vanished secret channels cleared, and the channels
// that disappeared since the list was last shown are reported in `dropped`
// (never the ones the user deleted). Unread facts are joined into the rows
// as they change, by one coalescing redraw loop.
//
// A channel's silenced flag needs its notification level from the service:
// one read runs per channel at a time, and its answer (a failure counts as
// not silenced) holds until the next sync or the next change of a level.
//
// The local history of a vanished secret channel is cleared only after a
// listing that held its "channels" list with every entry read, once the new
// list is stored, and only when no newer sync started meanwhile: a partial
// answer, a failed store or an overtaken sync keeps it.

#include "base/async/lifetime.h"
#include "base/async/shared_task.h"
#include "base/state/state_holder.h"
#include "base/stream/subscription.h"
#include "core/community/server_channels_state.h"
#include "core/network/channel_api.h"
#include "core/network/server_api.h"

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace kavru {
class DraftStore;
namespace social {
class ServerPermissionsNudge;
}
namespace storage {
class AppDatabase;
}
}  // namespace kavru

namespace kavru::community {

class ApiSecretNoticePorts;
class ChannelMedia;
class CommunityUnreadStore;
class CommunityUnreadSync;

// What the channel list asks of the service and of the session's other
// services. Failures of the calls are thrown.
class ServerChannelsPorts {
public:
    virtual ~ServerChannelsPorts() = default;
    virtual QCoro::Task<ChannelListing> listChannels(QString serverId) = 0;
    virtual QCoro::Task<void> createChannel(QString serverId, ChannelKind kind, QString name,
                                            QStringList readerIds) = 0;
    virtual QCoro::Task<void> renameChannel(QString channelId, QString name) = 0;
    virtual QCoro::Task<void> deleteChannel(QString channelId) = 0;
    virtual QCoro::Task<void> reorderChannels(QString serverId, QStringList channelIds) = 0;
    virtual QCoro::Task<std::vector<Role>> listRoles(QString serverId) = 0;
    virtual QCoro::Task<NotificationLevelState> channelLevel(QString channelId) = 0;
    // Called after every accepted change of a server's or a channel's level.
    virtual Subscription watchLevels(std::function<void()> onChange) = 0;
    // Asks the unread counting to re-read the server's read positions; not awaited.
    virtual void pullUnread(const QString& serverId) = 0;
    // Removes the local messages, media and draft of each secret channel.
    virtual QCoro::Task<void> clearSecretChannels(QStringList channelIds) = 0;
    virtual QCoro::Task<void> pruneChannelMedia(QSet<QString> channelIds) = 0;
    virtual void forgetDraft(const QString& channelId) = 0;
};

class ApiServerChannelsPorts final : public ServerChannelsPorts {
public:
    ApiServerChannelsPorts(ServerApi& servers, NotificationLevelApi& levels, CommunityUnreadSync& unread,
                           ApiSecretNoticePorts& secrets, ChannelMedia& media, DraftStore& drafts);

    QCoro::Task<ChannelListing> listChannels(QString serverId) override;
    QCoro::Task<void> createChannel(QString serverId, ChannelKind kind, QString name, QStringList readerIds) override;
    QCoro::Task<void> renameChannel(QString channelId, QString name) override;
    QCoro::Task<void> deleteChannel(QString channelId) override;
    QCoro::Task<void> reorderChannels(QString serverId, QStringList channelIds) override;
    QCoro::Task<std::vector<Role>> listRoles(QString serverId) override;
    QCoro::Task<NotificationLevelState> channelLevel(QString channelId) override;
    Subscription watchLevels(std::function<void()> onChange) override;
    void pullUnread(const QString& serverId) override;
    QCoro::Task<void> clearSecretChannels(QStringList channelIds) override;
    QCoro::Task<void> pruneChannelMedia(QSet<QString> channelIds) override;
    void forgetDraft(const QString& channelId) override;

private:
    ServerApi& servers_;
    NotificationLevelApi& levels_;
    CommunityUnreadSync& unread_;
    ApiSecretNoticePorts& secrets_;
    ChannelMedia& media_;
    DraftStore& drafts_;
};

class ServerChannelsBloc final : public Bloc<ServerChannelsState, ServerChannelsEvent> {
public:
    // Every reference must outlive the holder.
    ServerChannelsBloc(ServerChannelsPorts& ports, storage::AppDatabase& db, CommunityUnreadStore& unread,
                       social::ServerPermissionsNudge& nudge, QString serverId);
    ~ServerChannelsBloc() override;

    const QString& serverId() const { return serverId_; }
    // Completes with the next ready state (a failed sync ends in one too).
    QCoro::Task<ServerChannelsReady> refresh();
    // The shown name of the channel, or none.
    std::optional<QString> channelNameOf(const QString& channelId) const;

protected:
    void onClose() override;

private:
    QCoro::Task<> onLoad();
    QCoro::Task<> sync(std::vector<ServerChannelRow> previous, bool diff, bool withRoles);
    QCoro::Task<> act(std::function<QCoro::Task<void>()> call, std::function<void()> refused);
    QCoro::Task<> onUnreadChanged();
    QCoro::Task<> redraw();
    QCoro::Task<> syncRoles();
    QCoro::Task<std::vector<ServerChannelRow>> currentRows();
    QCoro::Task<std::vector<ServerChannelRow>> readCache();
    QCoro::Task<std::vector<ServerChannelRow>> withUnread(std::vector<ServerChannelRow> rows);
    QCoro::Task<bool> isSilenced(QString channelId);
    QCoro::Task<bool> readSilenced(QString channelId, int64_t epoch);
    // Empties the silenced answers; reads still running no longer count.
    void forgetLevels();
    void publish(ServerChannelsState next);
    QSet<QString> droppedOf(const std::vector<ServerChannelRow>& now,
                            const std::vector<ServerChannelRow>& before) const;

    ServerChannelsPorts& ports_;
    storage::AppDatabase& db_;
    CommunityUnreadStore& unread_;
    QString serverId_;
    std::vector<Role> roles_;
    QSet<QString> deletingIds_;
    std::map<QString, bool> silencedCache_;
    std::map<QString, SharedTask<bool>> levelReads_;
    int64_t levelEpoch_ = 0;
    int64_t unreadGeneration_ = 0;
    int64_t syncsStarted_ = 0;
    int64_t published_ = 0;
    bool redrawRunning_ = false;
    bool redrawAgain_ = false;
    Subscription nudgeSub_;
    Subscription unreadSub_;
    Subscription secretUnreadSub_;
    Subscription levelsSub_;
    Lifetime lifetime_;
};

}  // namespace kavru::community
