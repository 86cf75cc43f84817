// Calls and voice channels between two people with two devices each: sealed
// invites and keys go only where they belong, controls reach both sides,
// seats, presence, moderation and the room tokens.
#include "harness.h"

#include <QByteArray>

#include <gtest/gtest.h>
#include <sodium.h>

using namespace kavru::devtest;

namespace {

// SetUp hands this secret to the service and the tests pass it to verifiedClaims; both sides must
// use the same bytes, or a token's signature check fails and the claims come back null.
const std::string kSecret = "a test secret for room tokens";

// The same fixed text goes into each recipient entry, so the invite test can compare what arrives
// with what was sent and show that the ciphertext is relayed unchanged.
std::string sealed() {
    return "c2VhbGVkIHNlZWQ=";
}

// One entry of a frame's "recipients" array. The device is a parameter of its own because it need
// not be the account's own: recipient(bob, bob2.deviceId) addresses Bob's second device.
Json recipient(const Account& to, int64_t device) {
    return Json{{"user_id", to.userId}, {"device_id", device}, {"ciphertext", sealed()}, {"msg_type", 11}};
}

// The claims of an HS256 token after checking its signature with `secret`.
Json verifiedClaims(const std::string& token, const std::string& secret) {
    // A token is header.claims.signature. With "aa.bb.cc" firstDot is 2 and lastDot is 5; without
    // a dot, or with a single one, there is no signed part to split off and the result is a null
    // Json, the same answer a wrong signature gets.
    const auto firstDot = token.find('.'), lastDot = token.rfind('.');
    if (firstDot == std::string::npos || lastDot == firstDot) return nullptr;
    // The signature covers the header, the dot and the claims in their encoded form, so the MAC
    // must run over the token's text before anything is decoded.
    const std::string input = token.substr(0, lastDot);
    unsigned char mac[crypto_auth_hmacsha256_BYTES];
    // The multi-part calls take a key of any length. libsodium's one-shot crypto_auth_hmacsha256
    // reads a fixed 32 bytes, which is more than the 29 characters of kSecret.
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(secret.data()), secret.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(input.data()), input.size());
    crypto_auth_hmacsha256_final(&state, mac);
    // Tokens use the URL alphabet without padding, so the 32-byte MAC becomes 43 characters and
    // not 44 ending in "=". The signatures are compared as text, which makes the exact form
    // matter.
    const auto opts = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
    const QByteArray expected = QByteArray(reinterpret_cast<const char*>(mac), sizeof mac).toBase64(opts);
    if (expected.toStdString() != token.substr(lastDot + 1)) return nullptr;
    const QByteArray header = QByteArray::fromBase64(QByteArray::fromStdString(token.substr(0, firstDot)), opts);
    // A matching MAC is not enough: the header must also name HS256. A header object without "alg"
    // yields the empty default and is turned down too.
    if (Json::parse(header.toStdString(), nullptr, false).value("alg", "") != "HS256") return nullptr;
    // input already ends before the last dot, so what follows the first dot is the claims part
    // alone.
    const QByteArray claims = QByteArray::fromBase64(QByteArray::fromStdString(input.substr(firstDot + 1)), opts);
    // Parsing with exceptions off returns a discarded value for broken JSON. That value is neither
    // an object nor null, so a test that needs real claims should check is_object().
    return Json::parse(claims.toStdString(), nullptr, false);
}

// A voice moderation request that is refused, with its status and code.
struct ModerationCase {
    const char* what;
    // Points at an account of the running test and doesn't own it; the account has to outlive the
    // list of cases.
    const Account* by;
    std::string method;
    std::string path;
    // Null means the request is sent without a body. Json::object() is not null and goes out as an
    // empty JSON object, which is what the disconnect cases use.
    Json body;
    int status;
    const char* code;
};

// Sends the cases in order and checks only the answers. The checks are non-fatal, so one wrong
// answer doesn't hide the rest, and the trace names the case that failed. That a refusal left the
// seats alone is for the caller to check afterwards.
void expectModerationRefusals(Http& http, const std::vector<ModerationCase>& cases) {
    for (const ModerationCase& c : cases) {
        SCOPED_TRACE(c.what);
        HttpResult r =
            http.send(c.method, c.path, c.body.is_null() ? std::nullopt : std::optional<Json>(c.body), c.by->access);
        EXPECT_EQ(r.status, c.status) << r.raw.toStdString();
        EXPECT_EQ(r.code(), c.code);
    }
}

// GoogleTest builds a new fixture for each test, so each one talks to a service process of its
// own, and limits, blocks or settings changed in one test can't leak into the next. alice and
// alice2 are one user on two devices, as are bob and bob2; they share a user id and differ in
// device id.
class Calls : public ::testing::Test {
protected:
    void SetUp() override {
        alice = signUp(http, uniqueName("al"));
        bob = signUp(http, uniqueName("bo"));
        alice2 = signIn(http, alice);
        bob2 = signIn(http, bob);
        conv = http.post("/v1/conversations", Json{{"participant_id", bob.userId}}, alice.access).body["id"];
        // Has to come before a token is requested, since verifiedClaims can check only signatures
        // made with a secret the test knows. A failed ASSERT here also keeps the test body from
        // running.
        ASSERT_EQ(http.post("/_test/calls/config", Json{{"token_secret", kSecret}}).status, 200);
    }
    // The service's clock in milliseconds. Time checks compare against it and not against the
    // clock of the test process, so the two need not agree.
    int64_t serviceNow() { return http.get("/_test/health").body["now"].get<int64_t>(); }

    // Must stay declared before http: members are initialised in declaration order and http takes
    // its base address from the service. Destruction runs in reverse, so the process outlives the
    // client that talks to it.
    ServiceProcess service;
    Http http{service.base()};
    Account alice, bob, alice2, bob2;
    std::string conv;
};

