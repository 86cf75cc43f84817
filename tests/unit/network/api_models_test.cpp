#include "core/network/account_api.h"
#include "core/network/bot_api.h"
#include "core/network/channel_api.h"
#include "core/network/conversation_api.h"
#include "core/network/friend_api.h"
#include "core/network/invite_api.h"
#include "core/network/server_api.h"
#include "core/network/user_api.h"
#include "network_support.h"

#include <gtest/gtest.h>

namespace kavru {
namespace {

using test::run;

template <class T>
QCoro::Task<> drop(QCoro::Task<T> task) {
    co_await std::move(task);
}

Json j(const char* text) {
    return Json::parse(text);
}

std::shared_ptr<ApiClient> shared(test::ScriptedApi& s) {
    return std::shared_ptr<ApiClient>(s.api.get(), [](ApiClient*) {});
}

TEST(Permissions, ReadingAndForms) {
    const Permissions read = Permissions::fromWire(j(R"(["send_messages","administrator","send_messages","fly",7])"));
    EXPECT_EQ(read, (Permissions{Permission::administrator, Permission::sendMessages}));
    EXPECT_EQ(read.wire(), j(R"(["administrator","send_messages"])"));
    EXPECT_EQ(read.toString(), QStringLiteral("Permissions(administrator, send_messages)"));
    EXPECT_EQ(Permissions().toString(), QStringLiteral("Permissions()"));
    EXPECT_EQ(Permissions::fromCache(QString()), Permissions());
    EXPECT_EQ(Permissions::fromCache(QStringLiteral("connect,,mute_members")),
              (Permissions{Permission::connect, Permission::muteMembers}));
    EXPECT_FALSE(Permissions::fromCache(std::nullopt));
    EXPECT_EQ((Permissions{Permission::moveMembers, Permission::administrator}).cache(),
              QStringLiteral("administrator,move_members"));
    for (const char* value : {R"({})", R"("x")", "null"}) {
        const Json v = j(value);
        EXPECT_FALSE(Permissions::maybeFrom(&v)) << value;
    }
    const Json emptyList = Json::array();
    EXPECT_EQ(Permissions::maybeFrom(&emptyList), Permissions());
    EXPECT_EQ((Permissions{Permission::connect, Permission::viewChannel}),
              (Permissions{Permission::viewChannel, Permission::connect}));
    EXPECT_EQ((Permissions{Permission::connect, Permission::viewChannel}).hash(),
              (Permissions{Permission::viewChannel, Permission::connect}).hash());
    EXPECT_EQ(toString(Permission::manageServer), QStringLiteral("Permission.manageServer"));
    EXPECT_FALSE(permits(std::nullopt, Permission::connect));
    EXPECT_TRUE(permits(Permissions{Permission::connect}, Permission::connect));
}

TEST(ServerModels, ServersChannelsRolesOverrides) {
    const ServerSummary down = ServerSummary::fromJson(j(
        R"({"id":"s","created_at":"2026-01-01T00:00:00Z","taken_down":{"since":"2026-02-01T00:00:00Z"},"role":"owner"})"));
    ASSERT_TRUE(down.takenDown);
    EXPECT_EQ(down.takenDown->reason, QString());
    EXPECT_EQ(down.role, ServerRole::owner);
    EXPECT_FALSE(down.permissions);
    const ServerSummary badSince = ServerSummary::fromJson(j(
        R"({"id":"t","created_at":"2026-01-01T00:00:00Z","taken_down":{"since":"yesterday","reason":"x"},"permissions":["connect"]})"));
    EXPECT_FALSE(badSince.takenDown);
    EXPECT_EQ(openable({down, badSince}).size(), 1u);
    EXPECT_EQ(openable({down, badSince})[0].id, QStringLiteral("t"));
    EXPECT_TRUE(permits(badSince.permissions, Permission::connect));

    struct Bad {
        const char* json;
    };
    for (const char* bad :
         {R"({"id":"s"})", R"({"id":"s","created_at":"soon"})", R"({"id":5,"created_at":"2026-01-01T00:00:00Z"})",
          R"({"id":"s","created_at":"2026-01-01T00:00:00Z","name":7})"}) {
        EXPECT_THROW(ServerSummary::fromJson(j(bad)), JsonReadError) << bad;
    }
    const Role role = Role::fromJson(j(R"({"id":"r","color":16711680,"position":2.7})"));
    EXPECT_EQ(role.permissions, Permissions());
    EXPECT_EQ(role.color, 16711680);
    EXPECT_EQ(role.position, 2);
    EXPECT_THROW(Role::fromJson(j(R"({"id":"r","position":1e300})")), JsonReadError);

    EXPECT_FALSE(ChannelSummary::maybeFrom(j(R"({"id":"c","server_id":"s","kind":"stage","position":1})")));
    const auto secret = ChannelSummary::maybeFrom(j(
        R"({"id":"c","server_id":"s","kind":"secret","position":1,"readers":["a","b",3,"c"],"reader_revision":4,"is_reader":true})"));
    ASSERT_TRUE(secret && secret->readers);
    EXPECT_EQ(secret->readers->readerIds, (QStringList{"a", "b", "c"}));
    EXPECT_EQ(secret->readers->chosenCount(), 2);
    EXPECT_FALSE(secret->permissions);
    EXPECT_EQ(ReaderList{}.chosenCount(), 0);
    EXPECT_THROW(ChannelSummary::maybeFrom(j(R"({"id":"c","kind":"text","position":1})")), JsonReadError);

    EXPECT_FALSE(ChannelOverride::maybeFrom(j(R"({"target_kind":"everyone","target_id":"x"})")));
    EXPECT_FALSE(ChannelOverride::maybeFrom(j(R"({"target_kind":"role","target_id":""})")));
    const auto o = ChannelOverride::maybeFrom(j(R"({"target_kind":"role","target_id":"r","allow":["connect"]})"));
    ASSERT_TRUE(o);
    const ChannelOverride denied = o->withSetting(Permission::connect, OverrideSetting::deny);
    EXPECT_FALSE(denied.allow.has(Permission::connect));
    EXPECT_TRUE(denied.deny.has(Permission::connect));
    const ChannelOverride inherit = o->withSetting(Permission::connect, OverrideSetting::inherit);
    EXPECT_FALSE(inherit.allow.has(Permission::connect));
    EXPECT_FALSE(inherit.deny.has(Permission::connect));

    const ServerMember m =
        ServerMember::fromJson(j(R"({"user_id":"u","deleted":true,"role_ids":["a",1],"read_all_since":5})"));
    EXPECT_TRUE(m.isDeletedUser());
    EXPECT_EQ(m.roleIds, (QStringList{"a"}));
    EXPECT_FALSE(m.readAllSince);
}

Json memberPage(int from, int count, const Json& cursor) {
    Json members = Json::array();
    for (int i = 0; i < count; ++i) {
        members.push_back(Json{{"user_id", "u" + std::to_string(from + i)}, {"username", "p" + std::to_string(from)}});
    }
    return Json{{"members", members}, {"next_cursor", cursor}};
}

TEST(ServerRoster, PagesMergeAndEnd) {
    int page = 0;
    test::ScriptedApi s([&](const HttpRequest&) -> QCoro::Task<HttpResponse> {
        ++page;
        if (page == 1) {
            co_return test::jsonAnswer(200, memberPage(0, 500, "c1"));
        }
        if (page == 2) {
            co_return test::jsonAnswer(200, memberPage(500, 500, "c2"));
        }
        Json last = memberPage(1000, 200, nullptr);
        last["members"].push_back(Json{{"user_id", "u0"}, {"username", "newer"}});
        co_return test::jsonAnswer(200, last);
    });
    const std::vector<ServerMember> members = run(ServerApi(shared(s)).listMembers("s1"));
    ASSERT_EQ(members.size(), 1200u);
    EXPECT_EQ(members[0].userId, QStringLiteral("u0"));
    EXPECT_EQ(members[0].username, QStringLiteral("newer"));
    EXPECT_EQ(members[1199].userId, QStringLiteral("u1199"));

    test::ScriptedApi repeat(test::answerAll(200, memberPage(0, 1, "same")));
    try {
        run(ServerApi(shared(repeat)).listMembers("s9"));
        FAIL();
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("the roster of s9 did not end"));
    }
    EXPECT_EQ(repeat.sent->size(), 2u);

