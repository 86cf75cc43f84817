// Presence stores and the permission nudge.
#include "core/social/presence_stores.h"

#include "l10n/app_localizations.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

namespace kavru::sync {
namespace {

class PresenceTest : public kavru::test::LoopTest {};

// A user the store has not heard of counts as offline, so b going offline is no change. Of the
// events for a, the first and the switch to away count and the repeat does not; "busy" for c is
// not reported.
TEST_F(PresenceTest, FriendPresenceEmitsOnlyRealChanges) {
    social::FriendPresenceStore store;
    QStringList changed;
    auto sub = store.changes().listen([&](const QString& u) { changed << u; });
    const char* events[] = {
        R"({"user_id":"a","state":"online"})",  R"({"user_id":"a","state":"online"})",
        R"({"user_id":"b","state":"offline"})", R"({"user_id":"a","state":"away"})",
        R"({"user_id":"c","state":"busy"})",    R"({"user_id":"","state":"online"})",
        R"({"user_id":"d","state":"online"})",
    };
    for (const char* e : events) store.apply(Json::parse(e));
    drain();
    EXPECT_EQ(changed, (QStringList{"a", "a", "d"}));
    EXPECT_EQ(store.stateOf("a"), social::FriendPresenceState::away);
    EXPECT_EQ(store.stateOf("never"), social::FriendPresenceState::offline);
    changed.clear();
    // Clearing is a change too for each user who was not offline: a was away and d online, so both
    // are announced.
    store.clear();
    drain();
    EXPECT_EQ(changed, (QStringList{"a", "d"}));
    EXPECT_EQ(store.stateOf("d"), social::FriendPresenceState::offline);
}

TEST_F(PresenceTest, VoicePresenceComparesListsInOrder) {
    social::VoicePresenceStore store;
    QStringList changed;
    auto sub = store.changes().listen([&](const QString& c) { changed << c; });
    // Only a and b come through from these five entries; the bare 5 and the entry without a
    // user_id are skipped without spoiling the rest.
    const auto two = Json::parse(R"({"channel_id":"v1","occupants":[{"user_id":"a","is_bot":true,"is_sharing":1},
        {"user_id":""},{"username":"x"},5,{"user_id":"b","display_name":"Bee"}]})");
    EXPECT_EQ(store.apply(two).size(), 2u);
    EXPECT_EQ(store.apply(two).size(), 2u) << "returned also when nothing changed";
    // Same two people with equal flags, since the earlier is_sharing of 1 was read as false. Only
    // the order differs, and that alone counts as a change.
    const auto swapped = Json::parse(
        R"({"channel_id":"v1","occupants":[{"user_id":"b","display_name":"Bee"},{"user_id":"a","is_bot":true}]})");
    store.apply(swapped);
    EXPECT_TRUE(store.apply(Json::parse(R"({"channel_id":"never","occupants":[]})")).empty());
    store.apply(Json::parse(R"({"channel_id":"v1"})"));
    EXPECT_TRUE(store.apply(Json::parse(R"({"occupants":[]})")).empty());
    drain();
    // The first list, the swapped one and the event without occupants, which empties v1. The
    // repeat and the empty list for an unknown channel add nothing.
    EXPECT_EQ(changed, (QStringList{"v1", "v1", "v1"}));
    EXPECT_EQ(store.occupantCountOf("v1"), 0);
    // Copied out, because the parsed result is a temporary that ends with this statement.
    const auto occupants = social::parseVoicePresence(two)->second;
    EXPECT_TRUE(occupants[0].isBot);
    EXPECT_FALSE(occupants[0].sharing) << "flags only for the JSON value true";
    const AppLocalizationsEn en;
    const AppLocalizationsTr tr;
    EXPECT_EQ(occupants[1].nameIn(en), "Bee");
    // Without a display name the text comes from the localization, so it differs by language.
    EXPECT_EQ(occupants[0].nameIn(en), "Someone");
    EXPECT_EQ(occupants[0].nameIn(tr), "Biri");
}

TEST_F(PresenceTest, PermissionNudgeRoutesByServer) {
    social::ServerPermissionsNudge nudge;
    int aboutS1 = 0;
    QStringList changes;
    auto a = nudge.about("s1", [&] { ++aboutS1; });
    auto c = nudge.changes([&](const QString& s) { changes << s; });
    nudge.apply(Json::parse(R"({"server_id":"s1"})"));
    nudge.apply(Json::parse(R"({"server_id":"s2"})"));
    nudge.apply(Json::parse(R"({"server_id":""})"));
    // A reconnect calls the listeners of single servers, as nudges may have been missed meanwhile,
    // but names no server to the general ones. So aboutS1 reaches 2 while changes holds just s1
    // and s2.
    nudge.reconnected();
    drain();
    EXPECT_EQ(aboutS1, 2);
    EXPECT_EQ(changes, (QStringList{"s1", "s2"}));
}

}  // namespace
}  // namespace kavru::sync
