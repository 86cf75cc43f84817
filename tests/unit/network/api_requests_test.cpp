/*
 * Drives the typed API classes against a scripted client and checks what reaches the transport,
 * then how replies turn into results or exceptions. The large table runs one call per row through
 * a new Harness and compares the recorded method, URL and body with literal text. The other tests
 * cover input refused before sending, calls that need a stored token, picture fetches with an
 * entity tag, and status and code pairs mapped to exception types. Replies come from the scripted
 * transport, so no socket is opened and the log holds just what the client sent.
 */
#include "core/network/account_api.h"
#include "core/network/bot_api.h"
#include "core/network/channel_api.h"
#include "core/network/conversation_api.h"
#include "core/network/friend_api.h"
#include "core/network/invite_api.h"
#include "core/network/server_api.h"
#include "core/network/user_api.h"
#include "base/net/path_builder.h"
#include "network_support.h"

#include <gtest/gtest.h>

namespace kavru {
namespace {

using test::run;

// One API call against a service that answers `answer`; the request it sent.
struct Sent {
    QByteArray method;
    QString url;
    std::string body;  // JSON text, or "" without a JSON body
    // The whole recorded request, kept for checks on headers, which the other fields leave out.
    HttpRequest request;
};

struct Harness {
    // Must stay above api, which points into it: members are built in this order and destroyed in
    // reverse, so the pointer goes before the client it points to.
    test::ScriptedApi s;
    // Non-owning: the deleter does nothing because the unique_ptr inside s already owns the client
    // and a second delete would free it twice. A copy of this pointer must not be used once the
    // Harness is gone.
    std::shared_ptr<ApiClient> api;
    explicit Harness(Json answer = Json::object(), int status = 200)
        : s(test::answerAll(status, std::move(answer))),
          api(std::shared_ptr<ApiClient>(s.api.get(), [](ApiClient*) {})) {
        // Key and device calls throw StateError when the stored access token is missing, so a
        // usable one is put in place; the test for that case blanks it again.
        s.tokens->access = QStringLiteral("tok");
        s.tokens->userId = QStringLiteral("me");
    }
    Sent last() const {
        // Needs at least one recorded request, since back() on an empty vector is undefined. It
        // sees just the latest one, so a test that cares about extra requests must check the size
        // of the log too.
        const HttpRequest& r = s.sent->back();
        return Sent{r.method, QString::fromStdString(r.options["url"].get<std::string>()).mid(21),
                    r.json ? r.json->dump() : std::string(), r};
    }
};

// Tiny byte strings keep the expected bodies readable: {1, 2} appears in them as base64 "AQI=",
// {3} as "Aw==" and {4} as "BA==".
IdentityKey identity() {
    return IdentityKey{Bytes{1, 2}, Bytes{3}, Bytes{4}};
}
// The first prekey becomes weekly_prekey and the second pq_weekly_prekey. The second has no
// signature, so the login and verify rows also prove that the key is left out and not sent as
// null.
WeeklyPrekeys weekly() {
    return WeeklyPrekeys{Prekey{7, Bytes{9}, Bytes{8}}, Prekey{8, Bytes{10}, std::nullopt}};
}

struct Row {
    const char* name;
    // Takes the client as an argument because the rows are built before any Harness exists; each
    // row gets its own client when the loop reaches it.
    std::function<QCoro::Task<>(std::shared_ptr<ApiClient>)> call;
    const char* method;
    const char* url;
    // Empty means that no JSON body may be sent, which differs from sending "{}".
    const char* body;
    // The reply the call has to parse. run() rethrows what the call throws, so a reply the call
    // cannot read ends the test before the row's expectations are checked.
    Json answer = Json::object();
};

// Gives calls with different result types the one signature that Row::call can hold. The value is
// thrown away, but an exception still passes through the co_await and reaches run().
template <class T>
QCoro::Task<> dropResult(QCoro::Task<T> task) {
    co_await std::move(task);
}

const Json kServer = Json{{"id", "s1"}, {"created_at", "2026-01-01T00:00:00Z"}};
const Json kRole = Json{{"id", "r1"}};
const Json kChannel = Json{{"id", "c1"}, {"server_id", "s1"}, {"kind", "text"}, {"position", 0}};
const Json kBot = Json{{"user_id", "b1"}};
const Json kConversation = Json{{"id", "v1"}, {"conv_type", "group"}, {"created_at", "2026-01-01T00:00:00Z"}};

// Bodies are compared as text, so the order of keys counts as well as their values. To add a call,
// add a row with a reply it can parse. The id 9007199254740993 in the reactors row is 2^53 + 1,
// which a double cannot hold, so a detour through floating point would show up as a changed path.
TEST(ApiRequests, MethodPathAndBodyOfEveryCall) {
    const std::vector<Row> rows = {
        {"register", [](auto c) { return dropResult(AuthApi(c).registerAccount("e@x", "bob", "pw")); }, "POST",
         "/v1/auth/register", R"({"email":"e@x","username":"bob","password":"pw"})",
         Json{{"expires_in_seconds", 600}, {"resend_after_seconds", 60.9}}},
        {"login without revoke",
         [](auto c) { return dropResult(AuthApi(c).login("e@x", "pw", identity(), weekly(), 0)); }, "POST",
         "/v1/auth/login",
         R"({"email":"e@x","password":"pw","platform":"macos","identity_signing_key":"AQI=","identity_agreement_key":"Aw==","identity_signature":"BA==","weekly_prekey":{"id":7,"public_key":"CQ==","signature":"CA=="},"pq_weekly_prekey":{"id":8,"public_key":"Cg=="}})",
         Json{{"user_id", "u"}, {"device_id", 3}, {"access_token", "a"}, {"refresh_token", "r"}}},
        {"login with revoke", [](auto c) { return dropResult(AuthApi(c).login("e@x", "pw", identity(), weekly(), 5)); },
         "POST", "/v1/auth/login",
         R"({"email":"e@x","password":"pw","platform":"macos","identity_signing_key":"AQI=","identity_agreement_key":"Aw==","identity_signature":"BA==","weekly_prekey":{"id":7,"public_key":"CQ==","signature":"CA=="},"pq_weekly_prekey":{"id":8,"public_key":"Cg=="},"revoke_device_id":5})",
         Json{{"user_id", "u"}, {"device_id", 3}, {"access_token", "a"}, {"refresh_token", "r"}}},
        {"verify", [](auto c) { return dropResult(AuthApi(c).verify("e@x", "123456", identity(), weekly())); }, "POST",
         "/v1/auth/verify",
         R"({"email":"e@x","code":"123456","platform":"macos","identity_signing_key":"AQI=","identity_agreement_key":"Aw==","identity_signature":"BA==","weekly_prekey":{"id":7,"public_key":"CQ==","signature":"CA=="},"pq_weekly_prekey":{"id":8,"public_key":"Cg=="}})",
         Json{{"user_id", "u"}, {"device_id", 3}, {"access_token", "a"}, {"refresh_token", "r"}}},
        {"change password", [](auto c) { return dropResult(AuthApi(c).changePassword("a", "b")); }, "POST",
         "/v1/auth/password/change", R"({"current_password":"a","new_password":"b"})"},
        {"user by id", [](auto c) { return dropResult(UserApi(c).getUserById("a/b")); }, "GET", "/v1/users/a%2Fb", "",
         Json{{"user_id", "a/b"}}},
        {"by username", [](auto c) { return dropResult(UserApi(c).findByUsername("  Bob.Smith ")); }, "GET",
         "/v1/users/by-username/bob.smith", "", Json{{"user_id", "u"}}},
        {"update settings",
         [](auto c) { return dropResult(UserApi(c).updateSettings(true, AvatarVisibility::friends)); }, "PATCH",
         "/v1/users/me/settings", R"({"appear_offline":true,"avatar_visibility":"friends"})"},
        {"update profile",
         [](auto c) {
             // The outer optional says whether to change the name and the inner one holds the new
             // name. Present but empty inside means "remove it", sent as "". The in_place form is
             // needed because a bare nullopt would empty the outer optional, like the second
             // argument, which adds no key.
             return dropResult(UserApi(c).updateProfile(
                 std::optional<std::optional<QString>>(std::in_place, std::nullopt), std::nullopt));
         },
         "PATCH", "/v1/users/me", R"({"display_name":""})", Json{{"user_id", "u"}}},
        {"call token", [](auto c) { return dropResult(CallsApi(c).getToken("v1")); }, "POST", "/v1/calls/token",
         R"({"conversation_id":"v1"})",
         Json{{"livekit_url", "wss://x"},
              {"livekit_token", "t"},
              {"ice_servers", Json::array()},
              {"expires_at", "2026-01-01T00:00:00Z"}}},
        {"report channel message",
         [](auto c) {
             // For a channel message the sender "u9" stays out of the body. Words made up of
             // blanks count as none and empty evidence is dropped, so neither key appears.
             return dropResult(ReportApi(c).report(ReportedMessage{ReportPlace::channel, "ch", "42", "u9"}, {},
                                                   ReportReason::childSafety, "  \n "));
         },
         "POST", "/v1/reports",
         R"({"kind":"message","message":{"place":"channel","channel_id":"ch","message_id":"42"},"reason":"child_safety"})"},
        {"report secret message",
         [](auto c) {
             // A secret message does name its sender and carries evidence. Time 0 becomes
             // "1970-01-01T00:00:00.000Z" with milliseconds, " why " is trimmed to "why", and the
             // unset second field and the name "Bob" leave no trace in the item.
             return dropResult(ReportApi(c).report(
                 ReportedMessage{ReportPlace::secret, "ch", "42", "u9"},
                 {ReportEvidenceItem{
                     "u9", std::nullopt, "Bob", QDateTime::fromMSecsSinceEpoch(0, Qt::UTC), "hi", {"a.png"}}},
                 ReportReason::spam, " why "));
         },
         "POST", "/v1/reports",
         R"({"kind":"message","message":{"place":"secret","channel_id":"ch","message_id":"42","sender_id":"u9"},"reason":"spam","words":"why","evidence":[{"sender_id":"u9","sent_at":"1970-01-01T00:00:00.000Z","text":"hi","attachments":["a.png"]}]})"},
        {"report direct message",
         [](auto c) {
             // For a direct message the same first id goes out as conversation_id instead of
             // channel_id, and the sender is included.
             return dropResult(ReportApi(c).report(ReportedMessage{ReportPlace::direct, "cv", "m", "u9"}, {},
                                                   ReportReason::other, ""));
         },
         "POST", "/v1/reports",
         R"({"kind":"message","message":{"place":"direct","conversation_id":"cv","message_id":"m","sender_id":"u9"},"reason":"other"})"},
        {"report bot",
         [](auto c) {
             // The flag selects kind "bot", and the id sits at the top level with no message
             // object around it.
             return dropResult(ReportApi(c).report(ReportedUser{"b", true}, {}, ReportReason::hate, ""));
         },
         "POST", "/v1/reports", R"({"kind":"bot","user_id":"b","reason":"hate"})"},
        {"members page", [](auto c) { return dropResult(ServerApi(c).listMembers("s 1")); }, "GET",
         "/v1/servers/s%201/members?limit=500", ""},
        {"create role",
         [](auto c) {
             // The permissions are listed here in the opposite order to the expected body, so the
             // output order does not depend on how the set was written. On creation an absent
             // colour is sent as an explicit null.
             return dropResult(ServerApi(c).createRole("s1", "mods", std::nullopt,
                                                       Permissions{Permission::moveMembers, Permission::administrator},
                                                       true, false));
         },
         "POST", "/v1/servers/s1/roles",
         R"({"name":"mods","color":null,"permissions":["administrator","move_members"],"display_separately":true,"mentionable":false})",
         kRole},
        {"edit role permissions only",
         [](auto c) {
             // An edit sends just the fields that are set; the four unset ones must not appear,
             // not even as null.
             return dropResult(ServerApi(c).editRole(
                 "s1", "r1",
                 RoleEdit{std::nullopt, std::nullopt, Permissions{Permission::connect}, std::nullopt, std::nullopt}));
         },
         "PATCH", "/v1/servers/s1/roles/r1", R"({"permissions":["connect"]})", kRole},
        {"edit role colour removed",
         [](auto c) {
             // A ColorEdit that is present but empty means "remove the colour" and becomes null,
             // unlike the nullopt in the row before, which leaves the key out. An empty permission
             // set is likewise a real value, sent as [].
             return dropResult(ServerApi(c).editRole(
                 "s1", "r1", RoleEdit{std::nullopt, ColorEdit{}, Permissions{}, std::nullopt, std::nullopt}));
         },
         "PATCH", "/v1/servers/s1/roles/r1", R"({"color":null,"permissions":[]})", kRole},
        {"text channel drops readers",
         [](auto c) { return dropResult(ServerApi(c).createChannel("s1", ChannelKind::text, "general", {"u1"})); },
         "POST", "/v1/servers/s1/channels", R"({"kind":"text","name":"general"})", kChannel},
        {"secret channel readers",
         [](auto c) {
             // Readers are sent for a secret channel; the text channel row passes a reader too and
             // expects it to be dropped.
             return dropResult(ServerApi(c).createChannel("s1", ChannelKind::secret, "x", {"u1", "u2"}));
         },
         "POST", "/v1/servers/s1/channels", R"({"kind":"secret","name":"x","reader_ids":["u1","u2"]})", kChannel},
        {"set override",
         [](auto c) {
             // The target kind and id go into the path and not the body. Both lists are always
             // expected, so the empty deny set is written as [].
             return dropResult(ServerApi(c).setChannelOverride(
                 "c1", ChannelOverride{OverrideTarget::member, "u1", Permissions{Permission::connect}, {}}));
         },
         "PUT", "/v1/channels/c1/overrides/member/u1", R"({"allow":["connect"],"deny":[]})"},
        {"add bot", [](auto c) { return dropResult(ServerApi(c).addBot("s1", "b1", Permissions{}, std::nullopt)); },
         "POST", "/v1/servers/s1/bots", R"({"bot_id":"b1","permissions":[]})"},
        {"bot add screen", [](auto c) { return dropResult(ServerApi(c).botAddScreen("my bot?")); }, "GET",
         "/v1/bots/my%20bot%3F/add-screen", ""},
        {"history",
         [](auto c) {
             // The unset middle bound disappears from the query, while the other two keep their
             // order ahead of the limit: before=10, around=5, limit=50.
             return dropResult(ChannelApi(c).history("c1", 50, HistoryWindow{10, std::nullopt, 5}));
         },
         "GET", "/v1/channels/c1/messages?before=10&around=5&limit=50", ""},
        {"reactors", [](auto c) { return dropResult(ChannelApi(c).reactors("c1", 9007199254740993)); }, "GET",
         "/v1/channels/c1/messages/9007199254740993/reactions", ""},
        {"read position", [](auto c) { return dropResult(ReadPositionApi(c).setReadPosition("c1", 77)); }, "PUT",
         "/v1/channels/c1/read-position", R"({"last_read_message_id":77})"},
        {"bot update about",
         [](auto c) {
             // The unset first field is left out, so just the about text is changed.
             return dropResult(BotApi(c).update("b1", BotUpdate{std::nullopt, "hi"}));
         },
         "PATCH", "/v1/users/me/bots/b1", R"({"about":"hi"})", kBot},
        {"bot update read all",
         [](auto c) {
             BotUpdate u;
             // This flag does not become a top-level key: it is nested as ask.read_all, and the
             // other fields of the update stay out of the body.
             u.askReadAll = true;
             return dropResult(BotApi(c).update("b1", u));
         },
         "PATCH", "/v1/users/me/bots/b1", R"({"ask":{"read_all":true}})", kBot},
        {"preview", [](auto c) { return dropResult(ServerInviteApi(c).preview("  abc-d3f o ")); }, "GET",
         "/v1/invites/ABC-D3F0", "", Json{{"server_id", "s1"}}},
        {"accept token", [](auto c) { return dropResult(InviteApi(c).acceptInvite("a/b")); }, "POST",
         "/v1/invites/a%2Fb/accept", ""},
        {"create group",
         [](auto c) { return dropResult(ConversationApi(c).createGroup(QStringLiteral("Çay ☕").toUtf8(), {"u1"})); },
         "POST", "/v1/conversations", R"({"type":"group","group_name_enc":"w4dheSDimJU=","member_ids":["u1"]})",
         kConversation},
        {"mint", [](auto c) { return dropResult(AttachmentApi(c).mint("image", std::nullopt, 1000, "dm", 0)); }, "POST",
         "/v1/attachments/mint", R"({"surface":"dm","kind":"image","size":1000,"thumb_size":0})",
         Json{{"attachment_id", "a"}, {"expires_at", "2026-01-01T00:00:00Z"}, {"original", {{"storage_key", "k"}}}}},
        {"commit",
         [](auto c) {
             // The parts are given as 2 then 1 and expected in that same order, so the call passes
             // the list on unsorted.
             return dropResult(AttachmentApi(c).commit("a1", {{2, "e2"}, {1, "e1"}}));
         },
         "POST", "/v1/attachments/a1/commit",
         R"({"parts":[{"part_number":2,"etag":"e2"},{"part_number":1,"etag":"e1"}]})",
         Json{{"expires_at", "2026-01-01T00:00:00Z"}}},
        {"feedback",
         [](auto c) {
             // Line breaks and blanks around the words are trimmed, so "\n\n more \n" goes out as
             // "more".
             return dropResult(FeedbackApi(c).send(FeedbackType::idea, "\n\n more \n", FeedbackOrigin::thisApp()));
         },
         "POST", "/v1/feedback", R"({"type":"idea","words":"more","app_version":"1.0.9","platform":"macos"})"},
        {"friend request", [](auto c) { return dropResult(FriendApi(c).sendRequest("  bob ")); }, "POST",
         "/v1/friends/requests", R"({"username":"bob"})"},
        {"accept friend", [](auto c) { return dropResult(FriendApi(c).accept("u1")); }, "POST",
         "/v1/friends/requests/u1/accept", ""},
        {"unfriend", [](auto c) { return dropResult(FriendApi(c).unfriend("u1")); }, "DELETE", "/v1/friends/u1", ""},
        {"block", [](auto c) { return dropResult(BlockApi(c).block("u1")); }, "PUT", "/v1/users/me/blocks/u1", ""},
        {"voice token", [](auto c) { return dropResult(VoiceChannelApi(c).getToken("c1")); }, "POST",
         "/v1/channels/c1/voice-token", "",
         Json{{"livekit_url", "wss://x"},
              {"livekit_token", "t"},
              {"ice_servers", Json::array({Json{{"urls", {"turn:x"}}}})},
              {"expires_at", "2026-01-01T00:00:00Z"}}},
    };
    for (const auto& row : rows) {
        if (!*row.method) {
            continue;
        }
        // A new client per row keeps the log and the tokens of one call from reaching the next,
        // which the size check below relies on.
        Harness h(row.answer);
        run(row.call(h.api));
        const Sent sent = h.last();
        EXPECT_EQ(sent.method, QByteArray(row.method)) << row.name;
        // Text is normalised before it enters the path: "  Bob.Smith " becomes bob.smith, and the
        // invite code "  abc-d3f o " loses its blanks, goes to upper case and has its letter O
        // read as zero, giving ABC-D3F0. Ids are percent-encoded as one segment, so "a/b" turns
        // into a%2Fb and cannot add a path level.
        EXPECT_EQ(sent.url, QString::fromUtf8(row.url)) << row.name;
        EXPECT_EQ(sent.body, std::string(row.body)) << row.name;
        // Catches a hidden retry, token refresh or follow-up request, which last() alone would
        // miss.
        EXPECT_EQ(h.s.sent->size(), 1u) << row.name;
    }
}

// One Harness serves the whole test, so the final look at the log covers each refusal above it.
TEST(ApiRequests, EmptyIdsAndInvalidCodesSendNothing) {
    Harness h;
    EXPECT_THROW(run(UserApi(h.api).getUserById("")), EmptyIdError);
    EXPECT_THROW(run(ServerApi(h.api).kickMember("s1", "")), EmptyIdError);
    // "." and ".." have a special meaning as path segments: ".." would step up to the parent path,
    // so it is refused as an id instead of being encoded.
    EXPECT_THROW(run(FriendApi(h.api).accept("..")), InvalidIdError);
    // These are variations on ABC-D3F0, which the preview row accepts: a U in place of a letter,
    // two characters too few, one too many, and nothing at all.
    for (const char* code : {"ABC-D3U0", "ABC-D3", "ABC-D3F00", ""}) {
        EXPECT_THROW(run(ServerInviteApi(h.api).preview(QString::fromUtf8(code))), InvalidInviteCode) << code;
    }
    EXPECT_THROW(run(AvatarApi(h.api).uploadIcon(FaceKind::user, "u1", "jpeg")), ArgumentError);
    // The exceptions alone would not show when the check happens; an empty log proves it comes
    // before the transport.
    EXPECT_TRUE(h.s.sent->empty());
}

TEST(ApiRequests, NeedsAStoredAccessToken) {
    Harness h;
    // This is a present optional that holds a null string, not nullopt, so the test shows that a
    // stored but empty token counts as missing.
    h.s.tokens->access = QString();
    auto tokens = std::static_pointer_cast<SessionTokens>(h.s.tokens);
    // Written out instead of EXPECT_THROW because the message is checked as well. FAIL() is
    // reached just when nothing was thrown, and it leaves the test at once.
    try {
        run(KeyApi(h.api, tokens).prekeyCounts());
        FAIL();
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("missing access token"));
    }
    EXPECT_THROW(run(KeyApi(h.api, tokens).uploadBundle({}, {})), StateError);
    EXPECT_THROW(run(KeyApi(h.api, tokens).fetchBundle("u", 1)), StateError);
    EXPECT_THROW(run(DeviceApi(h.api, tokens, nullptr, Clock::system()).listDevices("u")), StateError);
    EXPECT_TRUE(h.s.sent->empty());
    h.s.tokens->access = QStringLiteral("tok");
    // A second client is needed because the reply is fixed at construction, and the first one
    // answers {}.
    Harness counts(Json{{"prekeys_stored", 100}, {"pq_prekeys_stored", 50}});
    counts.s.tokens->access = QStringLiteral("tok");
    const PrekeyCounts c = run(KeyApi(counts.api, counts.s.tokens).uploadBundle({}, {}));
    // Empty uploads still name both lists, so the two keys appear with [] instead of being left
    // out.
    EXPECT_EQ(counts.last().body, R"({"prekeys":[],"pq_prekeys":[]})");
    // The two counts differ, 100 and 50, so swapped fields would be noticed.
    EXPECT_EQ(c.classic, 100);
    EXPECT_EQ(c.postQuantum, 50);
}

TEST(ApiRequests, AvatarFetchWithEntityTag) {
    struct Row {
        std::optional<QString> stamp;
        // Without a value the request must carry no If-None-Match header at all.
        std::optional<QByteArray> header;
    };
    // A usable stamp is wrapped in double quotes, so abc becomes "abc". A stamp that is null or
    // holds a quote, a backslash, a space, a line break or a non-ASCII letter drops the header but
    // not the request. The line break row matters most: written out as it is, it would begin a
    // header line of its own.
    const std::vector<Row> rows = {
        {std::nullopt, std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("abc"), QByteArray("\"abc\"")},
        {QStringLiteral("a\"b"), std::nullopt},
        {QStringLiteral("a\\b"), std::nullopt},
        {QStringLiteral("a b"), std::nullopt},
        {QStringLiteral("a\r\nX: 1"), std::nullopt},
        {QStringLiteral("çay"), std::nullopt},
    };
    for (const auto& row : rows) {
        Harness h;
        run(AvatarApi(h.api).fetchPicture(FaceKind::group, "g1", row.stamp));
        EXPECT_EQ(h.last().request.header("If-None-Match"), row.header);
        // Checked for each stamp to show that even an unusable one still leads to a normal fetch.
        // A group's picture lives under conversations.
        EXPECT_EQ(h.last().url, QStringLiteral("/v1/conversations/g1/icon"));
    }
    struct StatusRow {
        int status;
        // No value means the status must raise HttpFailure instead of giving a result.
        std::optional<AvatarFetchStatus> result;
    };
    for (const StatusRow& row : std::vector<StatusRow>{{200, AvatarFetchStatus::found},
                                                       {304, AvatarFetchStatus::notModified},
                                                       {404, AvatarFetchStatus::notFound},
                                                       {500, std::nullopt}}) {
        // Built by hand and not with answerAll, because the picture body is raw bytes and not
        // JSON. Capturing row by reference works since the client dies at the end of each pass.
        test::ScriptedApi s([&](const HttpRequest&) -> QCoro::Task<HttpResponse> {
            co_return HttpResponse{row.status, {}, row.status == 200 ? QByteArray("JPEG") : QByteArray()};
        });
        auto api = std::shared_ptr<ApiClient>(s.api.get(), [](ApiClient*) {});
        if (!row.result) {
            EXPECT_THROW(run(AvatarApi(api).fetchPicture(FaceKind::user, "u", std::nullopt)), HttpFailure);
            continue;
        }
        const AvatarFetch f = run(AvatarApi(api).fetchPicture(FaceKind::server, "s", std::nullopt));
        EXPECT_EQ(f.status, *row.result);
        // 304 and 404 are ordinary results here, not exceptions, and come with empty bytes.
        EXPECT_EQ(f.bytes, row.status == 200 ? QByteArray("JPEG") : QByteArray());
    }
}

TEST(ApiRequests, RefusalMappings) {
    struct Row {
        int status;
        Json body;
        const char* expected;
    };
    // The two 409 rows differ just in their body: with CHANNEL_FULL the call reports a full
    // channel, while a JSON null carries no code and stays a plain HttpFailure. So the status
    // alone does not decide.
    const std::vector<Row> rows = {
        {409, Json{{"code", "CHANNEL_FULL"}}, "full"},
        {404, Json{{"code", "NOT_FOUND"}}, "gone"},
        {409, Json(), "http"},
        {500, Json{{"code", "X"}}, "http"},
    };
    for (const auto& row : rows) {
        Harness h(row.body, row.status);
        // Stays empty if the call succeeds, which matches none of the expected labels and so fails
        // the row.
        std::string got;
        try {
            run(VoiceChannelApi(h.api).getToken("c1"));
        } catch (const VoiceChannelFullException&) {
            got = "full";
        } catch (const VoiceChannelGoneException&) {
            got = "gone";
        } catch (const HttpFailure&) {
            got = "http";
        }
        EXPECT_EQ(got, row.expected) << row.status;
    }
    // Both replies carry the code NOT_FOUND, so the status makes the difference: 404 becomes
    // DeviceGone with the user and device id, as in u1/4, and 410 remains an HttpFailure.
    for (const auto& [status, gone] : std::vector<std::pair<int, bool>>{{404, true}, {410, false}}) {
        Harness h(Json{{"code", "NOT_FOUND"}}, status);
        try {
            run(KeyApi(h.api, h.s.tokens).fetchBundle("u1", 4));
            FAIL();
        } catch (const DeviceGone& e) {
            EXPECT_TRUE(gone);
            EXPECT_EQ(e.toString(), QStringLiteral("DeviceGone(u1/4)"));
        } catch (const HttpFailure&) {
            EXPECT_FALSE(gone);
        }
    }
}

}  // namespace
}  // namespace kavru
