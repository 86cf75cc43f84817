/*
 * Checks how a server's channel list is read from the reply: which entries survive and whether the
 * listing counts as complete. Each case scripts one reply, asks for the listing and compares the
 * ids and the flag, and a last client covers an unreadable entry.
 */
#include "core/network/server_api.h"
#include "network_support.h"

#include <gtest/gtest.h>

namespace kavru {
namespace {

TEST(ChannelListingTest, CompleteOnlyWithAChannelsList) {
    const Json channel{{"id", "c1"}, {"server_id", "s1"}, {"kind", "text"}, {"position", 0}};
    // An entry of kind "stage" is skipped, yet the listing still counts as complete.
    const Json stage{{"id", "c2"}, {"server_id", "s1"}, {"kind", "stage"}, {"position", 1}};
    struct Case {
        const char* name;
        Json answer;
        // An empty array is a complete answer, while a missing or null one is not, though both
        // give no ids.
        bool complete;
        QStringList ids;
    };
    const Case cases[] = {
        {"listed", Json{{"channels", Json::array({channel, stage})}}, true, {"c1"}},
        {"empty list", Json{{"channels", Json::array()}}, true, {}},
        {"no list", Json::object(), false, {}},
        {"null list", Json{{"channels", nullptr}}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedApi s(test::answerAll(200, c.answer));
        s.tokens->access = QStringLiteral("tok");
        ServerApi api(std::shared_ptr<ApiClient>(s.api.get(), [](ApiClient*) {}));
        const ChannelListing listing = test::run(api.channelListing("s1"));
        QStringList ids;
        for (const auto& ch : listing.channels) ids << ch.id;
        EXPECT_EQ(listing.complete, c.complete);
        EXPECT_EQ(ids, c.ids);
    }
    // An entry that cannot be read fails the whole listing.
    test::ScriptedApi s(test::answerAll(200, Json{{"channels", Json::array({Json{{"kind", "text"}}})}}));
    s.tokens->access = QStringLiteral("tok");
    ServerApi api(std::shared_ptr<ApiClient>(s.api.get(), [](ApiClient*) {}));
    // The entry has a kind but no id, server_id or position.
    EXPECT_ANY_THROW(test::run(api.channelListing("s1")));
}

}  // namespace
}  // namespace kavru
