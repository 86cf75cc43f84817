// The sync services' ports over the network layer: the pure mappings from
// the service's models, and the adapters over a scripted HTTP transport with
// the session's items in a memory keychain.
#include "core/community/community_adapters.h"

#include "base/async/completer.h"
#include "core/crypto/sender_key_manager.h"
#include "core/network/api_client.h"
#include "core/network/network_module.h"
#include "core/settings/draft_store.h"
#include "core/settings/token_storage.h"
#include "core/storage/app_database.h"
#include "core/storage/queries.h"
#include "platform/keychain/memory_keychain_store.h"

#include "tests/fakes/sync/hand_off_fakes.h"
#include "tests/support/loop_test.h"
#include "tests/unit/sync/crypto_device.h"

#include <gtest/gtest.h>

#include <deque>

namespace kavru::sync {
namespace {

const QString kBase = QStringLiteral("http://127.0.0.1:8080");

QDateTime utc(int y, int mo, int d, int h, int mi, int s) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// ------------------------------------------------------------ mappings

TEST(ServicePortMappings, SocketStatesKeepTheirMeaning) {
    const std::pair<WsConnectionState, social::SocketState> rows[] = {
        {WsConnectionState::disconnected, social::SocketState::disconnected},
        {WsConnectionState::connecting, social::SocketState::connecting},
        {WsConnectionState::connected, social::SocketState::connected},
        {WsConnectionState::reconnecting, social::SocketState::reconnecting},
    };
    for (const auto& [ws, expected] : rows) {
        SCOPED_TRACE(int(ws));
        EXPECT_EQ(social::socketStateOf(ws), expected);
    }
}

TEST(ServicePortMappings, PeopleAndPositionsCarryEveryField) {
    const QDateTime at = utc(2026, 3, 4, 5, 6, 7);

    const social::FriendEntry fromFriend =
        social::friendEntryOf(FriendDto{"u1", QString("ann"), QString("Ann"), QString("h1")});
    EXPECT_EQ(fromFriend.userId, "u1");
    EXPECT_EQ(fromFriend.username, QString("ann"));
    EXPECT_EQ(fromFriend.displayName, QString("Ann"));
    EXPECT_EQ(fromFriend.avatar, QString("h1"));
    EXPECT_FALSE(fromFriend.createdAt) << "a friend has no request time";

    const social::FriendEntry fromRequest =
        social::friendEntryOf(FriendRequestDto{"u2", QString("bob"), std::nullopt, QString("h2"), at});
    EXPECT_EQ(fromRequest.userId, "u2");
    EXPECT_EQ(fromRequest.username, QString("bob"));
    EXPECT_FALSE(fromRequest.displayName);
    EXPECT_EQ(fromRequest.avatar, QString("h2"));
    EXPECT_EQ(fromRequest.createdAt, at);
    EXPECT_FALSE(social::friendEntryOf(FriendRequestDto{"u3", {}, {}, {}, std::nullopt}).createdAt);

    const community::ReadPosition read = community::readPositionOf(ChannelReadPosition{"ch", 10, 42});
    EXPECT_EQ(read.channelId, "ch");
    EXPECT_EQ(read.lastRead, std::optional<int64_t>(10));
    EXPECT_EQ(read.latest, std::optional<int64_t>(42));
    const community::ReadPosition fresh =
        community::readPositionOf(ChannelReadPosition{"ch2", std::nullopt, std::nullopt});
    EXPECT_FALSE(fresh.lastRead);
    EXPECT_FALSE(fresh.latest);
}

TEST(ServicePortMappings, MessageKindsHaveTheirWireNames) {
    const std::pair<ChannelMessageKind, const char*> rows[] = {
        {ChannelMessageKind::message, "message"},
        {ChannelMessageKind::botAdded, "bot_added"},
        {ChannelMessageKind::readAllOn, "read_all_on"},
        {ChannelMessageKind::unknown, "unknown"},
    };
    for (const auto& [kind, name] : rows) {
        EXPECT_EQ(community::channelMessageKindName(kind), QString::fromLatin1(name));
    }
}

TEST(ServicePortMappings, UnreadFactsCarryTheMessageAndWhetherItAnswersTheUser) {
    ChannelMessage m;
    m.id = 77;
    m.channelId = "ch";
    m.fromUser = "ann";
    m.text = "hello";
    m.serverTime = utc(2026, 1, 2, 3, 4, 5);
    m.kind = ChannelMessageKind::botAdded;
    m.deleted = ChannelDeletedMark{true};
    const community::UnreadMessageFacts facts = community::unreadFactsOf(m, "me");
    EXPECT_EQ(facts.id, 77);
    EXPECT_EQ(facts.kind, "bot_added");
    EXPECT_TRUE(facts.deleted);
    EXPECT_EQ(facts.authorId, "ann");
    EXPECT_EQ(facts.text, "hello");
    EXPECT_EQ(facts.sentAt, m.serverTime);
    EXPECT_FALSE(community::unreadFactsOf(ChannelMessage{}, "me").deleted);

    struct Row {
        const char* name;
        const char* author;
        std::optional<const char*> repliesTo;  // the author of the quoted message
        const char* text;
        const char* own;
        bool answers;
    };
    const Row rows[] = {
        {"a reply to the user's message", "ann", "me", "sure", "me", true},
        {"a reply to someone else", "ann", "bob", "sure", "me", false},
        {"the user answering themselves", "me", "me", "also", "me", false},
        {"no reply", "ann", std::nullopt, "hi", "me", false},
        // Mentions are read from the text by the unread counting itself.
        {"a mention without a reply", "ann", std::nullopt, "@me look", "me", false},
        {"own user unknown, quote of an empty author", "ann", "", "x", "", false},
        {"own user unknown, quote of someone", "ann", "me", "x", "", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ChannelMessage msg;
        msg.id = 1;
        msg.fromUser = r.author;
        msg.text = r.text;
        if (r.repliesTo) {
            ChannelQuote quote;
            quote.id = 0;
            quote.fromUser = *r.repliesTo;
            msg.replyTo = quote;
        }
        EXPECT_EQ(community::unreadFactsOf(msg, r.own).answersUser, r.answers);
    }
}

TEST(ServicePortMappings, OwnMemberRecordIsTheUsersRow) {
    auto member = [](const char* id, std::optional<QStringList> roles, std::optional<QDateTime> joined) {
        ServerMember m;
        m.userId = id;
        m.roleIds = std::move(roles);
        m.joinedAt = joined;
        return m;
    };
    const QDateTime joined = utc(2025, 6, 1, 12, 0, 0);
    const std::vector<ServerMember> members = {
        member("ann", QStringList{"r9"}, utc(2024, 1, 1, 0, 0, 0)),
        member("me", QStringList{"r1", "r2", "r1"}, joined),
        member("bare", std::nullopt, std::nullopt),
        member("", QStringList{"r7"}, joined),
    };

    const auto mine = community::ownMemberRecordOf(members, "me");
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->identity.userId, "me");
    EXPECT_EQ(mine->identity.roleIds, (QSet<QString>{"r1", "r2"}));
    EXPECT_EQ(mine->joinedAt, joined);

    const auto bare = community::ownMemberRecordOf(members, "bare");
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->identity.roleIds.isEmpty());
    EXPECT_FALSE(bare->joinedAt);

