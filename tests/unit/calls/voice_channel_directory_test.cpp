/*
 * Checks how a server's channel list is reduced to its voice channels. A fake list hands back
 * whatever the test put into it and notes which server was asked for; the directory under test
 * filters that list and returns id and name pairs. A failed listing has to reach the caller as an
 * exception, so that it is not mistaken for a server without voice channels.
 */
#include "core/calls/voice_channel_directory.h"

#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace kavru::calls {
namespace {

class VoiceDirTestChannels final : public ServerChannelList {
public:
    QCoro::Task<std::vector<ChannelSummary>> listChannels(QString serverId) override {
        // Noted before the failure check, so failed requests are listed too.
        asked.push_back(serverId);
        if (fails) throw std::runtime_error("HTTP 500");
        // Returns a copy, which leaves the scripted list in place.
        co_return std::vector<ChannelSummary>(listed);
    }
    std::vector<ChannelSummary> listed;
    bool fails = false;
    QStringList asked;
};

ChannelSummary voiceDirTestChannel(const char* id, ChannelKind kind, const char* name) {
    ChannelSummary channel;
    channel.id = id;
    channel.kind = kind;
    channel.name = name;
    return channel;
}

class VoiceChannelDirectoryTest : public test::LoopTest {
protected:
    VoiceDirTestChannels channels;
    ServerVoiceChannelDirectory directory{channels};
};

TEST_F(VoiceChannelDirectoryTest, KeepsTheVoiceChannelsInTheListedOrder) {
    channels.listed = {voiceDirTestChannel("c1", ChannelKind::voice, "Lounge"),
                       voiceDirTestChannel("c2", ChannelKind::text, "general"),
                       voiceDirTestChannel("c3", ChannelKind::secret, "staff"),
                       voiceDirTestChannel("c4", ChannelKind::voice, "Games"),
                       voiceDirTestChannel("c0", ChannelKind::voice, "Music")};
    // The text and secret channels are dropped. c0 stays last, as listed, which shows that the
    // result is not sorted by id.
    const std::vector<VoiceChannelEntry> expected{{"c1", "Lounge"}, {"c4", "Games"}, {"c0", "Music"}};
    EXPECT_EQ(runTask(directory.voiceChannelsOf("s1")), expected);
    EXPECT_EQ(channels.asked, QStringList{"s1"});

    channels.listed = {voiceDirTestChannel("c2", ChannelKind::text, "general")};
    // No voice channel gives an empty result, not an error.
    EXPECT_TRUE(runTask(directory.voiceChannelsOf("s2")).empty());
}

TEST_F(VoiceChannelDirectoryTest, ListingFailuresReachTheCaller) {
    channels.fails = true;
    EXPECT_THROW(runTask(directory.voiceChannelsOf("s1")), std::runtime_error);
}

}  // namespace
}  // namespace kavru::calls
