/*
 * Thin adapters that let the secret channel code reach the server API, the notification router and
 * the notices' ports through its own interfaces. They keep no state of their own beyond
 * references, so the services must outlive them. Coroutine arguments are taken by value, which
 * keeps them alive in the frame while the request is awaited, and failures pass through to the
 * awaiting caller.
 */
#include "features/secret_channel/secret_channel_adapters.h"

#include "core/network/server_api.h"
#include "base/async/spawn.h"
#include "core/community/community_adapters.h"
#include "core/notification/notification_router.h"

namespace kavru::secret_channel {

QCoro::Task<std::vector<ServerMember>> ApiSecretRoster::members(QString serverId) {
    auto listing = api_.listMembers(serverId);
    co_return co_await std::move(listing);
}

bool RouterSecretOnScreen::viewing(const QString& channelId) const {
    return router_.isViewingChannel(channelId);
}

Subscription RouterSecretOnScreen::onChange(std::function<void()> listener) {
    return router_.onScreenChanges().listen(std::move(listener));
}

QCoro::Task<std::optional<QString>> ApiSecretChannelService::ownUserId() {
    auto asking = notices_.ownUserId();
    co_return co_await std::move(asking);
}

QCoro::Task<std::vector<ServerMember>> ApiSecretChannelService::members(QString serverId) {
    auto listing = api_.listMembers(serverId);
    co_return co_await std::move(listing);
}

QCoro::Task<> ApiSecretChannelService::create(QString serverId, QString name, QStringList readerIds) {
    auto making = api_.createChannel(serverId, ChannelKind::secret, name, readerIds);
    co_await std::move(making);
}

void ApiSecretChannelService::refreshChannels(const QString& serverId) {
    // Returns before the refetch is done: nobody awaits it, and the text names the spawned task.
    spawn(notices_.refetchChannels(serverId), "secret channel list refetch");
}

QCoro::Task<QStringList> ApiSecretChannelService::addReaders(QString channelId, QStringList userIds) {
    auto adding = api_.addChannelReaders(channelId, userIds);
    // The answer carries the channel's reader list after the change; only its ids go on, for the
    // caller to replace its own list with.
    const ReaderList list = co_await std::move(adding);
    co_return list.readerIds;
}

QCoro::Task<QStringList> ApiSecretChannelService::removeReader(QString channelId, QString userId) {
    auto removing = api_.removeChannelReader(channelId, userId);
    const ReaderList list = co_await std::move(removing);
    co_return list.readerIds;
}

QCoro::Task<> ApiSecretChannelService::deleteChannel(QString channelId) {
    auto deleting = api_.deleteChannel(channelId);
    co_await std::move(deleting);
}

// Goes through the notices' ports and not the API, so this step asks for no change to the
// channel's readers.
QCoro::Task<> ApiSecretChannelService::clearLocally(QString channelId) {
    auto clearing = notices_.clearChannel(channelId);
    co_await std::move(clearing);
}

}  // namespace kavru::secret_channel
