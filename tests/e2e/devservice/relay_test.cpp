// Keys, the realtime socket and the relay, against the running development
// service over real HTTP and WebSocket connections.
#include "harness.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <set>

using namespace kavru::devtest;

namespace {

std::vector<uint8_t> uuidBytes(const std::string& uuid) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < uuid.size();) {
        if (uuid[i] == '-') {
            ++i;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoi(uuid.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// A sender-key message of the documented layout for a one-byte payload.
std::string senderKeyCiphertext(const std::string& groupId, const std::string& senderId, int64_t deviceId) {
    std::vector<uint8_t> b(139, 0);
    b[0] = 12;
    b[1] = 1;
    auto scope = uuidBytes(groupId);
    auto sender = uuidBytes(senderId);
    std::copy(scope.begin(), scope.end(), b.begin() + 2);
    std::copy(sender.begin(), sender.end(), b.begin() + 18);
    b[34] = static_cast<uint8_t>(deviceId >> 24);
    b[35] = static_cast<uint8_t>(deviceId >> 16);
    b[36] = static_cast<uint8_t>(deviceId >> 8);
    b[37] = static_cast<uint8_t>(deviceId);
    randombytes_buf(b.data() + 38, b.size() - 38);
    std::string out(sodium_base64_ENCODED_LEN(b.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), b.data(), b.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

class DevServiceRelay : public ::testing::Test {
protected:
    ServiceProcess service;
    Http http{service.base()};

    std::string direct(const Account& a, const Account& b) {
        HttpResult r = http.post("/v1/conversations", Json{{"participant_id", b.userId}}, a.access);
        EXPECT_EQ(r.status, 200) << r.raw.toStdString();
        return r.body.value("id", "");
    }
    Json stored(const Account& a) { return http.get("/_test/users/" + a.userId + "/stored").body; }
    size_t pendingOf(const Account& a, int64_t device, const std::string& type) {
        const Json all = stored(a);
        for (const Json& d : all["devices"])
            if (d["device_id"] == device)
                return std::count_if(d["pending"].begin(), d["pending"].end(),
                                     [&](const Json& p) { return p["type"] == type; });
        return 0;
    }
};

TEST_F(DevServiceRelay, BundleFetchConsumesOneTimePrekeysAndSignalsLowStock) {
    Account owner = signUp(http, uniqueName("kay"));
    Account asker = signUp(http, uniqueName("lee"));
    HttpResult up =
        http.post("/v1/keys/bundle",
                  Json{{"prekeys", prekeyList(1, 21, false)}, {"pq_prekeys", prekeyList(1, 21, true)}}, owner.access);
    ASSERT_EQ(up.status, 200) << up.raw.toStdString();
    EXPECT_EQ(up.body["prekeys_stored"], 21);
    HttpResult count = http.get("/v1/keys/count", owner.access);
    EXPECT_EQ(count.body["count"], 21);
    EXPECT_EQ(count.body["pq_count"], 21);

    WsClient ownerSocket;
    ASSERT_TRUE(ownerSocket.open(service.port(), owner.access)) << ownerSocket.error().toStdString();
    const std::string path = "/v1/keys/bundle/" + owner.userId + "/" + std::to_string(owner.deviceId);
    std::set<int64_t> handedOut;
    for (int i = 0; i < 2; ++i) {
        HttpResult b = http.get(path, asker.access);
        ASSERT_EQ(b.status, 200) << b.raw.toStdString();
        for (const char* k : {"identity_signing_key", "identity_agreement_key", "identity_signature", "weekly_prekey",
                              "pq_weekly_prekey", "prekey", "pq_prekey"})
            EXPECT_TRUE(b.body.contains(k)) << k;
        EXPECT_TRUE(b.body["pq_prekey"].contains("signature"));
        EXPECT_TRUE(handedOut.insert(b.body["prekey"]["id"].get<int64_t>()).second)
            << "a one-time prekey was handed out twice";
    }
    // 21 -> 19: the stock fell under 20.
    auto low = ownerSocket.waitFor("prekeys_low");
    ASSERT_TRUE(low.has_value());
    EXPECT_EQ(low->payload["count"], 19);
    EXPECT_EQ(http.get("/v1/keys/count", owner.access).body["count"], 19);

    // Once the stock is gone the bundle still has its weekly keys.
    http.post("/_test/limits", Json{{"reset", true}});
    for (int i = 0; i < 19; ++i) ASSERT_EQ(http.get(path, asker.access).status, 200);
    HttpResult empty = http.get(path, asker.access);
    EXPECT_FALSE(empty.body.contains("prekey"));
    EXPECT_FALSE(empty.body.contains("pq_prekey"));
    EXPECT_TRUE(empty.body.contains("weekly_prekey"));

    struct Case {
        const char* what;
        Json body;
        int status;
        const char* code;
    };
    Json badKey = prekeyList(100, 1, false);
    badKey[0]["public_key"] = fakeKey(16, 1184);  // a post-quantum key in a classic slot
    const std::vector<Case> cases = {
        {"an id published before", Json{{"prekeys", prekeyList(5, 1, false)}, {"pq_prekeys", Json::array()}}, 409,
         "PREKEY_ID_IN_USE"},
        {"the weekly pair again",
         Json{{"weekly_prekey", fakePrekey(1, false)},
              {"pq_weekly_prekey", fakePrekey(1, true)},
              {"prekeys", Json::array()}},
         409, "PREKEY_ID_IN_USE"},
        {"a key of the wrong kind", Json{{"prekeys", badKey}}, 400, "VALIDATION_FAILED"},
        {"an unsigned post-quantum key", Json{{"pq_prekeys", Json::array({fakePrekey(200, true, false)})}}, 400,
         "VALIDATION_FAILED"},
        {"half a weekly pair", Json{{"weekly_prekey", fakePrekey(2, false)}}, 400, "VALIDATION_FAILED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpResult r = http.post("/v1/keys/bundle", c.body, owner.access);
        EXPECT_EQ(r.status, c.status) << r.raw.toStdString();
        EXPECT_EQ(r.code(), c.code);
    }
    EXPECT_EQ(http.get("/v1/keys/count", owner.access).body["count"], 0) << "a refused upload stored nothing";
    // A new weekly pair with a fresh id is taken.
    EXPECT_EQ(http.post("/v1/keys/bundle",
                        Json{{"weekly_prekey", fakePrekey(2, false)}, {"pq_weekly_prekey", fakePrekey(2, true)}},
                        owner.access)
                  .status,
              200);

    // One-time prekeys may come with a sign-in.
    Json login = deviceKeys();
    login["email"] = owner.email;
    login["password"] = owner.password;
    login["platform"] = "macos";
    login["prekeys"] = prekeyList(1, 3, false);
    login["pq_prekeys"] = prekeyList(1, 2, true);
    HttpResult second = http.post("/v1/auth/login", login);
    ASSERT_EQ(second.status, 200) << second.raw.toStdString();
    HttpResult secondCount = http.get("/v1/keys/count", second.body["access_token"]);
    EXPECT_EQ(secondCount.body["count"], 3);
    EXPECT_EQ(secondCount.body["pq_count"], 2);

    // A gone device answers 404.
    EXPECT_EQ(http.send("DELETE", "/v1/devices/" + std::to_string(owner.deviceId), std::nullopt, owner.access).status,
              204);
    EXPECT_EQ(http.get(path, asker.access).status, 404);
    EXPECT_EQ(http.get("/v1/keys/bundle/" + owner.userId + "/999999", asker.access).status, 404);
}

TEST_F(DevServiceRelay, DirectSendsNeedTheExactDeviceSetAndFanOutWithReceipts) {
    Account alice = signUp(http, uniqueName("amy"));
    Account alice2 = signIn(http, alice);
    Account bob = signUp(http, uniqueName("ben"));
    WsClient a1, a2, b1;
    ASSERT_TRUE(a1.open(service.port(), alice.access));
    ASSERT_TRUE(a2.open(service.port(), alice2.access));
    ASSERT_TRUE(b1.open(service.port(), bob.access));

    const std::string conv = direct(alice, bob);
    EXPECT_EQ(direct(alice, bob), conv) << "ensuring a direct conversation twice gives the same one";
    EXPECT_EQ(direct(bob, alice), conv);
    auto created = b1.waitFor("direct_created");
    ASSERT_TRUE(created);
    EXPECT_EQ(created->payload["conversation_id"], conv);
    EXPECT_EQ(created->payload["created_by"], alice.userId);
    b1.send("message_ack", Json{{"message_ids", {created->payload["message_id"]}}});

    // Missing the sender's other device: refused, naming alice's devices.
    const std::string m1 = newUuid();
    a1.send("send_message", directPayload(conv, m1, {{bob.userId, bob.deviceId}}));
    auto mismatch = a1.waitFor("device_set_mismatch");
    ASSERT_TRUE(mismatch);
    EXPECT_EQ(mismatch->payload["client_msg_id"], m1);
    ASSERT_EQ(mismatch->payload["users"].size(), 1u);
    EXPECT_EQ(mismatch->payload["users"][0]["user_id"], alice.userId);
    EXPECT_EQ(mismatch->payload["users"][0]["active_device_ids"], Json::array({alice.deviceId, alice2.deviceId}));
    EXPECT_TRUE(b1.drain("new_message", 150).empty()) << "a refused send reaches nobody";

    // A stale device of bob's is named too.
    const std::string m1b = newUuid();
    a1.send(
        "send_message",
        directPayload(conv, m1b, {{bob.userId, bob.deviceId}, {bob.userId, 424242}, {alice.userId, alice2.deviceId}}));
    auto stale = a1.waitFor("device_set_mismatch");
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->payload["users"][0]["user_id"], bob.userId);
    EXPECT_EQ(stale->payload["users"][0]["active_device_ids"], Json::array({bob.deviceId}));

    // The exact set: one copy per device with its own ciphertext and the sender's facts.
    a1.send("send_message", directPayload(conv, m1, {{bob.userId, bob.deviceId}, {alice.userId, alice2.deviceId}}, 10));
    auto atBob = b1.waitFor("new_message");
    auto atAlice2 = a2.waitFor("new_message");
    ASSERT_TRUE(atBob);
    ASSERT_TRUE(atAlice2);
    for (const Json& p : {atBob->payload, atAlice2->payload}) {
        EXPECT_EQ(p["message_id"], m1);
        EXPECT_EQ(p["conversation_id"], conv);
        EXPECT_EQ(p["from_user"], alice.userId);
        EXPECT_EQ(p["from_device"], alice.deviceId);
        EXPECT_EQ(p["from_username"], alice.username);
        EXPECT_EQ(p["msg_type"], 10);
        EXPECT_TRUE(p["server_ts"].is_number_integer());
    }
    EXPECT_TRUE(a1.drain("new_message", 50).empty()) << "the sending device gets no copy";

    // The own other device acknowledging is no delivery; bob's acknowledgement is.
    a2.send("message_ack", Json{{"message_ids", {m1}}});
    EXPECT_TRUE(a1.drain("receipt", 150).empty());
    EXPECT_EQ(stored(alice)["delivered"], Json::array());
    b1.send("message_ack", Json{{"message_ids", {m1}}});
    auto delivered = a1.waitFor("receipt");
    ASSERT_TRUE(delivered);
    // Test control lists what each device acknowledged and what was delivered.
    EXPECT_EQ(stored(alice)["delivered"], Json::array({m1}));
    // Held by name: a loop over a member of a temporary reads freed memory.
    const Json bobStored = stored(bob);
    for (const Json& d : bobStored["devices"])
        if (d["device_id"] == bob.deviceId) {
            // The notice of the new conversation was acknowledged first.
            EXPECT_EQ(d["acknowledged"], Json::array({created->payload["message_id"], m1}));
        }
    EXPECT_EQ(delivered->payload["status"], "delivered");
    EXPECT_EQ(delivered->payload["message_id"], m1);
    EXPECT_EQ(delivered->payload["timestamp"], atBob->payload["server_ts"]);
    EXPECT_FALSE(delivered->payload.contains("conversation_id"))
        << "a single-message receipt is not conversation-scoped";
    ASSERT_TRUE(a2.waitFor("receipt"));

    // Reading: a conversation-scoped receipt to the other side only.
    b1.send("read", Json{{"conversation_id", conv}, {"read_up_to_ts", atBob->payload["server_ts"]}});
    auto read = a1.waitFor("receipt");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->payload["status"], "read");
    EXPECT_EQ(read->payload["conversation_id"], conv);
    EXPECT_EQ(read->payload["timestamp"], atBob->payload["server_ts"]);
    EXPECT_TRUE(b1.drain("receipt", 100).empty());

    // Malformed sends are refused by name and store nothing.
    struct Case {
        const char* what;
        Json payload;
        const char* code;
    };
    Json badCipher = directPayload(conv, newUuid(), {{bob.userId, bob.deviceId}, {alice.userId, alice2.deviceId}});
    badCipher["recipients"][0]["ciphertext"] = "not base64!";
    Json twice = directPayload(
        conv, newUuid(), {{bob.userId, bob.deviceId}, {bob.userId, bob.deviceId}, {alice.userId, alice2.deviceId}});
    Json notUuid = directPayload(conv, "message-1", {{bob.userId, bob.deviceId}, {alice.userId, alice2.deviceId}});
    Json typeString = directPayload(conv, newUuid(), {{bob.userId, bob.deviceId}, {alice.userId, alice2.deviceId}});
    typeString["recipients"][0]["device_id"] = std::to_string(bob.deviceId);
    const std::vector<Case> cases = {
        {"bad base64", badCipher, "VALIDATION_FAILED"},
        {"one device twice", twice, "VALIDATION_FAILED"},
        {"a message id that is no UUID", notUuid, "VALIDATION_FAILED"},
        {"a device id as text", typeString, "VALIDATION_FAILED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        a1.send("send_message", c.payload);
        auto err = a1.waitFor("error");
        ASSERT_TRUE(err);
        EXPECT_EQ(err->payload["code"], c.code);
    }
    EXPECT_TRUE(b1.drain("new_message", 100).empty());
    EXPECT_EQ(pendingOf(bob, bob.deviceId, "new_message"), 0u);
}

TEST_F(DevServiceRelay, DeliverySurvivesADroppedSocketUntilAcknowledged) {
    Account alice = signUp(http, uniqueName("cat"));
    Account bob = signUp(http, uniqueName("dan"));
    const std::string conv = direct(alice, bob);
    WsClient a;
    ASSERT_TRUE(a.open(service.port(), alice.access));
    // Bob is offline: both messages are stored for his device.
    const std::string m1 = newUuid(), m2 = newUuid();
    a.send("send_message", directPayload(conv, m1, {{bob.userId, bob.deviceId}}));
    a.send("send_message", directPayload(conv, m2, {{bob.userId, bob.deviceId}}));
    EXPECT_TRUE(a.drain("error", 150).empty());
    EXPECT_EQ(pendingOf(bob, bob.deviceId, "new_message"), 2u);

    auto receivedIds = [](WsClient& s, int windowMs) {
        std::vector<std::string> ids;
        for (const Frame& f : s.drain("new_message", windowMs)) ids.push_back(f.payload["message_id"]);
        return ids;
    };
    {
        WsClient b;
        ASSERT_TRUE(b.open(service.port(), bob.access));
        EXPECT_EQ(receivedIds(b, 200), (std::vector<std::string>{m1, m2}));
        b.send("message_ack", Json{{"message_ids", {m1}}});
        ASSERT_TRUE(a.waitFor("receipt"));
        b.close();
    }
    {
        WsClient b;
        ASSERT_TRUE(b.open(service.port(), bob.access));
        EXPECT_EQ(receivedIds(b, 200), (std::vector<std::string>{m2})) << "only the unacknowledged message comes again";
        // The sender repeats m1 (a retry after a lost write): it is not delivered again.
        a.send("send_message", directPayload(conv, m1, {{bob.userId, bob.deviceId}}));
        EXPECT_TRUE(b.drain("new_message", 150).empty());
        b.send("message_ack", Json{{"message_ids", {m2}}});
        ASSERT_TRUE(a.waitFor("receipt", 3000, [&](const Json& p) { return p["message_id"] == m2; }));
        b.close();
    }
    // Test control drops the next acknowledgement: the message stays stored.
    const std::string m3 = newUuid();
    ASSERT_EQ(http.post("/_test/acks", Json{{"user_id", bob.userId}, {"mode", "drop"}, {"count", 1}}).status, 204);
    a.send("send_message", directPayload(conv, m3, {{bob.userId, bob.deviceId}}));
    {
        WsClient b;
        ASSERT_TRUE(b.open(service.port(), bob.access));
        EXPECT_EQ(receivedIds(b, 200), (std::vector<std::string>{m3}));
        b.send("message_ack", Json{{"message_ids", {m3}}});
        EXPECT_TRUE(a.drain("receipt", 150).empty());
        b.close();
    }
    {
        WsClient b;
        ASSERT_TRUE(b.open(service.port(), bob.access));
        EXPECT_EQ(receivedIds(b, 200), (std::vector<std::string>{m3}));
        b.send("message_ack", Json{{"message_ids", {m3}}});
        ASSERT_TRUE(a.waitFor("receipt"));
        b.close();
    }
    EXPECT_EQ(pendingOf(bob, bob.deviceId, "new_message"), 0u);
    WsClient b;
    ASSERT_TRUE(b.open(service.port(), bob.access));
    EXPECT_TRUE(b.drain("new_message", 150).empty()) << "acknowledged messages never come again";

    // A receipt for a sender who is offline waits for the sender's next connection.
    const std::string m5 = newUuid();
    a.send("send_message", directPayload(conv, m5, {{bob.userId, bob.deviceId}}));
    ASSERT_TRUE(b.waitFor("new_message", 3000, [&](const Json& p) { return p["message_id"] == m5; }));
    const int64_t open = http.get("/_test/health").body["sockets"];
    a.close();
    ASSERT_TRUE(serviceSees([&] { return http.get("/_test/health").body["sockets"] == open - 1; }))
        << "the service noticed the sender's socket go";
    b.send("message_ack", Json{{"message_ids", {m5}}});
    EXPECT_TRUE(b.drain("receipt", 100).empty());
    ASSERT_TRUE(a.open(service.port(), alice.access));
    ASSERT_TRUE(a.waitFor("receipt", 3000, [&](const Json& p) { return p["message_id"] == m5; }));

    // A delayed acknowledgement takes effect only after its delay.
    ASSERT_EQ(
        http.post("/_test/acks", Json{{"user_id", bob.userId}, {"mode", "delay"}, {"delay_ms", 400}, {"count", 1}})
            .status,
        204);
    const std::string m4 = newUuid();
    a.send("send_message", directPayload(conv, m4, {{bob.userId, bob.deviceId}}));
    ASSERT_TRUE(b.waitFor("new_message"));
    b.send("message_ack", Json{{"message_ids", {m4}}});
    EXPECT_TRUE(a.drain("receipt", 150).empty());
    EXPECT_TRUE(a.waitFor("receipt", 3000, [&](const Json& p) { return p["message_id"] == m4; }));
}

TEST_F(DevServiceRelay, SenderKeySendsAreCheckedAcrossSlices) {
    Account owner = signUp(http, uniqueName("eve"));
    std::vector<Account> members;
    for (int i = 0; i < 3; ++i) members.push_back(signUp(http, uniqueName("fay")));
    members.push_back(signIn(http, members[2]));  // the third member has two devices
    Json ids = Json::array();
    for (int i = 0; i < 3; ++i) ids.push_back(members[i].userId);
    HttpResult group =
        http.post("/v1/conversations", Json{{"type", "group"}, {"group_name_enc", "VGVhbQ=="}, {"member_ids", ids}},
                  owner.access);
    ASSERT_EQ(group.status, 200) << group.raw.toStdString();
    const std::string gid = group.body["id"];
    EXPECT_EQ(group.body["conv_type"], "group");
    EXPECT_EQ(group.body["group_admin_id"], owner.userId);

    // Targets sorted by lower-case user id, split into two slices.
    std::vector<std::pair<std::string, int64_t>> targets;
    for (const Account& m : members) targets.push_back({m.userId, m.deviceId});
    std::sort(targets.begin(), targets.end());
    std::vector<std::string> users;
    for (const auto& t : targets)
        if (users.empty() || users.back() != t.first) users.push_back(t.first);
    ASSERT_EQ(users.size(), 3u);
    const std::string cut = users[0];
    const std::string ciphertext = senderKeyCiphertext(gid, owner.userId, owner.deviceId);
    auto frame = [&](const std::string& messageId, const std::vector<std::pair<std::string, int64_t>>& list,
                     const Json& slice) {
        Json t = Json::array();
        for (const auto& [u, d] : list)
            t.push_back(Json{{"user_id", u}, {"device_id", d}, {"key_hand_out", "aGFuZC1vdXQ="}});
        Json p = Json::object();
        p["conversation_id"] = gid;
        p["message_id"] = messageId;
        p["ciphertext"] = ciphertext;
        p["msg_type"] = 12;
        p["targets"] = t;
        if (!slice.is_null()) p["slice"] = slice;
        return p;
    };
    std::vector<std::pair<std::string, int64_t>> first, second;
    for (const auto& t : targets) (t.first <= cut ? first : second).push_back(t);

    WsClient o;
    ASSERT_TRUE(o.open(service.port(), owner.access));
    std::vector<std::unique_ptr<WsClient>> sockets;
    for (const Account& m : members) {
        sockets.push_back(std::make_unique<WsClient>());
        ASSERT_TRUE(sockets.back()->open(service.port(), m.access));
    }

    // The second slice lacks one of the two devices of its last user.
    const std::string m1 = newUuid();
    auto shortSecond = second;
    shortSecond.pop_back();
    o.send("send_message", frame(m1, first, Json{{"through", cut}}));
    o.send("send_message", frame(m1, shortSecond, Json{{"after", cut}}));
    auto mismatch = o.waitFor("device_set_mismatch");
    ASSERT_TRUE(mismatch);
    EXPECT_EQ(mismatch->payload["client_msg_id"], m1);
    ASSERT_EQ(mismatch->payload["users"].size(), 1u);
    EXPECT_EQ(mismatch->payload["users"][0]["user_id"], second.back().first);
    const auto devicesOfNamed =
        std::count_if(targets.begin(), targets.end(), [&](const auto& t) { return t.first == second.back().first; });
    EXPECT_EQ(mismatch->payload["users"][0]["active_device_ids"].size(), static_cast<size_t>(devicesOfNamed));

    // Re-addressed: the first slice again (no duplicate), and the full second slice.
    o.send("send_message", frame(m1, first, Json{{"through", cut}}));
    o.send("send_message", frame(m1, second, Json{{"after", cut}}));
    for (size_t i = 0; i < members.size(); ++i) {
        std::vector<Frame> got = sockets[i]->drain("new_message", i == 0 ? 250 : 50);
        ASSERT_EQ(got.size(), 1u) << "member device " << i << " gets exactly one copy";
        EXPECT_EQ(got[0].payload["msg_type"], 12);
        EXPECT_EQ(got[0].payload["ciphertext"], ciphertext);
        EXPECT_EQ(got[0].payload["key_hand_out"], "aGFuZC1vdXQ=");
        EXPECT_EQ(got[0].payload["from_device"], owner.deviceId);
    }

    // A header that names another sender is refused.
    Json forged = frame(newUuid(), targets, nullptr);
    forged["ciphertext"] = senderKeyCiphertext(gid, members[0].userId, owner.deviceId);
    o.send("send_message", forged);
    auto err = o.waitFor("error");
    ASSERT_TRUE(err);
    EXPECT_EQ(err->payload["code"], "SENDER_MISMATCH");

    // Someone outside the group cannot send into it.
    Account outsider = signUp(http, uniqueName("gus"));
    WsClient x;
    ASSERT_TRUE(x.open(service.port(), outsider.access));
    Json intrude = frame(newUuid(), targets, nullptr);
    intrude["ciphertext"] = senderKeyCiphertext(gid, outsider.userId, outsider.deviceId);
    x.send("send_message", intrude);
    auto refused = x.waitFor("error");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->payload["code"], "FORBIDDEN");
    EXPECT_EQ(refused->payload["client_msg_id"], intrude["message_id"]);
    for (auto& s : sockets) EXPECT_TRUE(s->drain("new_message", 30).empty());
}

TEST_F(DevServiceRelay, SocketRefusalsAndTestControlledErrors) {
    Account alice = signUp(http, uniqueName("hal"));
    Account bob = signUp(http, uniqueName("ivy"));
    WsClient s;
    EXPECT_FALSE(s.open(service.port(), "kva_not-a-token"));
    EXPECT_TRUE(s.error().contains("401")) << s.error().toStdString();

    ASSERT_EQ(http.post("/_test/app-version", Json{{"minimum_app_version", "2.0.0"}}).status, 204);
    EXPECT_FALSE(s.open(service.port(), alice.access, "1.0.9"));
    EXPECT_TRUE(s.error().contains("426")) << s.error().toStdString();
    ASSERT_EQ(http.post("/_test/app-version", Json{{"minimum_app_version", "1.0.0"}}).status, 204);

    ASSERT_EQ(http.post("/_test/limits",
                        Json{{"reset", true}, {"policies", {{"ws_connect", {{"limit", 2}, {"window_seconds", 60}}}}}})
                  .status,
              200);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(s.open(service.port(), alice.access));
        s.close();
    }
    EXPECT_FALSE(s.open(service.port(), alice.access));
    EXPECT_TRUE(s.error().contains("429")) << s.error().toStdString();
    ASSERT_EQ(http.post("/_test/limits",
                        Json{{"reset", true}, {"policies", {{"ws_connect", {{"limit", 100}, {"window_seconds", 60}}}}}})
                  .status,
              200);

    WsClient a;
    ASSERT_TRUE(a.open(service.port(), alice.access));
    EXPECT_TRUE(a.ping()) << "transport pings are answered";
    // Frames the service does not take.
    a.sendText("this is not json");
    auto bad = a.waitFor("error");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->payload["code"], "BAD_FRAME");
    a.send("teleport", Json{{"message_id", "x"}});
    auto unknown = a.waitFor("error");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->payload["code"], "UNKNOWN_TYPE");
    EXPECT_TRUE(a.isOpen()) << "a bad frame does not cost the connection";

    // Test control refuses the next send with a wait.
    HttpResult conv = http.post("/v1/conversations", Json{{"participant_id", bob.userId}}, alice.access);
    const std::string conversationId = conv.body["id"];
    ASSERT_EQ(http.post("/_test/inject", Json{{"frame_type", "send_message"},
                                              {"code", "rate_limited"},
                                              {"count", 1},
                                              {"retry_after_seconds", 12}})
                  .status,
              204);
    const std::string m1 = newUuid();
    a.send("send_message", directPayload(conversationId, m1, {{bob.userId, bob.deviceId}}));
    auto limited = a.waitFor("error");
    ASSERT_TRUE(limited);
    EXPECT_EQ(limited->payload["code"], "rate_limited");
    EXPECT_EQ(limited->payload["client_msg_id"], m1);
    EXPECT_EQ(limited->payload["retry_after_seconds"], 12);
    a.send("send_message", directPayload(conversationId, m1, {{bob.userId, bob.deviceId}}));
    EXPECT_TRUE(a.drain("error", 150).empty());
    EXPECT_EQ(pendingOf(bob, bob.deviceId, "new_message"), 1u);
    // A refusal asked to come later still comes, for the send it refused.
    ASSERT_EQ(http.post("/_test/inject",
                        Json{{"frame_type", "send_message"}, {"code", "rate_limited"}, {"count", 1}, {"delay_ms", 50}})
                  .status,
              204);
    const std::string m2 = newUuid();
    a.send("send_message", directPayload(conversationId, m2, {{bob.userId, bob.deviceId}}));
    auto late = a.waitFor("error");
    ASSERT_TRUE(late);
    EXPECT_EQ(late->payload["client_msg_id"], m2);
    EXPECT_EQ(pendingOf(bob, bob.deviceId, "new_message"), 1u);

    // A suspended account's socket closes with the reason "suspended", and stays refused.
    ASSERT_EQ(http.post("/_test/users/" + alice.userId + "/suspend", Json{{"reason", "abuse"}}).status, 204);
    ASSERT_TRUE(a.waitClosed());
    EXPECT_EQ(a.closeReason(), "suspended");
    WsClient again;
    again.open(service.port(), alice.access);
    ASSERT_TRUE(again.waitClosed());
    EXPECT_EQ(again.closeReason(), "suspended");

    // Test control closes a user's sockets.
    WsClient b;
    ASSERT_TRUE(b.open(service.port(), bob.access));
    ASSERT_EQ(http.post("/_test/users/" + bob.userId + "/close-sockets", Json::object()).status, 204);
    EXPECT_TRUE(b.waitClosed());
}

}  // namespace
