// The workspace's channel list as the channel list holder's states show it.
#include "features/servers/server_channel_lists.h"

#include <gtest/gtest.h>

namespace kavru::servers {
namespace {

community::ServerChannelRow channelListRow(const char* id, ChannelKind kind, const char* name) {
    community::ServerChannelRow row;
    row.id = id;
    row.kind = kind;
    row.name = name;
    return row;
}

// A ready state may carry an error and rows together: the rows must still show, with the error
// passed on as the view's failure.
TEST(ServerChannelListsView, OnlyAReadyStateShowsRowsInItsOrder) {
    EXPECT_FALSE(serverChannelsViewOf(community::ServerChannelsInitial{}).ready);
    EXPECT_FALSE(serverChannelsViewOf(community::ServerChannelsLoading{}).ready);

    community::ServerChannelsReady ready;
    ready.rows = {channelListRow("t", ChannelKind::text, "general"), channelListRow("s", ChannelKind::secret, "plans"),
                  channelListRow("v", ChannelKind::voice, "lounge")};
    // An empty reader list is still a value. The view must keep it apart from a row that has no
    // list at all.
    ready.rows[1].readers = ReaderList{};
    ready.dropped = {"gone"};
    const auto failure = community::FailureText::of(TextPair{"Down.", "Kapalı."});
    ready.error = failure;
    const ServerChannelsView view = serverChannelsViewOf(ready);
    // Both assertions stop the test before the loop and the rows[1] access could read past a short
    // result.
    ASSERT_TRUE(view.ready);
    ASSERT_EQ(view.rows.size(), 3u);
    for (std::size_t i = 0; i < view.rows.size(); ++i) {
        EXPECT_EQ(view.rows[i].id, ready.rows[i].id);
        EXPECT_EQ(view.rows[i].kind, ready.rows[i].kind);
        EXPECT_EQ(view.rows[i].name, ready.rows[i].name);
        // The position is the row's index in the state: "general" gets 0, "plans" 1 and "lounge"
        // 2, whatever their kind.
        EXPECT_EQ(view.rows[i].position, int64_t(i));
    }
    EXPECT_TRUE(view.rows[1].readers.has_value());
    EXPECT_EQ(view.dropped, QSet<QString>{"gone"});
    EXPECT_EQ(view.failure, std::optional(failure));
}

}  // namespace
}  // namespace kavru::servers
