// The router's dispatch table and reconnection rule, and the conversation,
// group and member event decisions.
#include "core/network/socket_events.h"
#include "core/sync/inbound/conversation_events.h"
#include "core/sync/inbound/route_table.h"

#include <gtest/gtest.h>

namespace kavru::sync {
namespace {

// "family kind-type" of a reading, "dropped" or "unknown".
QString routeTableReadingText(const SocketFrameReading& reading) {
    if (reading.unknownType) return "unknown";
    if (!reading.frame) return "dropped";
    struct Name {
        QString operator()(const MessageEvent& e) const { return "messages " + socketFrameType(e.kind); }
        QString operator()(const ReceiptEvent& e) const { return "receipts " + socketFrameType(e.kind); }
        QString operator()(const ConversationEvent& e) const { return "conversations " + socketFrameType(e.kind); }
        QString operator()(const DeviceFriendEvent& e) const {
            return e.kind == DeviceFriendFrame::bareDeviceSetMismatch ? QString("devices bare mismatch")
                                                                      : "devices " + socketFrameType(e.kind);
        }
        QString operator()(const PresenceEvent& e) const { return "presence " + socketFrameType(e.kind); }
        QString operator()(const CommunityEvent& e) const { return "community " + socketFrameType(e.kind); }
        QString operator()(const CallEvent& e) const { return "calls " + socketFrameType(e.kind); }
        QString operator()(const AnswerEvent& e) const {
            return e.kind == AnswerFrame::sendMismatch ? QString("answers send mismatch")
                                                       : "answers " + socketFrameType(e.kind);
        }
    };
    return std::visit(Name{}, *reading.frame);
}

TEST(RouterRules, DispatchTable) {
    const Json obj = Json::object();
    const Json none;
    struct Case {
        const char* type;
        const Json* payload;
        const char* reading;
    };
    const Json ownMismatch = Json::parse(R"({"client_msg_id":"m","users":[]})");
    const Json chanMismatch = Json::parse(R"({"channel_id":"c","users":[]})");
    const Json bareMismatch = Json::parse(R"({"client_msg_id":5,"users":[]})");
    const Case cases[] = {
        {"new_message", &obj, "messages new_message"},
        {"new_message", &none, "dropped"},
        {"secret_message", &obj, "messages secret_message"},
        {"prekeys_low", &none, "devices prekeys_low"},
        {"own_profile_changed", &none, "devices own_profile_changed"},
        {"user_deleted", &none, "devices user_deleted"},
        {"block_changed", &none, "devices block_changed"},
        {"receipt", &obj, "receipts receipt"},
        {"device_set_mismatch", &ownMismatch, "answers send mismatch"},
        {"device_set_mismatch", &chanMismatch, "answers send mismatch"},
        {"device_set_mismatch", &bareMismatch, "devices bare mismatch"},
        {"device_set_mismatch", &none, "dropped"},
        {"call_hangup", &obj, "calls call_hangup"},
        {"voice_key", &obj, "calls voice_key"},
        {"error", &obj, "answers error"},
        {"error", &none, "dropped"},
        {"secret_ack", &obj, "answers secret_ack"},
        {"channel_ack", &obj, "answers channel_ack"},
        {"channel_message", &obj, "community channel_message"},
        {"channel_message_deleted", &obj, "community channel_message_deleted"},
        {"server_permissions_changed", &obj, "community server_permissions_changed"},
        {"friend_presence", &obj, "presence friend_presence"},
        {"group_updated", &obj, "conversations group_updated"},
        {"no_such_frame", &obj, "unknown"},
        {"no_such_frame", &none, "unknown"},
        {"", &obj, "unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(routeTableReadingText(readSocketFrame(c.type, *c.payload)), QString(c.reading)) << c.type;
    }
}

TEST(RouterRules, FirstConnectionAfterStartNudgesNothing) {
    using S = ReconnectTracker::State;
    ReconnectTracker fresh;
    fresh.startFrom(S::disconnected);
    EXPECT_FALSE(fresh.onState(S::connecting));
    EXPECT_FALSE(fresh.onState(S::connected));
    EXPECT_FALSE(fresh.onState(S::reconnecting));
    EXPECT_TRUE(fresh.onState(S::connected));
    ReconnectTracker wasUp;
    wasUp.startFrom(S::connected);
    EXPECT_TRUE(wasUp.onState(S::connected));
    ReconnectTracker dropped;
    dropped.startFrom(S::connecting);
    dropped.onState(S::disconnected);
    EXPECT_TRUE(dropped.onState(S::connected));
}

TEST(ConversationEvents, IdentityAndWireHelpers) {
    EXPECT_EQ(identityUpsertFrom("u", QString(" ann "), QString(" ")),
              (UserIdentityUpsert{"u", QString("ann"), std::nullopt}));
    EXPECT_EQ(identityUpsertFrom("u", QString(""), std::nullopt), std::nullopt);
    const Json zero = "0001-01-01T00:00:00Z";
    const Json good = "2026-03-01T10:00:00Z";
    const Json bad = "yesterday";
    const Json number = 5;
    EXPECT_FALSE(parseWireTime(&zero));
    EXPECT_FALSE(parseWireTime(&bad));
    EXPECT_FALSE(parseWireTime(&number));
    EXPECT_EQ(parseWireTime(&good)->toMSecsSinceEpoch(),
              QDateTime::fromString("2026-03-01T10:00:00Z", Qt::ISODate).toMSecsSinceEpoch());
    const Json name = "ICBDcmV3ICA=";  // "  Crew  "
    const Json notBase64 = "%%%";
    const Json blank = "ICA=";
    EXPECT_EQ(decodeGroupName(&name), QString("Crew"));
    EXPECT_FALSE(decodeGroupName(&notBase64));
    EXPECT_FALSE(decodeGroupName(&blank));
}

TEST(ConversationEvents, DirectCreated) {
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(99);
    const auto env = [](const char* j) { return DirectCreatedEnvelope::fromJson(Json::parse(j)); };
    const auto byMe =
        env(R"({"conversation_id":"c","created_by":"me","participant_id":"bob","participant_username":" bob ",
        "created_by_username":"me1","created_at":"0001-01-01T00:00:00Z","message_id":"m"})");
    auto fx = handleDirectCreated(byMe, QString("me"), false, now);
    ASSERT_TRUE(fx.insert);
    EXPECT_EQ(fx.insert->peerId, "bob");
    EXPECT_EQ(fx.insert->peerName, QString("bob"));
    EXPECT_EQ(fx.insert->createdAt, now) << "a zero time is the time of arrival";
    EXPECT_EQ(fx.acknowledge, QString("m"));
    EXPECT_EQ(fx.upserts.size(), 2u);
    fx = handleDirectCreated(byMe, QString("bob"), false, now);
    EXPECT_EQ(fx.insert->peerId, "me");
    EXPECT_EQ(fx.insert->peerName, QString("me1"));
    fx = handleDirectCreated(byMe, QString("me"), true, now);
    EXPECT_FALSE(fx.insert);
    EXPECT_EQ(fx.acknowledge, QString("m")) << "stored before: names only, and acknowledged so it is not sent again";
    EXPECT_EQ(handleDirectCreated(env(R"({"conversation_id":"c","created_by":"me"})"), QString("me"), false, now),
              DirectCreatedEffects{});
    EXPECT_THROW(env(R"({"conversation_id":5})"), JsonReadError);
}

TEST(ConversationEvents, GroupCreatedMemberSources) {
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(7);
    const auto env = [](const char* j) { return GroupCreatedEnvelope::fromJson(Json::parse(j)); };
    auto fx = handleGroupCreated(
        env(R"({"conversation_id":"g","created_by":"c","member_ids":["a","","b"],"message_id":"m"})"), QString("me"),
        false, now, std::nullopt);
    EXPECT_EQ(fx.insert->memberIds, (QStringList{"a", "b"}));
    EXPECT_TRUE(fx.insert->membersKnown);
    EXPECT_EQ(fx.acknowledge, QString("m"));
    fx = handleGroupCreated(env(R"({"conversation_id":"g","created_by":"c","member_ids":"x"})"), QString("me"), false,
                            now, QStringList{"c", "me", "z"});
    EXPECT_EQ(fx.insert->memberIds, (QStringList{"c", "me", "z"}));
    fx =
        handleGroupCreated(env(R"({"conversation_id":"g","created_by":"c"})"), QString("me"), false, now, std::nullopt);
    EXPECT_EQ(fx.insert->memberIds, (QStringList{"c", "me"}));
    EXPECT_FALSE(fx.insert->membersKnown);
    fx = handleGroupCreated(env(R"({"conversation_id":"g","created_by":"c","group_name_enc":"TmV3"})"), QString("me"),
                            true, now, std::nullopt);
    EXPECT_FALSE(fx.insert);
    EXPECT_EQ(fx.rename, QString("New"));
    EXPECT_FALSE(fx.acknowledge) << "no message id";
}

TEST(ConversationEvents, GroupUpdated) {
    const auto env = [](const char* j) { return GroupUpdatedEnvelope::fromJson(Json::parse(j)); };
    auto fx = handleGroupUpdated(env(R"({"conversation_id":"g","icon":null,"message_id":"m"})"), true);
    EXPECT_TRUE(fx.stampIcon);
    EXPECT_FALSE(fx.icon);
    EXPECT_EQ(fx.acknowledge, QString("m"));
    GroupUpdatedEffects nothing;
    nothing.acknowledge = QString("m");
    EXPECT_EQ(handleGroupUpdated(env(R"({"conversation_id":"g","message_id":"m"})"), true), nothing)
        << "nothing to apply to a stored group: acknowledged";
    EXPECT_EQ(handleGroupUpdated(env(R"({"conversation_id":"g","icon":"i","message_id":"m"})"), false),
              GroupUpdatedEffects{});
}

TEST(ConversationEvents, MemberChanged) {
    const auto env = [](const char* j) { return MemberChangedEnvelope::fromJson(Json::parse(j)); };
    const ConversationSnapshot group{"group", {"me", "a", "b"}};
    auto fx = handleMemberChanged(env(R"({"conversation_id":"g","action":"added","user_id":"a","message_id":"m"})"),
                                  QString("me"), group);
    EXPECT_EQ(fx.newMembers, (QStringList{"me", "a", "b"}));
    fx = handleMemberChanged(env(R"({"conversation_id":"g","action":"removed","user_id":"a","message_id":"m"})"),
                             QString("me"), group);
    EXPECT_EQ(fx.newMembers, (QStringList{"me", "b"}));
    EXPECT_EQ(fx.renew, QString("g"));
    EXPECT_FALSE(fx.deleteKeysOf);
    fx = handleMemberChanged(env(R"({"conversation_id":"g","action":"left","user_id":"me"})"), QString("me"), group);
    EXPECT_EQ(fx.newMembers, (QStringList{"a", "b"}));
    EXPECT_EQ(fx.deleteKeysOf, QString("g"));
    EXPECT_FALSE(fx.renew);
    fx = handleMemberChanged(env(R"({"conversation_id":"g","action":"promoted","user_id":"b"})"), QString("me"), group);
    EXPECT_EQ(fx.newMembers, group.memberIds);
    EXPECT_EQ(fx.forget, QStringList{"b"});
    fx = handleMemberChanged(env(R"({"conversation_id":"n","action":"added","user_id":"me","message_id":"m"})"),
                             QString("me"), std::nullopt);
    EXPECT_EQ(fx.join, QString("n"));
    EXPECT_EQ(fx.forget, QStringList{"me"});
    fx = handleMemberChanged(env(R"({"conversation_id":"n","action":"added","user_id":"x","username":"X"})"),
                             std::nullopt, std::nullopt);
    EXPECT_TRUE(fx.upsert);
    EXPECT_FALSE(fx.acknowledge);
    EXPECT_TRUE(fx.forget.isEmpty());
    EXPECT_THROW(env(R"({"conversation_id":"g","by_user_id":3})"), JsonReadError);
}

}  // namespace
}  // namespace kavru::sync