// Bob's second device stays offline at first. The invite names both of his devices, so one copy is
// delivered at once and the other has to wait until b2 connects.
TEST_F(Calls, InvitesKeysAndControlsReachOnlyTheirDevices) {
    WsClient a1, a2, b1;
    ASSERT_TRUE(a1.open(service.port(), alice.access));
    ASSERT_TRUE(a2.open(service.port(), alice2.access));
    ASSERT_TRUE(b1.open(service.port(), bob.access));
    const std::string callId = newUuid();
    // Read before the invite is sent, so that together with a later reading it brackets the relay:
    // before <= sent_at <= serviceNow().
    const int64_t before = serviceNow();
    a1.send("call_invite", Json{{"conversation_id", conv},
                                {"call_id", callId},
                                {"recipients", {recipient(bob, bob.deviceId), recipient(bob, bob2.deviceId)}},
                                {"video", true}});
    auto invite = b1.waitFor("call_invite");
    ASSERT_TRUE(invite);
    // A reference into the frame that invite holds, used again further down for the held copy;
    // invite must not be reassigned before then.
    const Json& p = invite->payload;
    EXPECT_EQ(p["call_id"], callId);
    EXPECT_EQ(p["from_user"], alice.userId);
    EXPECT_EQ(p["from_device"], alice.deviceId);
    EXPECT_EQ(p["ciphertext"], sealed());
    EXPECT_EQ(p["video"], true);
    EXPECT_GE(p["sent_at"].get<int64_t>(), before) << "the service stamps the relay in its own milliseconds";
    EXPECT_LE(p["sent_at"].get<int64_t>(), serviceNow());
    // a2 was connected before the invite went out, so an empty result means the frame was not sent
    // there, not that the device came too late.
    EXPECT_TRUE(a2.drain("call_invite", 200).empty()) << "the caller's own devices are never rung";

    WsClient b2;
    ASSERT_TRUE(b2.open(service.port(), bob2.access));
    auto held = b2.waitFor("call_invite");
    ASSERT_TRUE(held) << "a device that connects within 45 s still gets the invite";
    // The held copy carries the time of the original relay, not of its late delivery, so both
    // devices see the same age for the call.
    EXPECT_EQ(held->payload["sent_at"], p["sent_at"]);

    // Keys are addressed by device, not by user: the frame names Alice's first device, and her
    // second one, online as the same user, must not see it.
    b1.send("call_key",
            Json{{"conversation_id", conv}, {"call_id", callId}, {"recipients", {recipient(alice, alice.deviceId)}}});
    ASSERT_TRUE(a1.waitFor("call_key"));
    EXPECT_TRUE(a2.drain("call_key", 200).empty());

    // A control names a user and no devices. The service fans it out to both of Alice's devices
    // and to Bob's other one, and leaves out b1, which sent it.
    b1.send("call_accept", Json{{"conversation_id", conv}, {"to_user", alice.userId}, {"call_id", callId}});
    for (WsClient* ws : {&a1, &a2, &b2}) {
        auto accept = ws->waitFor("call_accept");
        ASSERT_TRUE(accept) << "the peer and the sender's other devices";
        EXPECT_EQ(accept->payload["from_user"], bob.userId);
        EXPECT_EQ(accept->payload["call_id"], callId);
    }
    EXPECT_TRUE(b1.drain("call_accept", 150).empty()) << "not back to the sending device";

    struct Case {
        const char* what;
        std::string type;
        Json payload;
        const char* code;
    };
    // Each frame has a call_id of its own, so the error can be matched to the frame that caused it
    // and not to an earlier one.
    const std::vector<Case> refused = {
        {"an invite to the caller's own device", "call_invite",
         Json{{"conversation_id", conv}, {"call_id", "c1"}, {"recipients", {recipient(alice, alice2.deviceId)}}},
         "FORBIDDEN"},
        {"a control to someone else", "call_hangup",
         Json{{"conversation_id", conv}, {"to_user", newUuid()}, {"call_id", "c2"}}, "FORBIDDEN"},
        {"a call outside the conversation", "call_invite",
         Json{{"conversation_id", newUuid()}, {"call_id", "c3"}, {"recipients", {recipient(bob, bob.deviceId)}}},
         "FORBIDDEN"},
    };
    for (const Case& c : refused) {
        // The error is awaited before the next frame goes out, so at most one refusal is
        // outstanding on this socket.
        a1.send(c.type, c.payload);
        auto error = a1.waitFor("error");
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(error->payload["code"], c.code) << c.what;
        EXPECT_EQ(error->payload["call_id"], c.payload["call_id"]) << c.what;
    }
    // An error to the sender would not rule out that the frame was relayed as well, so the devices
    // that could have received the refused invite and hangup are checked too.
    EXPECT_TRUE(a2.drain("call_invite", 150).empty());
    EXPECT_TRUE(b1.drain("call_hangup", 50).empty());
}

