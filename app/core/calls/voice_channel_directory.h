#pragma once

// The voice channels of a server, for the voice-channel state holder (the
// name of the channel a moderator order names) and the sheet that moves a
// member to another voice channel.

#include "base/async/lifetime.h"
#include "core/network/server_api.h"

#include <QCoroTask>
#include <QString>

#include <vector>

namespace kavru::calls {

struct VoiceChannelEntry {
    QString id;
    QString name;
    bool operator==(const VoiceChannelEntry&) const = default;
};

class VoiceChannelDirectory {
public:
    virtual ~VoiceChannelDirectory() = default;
    // The server's voice channels in the listed order. Failures propagate.
    virtual QCoro::Task<std::vector<VoiceChannelEntry>> voiceChannelsOf(QString serverId) = 0;
};

// A server's channel list from the service. Failures propagate.
class ServerChannelList {
public:
    virtual ~ServerChannelList() = default;
    virtual QCoro::Task<std::vector<ChannelSummary>> listChannels(QString serverId) = 0;
};

class ServerVoiceChannelDirectory final : public VoiceChannelDirectory {
public:
    explicit ServerVoiceChannelDirectory(ServerChannelList& channels);

    QCoro::Task<std::vector<VoiceChannelEntry>> voiceChannelsOf(QString serverId) override;

private:
    ServerChannelList& channels_;
    Lifetime lifetime_;
};

}  // namespace kavru::calls
