#pragma once

// What the secret channel's forms (creation, info, add-readers, the reader
// pane) ask of the service and the device. Failures are thrown (the
// service's refusals as `ApiException`s with their codes).

#include "features/secret_channel/secret_channel_ports.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavru::secret_channel {

class SecretChannelService {
public:
    virtual ~SecretChannelService() = default;
    virtual QCoro::Task<std::optional<QString>> ownUserId() = 0;
    virtual QCoro::Task<std::vector<ServerMember>> members(QString serverId) = 0;
    // A new secret channel named `name`, read by `readerIds` (besides the
    // user and the server's owner).
    virtual QCoro::Task<> create(QString serverId, QString name, QStringList readerIds) = 0;
    // The channel list of the server reads again.
    virtual void refreshChannels(const QString& serverId) = 0;
    // The reader list the service answers after the change.
    virtual QCoro::Task<QStringList> addReaders(QString channelId, QStringList userIds) = 0;
    virtual QCoro::Task<QStringList> removeReader(QString channelId, QString userId) = 0;
    virtual QCoro::Task<> deleteChannel(QString channelId) = 0;
    // The channel's draft, messages and media leave this device.
    virtual QCoro::Task<> clearLocally(QString channelId) = 0;
};

}  // namespace kavru::secret_channel