    EXPECT_FALSE(community::ownMemberRecordOf(members, "stranger")) << "not listed";
    EXPECT_FALSE(community::ownMemberRecordOf(members, "")) << "an unknown own user matches nobody";
    EXPECT_FALSE(community::ownMemberRecordOf({}, "me"));
}

TEST(ServicePortMappings, CachedChannelRowsJoinListsWithCommas) {
    ChannelSummary secret;
    secret.id = "sec";
    secret.kind = ChannelKind::secret;
    secret.position = 3;
    secret.name = "Plans";
    // Built out of order: the row lists permissions in their fixed order.
    secret.permissions = Permissions{Permission::sendMessages, Permission::administrator, Permission::manageMessages};
    secret.readers = ReaderList{QStringList{"me", "ann", "bob"}, 9, true, QStringList{"me", "ann"}};
    const storage::CachedChannel expectedSecret{"sec",
                                                "secret",
                                                3,
                                                "Plans",
                                                QString("administrator,manage_messages,send_messages"),
                                                QString("me,ann,bob"),
                                                9,
                                                true,
                                                QString("me,ann")};
    EXPECT_EQ(community::cachedChannelOf(secret), expectedSecret);

    ChannelSummary outsider = secret;
    outsider.readers = ReaderList{QStringList{"ann"}, 2, false, {}};
    outsider.permissions = Permissions{};
    const auto outsiderRow = community::cachedChannelOf(outsider);
    EXPECT_EQ(outsiderRow.readers, QString("ann"));
    EXPECT_EQ(outsiderRow.isReader, false);
    EXPECT_EQ(outsiderRow.moderators, QString(""));
    EXPECT_EQ(outsiderRow.permissions, QString("")) << "an empty set is known, unlike a missing one";

    ChannelSummary text;
    text.id = "gen";
    text.kind = ChannelKind::text;
    text.position = 0;
    text.name = "general";
    const storage::CachedChannel expectedText{
        "gen", "text", 0, "general", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(community::cachedChannelOf(text), expectedText);
    text.kind = ChannelKind::voice;
    EXPECT_EQ(community::cachedChannelOf(text).kind, "voice");
}

// --------------------------------------------------------- window state

class WindowStateTest : public kavru::test::LoopTest {};

TEST_F(WindowStateTest, PublishesChangesOnly) {
    social::WindowStateSource window;
    EXPECT_EQ(window.windowState(), social::WindowState::focused);
    std::vector<social::WindowState> seen;
    auto sub = window.onWindowState([&](social::WindowState s) { seen.push_back(s); });
    using W = social::WindowState;
    for (W s : {W::focused, W::hidden, W::hidden, W::visibleUnfocused, W::visibleUnfocused, W::focused}) window.set(s);
    drain();
    EXPECT_EQ(seen, (std::vector<W>{W::hidden, W::visibleUnfocused, W::focused}));
    EXPECT_EQ(window.windowState(), W::focused);
}

// ------------------------------------------------------ scripted service

QCoro::Task<> ignoreDenial(std::optional<QString>) {
    co_return;
}

// The status and code of the service's refusal that `call` ended with;
// none when it ended otherwise.
std::optional<std::pair<int, QString>> refusalOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const HttpFailure& f) {
        if (f.error() && f.error()->status())
            return std::make_pair(*f.error()->status(), f.error()->code().value_or(""));
    } catch (...) {}
    return std::nullopt;
}