    int n = 0;
    test::ScriptedApi endless([&](const HttpRequest&) -> QCoro::Task<HttpResponse> {
        co_return test::jsonAnswer(200, memberPage(0, 1, "c" + std::to_string(++n)));
    });
    EXPECT_THROW(run(ServerApi(shared(endless)).listMembers("s1")), StateError);
    EXPECT_EQ(endless.sent->size(), 500u);

    test::ScriptedApi broken(test::answerAll(200, j(R"({"members":[{"username":"x"}]})")));
    try {
        run(ServerApi(shared(broken)).listMembers("s1"));
        FAIL();
    } catch (const ApiParseError& e) {
        EXPECT_EQ(e.status(), 200);
        EXPECT_FALSE(e.code());
    }
}

TEST(ChannelModels, MessagesReactionsAttachmentsQuotes) {
    EXPECT_TRUE(ChannelMessage::isParsable(j(R"({"message_id":42})")));
    EXPECT_FALSE(ChannelMessage::isParsable(j(R"({"id":"42"})")));
    EXPECT_FALSE(ChannelMessage::isParsable(j(R"({"id":42.5})")));
    EXPECT_FALSE(ChannelMessage::isParsable(j(R"({"id":18446744073709551615})")));
    EXPECT_THROW(ChannelMessage::fromJson(j(R"({"id":"42","channel_id":"c","from_user":"u"})")), JsonReadError);

    const ChannelMessage m =
        ChannelMessage::fromJson(j(R"({"message_id":42,"channel_id":"c","from_user":"u","edited_at":"x",
        "reactions":[{"emoji":"a","count":0},{"count":2},{"emoji":"👍","count":3,"me":true}],
        "attachment":{"storage_key":"k"},"reply_to":{"id":7,"from_user":"me"},"kind":"bot_added","sender":"nope"})"));
    EXPECT_EQ(m.id, 42);
    EXPECT_EQ(m.serverTime.toMSecsSinceEpoch(), 0);
    EXPECT_EQ(m.serverTime.timeSpec(), Qt::UTC);
    EXPECT_FALSE(m.editedAt);
    ASSERT_EQ(m.reactions.size(), 1u);
    EXPECT_EQ(m.reactions[0].toString(), QStringLiteral("ChannelReaction(👍, 3, me)"));
    ASSERT_TRUE(m.attachment);
    EXPECT_EQ(m.attachment->kind, QStringLiteral("file"));
    EXPECT_EQ(m.attachment->expiresAt.toMSecsSinceEpoch(), 0);
    ASSERT_TRUE(m.replyTo);
    EXPECT_EQ(m.replyTo->kind, QStringLiteral("text"));
    EXPECT_EQ(m.kind, ChannelMessageKind::botAdded);
    EXPECT_FALSE(m.sender);
    EXPECT_TRUE(m.answers(QStringLiteral("me")));
    EXPECT_FALSE(m.answers(QStringLiteral("u")));

    struct KindRow {
        const char* json;
        ChannelMessageKind kind;
    };
    for (const KindRow& row : std::vector<KindRow>{
             {R"({"id":1,"channel_id":"c","from_user":"u"})", ChannelMessageKind::message},
             {R"({"id":1,"channel_id":"c","from_user":"u","kind":"read_all_on"})", ChannelMessageKind::readAllOn},
             {R"({"id":1,"channel_id":"c","from_user":"u","kind":"poll"})", ChannelMessageKind::unknown},
             {R"({"id":1,"channel_id":"c","from_user":"u","kind":3})", ChannelMessageKind::unknown}}) {
        EXPECT_EQ(ChannelMessage::fromJson(j(row.json)).kind, row.kind) << row.json;
    }
    const ChannelMessage own = ChannelMessage::fromJson(j(
        R"({"id":2,"channel_id":"c","from_user":"me","reply_to":{"id":1,"from_user":"me"},"edited_at":1767225600000,"server_ts":1767225600001})"));
    EXPECT_FALSE(own.answers(QStringLiteral("me")));
    EXPECT_EQ(own.editedAt->toMSecsSinceEpoch(), 1767225600000);
    EXPECT_THROW(ChannelMessage::fromJson(j(R"({"id":2,"channel_id":"c","from_user":"u","server_ts":1.5})")),
                 JsonReadError);
    EXPECT_FALSE(ChannelAttachmentDescriptor::maybeFrom(j(R"({"storage_key":""})")));
    EXPECT_FALSE(ChannelQuote::maybeFrom(j(R"({"id":"7","from_user":"u"})")));
    const ChannelQuote q =
        *ChannelQuote::maybeFrom(j(R"({"id":7,"from_user":"u","text":"t","kind":"image","filename":"f"})"));
    EXPECT_EQ(q.asDeleted().text, QString());
    EXPECT_TRUE(q.asDeleted().deleted);
    EXPECT_EQ(q.asDeleted().withText("n").text, QStringLiteral("n"));
    EXPECT_FALSE(q.asDeleted().withText("n").deleted);

    const NotificationLevelState level = NotificationLevelState::fromJson(j(R"({"level":"inherit","inherited":true})"));
    EXPECT_EQ(level.level, NotificationLevel::mentionsOnly);
    EXPECT_TRUE(level.inherited);
    EXPECT_EQ(NotificationLevelState::fromJson(j(R"({"level":"never"})")).level, NotificationLevel::never);

    EXPECT_FALSE(CommandBot::maybeFrom(j(R"({"user_id":"b","commands":[]})")));
    EXPECT_FALSE(CommandBot::maybeFrom(j(R"({"user_id":"b","commands":[{"name":""}]})")));
    EXPECT_EQ(CommandBot::maybeFrom(j(R"({"user_id":"b","commands":[{"name":"x"}],"state":"switched_off"})"))->state,
              CommandBotState::switchedOff);
    EXPECT_EQ(CommandBot::maybeFrom(j(R"({"user_id":"b","commands":[{"name":"x"}]})"))->state,
              CommandBotState::connected);
}

TEST(ChannelModels, LevelSignalOnlyAfterSuccess) {
    test::ScriptedApi ok(test::answerAll(200, Json::object()));
    NotificationLevelApi api(shared(ok));
    int fired = 0;
    auto sub = api.levelChanges().listen([&](const WsSignal&) { ++fired; });
    run(api.setChannelLevel("c1", NotificationLevel::inherit));
    test::drainEvents();
    EXPECT_EQ(ok.sent->back().json->dump(), R"({"level":"inherit"})");
    EXPECT_EQ(fired, 1);
    test::ScriptedApi refused(test::answerAll(403, Json{{"code", "FORBIDDEN"}}));
    NotificationLevelApi failing(shared(refused));
    int none = 0;
    auto sub2 = failing.levelChanges().listen([&](const WsSignal&) { ++none; });
    EXPECT_THROW(run(failing.setServerLevel("s1", NotificationLevel::never)), HttpFailure);
    test::drainEvents();
    EXPECT_EQ(none, 0);
}

TEST(BotModels, BotsCommandsBlanksAddScreen) {
    const MakerBot bare = MakerBot::fromJson(j(R"({"user_id":"b"})"));
    EXPECT_EQ(bare.username, QString());
    EXPECT_EQ(bare.whoCanAdd, QStringLiteral("anyone"));
    EXPECT_EQ(bare.ask.permissions, Permissions());
    EXPECT_EQ(bare.servers, 0);
    EXPECT_EQ(bare.commandCount, 0);
    EXPECT_EQ(bare.commandLimit, 50);
    const MakerBot two = MakerBot::fromJson(
        j(R"({"user_id":"b","commands":[{"name":"a","permission":"fly"},{"name":""},{"name":"c"}]})"));
    EXPECT_EQ(two.commandCount, 2);
    EXPECT_FALSE(two.commands[0].permission);
    EXPECT_THROW(MakerBot::fromJson(j(R"({"user_id":"b","switch_off":{"since":"never"}})")), JsonReadError);
    EXPECT_THROW(MakerBot::fromJson(j(R"({"user_id":"b","secret_key":{"made_at":"2026-01-01T00:00:00Z"}})")),
                 JsonReadError);

    const auto blanks = CommandBlank::listFrom(j(
        R"([{"name":"user","required":true},{"name":"reason","kind":"text"},{"name":"days","kind":"whole_number"},{"name":"x","kind":"nope"},{"name":"y","kind":3}])"));
    ASSERT_EQ(blanks.size(), 3u);
    EXPECT_EQ(blanks[0].kind, BlankKind::text);
    EXPECT_EQ(blanks[2].kind, BlankKind::wholeNumber);
    BotCommand ban{"ban", {}, std::nullopt, blanks};
    EXPECT_EQ(blanksInShort(ban), QStringLiteral("user [reason] [days]"));
    EXPECT_EQ(ban.token(), QStringLiteral("/ban"));

    const BotAddScreen screen = BotAddScreen::fromJson(
        j(R"({"bot":"x","servers":[{"id":"s","state":"banned","can_unban":true},{"state":"party"},7]})"));
    EXPECT_EQ(screen.bot.userId, QString());
    ASSERT_EQ(screen.servers.size(), 2u);
    EXPECT_EQ(screen.servers[0].state, BotAddState::banned);
    EXPECT_TRUE(screen.servers[0].canUnban);
    EXPECT_EQ(screen.servers[1].state, BotAddState::unknown);
    EXPECT_EQ(BotFace::fromJson(j(R"({"user_id":"abcdefghij"})")).name(), QStringLiteral("user abcdefgh"));
}

TEST(UserModels, ProfilesTokensDeletion) {
    EXPECT_FALSE(UserProfile::fromJson(j(R"({"user_id":"u","is_bot":true,"deleted":true})")).isDeletedUser());
    EXPECT_TRUE(UserProfile::fromJson(j(R"({"user_id":"u","is_bot":false,"deleted":true})")).isDeletedUser());
    EXPECT_FALSE(UserProfile::fromJson(j(R"({"user_id":"u","maker":"yes"})")).maker);
    EXPECT_EQ(UserProfile::fromJson(j(R"({"user_id":"u","maker":{}})")).maker, (MakerApproval{0, false}));
    EXPECT_EQ(UserProfile::fromJson(j(R"({"user_id":"u","username":"  Bob "})")).listTitle(), QStringLiteral("Bob"));
    // The own account carries its privacy settings; anything else leaves them unknown.
    const UserProfile me =
        UserProfile::fromJson(j(R"({"user_id":"u","appear_offline":true,"avatar_visibility":"public"})"));
    EXPECT_EQ(me.appearOffline, true);
    EXPECT_EQ(me.avatarVisibility, AvatarVisibility::publicly);
    const UserProfile odd = UserProfile::fromJson(j(R"({"user_id":"u","appear_offline":"yes","avatar_visibility":3})"));
    EXPECT_FALSE(odd.appearOffline.has_value());
    EXPECT_FALSE(odd.avatarVisibility.has_value());
    const ProfileDoor door = ProfileDoor::fromJson(
        j(R"({"user_id":"u","mutual_friends":[{"user_id":"a"}],"mutual_servers":{"items":[{"id":"s"},5],"total":9}})"));
    EXPECT_TRUE(door.mutualFriends.empty());
    EXPECT_EQ(door.mutualFriendsTotal, 0);
    EXPECT_EQ(door.mutualServers.size(), 1u);
    EXPECT_EQ(door.mutualServersTotal, 9);
    EXPECT_THROW(CallTokenResponse::fromJson(
                     j(R"({"livekit_url":"u","livekit_token":"t","ice_servers":[],"expires_at":"later"})")),
                 JsonReadError);
    const AccountDeletionFacts facts = AccountDeletionFacts::fromJson(j(R"({"servers":"x","bots":[{"id":"b"},1]})"));
    EXPECT_TRUE(facts.deletable());
    EXPECT_EQ(facts.bots.size(), 1u);
    EXPECT_EQ(reasonLabel(ReportReason::selfHarm, lookupAppLocalizations(u"tr")),
              QString::fromUtf8("Kendine zarar verme"));
}

TEST(AccountModels, DevicesBundlesAndRanges) {
    const DeviceRow row = DeviceRow::fromJson(j(R"({"id":3,"label":"","created_at":"2026-01-01T00:00:00Z"})"));
    EXPECT_FALSE(row.label);
    EXPECT_FALSE(row.isCurrent);
    EXPECT_EQ(row.platform, QString());
    EXPECT_THROW(DeviceListing::fromJson(j(R"({"limit":5,"devices":[{"id":3}]})")), JsonReadError);
    const KeyBundle bundle = KeyBundle::fromJson(j(
        R"({"identity_signing_key":"AQ==","identity_agreement_key":"Ag==","identity_signature":"Aw==","weekly_prekey":{"id":1,"public_key":"BA=="}})"));
    EXPECT_FALSE(bundle.oneTimePrekey);
    EXPECT_FALSE(bundle.pqOneTimePrekey);
    ASSERT_TRUE(bundle.weeklyPrekey);
    EXPECT_FALSE(bundle.weeklyPrekey->signature);
    struct Bad {
        const char* name;
        const char* json;
    };
    const std::vector<Bad> bad = {
        {"device id above uint32", R"({"user_id":"u","device_id":4294967296,"access_token":"a","refresh_token":"r"})"},
        {"negative device id", R"({"user_id":"u","device_id":-1,"access_token":"a","refresh_token":"r"})"},
        {"fractional device id", R"({"user_id":"u","device_id":3.0,"access_token":"a","refresh_token":"r"})"},
        {"device id as text", R"({"user_id":"u","device_id":"3","access_token":"a","refresh_token":"r"})"},
        {"missing token", R"({"user_id":"u","device_id":3,"access_token":"a"})"},
    };
    for (const auto& b : bad) {
        EXPECT_THROW(AuthAdmitResult::fromJson(j(b.json)), JsonReadError) << b.name;
    }
    EXPECT_THROW(
        KeyBundle::fromJson(
            j(R"({"identity_signing_key":"not base64!","identity_agreement_key":"Ag==","identity_signature":"Aw=="})")),
        JsonReadError);
    EXPECT_THROW(Prekey::fromJson(j(R"({"id":99999999999,"public_key":"AQ=="})"), "prekey"), JsonReadError);
    EXPECT_EQ(RegisterResult::fromJson(j(R"({"expires_in_seconds":600.9,"resend_after_seconds":60})")).expiresInSeconds,
              600);

    // Through the client, a malformed answer is an ApiParseError carrying the status, never a crash.
    test::ScriptedApi s(
        test::answerAll(200, j(R"({"user_id":"u","device_id":1e30,"access_token":"a","refresh_token":"r"})")));
    try {
        run(AuthApi(shared(s)).login("e", "p", IdentityKey{}, WeeklyPrekeys{}));
        FAIL();
    } catch (const ApiParseError& e) {
        EXPECT_EQ(e.status(), 200);
        EXPECT_TRUE(e.message().contains(QStringLiteral("device_id")));
    }
    test::ScriptedApi notJson([](const HttpRequest&) -> QCoro::Task<HttpResponse> {
        co_return HttpResponse{200, {}, "<html>"};
    });
    EXPECT_THROW(run(AuthApi(shared(notJson)).forgotPassword("e")), ApiParseError);
}

TEST(ConversationModels, GroupNamesCopiesMembers) {
    const auto conv = [](const std::string& extra) {
        return Conversation::fromJson(
            Json::parse(R"({"id":"c","conv_type":"group","created_at":"2026-01-01T00:00:00Z")" + extra + "}"));
    };
    EXPECT_EQ(conv(R"(,"group_name_enc":")" + QByteArray("  Tea ").toBase64().toStdString() + "\"").groupName(),
              QStringLiteral("Tea"));
    EXPECT_FALSE(conv(R"(,"group_name_enc":"%%%")").groupName());
    EXPECT_FALSE(conv(R"(,"group_name_enc":"")").groupName());
    EXPECT_FALSE(conv("").lastActivity);
    EXPECT_EQ(conv(R"(,"group_name_enc":"w4dheSDimJU=")").groupName(), QStringLiteral("Çay ☕"));
    EXPECT_THROW(Conversation::fromJson(j(R"({"id":"c","conv_type":"room","created_at":"2026-01-01T00:00:00Z"})")),
                 JsonReadError);
    EXPECT_FALSE(
        CopiedAttachment::fromJson(
            j(R"({"expires_at":"2026-01-01T00:00:00Z","storage_key":"k","thumb_storage_key":"","attachment_id":"a"})"))
            .thumbStorageKey);
    EXPECT_THROW(ConversationMember::fromJson(j(R"({"user_id":"u","role":"admin"})")), JsonReadError);
    test::ScriptedApi s(test::answerAll(200, Json::object()));
    EXPECT_THROW(run(ConversationApi(shared(s)).listConversations()), ApiParseError);
}

