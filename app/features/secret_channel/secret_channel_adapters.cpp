#include "features/secret_channel/secret_channel_adapters.h"

#include "core/network/server_api.h"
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

}  // namespace kavru::secret_channel