TEST_F(Calls, BlocksAndTheInviteLimitRefuseCalls) {
    WsClient a1, b1;
    ASSERT_TRUE(a1.open(service.port(), alice.access));
    ASSERT_TRUE(b1.open(service.port(), bob.access));
    // Invites and keys each have a limit of their own; past it, "try_again" naming the call.
    for (const auto& [policy, type] :
         std::vector<std::pair<std::string, std::string>>{{"call_invites", "call_invite"}, {"call_keys", "call_key"}}) {
        SCOPED_TRACE(type);
        // One frame per 60 seconds is allowed, so "first" passes and "second", sent right after,
        // is over the limit. The reset clears what has been counted before.
        ASSERT_EQ(http.post("/_test/limits",
                            Json{{"reset", true}, {"policies", {{policy, {{"limit", 1}, {"window_seconds", 60}}}}}})
                      .status,
                  200);
        // type is a structured binding, which not every compiler lets a lambda capture directly;
        // the init-capture gives the lambda a string of its own.
        auto send = [&, type = type](const std::string& id) {
            a1.send(type,
                    Json{{"conversation_id", conv}, {"call_id", id}, {"recipients", {recipient(bob, bob.deviceId)}}});
        };
        send("first");
        // Waiting for the delivery shows that the first frame was accepted and has used up the
        // limit before the second is sent.
        ASSERT_TRUE(b1.waitFor(type));
        send("second");
        auto again = a1.waitFor("error");
        ASSERT_TRUE(again);
        EXPECT_EQ(again->payload["code"], "try_again");
        EXPECT_EQ(again->payload["call_id"], "second");
        EXPECT_TRUE(b1.drain(type, 150).empty());
        // Lifts the limit of one again. Otherwise the invite sent after the block could be refused
        // with "try_again" and the BLOCKED check would fail for the wrong reason.
        ASSERT_EQ(http.post("/_test/limits", Json{{"reset", true}}).status, 200);
    }
    auto invite = [&](const std::string& id) {
        a1.send("call_invite",
                Json{{"conversation_id", conv}, {"call_id", id}, {"recipients", {recipient(bob, bob.deviceId)}}});
    };

    // Bob blocks Alice, so what is tested is the blocked side calling. The refusal must hold on
    // both ways into a call, the invite over the socket and the room token over HTTP.
    ASSERT_EQ(http.send("PUT", "/v1/users/me/blocks/" + alice.userId, std::nullopt, bob.access).status, 204);
    invite("third");
    auto blocked = a1.waitFor("error");
    ASSERT_TRUE(blocked);
    EXPECT_EQ(blocked->payload["code"], "BLOCKED");
    EXPECT_TRUE(b1.drain("call_invite", 200).empty()) << "nothing reaches a blocker";
    EXPECT_EQ(http.post("/v1/calls/token", Json{{"conversation_id", conv}}, alice.access).code(), "BLOCKED");
}

TEST_F(Calls, RoomTokensNameTheRoomTheDeviceAndTheExpiry) {
    Account carol = signUp(http, uniqueName("ca"));
    // Requested with the second device's access token, so the identity claim shows whether the
    // service names the asking device or merely the user.
    HttpResult token = http.post("/v1/calls/token", Json{{"conversation_id", conv}}, alice2.access);
    ASSERT_EQ(token.status, 200) << token.raw.toStdString();
    EXPECT_TRUE(token.body["ice_servers"].is_array());
    // The media room the service started, on a loopback port of its own.
    EXPECT_TRUE(token.body["livekit_url"].get<std::string>().starts_with("ws://127.0.0.1:"));
    EXPECT_NE(token.body["livekit_url"], "ws://127.0.0.1:7880");
    const Json claims = verifiedClaims(token.body["livekit_token"], kSecret);
    ASSERT_TRUE(claims.is_object()) << "signed HS256 with the configured secret";
    EXPECT_EQ(claims["room"], "call:" + conv);
    EXPECT_EQ(claims["identity"], alice.userId + ":" + std::to_string(alice2.deviceId));
    EXPECT_EQ(claims["can_publish"], true);
    // The claim counts seconds and the service clock milliseconds. A reading of 1700000000500
    // gives 1700000000, so exp should be near 1700003600; the tolerance of 5 covers the time
    // between issuing the token and reading the clock.
    const int64_t now = serviceNow() / 1000;
    EXPECT_NEAR(claims["exp"].get<int64_t>(), now + 3600, 5);
    // The counter-check for verifiedClaims itself: if it accepted any secret, the signature check
    // above would prove nothing.
    EXPECT_TRUE(verifiedClaims(token.body["livekit_token"], "another secret").is_null());
    EXPECT_EQ(http.post("/v1/calls/token", Json{{"conversation_id", conv}}, carol.access).status, 403)
        << "only a participant";
    // Changes the address while the service runs; the next token has to carry the configured URL
    // unchanged in place of the loopback one.
    ASSERT_EQ(http.post("/_test/calls/config", Json{{"livekit_url", "wss://rooms.example.test"}}).status, 200);
    EXPECT_EQ(http.post("/v1/calls/token", Json{{"conversation_id", conv}}, bob.access).body["livekit_url"],
              "wss://rooms.example.test");
}

// Adds a server with three voice channels whose permissions are set directly through the test
// endpoint. Alice outranks Bob, 10 to 1, and both may mute and move; Carol sees the channels but
// can't connect; Dave can't see them. ch1 and ch2 have the same members, while ch3 also shuts Bob
// out.
class Voice : public Calls {
protected:
    void SetUp() override {
        // Runs first because the member list below needs the user ids of Alice and Bob, which the
        // base class creates.
        Calls::SetUp();
        carol = signUp(http, uniqueName("cy"));
        dave = signUp(http, uniqueName("dv"));
        server = newUuid();
        ch1 = newUuid();
        ch2 = newUuid();
        ch3 = newUuid();
        // A list of objects becomes a JSON array, in this order. Keys left out of an entry are not
        // refusals: Alice's has neither "view" nor "connect", and she can still see and join ch1.
        const Json members = {
            Json{{"user_id", alice.userId}, {"mute_members", true}, {"move_members", true}, {"rank", 10}},
            Json{{"user_id", bob.userId}, {"mute_members", true}, {"move_members", true}, {"rank", 1}},
            Json{{"user_id", carol.userId}, {"connect", false}},
            Json{{"user_id", dave.userId}, {"view", false}},
        };
        for (const std::string& ch : {ch1, ch2})
            ASSERT_EQ(http.post("/_test/voice/channels",
                                Json{{"channel_id", ch}, {"server_id", server}, {"members", members}})
                          .status,
                      204);
        Json noBob = members;
        // Index 1 is Bob's entry, so reordering the list above would shut out someone else. noBob
        // is a deep copy and leaves members as it was.
        noBob[1]["connect"] = false;
        ASSERT_EQ(
            http.post("/_test/voice/channels", Json{{"channel_id", ch3}, {"server_id", server}, {"members", noBob}})
                .status,
            204);
    }
    // Keeps the order of the payload, which the tests rely on: the first to join comes first.
    static std::vector<std::string> occupants(const Frame& f) {
        std::vector<std::string> out;
        for (const Json& o : f.payload["occupants"]) out.push_back(o["user_id"]);
        return out;
    }
    // Waits for the state in which the channel has exactly count occupants, passing over frames
    // about other channels or other counts. It returns an empty optional if none comes in time.
    // Tests also use it as a barrier, to be sure a join has taken effect before the next step.
    std::optional<Frame> presence(WsClient& ws, const std::string& channel, size_t count) {
        return ws.waitFor("voice_presence", 3000,
                          [&](const Json& p) { return p["channel_id"] == channel && p["occupants"].size() == count; });
    }