TEST(FriendModels, ListsDatesStates) {
    const FriendRequestDto r =
        FriendRequestDto::fromJson(j(R"({"user_id":"u","created_at":"2026-03-01T10:00:00+02:00"})"));
    ASSERT_TRUE(r.createdAt);
    EXPECT_EQ(r.createdAt->timeSpec(), Qt::UTC);
    EXPECT_EQ(r.createdAt->time().hour(), 8);
    EXPECT_FALSE(FriendRequestDto::fromJson(j(R"({"user_id":"u","created_at":5})")).createdAt);
    const FriendRequestsDto empty = FriendRequestsDto::fromJson(Json::object());
    EXPECT_TRUE(empty.incoming.empty());
    EXPECT_TRUE(empty.outgoing.empty());
    EXPECT_THROW(FriendDto::fromJson(j(R"({"username":"x"})")), JsonReadError);

    struct Row {
        Json answer;
        const char* state;
    };
    for (const Row& row : std::vector<Row>{{Json::object(), "pending"}, {Json{{"state", "accepted"}}, "accepted"}}) {
        test::ScriptedApi s(test::answerAll(200, row.answer));
        EXPECT_EQ(run(FriendApi(shared(s)).sendRequest("bob")), QString::fromUtf8(row.state));
    }
    test::ScriptedApi emptyBody([](const HttpRequest&) -> QCoro::Task<HttpResponse> {
        co_return HttpResponse{200, {}, ""};
    });
    EXPECT_TRUE(run(FriendApi(shared(emptyBody)).listFriends()).empty());
    EXPECT_TRUE(run(BlockApi(shared(emptyBody)).list()).empty());
    EXPECT_FALSE(emptyBody.sent->back().json);
    test::ScriptedApi broken(test::answerAll(200, j(R"({"friends":[{"user_id":"a"},{"username":"b"}]})")));
    EXPECT_THROW(run(FriendApi(shared(broken)).listFriends()), ApiParseError);
}