HttpResponse answer(int status, const char* json) {
    return HttpResponse{status, {{"Content-Type", "application/json"}}, QByteArray(json)};
}

// The service as a test scripts it: every request is noted ("GET /path?query")
// and answered by `answer`; while `hold` is set each request waits until
// the test releases it.
struct Script {
    std::function<HttpResponse(const HttpRequest&)> answer;
    QStringList sent;
    bool hold = false;
    std::deque<Completer<void>> held;
    // Completed when the next request is held.
    Completer<void> arrived;

    // Completes once `n` requests are held.
    QCoro::Task<> untilHeld(size_t n) {
        while (held.size() < n) {
            auto next = arrived.future();
            co_await next;
        }
    }
    void releaseOne() {
        Completer<void> gate = held.front();
        held.pop_front();
        gate.complete();
    }
};

class ScriptedTransport : public HttpTransport {
public:
    explicit ScriptedTransport(Script& script) : script_(script) {}

    QCoro::Task<HttpResponse> send(const HttpRequest& request, const QUrl& url) override {
        QString line = QString::fromLatin1(request.method) + QLatin1Char(' ') + url.path();
        if (url.hasQuery()) line += QLatin1Char('?') + url.query();
        script_.sent << line;
        if (script_.hold) {
            Completer<void> gate;
            script_.held.push_back(gate);
            Completer<void> arrived = script_.arrived;
            script_.arrived = Completer<void>();
            arrived.complete();
            auto wait = gate.future();
            co_await wait;
        }
        co_return script_.answer(request);
    }

private:
    Script& script_;
};

// The signed-in session "me" (generation 1) against the scripted service.
struct Rig {
    MemoryKeychainStore keychain;
    TokenStorage storage{keychain, [] { return kBase; }};
    std::shared_ptr<TokenStorageTokens> tokens = std::make_shared<TokenStorageTokens>(storage);
    Script script;
    std::shared_ptr<ApiClient> api = std::make_shared<ApiClient>(
        buildApiHttpClient(tokens, &ignoreDenial, {}, QUrl(kBase), std::make_unique<ScriptedTransport>(script)));
    std::unique_ptr<WsManager> ws;

    explicit Rig(Clock& clock) {
        WsManager::Options o;
        o.tokens = tokens;
        o.baseUrl = QUrl(kBase);
        o.random = [] { return 0.5; };
        ws = std::make_unique<WsManager>(clock, std::move(o));
    }
    std::optional<QString> item(const char* key) const { return keychain.get(QString::fromLatin1(key)); }
};

class ServicePortsTest : public kavru::test::LoopTest {
protected:
    void SetUp() override {
        clock.setNow(1'700'000'000'000);
        runTask(rig.storage.saveTokens("access", "refresh", QString("me"), 1));
    }
    Rig rig{clock};
};

// --------------------------------------------------------------- sockets

TEST_F(ServicePortsTest, SocketListenersSeeMappedStates) {
    social::WindowStateSource window;
    social::WsPresencePorts presence(*rig.ws, window);
    FriendApi friendApi(rig.api);
    UserApi userApi(rig.api);
    test::RecordingFaces faces;
    social::ApiFriendsSyncPorts friends(*rig.ws, friendApi, userApi, rig.storage, faces);

    EXPECT_EQ(presence.socketState(), social::SocketState::disconnected);
    EXPECT_FALSE(friends.socketConnected());
    std::vector<social::SocketState> states;
    std::vector<social::WindowState> windows;
    int connects = 0;
    auto s1 = presence.onSocketState([&](social::SocketState s) { states.push_back(s); });
    auto s2 = presence.onWindowState([&](social::WindowState s) { windows.push_back(s); });
    auto s3 = friends.onConnected([&] { ++connects; });
    using C = WsConnectionState;
    for (C s : {C::connecting, C::connected, C::reconnecting, C::connected, C::disconnected})
        rig.ws->stateChanges().add(s);
    window.set(social::WindowState::hidden);
    drain();
    using S = social::SocketState;
    EXPECT_EQ(states, (std::vector<S>{S::connecting, S::connected, S::reconnecting, S::connected, S::disconnected}));
    EXPECT_EQ(connects, 2) << "only connected states";
    EXPECT_EQ(windows, std::vector<social::WindowState>{social::WindowState::hidden});
    EXPECT_EQ(presence.windowState(), social::WindowState::hidden);
}