    Account carol, dave;
    std::string server, ch1, ch2, ch3;
};

TEST_F(Voice, SeatsKeysPresenceAndTokens) {
    WsClient a1, a2, b1, b2, c1, d1;
    ASSERT_TRUE(a1.open(service.port(), alice.access));
    EXPECT_TRUE(presence(a1, ch1, 0)) << "on connect, every visible voice channel, empty ones too";
    EXPECT_TRUE(presence(a1, ch2, 0));
    ASSERT_TRUE(a2.open(service.port(), alice2.access));
    ASSERT_TRUE(b1.open(service.port(), bob.access));
    ASSERT_TRUE(b2.open(service.port(), bob2.access));
    ASSERT_TRUE(c1.open(service.port(), carol.access));
    ASSERT_TRUE(d1.open(service.port(), dave.access));
    EXPECT_TRUE(d1.drain("voice_presence", 150).empty()) << "nothing of channels one cannot view";

    // Frames of two sockets have no order between them: Bob joins once Alice sits.
    a1.send("voice_join", Json{{"channel_id", ch1}});
    ASSERT_TRUE(presence(b1, ch1, 1));
    b1.send("voice_join", Json{{"channel_id", ch1}});
    // Carol's socket is in the list on purpose: without "connect" she can't take a seat, but she
    // can view the channel and so gets its presence.
    for (WsClient* ws : {&a2, &b2, &c1}) {
        auto both = presence(*ws, ch1, 2);
        ASSERT_TRUE(both);
        EXPECT_EQ(occupants(*both), (std::vector<std::string>{alice.userId, bob.userId})) << "in joining order";
    }
    EXPECT_TRUE(d1.drain("voice_presence", 100).empty());

    struct Refusal {
        const char* what;
        // Points at a socket declared at the top of the test, since the refused frames come from
        // different devices and the error must return to the one that sent it.
        WsClient* from;
        std::string type;
        Json payload;
        const char* code;
    };
    // A channel one can see but not enter answers FORBIDDEN, a hidden one CHANNEL_NOT_FOUND, as if
    // it didn't exist. For keys the seat belongs to a device: Bob sits there with b1, so b2 is no
    // valid target, and a2 may not send although Alice is seated through a1.
    const std::vector<Refusal> refusals = {
        {"join without connect", &c1, "voice_join", Json{{"channel_id", ch1}}, "FORBIDDEN"},
        {"join of a hidden channel", &d1, "voice_join", Json{{"channel_id", ch1}}, "CHANNEL_NOT_FOUND"},
        {"key to a device that is not in the channel", &a1, "voice_key",
         Json{{"channel_id", ch1}, {"key_version", 1}, {"recipients", {recipient(bob, bob2.deviceId)}}}, "FORBIDDEN"},
        {"key from a device without the seat", &a2, "voice_key",
         Json{{"channel_id", ch1}, {"key_version", 1}, {"recipients", {recipient(bob, bob.deviceId)}}}, "NOT_IN_VOICE"},
    };
    for (const Refusal& r : refusals) {
        r.from->send(r.type, r.payload);
        auto error = r.from->waitFor("error");
        ASSERT_TRUE(error) << r.what;
        EXPECT_EQ(error->payload["code"], r.code) << r.what;
        EXPECT_EQ(error->payload["channel_id"], ch1) << r.what;
    }
    EXPECT_TRUE(b2.drain("voice_key", 150).empty());

    a1.send("voice_key", Json{{"channel_id", ch1}, {"key_version", 3}, {"recipients", {recipient(bob, bob.deviceId)}}});
    auto key = b1.waitFor("voice_key");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->payload["from_user"], alice.userId);
    EXPECT_EQ(key->payload["from_device"], alice.deviceId);
    EXPECT_EQ(key->payload["key_version"], 3);

    ASSERT_EQ(http.post("/_test/voice/flags", Json{{"user_id", bob.userId}, {"is_sharing", true}}).status, 204);
    // Bob is occupant 1 because he joined after Alice. The size test must come first: indexing a
    // const JSON array past its end is undefined behaviour.
    auto sharing = a1.waitFor("voice_presence", 3000, [](const Json& p) {
        return p["occupants"].size() == 2 && p["occupants"][1]["is_sharing"] == true;
    });
    EXPECT_TRUE(sharing);

    // Alice's seat was taken by a1 and is now claimed by a2 in ch2. So ch1 goes from two occupants
    // to one, Bob, and ch2 from none to one.
    a2.send("voice_join", Json{{"channel_id", ch2}});
    EXPECT_TRUE(presence(b1, ch1, 1)) << "one seat per user: joining elsewhere leaves the first";
    EXPECT_TRUE(presence(b1, ch2, 1));

    struct TokenCase {
        const char* what;
        const Account* who;
        std::string channel;
        int status;
    };
    // The statuses follow the socket codes: 403 where the channel is visible but closed to the
    // caller, and 404 both for a hidden channel and for an id that doesn't exist, so the two can't
    // be told apart.
    const std::vector<TokenCase> tokens = {
        {"a member who may connect", &bob, ch1, 200},
        {"without connect", &carol, ch1, 403},
        {"a hidden channel", &dave, ch1, 404},
        {"no such channel", &bob, newUuid(), 404},
    };
    for (const TokenCase& t : tokens)
        EXPECT_EQ(http.post("/v1/channels/" + t.channel + "/voice-token", Json::object(), t.who->access).status,
                  t.status)
            << t.what;
    // Bob's seat is held by his first device, yet the token names the device that asks for it. The
    // "voice:" prefix keeps these rooms apart from the "call:" rooms of conversations.
    const Json claims = verifiedClaims(
        http.post("/v1/channels/" + ch1 + "/voice-token", Json::object(), bob2.access).body["livekit_token"], kSecret);
    EXPECT_EQ(claims["room"], "voice:" + ch1);
    EXPECT_EQ(claims["identity"], bob.userId + ":" + std::to_string(bob2.deviceId));

    // Alice already sits in ch2, so a capacity of 1 makes it full for Bob. The limit has to be
    // enforced on both paths, the token request and the join frame.
    ASSERT_EQ(http.post("/_test/calls/config", Json{{"voice_capacity", 1}}).status, 200);
    HttpResult full = http.post("/v1/channels/" + ch2 + "/voice-token", Json::object(), bob.access);
    EXPECT_EQ(full.status, 409);
    EXPECT_EQ(full.code(), "VOICE_CHANNEL_FULL");
    b1.send("voice_join", Json{{"channel_id", ch2}});
    auto error = b1.waitFor("error");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->payload["code"], "VOICE_CHANNEL_FULL");
}

