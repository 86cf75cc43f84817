/*
 * Lists a server's voice channels by awaiting its whole channel list and keeping, in the listed
 * order, the entries whose kind is voice. Nothing is cached here, so each call asks the channel
 * list again.
 */
#include "core/calls/voice_channel_directory.h"

#include "base/async/guarded.h"

#include <utility>

namespace kavru::calls {

ServerVoiceChannelDirectory::ServerVoiceChannelDirectory(ServerChannelList& channels) : channels_(channels) {}

QCoro::Task<std::vector<VoiceChannelEntry>> ServerVoiceChannelDirectory::voiceChannelsOf(QString serverId) {
    std::vector<ChannelSummary> listed =
        co_await guarded(lifetime_.guard(), channels_.listChannels(std::move(serverId)));
    std::vector<VoiceChannelEntry> voice;
    for (ChannelSummary& channel : listed) {
        if (channel.kind == ChannelKind::voice) {
            voice.push_back(VoiceChannelEntry{std::move(channel.id), std::move(channel.name)});
        }
    }
    co_return voice;
}

}  // namespace kavru::calls