// ---------------------------------------------------------------- blocks

TEST_F(ServicePortsTest, BlockListMapsTheServiceEntriesAndPassesRefusalsOn) {
    const kavru::BlockApi ports(rig.api);
    rig.script.answer = [](const HttpRequest&) {
        return answer(200, R"({"blocks": [
            {"user_id": "u1", "username": "ann", "display_name": "Ann", "avatar": "h1",
             "blocked_at": "2026-01-02T03:04:05Z"},
            {"user_id": "u2"}]})");
    };
    const auto entries = runTask(ports.list());
    EXPECT_EQ(rig.script.sent, QStringList{"GET /v1/users/me/blocks"});
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].userId, "u1");
    EXPECT_EQ(entries[0].username, QString("ann"));
    EXPECT_EQ(entries[0].displayName, QString("Ann"));
    EXPECT_EQ(entries[0].avatar, QString("h1"));
    EXPECT_EQ(entries[0].blockedAt, utc(2026, 1, 2, 3, 4, 5));
    EXPECT_EQ(entries[1].userId, "u2");
    EXPECT_FALSE(entries[1].username);
    EXPECT_FALSE(entries[1].blockedAt) << "a missing time stays missing; the block list fills it";

    rig.script.answer = [](const HttpRequest&) { return answer(409, R"({"code": "NOT_NOW"})"); };
    const std::pair<int, QString> refusal{409, "NOT_NOW"};
    EXPECT_EQ(refusalOf([&] { runTask(ports.block("u3")); }), refusal);
    EXPECT_EQ(refusalOf([&] { runTask(ports.unblock("u3")); }), refusal);
    EXPECT_EQ(rig.script.sent.mid(1), (QStringList{"PUT /v1/users/me/blocks/u3", "DELETE /v1/users/me/blocks/u3"}));
}

// --------------------------------------------------------------- friends