TEST_F(Voice, ModerationFollowsBitsAndRank) {
    WsClient a1, b1, b2;
    ASSERT_TRUE(a1.open(service.port(), alice.access));
    ASSERT_TRUE(b1.open(service.port(), bob.access));
    ASSERT_TRUE(b2.open(service.port(), bob2.access));
    a1.drain("voice_presence", 200);  // the snapshot on connect
    a1.send("voice_join", Json{{"channel_id", ch1}});
    // Alice must be seated before Bob joins, because the mute check below looks for Bob at
    // occupants[1].
    ASSERT_TRUE(presence(a1, ch1, 1));
    b1.send("voice_join", Json{{"channel_id", ch1}});
    ASSERT_TRUE(presence(a1, ch1, 2));
    const std::string members = "/v1/servers/" + server + "/members/";
    // Rank decides when the caller has the bit, as with Bob against Alice; a caller without the
    // bit gets FORBIDDEN. For a move the target's own right to connect counts too: Alice may move
    // people, but Bob can't be put into ch3. Carol never joined, hence NOT_IN_VOICE.
    const std::vector<ModerationCase> refused = {
        {"mute upward", &bob, "PUT", members + alice.userId + "/voice-mute", nullptr, 403, "LADDER_REFUSED"},
        {"disconnect upward", &bob, "POST", members + alice.userId + "/voice-disconnect", Json::object(), 403,
         "LADDER_REFUSED"},
        {"mute without the bit", &carol, "PUT", members + bob.userId + "/voice-mute", nullptr, 403, "FORBIDDEN"},
        {"move someone not in voice", &alice, "POST", members + carol.userId + "/voice-move", Json{{"channel_id", ch2}},
         409, "NOT_IN_VOICE"},
        {"move where the target cannot connect", &alice, "POST", members + bob.userId + "/voice-move",
         Json{{"channel_id", ch3}}, 403, "CANNOT_CONNECT"},
        {"move to a channel of no server", &alice, "POST", members + bob.userId + "/voice-move",
         Json{{"channel_id", newUuid()}}, 404, "CHANNEL_NOT_FOUND"},
    };
    expectModerationRefusals(http, refused);
    EXPECT_EQ(http.get("/_test/voice/channels/" + ch1).body["occupants"].size(), 2u) << "refusals changed nothing";

    ASSERT_EQ(http.send("PUT", members + bob.userId + "/voice-mute", std::nullopt, alice.access).status, 204);
    auto muted = a1.waitFor("voice_presence", 3000, [](const Json& p) {
        return p["occupants"].size() == 2 && p["occupants"][1]["is_server_muted"] == true;
    });
    EXPECT_TRUE(muted) << "a server mute reaches everyone as the occupant flag";

    ASSERT_EQ(http.post(members + bob.userId + "/voice-move", Json{{"channel_id", ch2}}, alice.access).status, 204);
    // Both of Bob's devices are told, including b2, which never held the seat.
    for (WsClient* ws : {&b1, &b2}) {
        auto moved = ws->waitFor("voice_moved");
        ASSERT_TRUE(moved);
        EXPECT_EQ(moved->payload["from_channel_id"], ch1);
        EXPECT_EQ(moved->payload["to_channel_id"], ch2);
        EXPECT_EQ(moved->payload["by_user_id"], alice.userId);
        EXPECT_EQ(moved->payload["by_username"], alice.username);
    }
    EXPECT_TRUE(presence(a1, ch2, 1));

    // The move put Bob in ch2, so the disconnect frame must name ch2 and not the channel he first
    // joined.
    ASSERT_EQ(http.post(members + bob.userId + "/voice-disconnect", Json::object(), alice.access).status, 204);
    auto gone = b1.waitFor("voice_disconnected");
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->payload["channel_id"], ch2);
    EXPECT_TRUE(presence(a1, ch2, 0));

    // Alice is still seated in ch1, which makes her the one to be told that the channel has
    // closed.
    ASSERT_EQ(http.send("DELETE", "/_test/voice/channels/" + ch1, std::nullopt).status, 204);
    auto closed = a1.waitFor("voice_channel_closed");
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->payload["channel_id"], ch1);
}

