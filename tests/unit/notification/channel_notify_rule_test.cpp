#include "core/notification/channel_listener.h"

#include <gtest/gtest.h>

namespace kavru::notification {
namespace {

TEST(ChannelNotifyRuleTest, TheChannelsLevelDecides) {
    const messages::MentionIdentity me{"me", {"mods"}};
    struct Case {
        const char* name;
        NotificationLevel level;
        bool quotesMe;
        std::optional<messages::MentionIdentity> identity;
        QString text;
        bool notifies;
    };
    const Case cases[] = {
        {"every message", NotificationLevel::everyMessage, false, std::nullopt, "hi", true},
        {"inherit", NotificationLevel::inherit, false, std::nullopt, "hi", true},
        {"never", NotificationLevel::never, false, me, "<@me>", false},
        {"never, a reply to me", NotificationLevel::never, true, me, "hi", false},
        {"mentions, a reply to me", NotificationLevel::mentionsOnly, true, std::nullopt, "hi", true},
        {"mentions, no identity", NotificationLevel::mentionsOnly, false, std::nullopt, "<@me>", false},
        {"mentions, names me", NotificationLevel::mentionsOnly, false, me, "hey <@me>", true},
        {"mentions, names my role", NotificationLevel::mentionsOnly, false, me, "<@&mods> look", true},
        {"mentions, everyone", NotificationLevel::mentionsOnly, false, me, "@everyone hi", true},
        {"mentions, names someone else", NotificationLevel::mentionsOnly, false, me, "<@you>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(channelMessageShouldNotify(c.identity, c.level, c.quotesMe, c.text), c.notifies);
    }
}

}  // namespace
}  // namespace kavru::notification