TEST_F(ServicePortsTest, OwnProfileNameIsStoredOnlyForTheSessionThatAskedForIt) {
    struct Case {
        const char* name;
        std::optional<const char*> storedBefore;
        const char* profile;
        // Run while the answer travels; none: nothing happens meanwhile.
        std::function<QCoro::Task<>(TokenStorage&)> meanwhile;
        std::optional<const char*> storedAfter;
        bool told;  // the own-profile hook got the profile
    };
    const Case cases[] = {
        {"a name is stored trimmed and in lower case", std::nullopt,
         R"({"user_id": "me", "username": "  Ann.Smith ", "display_name": "Ann"})", nullptr, "ann.smith", true},
        {"a profile without a name keeps the stored one", "old", R"({"user_id": "me", "display_name": "Ann"})", nullptr,
         "old", true},
        {"a sign-out meanwhile drops the profile", std::nullopt, R"({"user_id": "me", "username": "ann"})",
         [](TokenStorage& s) { return s.clearTokens(); }, std::nullopt, false},
        {"another sign-in meanwhile drops the profile", std::nullopt, R"({"user_id": "me", "username": "ann"})",
         [](TokenStorage& s) { return s.saveTokens("a2", "r2", QString("other"), 2); }, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r(clock);
        runTask(r.storage.saveTokens("access", "refresh", QString("me"), 1));
        if (c.storedBefore) r.keychain.set("auth_username", *c.storedBefore);
        const char* body = c.profile;
        r.script.answer = [body](const HttpRequest&) { return answer(200, body); };
        r.script.hold = bool(c.meanwhile);

        FriendApi friendApi(r.api);
        UserApi userApi(r.api);
        test::RecordingFaces faces;
        const std::vector<UserProfile>& told = faces.ownProfiles;
        social::ApiFriendsSyncPorts ports(*r.ws, friendApi, userApi, r.storage, faces);

        auto read = ports.readOwnProfile();
        if (c.meanwhile) {
            runTask(r.script.untilHeld(1));
            runTask(c.meanwhile(r.storage));
            r.script.releaseOne();
        }
        runTask(std::move(read));

        EXPECT_EQ(r.script.sent, QStringList{"GET /v1/users/me"});
        const std::optional<QString> expected =
            c.storedAfter ? std::optional<QString>(QString::fromLatin1(*c.storedAfter)) : std::nullopt;
        EXPECT_EQ(r.item("auth_username"), expected);
        ASSERT_EQ(told.size(), c.told ? 1u : 0u);
        if (c.told) {
            EXPECT_EQ(told[0].displayName, QString("Ann"));
        }
    }
}

TEST_F(ServicePortsTest, OwnProfileRefusalReachesTheCaller) {
    FriendApi friendApi(rig.api);
    UserApi userApi(rig.api);
    test::RecordingFaces faces;
    social::ApiFriendsSyncPorts ports(*rig.ws, friendApi, userApi, rig.storage, faces);
    rig.keychain.set("auth_username", "kept");
    rig.script.answer = [](const HttpRequest&) { return answer(503, R"({"code": "DOWN"})"); };
    EXPECT_EQ(refusalOf([&] { runTask(ports.readOwnProfile()); }), std::make_pair(503, QString("DOWN")));
    EXPECT_EQ(rig.item("auth_username"), QString("kept"));
}

// ------------------------------------------------- server-channel unread

class UnreadPortsTest : public ServicePortsTest {
protected:
    ServerApi servers{rig.api};
    ReadPositionApi positions{rig.api};
    ChannelApi channels{rig.api};
    social::WindowStateSource window;
    test::FakeScreens screens;
    SocketEvents socketEvents;
    community::ApiCommunityUnreadPorts ports{*rig.ws,  socketEvents, servers, positions,
                                             channels, *rig.tokens,  window,  screens};
};

TEST_F(UnreadPortsTest, EveryRequestFailureAnswersNone) {
    struct Failure {
        const char* name;
        std::function<HttpResponse(const HttpRequest&)> answer;
    };
    const Failure failures[] = {
        {"a refusal", [](const HttpRequest&) { return answer(500, R"({"error": "down"})"); }},
        {"no connection",
         [](const HttpRequest& r) -> HttpResponse {
             throw HttpFailure(r, std::nullopt, HttpFailureKind::connection, QStringLiteral("offline"));
         }},
        {"an answer that does not read",
         [](const HttpRequest&) {
             return answer(200, R"({"servers": 5, "positions": 5, "messages": 5, "members": 5})");
         }},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        rig.script.sent.clear();
        rig.script.answer = f.answer;
        EXPECT_FALSE(runTask(ports.openServers()));
        EXPECT_FALSE(runTask(ports.readPositions("srv")));
        EXPECT_FALSE(runTask(ports.historyAfter("ch", 7)));
        EXPECT_FALSE(runTask(ports.ownMember("srv")));
        EXPECT_EQ(rig.script.sent.size(), 4) << "each call asked the service";
    }
}

TEST_F(UnreadPortsTest, AnswersAreReadWithTheOwnUserOfTheSession) {
    rig.script.answer = [](const HttpRequest& r) {
        if (r.path == "/v1/servers")
            return answer(200, R"({"servers": [
                {"id": "s1", "created_at": "2026-01-01T00:00:00Z"},
                {"id": "s2", "created_at": "2026-01-01T00:00:00Z",
                 "taken_down": {"since": "2026-02-01T00:00:00Z", "reason": "x"}},
                {"id": "s3", "created_at": "2026-01-01T00:00:00Z"}]})");
        if (r.path == "/v1/servers/s1/read-positions")
            return answer(
                200, R"({"positions": [{"channel_id": "ch", "last_read_message_id": 7, "latest_message_id": 9}]})");
        if (r.path == "/v1/servers/s1/members")
            return answer(200, R"({"members": [{"user_id": "ann"}, {"user_id": "me", "role_ids": ["r1"],
                                   "joined_at": "2025-05-05T05:05:05Z"}]})");
        return answer(200, R"({"messages": [
            {"id": 8, "channel_id": "ch", "from_user": "ann", "text": "yes", "server_ts": 1000,
             "reply_to": {"id": 5, "from_user": "me"}},
            {"id": 9, "channel_id": "ch", "from_user": "ann", "text": "no", "server_ts": 2000,
             "reply_to": {"id": 6, "from_user": "bob"}}]})");
    };

    EXPECT_EQ(runTask(ports.openServers()), std::optional<QStringList>(QStringList{"s1", "s3"}))
        << "taken-down servers are left out";

    const auto read = runTask(ports.readPositions("s1"));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ((*read)[0].lastRead, std::optional<int64_t>(7));

    const auto page = runTask(ports.historyAfter("ch", 7));
    EXPECT_EQ(rig.script.sent.last(), "GET /v1/channels/ch/messages?after=7&limit=100");
    ASSERT_TRUE(page);
    ASSERT_EQ(page->size(), 2u);
    EXPECT_TRUE((*page)[0].answersUser);
    EXPECT_FALSE((*page)[1].answersUser);
    EXPECT_EQ((*page)[1].sentAt, QDateTime::fromMSecsSinceEpoch(2000, Qt::UTC));

    const auto record = runTask(ports.ownMember("s1"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->identity.userId, "me");
    EXPECT_EQ(record->identity.roleIds, QSet<QString>{"r1"});
    EXPECT_EQ(record->joinedAt, utc(2025, 5, 5, 5, 5, 5));
    EXPECT_EQ(runTask(ports.ownUserId()), "me");
}