TEST_F(Voice, ASeatOutlivesItsSocketForTheGracePeriodOnly) {
    ASSERT_EQ(http.post("/_test/calls/config", Json{{"seat_grace_ms", 1500}}).status, 200);
    WsClient watcher, b1;
    ASSERT_TRUE(watcher.open(service.port(), alice.access));
    // One frame for each of the three channels. Taking them off here matters because the later
    // check expects no presence frame at all.
    ASSERT_EQ(watcher.drain("voice_presence", 300).size(), 3u) << "the snapshot on connect";
    ASSERT_TRUE(b1.open(service.port(), bob.access));
    b1.send("voice_join", Json{{"channel_id", ch1}});
    ASSERT_TRUE(presence(watcher, ch1, 1));
    b1.close();
    WsClient back;
    // The same access token means the same device comes back, on a new socket, to the seat it
    // left.
    ASSERT_TRUE(back.open(service.port(), bob.access));
    EXPECT_TRUE(presence(back, ch1, 1)) << "back within the grace period, the seat is still there";
    // The wait of 1800 is longer than the grace period of 1500, so a timer left running from the
    // closed socket would have freed the seat and sent a presence frame by now.
    EXPECT_TRUE(watcher.drain("voice_presence", 1800).empty()) << "and it stays";

    // Shortened before the socket closes, so that the new grace period applies to this disconnect.
    ASSERT_EQ(http.post("/_test/calls/config", Json{{"seat_grace_ms", 100}}).status, 200);
    back.close();
    EXPECT_TRUE(presence(watcher, ch1, 0)) << "after the grace period the seat is free";
}

// Seats, held call frames and server mutes live in memory; when the change
// that made them cannot be stored they go with it.
TEST_F(Voice, WhatCannotBeStoredLeavesNoSeatHeldFrameOrMute) {
    WsClient a1, b1;
    ASSERT_TRUE(a1.open(service.port(), alice.access));
    ASSERT_TRUE(b1.open(service.port(), bob.access));
    a1.drain("voice_presence", 200);
    // Frames that name themselves are answered "try_again" when their batch is lost.
    ASSERT_EQ(http.post("/_test/fail-commits", Json{{"count", 1}}).status, 204);
    a1.send("voice_join", Json{{"channel_id", ch1}, {"client_msg_id", "join"}});
    auto lost = a1.waitFor("error");
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->payload["code"], "try_again");
    EXPECT_TRUE(http.get("/_test/voice/channels/" + ch1).body["occupants"].empty()) << "no seat is left behind";

    // The failure is armed again for the next change. "count" is used for changes sent over the
    // socket; the mute further down goes over HTTP and uses "requests".
    ASSERT_EQ(http.post("/_test/fail-commits", Json{{"count", 1}}).status, 204);
    // Addressed to Bob's second device, which is not connected, so a stored frame would have been
    // held for it. That makes the empty drain after b2 connects meaningful.
    a1.send("call_key", Json{{"conversation_id", conv},
                             {"call_id", "lost"},
                             {"client_msg_id", "key"},
                             {"recipients", {recipient(bob, bob2.deviceId)}}});
    lost = a1.waitFor("error");
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->payload["code"], "try_again");
    WsClient b2;
    ASSERT_TRUE(b2.open(service.port(), bob2.access));
    EXPECT_TRUE(b2.drain("call_key", 300).empty()) << "no frame is held for a device that comes later";

    a1.send("voice_join", Json{{"channel_id", ch1}});
    ASSERT_TRUE(presence(b1, ch1, 1));
    b1.send("voice_join", Json{{"channel_id", ch1}});
    ASSERT_TRUE(presence(a1, ch1, 2));
    // Armed only after both joins have shown up as presence, so the failure hits the mute and not
    // a seat the check depends on.
    ASSERT_EQ(http.post("/_test/fail-commits", Json{{"requests", 1}}).status, 204);
    const std::string mute = "/v1/servers/" + server + "/members/" + bob.userId + "/voice-mute";
    EXPECT_EQ(http.send("PUT", mute, std::nullopt, alice.access).status, 500);
    // A failed mute need not announce anything, so a flag change is made to force a new presence
    // frame. A mute left in memory would show in it.
    ASSERT_EQ(http.post("/_test/voice/flags", Json{{"user_id", bob.userId}, {"is_sharing", true}}).status, 204);
    auto sharing = a1.waitFor("voice_presence", 3000, [](const Json& p) {
        return p["occupants"].size() == 2 && p["occupants"][1]["is_sharing"] == true;
    });
    ASSERT_TRUE(sharing);
    EXPECT_EQ(sharing->payload["occupants"][1]["is_server_muted"], false) << "no mute is left behind";
}