TEST(InviteModels, CodesPreviewsJoins) {
    struct Row {
        const char* typed;
        std::optional<QString> code;
    };
    const std::vector<Row> rows = {
        {"  abc-d3f o ", QStringLiteral("ABC-D3F0")},
        {"ilo1234", QStringLiteral("110-1234")},
        {"ABC-D3U0", std::nullopt},
        {"ABCD3F", std::nullopt},
        {"ABCD3F00", std::nullopt},
        {"ABC_D3F0", std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(normalizeServerInviteCode(QString::fromUtf8(row.typed)), row.code) << row.typed;
    }
    const ServerInvitePreview none = ServerInvitePreview::fromJson(j(R"({"server_id":"s"})"));
    EXPECT_EQ(none.subtitleIn(TextLanguage::english), QStringLiteral("0 members"));
    EXPECT_EQ(none.subtitleIn(TextLanguage::turkish), QString::fromUtf8("0 üye"));
    const ServerInvitePreview one = ServerInvitePreview::fromJson(j(R"({"server_id":"s","member_count":1})"));
    EXPECT_EQ(one.subtitleIn(TextLanguage::english), QStringLiteral("1 member"));
    EXPECT_EQ(one.subtitleIn(TextLanguage::turkish), QString::fromUtf8("1 üye"));
    EXPECT_FALSE(ServerJoinResult::fromJson(j(R"({"id":"s","created_at":"2026-01-01T00:00:00Z"})")).joined);
    EXPECT_THROW(ServerJoinResult::fromJson(j(R"({"id":"s","joined":true})")), JsonReadError);
}

TEST(AppUpdate, StoreKeepsTheFirstAndTheWatcherAsksOrStops) {
    AppUpdateStore store;
    const AppUpdate first = AppUpdate::fromDetails(j(R"({"minimum_app_version":"2.0.0","update_url":"https://u"})"));
    const AppUpdate second = AppUpdate::fromDetails(j(R"({"minimum_app_version":3,"update_url":""})"));
    EXPECT_EQ(second.minimumAppVersion, QStringLiteral("3"));
    EXPECT_FALSE(second.updateUrl);
    EXPECT_EQ(store.tooOld(first), first);
    EXPECT_EQ(store.tooOld(second), first);

    AppUpdateStore empty;
    Stream<WsSignal> refused;
    int asks = 0;
    int stops = 0;
    int tooOld = 0;
    SubscriptionBag bag = watchAppUpdate(
        empty,
        [&]() -> QCoro::Task<> {
            ++asks;
            co_return;
        },
        [&] { ++tooOld; }, refused,
        [&]() -> QCoro::Task<> {
            ++stops;
            co_return;
        });
    refused.add({});
    refused.add({});
    test::drainEvents();
    EXPECT_EQ(asks, 2);
    EXPECT_EQ(stops, 0);
    empty.tooOld(first);
    test::drainEvents();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(tooOld, 1);
    refused.add({});
    test::drainEvents();
    EXPECT_EQ(asks, 2);
    EXPECT_EQ(stops, 2);
}

TEST(AppUpdate, TwoRefusalsThroughTheClientKeepTheFirst) {
    AppUpdateStore store;
    int n = 0;
    test::ScriptedApi s([&](const HttpRequest&) -> QCoro::Task<HttpResponse> {
        ++n;
        co_return test::jsonAnswer(
            426, Json{{"code", "APP_TOO_OLD"}, {"details", {{"minimum_app_version", n == 1 ? "2.0" : "3.0"}}}});
    });
    for (int i = 0; i < 2; ++i) {
        try {
            run(AppUpdateApi(shared(s)).ask());
        } catch (...) {
            FAIL();
        }
        for (const auto& u : s.tooOld) {
            store.tooOld(u);
        }
    }
    ASSERT_TRUE(store.value());
    EXPECT_EQ(store.value()->minimumAppVersion, QStringLiteral("2.0"));
}

}  // namespace
}  // namespace kavru

namespace kavru {
namespace {

class RecordingWatch : public DeviceListWatch {
public:
    std::vector<std::pair<QString, std::vector<uint32_t>>> seen;
    QCoro::Task<> sawDeviceList(const QString& userId, const std::vector<uint32_t>& ids) override {
        seen.emplace_back(userId, ids);
        co_return;
    }
};

TEST(DeviceApiWatch, ReportsTheListedDevices) {
    test::ScriptedApi s([](const HttpRequest& r) -> QCoro::Task<HttpResponse> {
        if (r.path == QLatin1String("/v1/devices/me")) {
            co_return test::jsonAnswer(
                200,
                Json::parse(
                    R"({"limit":5,"devices":[{"id":1,"created_at":"2026-01-01T00:00:00Z","is_current":true},{"id":4,"created_at":"2026-01-01T00:00:00Z"}]})"));
        }
        co_return test::jsonAnswer(200, Json::parse(R"({"devices":[{"device_id":2},{"device_id":9}]})"));
    });
    s.tokens->access = QStringLiteral("tok");
    s.tokens->userId = QStringLiteral("me");
    auto watch = std::make_shared<RecordingWatch>();
    DeviceApi api(std::shared_ptr<ApiClient>(s.api.get(), [](ApiClient*) {}), s.tokens, watch, Clock::system());
    const auto entries = test::run(api.listDevices("peer"));
    ASSERT_EQ(entries.size(), 2u);
    const DeviceListing mine = test::run(api.listMyDevices());
    EXPECT_EQ(mine.limit, 5);
    EXPECT_TRUE(mine.devices[0].isCurrent);
    ASSERT_EQ(watch->seen.size(), 2u);
    EXPECT_EQ(watch->seen[0], (std::pair<QString, std::vector<uint32_t>>{"peer", {2, 9}}));
    EXPECT_EQ(watch->seen[1], (std::pair<QString, std::vector<uint32_t>>{"me", {1, 4}}));
}

}  // namespace
}  // namespace kavru

#include "core/network/enum_names.h"

namespace kavru {
namespace {

TEST(EnumNames, TypeDotValue) {
    const std::vector<std::pair<QString, const char*>> rows = {
        {toString(ChannelKind::secret), "ChannelKind.secret"},
        {toString(ServerRole::owner), "ServerRole.owner"},
        {toString(OverrideTarget::member), "OverrideTarget.member"},
        {toString(OverrideSetting::inherit), "OverrideSetting.inherit"},
        {toString(ChannelMessageKind::readAllOn), "ChannelMessageKind.readAllOn"},
        {toString(NotificationLevel::everyMessage), "NotificationLevel.everyMessage"},
        {toString(CommandBotState::switchedOff), "CommandBotState.switchedOff"},
        {toString(BlankKind::yesNo), "BlankKind.yesNo"},
        {toString(BotAddState::alreadyAdded), "BotAddState.alreadyAdded"},
        {toString(AvatarFetchStatus::notModified), "AvatarFetchStatus.notModified"},
        {toString(FeedbackType::bug), "FeedbackType.bug"},
        {toString(Permission::moveMembers), "Permission.moveMembers"},
    };
    for (const auto& [text, expected] : rows) {
        EXPECT_EQ(text, QString::fromUtf8(expected));
    }
}

}  // namespace
}  // namespace kavru

#include "base/time/manual_clock.h"

namespace kavru {
namespace {

TEST(DeviceApiLimits, CancelledWhenTheTimeLimitPasses) {
    ManualClock clock;
    test::ScriptedApi s([](const HttpRequest& r) -> QCoro::Task<HttpResponse> {
        // A slow service: answers only when the request is cancelled, with its failure.
        if (r.cancel && !r.cancel->isCancelled()) {
            co_await qCoro(r.cancel.get(), &CancelHandle::cancelled);
        }
        throw HttpFailure(r, std::nullopt, HttpFailureKind::cancelled, QStringLiteral("Request cancelled"));
    });
    DeviceApi api(std::shared_ptr<ApiClient>(s.api.get(), [](ApiClient*) {}), s.tokens, nullptr, clock);
    auto pending = api.deleteVoipPushToken();
    clock.advance(4999);
    EXPECT_EQ(s.sent->size(), 1u);
    EXPECT_EQ(s.sent->at(0).path, QStringLiteral("/v1/devices/voip-push-token"));
    clock.advance(1);
    try {
        test::run(std::move(pending));
        FAIL();
    } catch (const HttpFailure& f) {
        EXPECT_EQ(f.kind(), HttpFailureKind::cancelled);
        ASSERT_TRUE(f.error());
    }
    auto within = api.deleteDevice(7, 250);
    clock.advance(250);
    EXPECT_THROW(test::run(std::move(within)), HttpFailure);
    EXPECT_EQ(s.sent->back().path, QStringLiteral("/v1/devices/7"));
}

}  // namespace
}  // namespace kavru