TEST_F(UnreadPortsTest, LiveMessagesAnswerTheUserOfTheCurrentSession) {
    const Json replyToMe = Json::parse(
        R"({"id": 8, "channel_id": "ch", "from_user": "ann", "text": "yes", "reply_to": {"id": 5, "from_user": "me"}})");
    const Json replyToOther = Json::parse(
        R"({"id": 9, "channel_id": "ch", "from_user": "ann", "text": "yes", "reply_to": {"id": 6, "from_user": "other"}})");

    // Subscribing reads the own user id ahead of the first live message.
    auto events = ports.onChannelEvent([](const CommunityEvent&) {});
    drain();
    const auto live = ports.readChannelMessage(replyToMe);
    ASSERT_TRUE(live);
    EXPECT_EQ(live->channelId, "ch");
    EXPECT_EQ(live->facts.id, 8);
    EXPECT_TRUE(live->facts.answersUser);
    EXPECT_FALSE(ports.readChannelMessage(replyToOther)->facts.answersUser);
    EXPECT_FALSE(ports.readChannelMessage(Json::parse(R"({"channel_id": "ch", "from_user": "ann"})")))
        << "no message id";
    EXPECT_FALSE(ports.readChannelMessage(Json::parse(R"({"id": 3, "from_user": "ann"})"))) << "no channel";

    // Another account signs in: the id of the last one no longer answers.
    runTask(rig.storage.saveTokens("a2", "r2", QString("other"), 2));
    EXPECT_FALSE(ports.readChannelMessage(replyToMe)->facts.answersUser);
    drain();
    EXPECT_TRUE(ports.readChannelMessage(replyToOther)->facts.answersUser);
    EXPECT_EQ(runTask(ports.ownUserId()), "other");
}

// ------------------------------------------------- secret-channel notices

struct NoDevices : DeviceApi {
    explicit NoDevices(Clock& clock) : DeviceApi(clock) {}
    QCoro::Task<std::vector<DeviceEntry>> listDevices(QString) const override { co_return std::vector<DeviceEntry>{}; }
};

class SecretNoticePortsTest : public ServicePortsTest {
protected:
    void SetUp() override {
        ServicePortsTest::SetUp();
        runTask(device.open());
    }

    void exec(QString sql, std::vector<storage::SqlValue> args = {}) {
        auto job = [sql, args](storage::Conn& c) { c.execute(sql, args); };
        runTask(db().run(std::move(job)));
    }
    void cacheChannel(const QString& id, const QString& kind, int64_t position, const QString& server = "srv") {
        exec(QStringLiteral(
                 "INSERT INTO server_channels (id, server_id, kind, name, position, readers, reader_revision, "
                 "is_reader) VALUES (?, ?, ?, 'n', ?, 'me', 1, 1)"),
             {id, server, kind, position});
    }
    // A channel with a message, a reaction, sender keys, a hand-out record and unread counts.
    void fill(const QString& id, const QString& server = "srv") {
        cacheChannel(id, "secret", 0, server);
        auto job = [id](storage::Conn& c) {
            auto m = storage::MessagesCompanion::insert(id + "-m1", id, "ann", "hi", 11, 2);
            m.createdAt = storage::fromEpochMs(1000);
            storage::q::insertMessage(c, m, 1000);
            c.execute(
                QStringLiteral("INSERT INTO message_reactions (message_id, reactor_id, emoji, server_ts, reacted) "
                               "VALUES (?, 'bob', 'x', 1, 1)"),
                {id + "-m1"});
            c.execute(QStringLiteral("INSERT INTO sender_keys (scope_id, sender_user_id, sender_device_id, key_id, "
                                     "chain_key, message_number, signing_public_key, created_at) "
                                     "VALUES (?, 'me', 1, X'01', X'02', 0, X'03', 0)"),
                      {id});
            c.execute(QStringLiteral("INSERT INTO sender_key_handed_to (scope_id, key_id, user_id, device_id) "
                                     "VALUES (?, X'01', 'ann', 1)"),
                      {id});
            c.execute(QStringLiteral("INSERT INTO secret_channel_unread (channel_id, unread_count, mention_count) "
                                     "VALUES (?, 3, 1)"),
                      {id});
        };
        runTask(db().run(std::move(job)));
    }
    int64_t count(const char* table, const char* column, const QString& id) {
        const QString sql = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?").arg(table, column);
        auto job = [sql, id](storage::Conn& c) {
            int64_t n = 0;
            c.select(sql, {id}, [&](const storage::Statement& s) { n = s.integer(0); });
            return n;
        };
        return runTask(db().run(std::move(job)));
    }
    // Every local trace of a filled channel, by table.
    std::map<std::string, int64_t> traces(const QString& id) {
        return {{"server_channels", count("server_channels", "id", id)},
                {"messages", count("messages", "conversation_id", id)},
                {"message_reactions", count("message_reactions", "message_id", id + "-m1")},
                {"sender_keys", count("sender_keys", "scope_id", id)},
                {"sender_key_handed_to", count("sender_key_handed_to", "scope_id", id)},
                {"secret_channel_unread", count("secret_channel_unread", "channel_id", id)}};
    }
    static std::map<std::string, int64_t> noTraces() {
        return {{"server_channels", 0},      {"messages", 0},
                {"message_reactions", 0},    {"sender_keys", 0},
                {"sender_key_handed_to", 0}, {"secret_channel_unread", 0}};
    }
    void keepDraft(const QString& id, const QString& text) {
        Draft d;
        d.text = text;
        drafts.open(id).keep(d);
    }
    std::optional<QString> draftOf(const QString& id) {
        const auto d = drafts.open(id).draft();
        return d ? std::optional<QString>(d->text) : std::nullopt;
    }