// Frames held for a device that is away are capped, the newest kept.
TEST(HeldCallFrames, ADeviceThatStaysAwayKeepsOnlyTheNewest) {
    // Built here and not through the fixture because this test needs its own command line, which
    // caps the held frames at 2.
    ServiceProcess service({QStringLiteral("--memory"), QStringLiteral("--held-call-frames"), QStringLiteral("2")});
    Http http{service.base()};
    const Account alice = signUp(http, uniqueName("al"));
    const Account bob = signUp(http, uniqueName("bo"));
    const std::string conv =
        http.post("/v1/conversations", Json{{"participant_id", bob.userId}}, alice.access).body["id"];
    WsClient a1;
    ASSERT_TRUE(a1.open(service.port(), alice.access));
    for (const char* id : {"one", "two", "three"})
        a1.send("call_key",
                Json{{"conversation_id", conv}, {"call_id", id}, {"recipients", {recipient(bob, bob.deviceId)}}});
    // The three frames and the ping share one socket and are sent in that order. Bob connects only
    // after the ping has succeeded and no error has come back.
    ASSERT_TRUE(a1.ping());
    EXPECT_TRUE(a1.drain("error", 100).empty());
    WsClient b1;
    ASSERT_TRUE(b1.open(service.port(), bob.access));
    std::vector<std::string> got;
    for (const Frame& f : b1.drain("call_key", 500)) got.push_back(f.payload["call_id"]);
    // Three frames against a cap of 2: "one", the oldest, is dropped, and the other two arrive in
    // the order they were sent.
    EXPECT_EQ(got, (std::vector<std::string>{"two", "three"}));
}

// Voice moderation in a real server: the bits come from roles and from the
// overrides of the channels the action touches, the rank from the ladder.
TEST_F(Calls, VoiceModerationFollowsRolesOverridesAndRank) {
    // Alice creates the server, Bob gets the "mods" role with both voice bits, and Dave gets
    // "helpers", which grants nothing. Carol has no extra role and is the usual target.
    Account carol = signUp(http, uniqueName("cy"));
    Account dave = signUp(http, uniqueName("dv"));
    const std::string sid = http.post("/v1/servers", Json{{"name", "Hall"}}, alice.access).body["id"];
    const std::string code = http.get("/v1/servers/" + sid + "/invites", alice.access).body["code"];
    for (const Account* who : {&bob, &carol, &dave})
        ASSERT_EQ(http.post("/v1/invites/" + code + "/redeem", Json::object(), who->access).status, 200);
    // The declared return type turns the JSON id into a string. The status is checked with EXPECT
    // because ASSERT contains a bare return, which a lambda that returns a value can't use.
    auto role = [&](const std::string& name, const Json& perms) -> std::string {
        HttpResult r = http.post("/v1/servers/" + sid + "/roles",
                                 Json{{"name", name},
                                      {"color", nullptr},
                                      {"permissions", perms},
                                      {"display_separately", false},
                                      {"mentionable", false}},
                                 alice.access);
        EXPECT_EQ(r.status, 200) << r.raw.toStdString();
        return r.body["id"];
    };
    const std::string helpers = role("helpers", Json::array());
    const std::string mods = role("mods", Json::array({"mute_members", "move_members"}));
    for (const auto& [who, r] : std::vector<std::pair<const Account*, std::string>>{{&bob, mods}, {&dave, helpers}})
        ASSERT_EQ(http.send("PUT", "/v1/servers/" + sid + "/members/" + who->userId + "/roles/" + r, std::nullopt,
                            alice.access)
                      .status,
                  204);
    auto voiceChannel = [&](const std::string& name) -> std::string {
        return http.post("/v1/servers/" + sid + "/channels", Json{{"kind", "voice"}, {"name", name}}, alice.access)
            .body["id"];
    };
    const std::string v1 = voiceChannel("one"), v2 = voiceChannel("two"), v3 = voiceChannel("three"),
                      v4 = voiceChannel("four");
    // target is the last part of the path, "member/<id>" or "role/<id>". A failing ASSERT leaves
    // only this lambda; the test itself goes on.
    auto setOverride = [&](const std::string& channel, const std::string& target, const Json& allow, const Json& deny) {
        ASSERT_EQ(http.send("PUT", "/v1/channels/" + channel + "/overrides/" + target,
                            Json{{"allow", allow}, {"deny", deny}}, alice.access)
                      .status,
                  204);
    };
    // In "one" Dave may move members though no role gives it; the mods may not mute there.
    setOverride(v1, "member/" + dave.userId, Json::array({"move_members"}), Json::array());
    setOverride(v1, "role/" + mods, Json::array(), Json::array({"mute_members"}));
    // Nobody of the mods moves anyone into "two"; Carol may not connect to "three".
    setOverride(v2, "role/" + mods, Json::array(), Json::array({"move_members"}));
    setOverride(v3, "member/" + carol.userId, Json::array(), Json::array({"connect"}));

    WsClient a1, b1, c1;
    ASSERT_TRUE(a1.open(service.port(), alice.access));
    ASSERT_TRUE(b1.open(service.port(), bob.access));
    ASSERT_TRUE(c1.open(service.port(), carol.access));
    // The counterpart of Voice::presence, watching from Alice's socket, since this test builds a
    // real server on the plain Calls fixture.
    const auto seated = [&](const std::string& channel, size_t count) {
        return a1.waitFor("voice_presence", 3000,
                          [&](const Json& p) { return p["channel_id"] == channel && p["occupants"].size() == count; });
    };
    // The refusals depend on these seats: Carol in "one", Bob in "four", and Dave in no channel at
    // all.
    c1.send("voice_join", Json{{"channel_id", v1}});
    ASSERT_TRUE(seated(v1, 1));
    b1.send("voice_join", Json{{"channel_id", v4}});
    ASSERT_TRUE(seated(v4, 1));

    const std::string members = "/v1/servers/" + sid + "/members/";
    // A mute is judged in the channel where the target sits: the mods lose that bit in "one", so
    // Bob can't mute Carol. A move needs the bit at both ends. Bob has it in "one" but not in
    // "two"; Dave has it in "one" but not in "four", where Bob sits. With "three" both ends allow
    // it, and it is Carol's own missing right to connect that refuses.
    const std::vector<ModerationCase> refused = {
        {"mute upward", &bob, "PUT", members + alice.userId + "/voice-mute", nullptr, 403, "LADDER_REFUSED"},
        {"mute without the bit", &dave, "PUT", members + carol.userId + "/voice-mute", nullptr, 403, "FORBIDDEN"},
        {"mute where an override takes the bit", &bob, "PUT", members + carol.userId + "/voice-mute", nullptr, 403,
         "FORBIDDEN"},
        {"move into a channel where an override takes the bit", &bob, "POST", members + carol.userId + "/voice-move",
         Json{{"channel_id", v2}}, 403, "FORBIDDEN"},
        {"move out of a channel where only the destination allows it", &dave, "POST",
         members + bob.userId + "/voice-move", Json{{"channel_id", v1}}, 403, "FORBIDDEN"},
        {"move where the member cannot connect", &bob, "POST", members + carol.userId + "/voice-move",
         Json{{"channel_id", v3}}, 403, "CANNOT_CONNECT"},
        {"move someone not in voice", &alice, "POST", members + dave.userId + "/voice-move", Json{{"channel_id", v4}},
         409, "NOT_IN_VOICE"},
        {"move to a channel of no server", &bob, "POST", members + carol.userId + "/voice-move",
         Json{{"channel_id", newUuid()}}, 404, "CHANNEL_NOT_FOUND"},
        {"a member of no such server", &bob, "PUT",
         "/v1/servers/" + newUuid() + "/members/" + carol.userId + "/voice-mute", nullptr, 404, "SERVER_NOT_FOUND"},
    };
    expectModerationRefusals(http, refused);
    EXPECT_EQ(http.get("/_test/voice/channels/" + v1).body["occupants"].size(), 1u) << "refusals changed nothing";

    // Where the channel leaves the bit, it holds: Bob moves Carol to "four" and mutes
    // her there; back in "one", Dave's own override lets him disconnect her.
    ASSERT_EQ(http.post(members + carol.userId + "/voice-move", Json{{"channel_id", v4}}, bob.access).status, 204);
    ASSERT_TRUE(seated(v4, 2));
    ASSERT_EQ(http.send("PUT", members + carol.userId + "/voice-mute", std::nullopt, bob.access).status, 204);
    ASSERT_EQ(http.post(members + carol.userId + "/voice-move", Json{{"channel_id", v1}}, alice.access).status, 204);
    // Waits until Carol is back in "one" before Dave acts, because his move_members override
    // exists in that channel alone.
    ASSERT_TRUE(seated(v1, 1));
    ASSERT_EQ(http.post(members + carol.userId + "/voice-disconnect", Json::object(), dave.access).status, 204);
    auto gone = c1.waitFor("voice_disconnected");
    ASSERT_TRUE(gone);
    // The frame names who did it, which shows that the disconnect was carried out for Dave and not
    // for one of the others.
    EXPECT_EQ(gone->payload["by_user_id"], dave.userId);
}

TEST_F(Calls, ServersAnswerForAttachmentsVoiceAndDeletion) {
    HttpResult created = http.post("/v1/servers", Json{{"name", "Guild"}}, alice.access);
    ASSERT_EQ(created.status, 200) << created.raw.toStdString();
    const std::string serverId = created.body["id"];
    std::string voice;
    const HttpResult channels = http.get("/v1/servers/" + serverId + "/channels", alice.access);
    // No channel has been added by the test, so the one found here came with the new server. The
    // check after the loop stops the test if there is none, since the paths below are built from
    // this id.
    for (const Json& ch : channels.body["channels"])
        if (ch["kind"] == "voice") voice = ch["id"];
    ASSERT_FALSE(voice.empty()) << channels.raw.toStdString();

    // Both callers send the same request, so membership in the server is what separates the 200
    // from the 403.
    const Json mint = Json{{"surface", "com"}, {"kind", "file"}, {"size", 10}, {"server_id", serverId}};
    EXPECT_EQ(http.post("/v1/attachments/mint", mint, alice.access).status, 200) << "a member who may attach files";
    EXPECT_EQ(http.post("/v1/attachments/mint", mint, bob.access).status, 403) << "not a member";

    EXPECT_EQ(http.post("/v1/channels/" + voice + "/voice-token", Json::object(), alice.access).status, 200);
    // Bob is not a member, so he is told the channel doesn't exist instead of that it is closed to
    // him.
    EXPECT_EQ(http.post("/v1/channels/" + voice + "/voice-token", Json::object(), bob.access).status, 404);
    WsClient a1;
    ASSERT_TRUE(a1.open(service.port(), alice.access));
    EXPECT_TRUE(a1.waitFor("voice_presence", 3000, [&](const Json& p) { return p["channel_id"] == voice; }))
        << "the server's voice channel on connect";
    // Alice takes a seat so that the channel is occupied when it is deleted at the end; an empty
    // one would prove nothing about seats.
    a1.send("voice_join", Json{{"channel_id", voice}});
    EXPECT_TRUE(a1.waitFor("voice_presence", 3000,
                           [&](const Json& p) { return p["channel_id"] == voice && p["occupants"].size() == 1; }));

    const Json facts = http.get("/v1/users/me/deletion", alice.access).body;
    ASSERT_EQ(facts["servers"].size(), 1u);
    EXPECT_EQ(facts["servers"][0]["id"], serverId);
    // The password is the right one, so the refusal comes from the server she still owns, the same
    // one the deletion facts list. Her account stays usable, as the next request shows.
    EXPECT_EQ(http.send("DELETE", "/v1/users/me", Json{{"password", alice.password}}, alice.access).code(),
              "OWNS_SERVERS");

    EXPECT_LT(http.send("DELETE", "/v1/channels/" + voice, std::nullopt, alice.access).status, 300);
    // Waits for the closing to be announced before reading the occupants, so the seat is looked
    // for only after the deletion has taken effect.
    EXPECT_TRUE(a1.waitFor("voice_channel_closed"));
    EXPECT_TRUE(http.get("/_test/voice/channels/" + voice).body["occupants"].empty())
        << "the seat went with the channel";
}

}  // namespace