    storage::AppDatabase& db() { return *device.appDb; }

    crypto::test::FakeKeyApi keyApi;
    test::DatabaseDevice device{"me", 1, clock, keyApi};
    NoDevices devices{clock};
    crypto::SenderKeyManager senderKeys{device.signedIn, *device.chat, *device.senderKeys, devices, clock};
    ServerApi servers{rig.api};
    UserApi users{rig.api};
    DraftStore drafts;
    test::RecordingMedia media;
    community::ApiSecretNoticePorts ports{db(), *rig.tokens, senderKeys, servers, users, drafts, media};
};

TEST_F(SecretNoticePortsTest, AsksDuringARefetchCauseExactlyOneMoreFetch) {
    rig.script.answer = [](const HttpRequest&) {
        return answer(200, R"({"channels": [
            {"id": "sec", "server_id": "srv", "kind": "secret", "position": 0, "name": "Plans",
             "readers": ["me", "ann"], "reader_revision": 4, "is_reader": true, "manage_messages": ["me"],
             "permissions": ["send_messages"]},
            {"id": "gen", "server_id": "srv", "kind": "text", "position": 1, "name": "general"}]})");
    };
    fill("vanished");                // a secret channel the service no longer lists
    cacheChannel("old", "text", 5);  // a text channel it no longer lists
    const std::vector<QSet<QString>>& pruned = media.pruned;

    rig.script.hold = true;
    auto first = ports.refetchChannels("srv");
    runTask(rig.script.untilHeld(1));
    auto second = ports.refetchChannels("srv");
    auto third = ports.refetchChannels("srv");
    auto fourth = ports.refetchChannels("srv");
    EXPECT_EQ(rig.script.sent.size(), 1);

    rig.script.releaseOne();
    runTask(rig.script.untilHeld(1));
    EXPECT_EQ(rig.script.sent.size(), 2) << "one more fetch for the three asks";
    EXPECT_FALSE(first.isReady());
    EXPECT_FALSE(fourth.isReady()) << "an ask completes only after a fetch that began after it";

    rig.script.releaseOne();
    runTask(std::move(first));
    runTask(std::move(second));
    runTask(std::move(third));
    runTask(std::move(fourth));
    EXPECT_EQ(rig.script.sent, QStringList(2, "GET /v1/servers/srv/channels"));

    const std::vector<storage::CachedChannel> expected = {
        {"sec", "secret", 0, "Plans", QString("send_messages"), QString("me,ann"), 4, true, QString("me")},
        {"gen", "text", 1, "general", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    EXPECT_EQ(runTask(db().run(storage::q::cachedChannels, "srv")), expected);
    EXPECT_EQ(traces("vanished"), noTraces()) << "a secret channel that went is cleared";
    ASSERT_FALSE(pruned.empty());
    EXPECT_EQ(pruned.front(), QSet<QString>{"old"});

    // Once it ended, the next ask fetches again; a failing fetch completes
    // quietly and is forgotten too.
    rig.script.hold = false;
    runTask(ports.refetchChannels("srv"));
    EXPECT_EQ(rig.script.sent.size(), 3);
    rig.script.answer = [](const HttpRequest&) { return answer(500, R"({"error": "down"})"); };
    runTask(ports.refetchChannels("srv"));
    runTask(ports.refetchChannels("srv"));
    EXPECT_EQ(rig.script.sent.size(), 5);
    EXPECT_EQ(runTask(db().run(storage::q::cachedChannels, "srv")), expected) << "a failed fetch changes nothing";
}

TEST_F(SecretNoticePortsTest, AnAnswerWithoutItsListClearsNothing) {
    fill("sec");
    const auto before = runTask(db().run(storage::q::cachedChannels, "srv"));
    for (const char* body : {R"({})", R"({"channels": null})", R"({"channels": {}})"}) {
        SCOPED_TRACE(body);
        rig.script.answer = [body](const HttpRequest&) { return answer(200, body); };
        runTask(ports.refetchChannels("srv"));
        EXPECT_NE(traces("sec"), noTraces()) << "the secret channel's history is kept";
        EXPECT_EQ(runTask(db().run(storage::q::cachedChannels, "srv")), before);
    }
}

TEST_F(SecretNoticePortsTest, ClearingAChannelRemovesItsDraftRowsKeysAndCounts) {
    for (const bool mediaFails : {false, true}) {
        SCOPED_TRACE(mediaFails ? "the media store fails" : "the media store removes the files");
        fill("sec");
        fill("keep");
        keepDraft("sec", "typed");
        keepDraft("keep", "typed too");
        media.removed.clear();
        media.removalFails = mediaFails;
        const QStringList& mediaRemoved = media.removed;
        const auto kept = traces("keep");

        runTask(ports.clearChannel("sec"));

        EXPECT_EQ(mediaRemoved, QStringList{"sec"});
        EXPECT_FALSE(draftOf("sec"));
        EXPECT_EQ(draftOf("keep"), QString("typed too"));
        EXPECT_EQ(traces("sec"), noTraces());
        EXPECT_EQ(traces("keep"), kept) << "another channel keeps everything";
        EXPECT_EQ(kept.at("messages"), 1);

        runTask(ports.clearChannel("keep"));
        drafts.clear();
    }
}

// The channel-list and server-list screens clear what the service no
// longer lists: only secret channels, only outside what was listed.
TEST_F(SecretNoticePortsTest, ClearsSecretChannelsOutsideTheListedChannelsAndServers) {
    fill("kept", "srv");
    fill("unlisted", "srv");
    fill("elsewhere", "other");
    fill("left", "gone-server");
    cacheChannel("text-unlisted", "text", 1, "srv");
    keepDraft("unlisted", "typed");

    runTask(ports.clearChannelsOutside("srv", {"kept"}));
    EXPECT_EQ(traces("unlisted"), noTraces());
    EXPECT_FALSE(draftOf("unlisted"));
    EXPECT_EQ(media.removed, QStringList{"unlisted"});
    EXPECT_EQ(traces("kept").at("messages"), 1);
    EXPECT_EQ(traces("elsewhere").at("messages"), 1) << "another server's channels stay";
    EXPECT_EQ(count("server_channels", "id", "text-unlisted"), 1) << "only secret channels are cleared here";

    // A server whose secret channels are cached is the one a permission change refetches.
    EXPECT_TRUE(runTask(ports.cachesSecretChannelsOf("other")));
    EXPECT_TRUE(runTask(ports.cachesSecretChannelsOf("gone-server")));
    EXPECT_FALSE(runTask(ports.cachesSecretChannelsOf("nowhere")));

    runTask(ports.clearServersOutside({"srv", "other"}));
    EXPECT_FALSE(runTask(ports.cachesSecretChannelsOf("gone-server")));
    EXPECT_EQ(traces("left"), noTraces());
    EXPECT_EQ(traces("kept").at("messages"), 1);
    EXPECT_EQ(traces("elsewhere").at("messages"), 1);
    runTask(ports.clearServersOutside({}));
    EXPECT_EQ(traces("kept"), noTraces());
    EXPECT_EQ(traces("elsewhere"), noTraces());
    EXPECT_EQ(count("server_channels", "id", "text-unlisted"), 1);
    EXPECT_FALSE(runTask(ports.cachesSecretChannelsOf("srv"))) << "a text channel is no secret channel";
}

TEST_F(SecretNoticePortsTest, NamesComeFromTheDirectoryThenTheRosterThenOneLookupEach) {
    const char* directory[][4] = {
        // id, username, display name, deleted
        {"a", "ann", "Ann", "0"},
        {"d", nullptr, nullptr, "1"},
        {"z", nullptr, nullptr, "0"},  // known without a name
    };
    for (const auto& row : directory) {
        auto value = [](const char* v) { return v ? storage::SqlValue(QString(v)) : storage::SqlValue(); };
        exec(QStringLiteral("INSERT INTO face_directory (kind, id, source, username, display_name, deleted) "
                            "VALUES ('user', ?, 'test', ?, ?, ?)"),
             {QString(row[0]), value(row[1]), value(row[2]), int64_t(QByteArray(row[3]).toInt())});
    }
    rig.script.answer = [](const HttpRequest& r) {
        if (r.path == "/v1/servers/srv/members")
            return answer(200, R"({"members": [{"user_id": "z", "username": "zed"},
                {"user_id": "r", "display_name": " Rita "}, {"user_id": "gone", "deleted": true},
                {"user_id": "stranger", "username": "str"}]})");
        if (r.path == "/v1/users/l") return answer(200, R"({"user_id": "l", "username": "lookup"})");
        return answer(404, R"({"code": "NOT_FOUND"})");
    };

    const auto names = runTask(ports.namesOf("srv", {"a", "d", "z", "r", "gone", "l", "x", "a"}));

    EXPECT_EQ(rig.script.sent,
              (QStringList{"GET /v1/servers/srv/members?limit=500", "GET /v1/users/l", "GET /v1/users/x"}))
        << "one roster read for all unnamed users; lookups only for those it leaves unnamed";
    struct Expected {
        const char* id;
        const char* label;
        bool deleted;
    };
    const Expected expected[] = {
        {"a", "Ann", false},         {"d", "user d", true},  {"z", "zed", false},    {"r", "Rita", false},
        {"gone", "user gone", true}, {"l", "lookup", false}, {"x", "user x", false},
    };
    ASSERT_EQ(names.size(), std::size(expected));
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.id);
        ASSERT_TRUE(names.count(e.id));
        EXPECT_EQ(names.at(e.id).label, QString(e.label));
        EXPECT_EQ(names.at(e.id).deleted, e.deleted);
    }
}

}  // namespace
}  // namespace kavru::sync
