// Friends, blocks, groups, invites and presence, and the rules the service
// enforces on them, against the running development service.
#include "harness.h"

#include <gtest/gtest.h>

using namespace kavru::devtest;

namespace {

// Checks the rules between people by acting as several accounts at once, over HTTP for changes and
// over WebSocket for the events they cause. The usual path is that one account makes a request,
// its status or code is checked, and the sockets of the others are then watched for the matching
// frame. Sockets are opened before the changes they are to witness. Steps within a test build on
// each other, since friendships, blocks and memberships carry over from one step to the next. A
// new service process is started for each test, so nothing is shared between tests.
class DevServiceSocial : public ::testing::Test {
protected:
    ServiceProcess service;
    Http http{service.base()};
};

// Follows one friendship from request to removal and checks at each stage what both sides are
// told. Presence is tested in between, because it needs the accepted friendship.
TEST_F(DevServiceSocial, FriendRequestsPresenceAndUnfriending) {
    Account ann = signUp(http, uniqueName("ann"));
    Account bea = signUp(http, uniqueName("bea"));
    WsClient a, b;
    ASSERT_TRUE(a.open(service.port(), ann.access));
    ASSERT_TRUE(b.open(service.port(), bea.access));

    struct Case {
        const char* what;
        Json body;
        int status;
        const char* code;
    };
    // The spaces around ann's own name matter: SELF_FRIEND instead of NOT_FOUND shows that the
    // name is trimmed before it is looked up.
    const std::vector<Case> refusals = {
        {"no such name", Json{{"username", "nobody_at_all"}}, 404, "NOT_FOUND"},
        {"oneself", Json{{"username", "  " + ann.username + " "}}, 400, "SELF_FRIEND"},
        {"a number", Json{{"username", 42}}, 400, "VALIDATION_FAILED"},
    };
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.what);
        HttpResult r = http.post("/v1/friends/requests", c.body, ann.access);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.code(), c.code);
    }

    HttpResult sent = http.post("/v1/friends/requests", Json{{"username", " " + bea.username}}, ann.access);
    ASSERT_EQ(sent.status, 200);
    EXPECT_EQ(sent.body["state"], "pending");
    // Both sides get the same event type, but the state is told from the receiver's point of view:
    // pending_incoming for bea, pending_outgoing for ann.
    auto incoming = b.waitFor("friendship_changed");
    ASSERT_TRUE(incoming);
    EXPECT_EQ(incoming->payload["state"], "pending_incoming");
    EXPECT_EQ(incoming->payload["user_id"], ann.userId);
    EXPECT_EQ(incoming->payload["username"], ann.username);
    auto outgoing = a.waitFor("friendship_changed");
    ASSERT_TRUE(outgoing);
    EXPECT_EQ(outgoing->payload["state"], "pending_outgoing");
    HttpResult lists = http.get("/v1/friends/requests", bea.access);
    ASSERT_EQ(lists.body["incoming"].size(), 1u);
    EXPECT_TRUE(lists.body["incoming"][0]["created_at"].is_string());

    // A request is named by the id of the person who sent it, so bea accepts with ann's id in the
    // path.
    ASSERT_EQ(http.send("POST", "/v1/friends/requests/" + ann.userId + "/accept", std::nullopt, bea.access).status,
              204);
    // The condition asks for the accepted state, so a friendship_changed frame about the pending
    // request cannot satisfy the wait.
    ASSERT_TRUE(a.waitFor("friendship_changed", 3000, [](const Json& p) { return p["state"] == "accepted"; }));
    ASSERT_TRUE(b.waitFor("friendship_changed", 3000, [](const Json& p) { return p["state"] == "accepted"; }));
    EXPECT_EQ(http.get("/v1/friends", ann.access).body["friends"][0]["user_id"], bea.userId);

    // Presence: a connected friend is away until active, and offline when gone.
    a.drain("friend_presence", 50);
    // The words a client sends differ from those its friends receive: active becomes online, idle
    // becomes away, and a closed socket becomes offline. Older presence frames are drained first
    // so that they are not taken for the answer.
    b.send("presence", Json{{"state", "active"}});
    ASSERT_TRUE(a.waitFor("friend_presence", 3000, [](const Json& p) { return p["state"] == "online"; }));
    b.send("presence", Json{{"state", "idle"}});
    ASSERT_TRUE(a.waitFor("friend_presence", 3000, [](const Json& p) { return p["state"] == "away"; }));
    b.close();
    ASSERT_TRUE(a.waitFor("friend_presence", 3000, [](const Json& p) { return p["state"] == "offline"; }));
    // A fresh connection learns who is there.
    ASSERT_TRUE(b.open(service.port(), bea.access));
    a.send("presence", Json{{"state", "active"}});
    // Matches the user id as well as the state, so the frame has to be about ann.
    ASSERT_TRUE(b.waitFor("friend_presence", 3000,
                          [&](const Json& p) { return p["user_id"] == ann.userId && p["state"] == "online"; }));
    // Appearing offline hides it.
    ASSERT_EQ(http.send("PATCH", "/v1/users/me/settings", Json{{"appear_offline", true}}, ann.access).status, 204);
    // Ann's socket is still open here, so the offline state comes from her setting and not from a
    // lost connection.
    ASSERT_TRUE(b.waitFor("friend_presence", 3000, [](const Json& p) { return p["state"] == "offline"; }));

    ASSERT_EQ(http.send("DELETE", "/v1/friends/" + bea.userId, std::nullopt, ann.access).status, 204);
    ASSERT_TRUE(b.waitFor("friendship_changed", 3000, [](const Json& p) { return p["state"] == "none"; }));
    // The friendship is already gone, so removing it a second time finds nothing and gives 404.
    EXPECT_EQ(http.send("DELETE", "/v1/friends/" + bea.userId, std::nullopt, ann.access).status, 404);
    // Ann did the removing, yet bea's list must be empty too: a friendship ends for both sides at
    // once.
    EXPECT_TRUE(http.get("/v1/friends", bea.access).body["friends"].empty());
}

// Checks a block from both ends: what the blocked person is refused, what the blocker is refused,
// and that lifting it restores messages.
TEST_F(DevServiceSocial, BlockingIsEnforcedByTheService) {
    Account cal = signUp(http, uniqueName("cal"));
    Account dee = signUp(http, uniqueName("dee"));
    WsClient c, d;
    ASSERT_TRUE(c.open(service.port(), cal.access));
    ASSERT_TRUE(d.open(service.port(), dee.access));
    // The conversation and the friend request are made before the block, so the test covers what a
    // block does to ties that already exist.
    const std::string conv =
        http.post("/v1/conversations", Json{{"participant_id", dee.userId}}, cal.access).body["id"];
    ASSERT_EQ(http.post("/v1/friends/requests/by-id", Json{{"user_id", dee.userId}}, cal.access).status, 200);

    // Dee blocks Cal: the pending request ends and every device of Dee hears of it.
    ASSERT_EQ(http.send("PUT", "/v1/users/me/blocks/" + cal.userId, std::nullopt, dee.access).status, 204);
    auto changed = d.waitFor("block_changed");
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->payload["user_id"], cal.userId);
    EXPECT_EQ(changed->payload["blocked"], true);
    EXPECT_TRUE(changed->payload["message_id"].is_string());
    // Cal learns that the request ended through the ordinary friendship event with state none.
    ASSERT_TRUE(c.waitFor("friendship_changed", 3000, [](const Json& p) { return p["state"] == "none"; }));
    EXPECT_EQ(http.get("/v1/users/me/blocks", dee.access).body["blocks"][0]["user_id"], cal.userId);

    // Cal's messages and requests are refused.
    const std::string m1 = newUuid();
    c.send("send_message", directPayload(conv, m1, {{dee.userId, dee.deviceId}}));
    // A refused send is answered on the socket, not over HTTP. The error repeats the message id as
    // client_msg_id, so the sender can tell which message failed.
    auto refused = c.waitFor("error");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->payload["code"], "BLOCKED");
    EXPECT_EQ(refused->payload["client_msg_id"], m1);
    // Checked after the error has come back, when the service has already decided about the
    // message; nothing may reach dee in the next 100 ms.
    EXPECT_TRUE(d.drain("new_message", 100).empty());
    // Cal gets 404, the same status as for a user who does not exist, while dee's own request
    // further down is told PEER_BLOCKED.
    EXPECT_EQ(http.post("/v1/friends/requests/by-id", Json{{"user_id", dee.userId}}, cal.access).status, 404);
    // Dee writing to the person she blocked is refused with her own code.
    d.send("send_message", directPayload(conv, newUuid(), {{cal.userId, cal.deviceId}}));
    auto own = d.waitFor("error");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->payload["code"], "PEER_BLOCKED");
    EXPECT_EQ(http.post("/v1/friends/requests/by-id", Json{{"user_id", cal.userId}}, dee.access).code(),
              "PEER_BLOCKED");
    EXPECT_EQ(http.send("PUT", "/v1/users/me/blocks/" + dee.userId, std::nullopt, dee.access).code(), "BLOCK_SELF");

    // Unblocking lets messages through again.
    ASSERT_EQ(http.send("DELETE", "/v1/users/me/blocks/" + cal.userId, std::nullopt, dee.access).status, 204);
    ASSERT_TRUE(d.waitFor("block_changed", 3000, [](const Json& p) { return p["blocked"] == false; }));
    // Uses a new message id, as the earlier send under m1 was refused.
    c.send("send_message", directPayload(conv, newUuid(), {{dee.userId, dee.deviceId}}));
    ASSERT_TRUE(d.waitFor("new_message"));
}

// Takes a group through creation, renaming, an invite, a removal and a departure. Eli creates it
// and is its admin, flo is a plain member from the start, and gil begins as an outsider.
TEST_F(DevServiceSocial, GroupsMembersInvitesAndTheirEvents) {
    Account eli = signUp(http, uniqueName("eli"));
    Account flo = signUp(http, uniqueName("flo"));
    Account gil = signUp(http, uniqueName("gil"));
    WsClient e, f, g;
    ASSERT_TRUE(e.open(service.port(), eli.access));
    ASSERT_TRUE(f.open(service.port(), flo.access));
    ASSERT_TRUE(g.open(service.port(), gil.access));

    struct Case {
        const char* what;
        Json body;
        int status;
        const char* code;
    };
    // Two member cases look alike but differ: a well-formed id that belongs to nobody gives 404,
    // while text that is not an id at all fails validation with 400.
    const std::vector<Case> refusals = {
        {"a name that is not base64", Json{{"type", "group"}, {"group_name_enc", "%%%"}, {"member_ids", {flo.userId}}},
         400, "NAME_INVALID"},
        {"a member that does not exist", Json{{"type", "group"}, {"member_ids", {newUuid()}}}, 404,
         "PARTICIPANT_NOT_FOUND"},
        {"members that are not ids", Json{{"type", "group"}, {"member_ids", {"someone"}}}, 400, "VALIDATION_FAILED"},
        {"a kind that does not exist", Json{{"type", "channel"}, {"member_ids", Json::array()}}, 400,
         "VALIDATION_FAILED"},
    };
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.what);
        HttpResult r = http.post("/v1/conversations", c.body, eli.access);
        EXPECT_EQ(r.status, c.status) << r.raw.toStdString();
        EXPECT_EQ(r.code(), c.code);
    }
    EXPECT_EQ(http.get("/v1/conversations", eli.access).body["conversations"].size(), 0u)
        << "refused creations stored nothing";

    HttpResult created = http.post(
        "/v1/conversations", Json{{"type", "group"}, {"group_name_enc", "RnJpZW5kcw=="}, {"member_ids", {flo.userId}}},
        eli.access);
    ASSERT_EQ(created.status, 200) << created.raw.toStdString();
    const std::string gid = created.body["id"];
    auto groupCreated = f.waitFor("group_created");
    ASSERT_TRUE(groupCreated);
    EXPECT_EQ(groupCreated->payload["conversation_id"], gid);
    EXPECT_EQ(groupCreated->payload["group_name_enc"], "RnJpZW5kcw==");
    // The request named only flo; the service adds the creator itself. The arrays are compared in
    // order, so eli must come first.
    EXPECT_EQ(groupCreated->payload["member_ids"], Json::array({eli.userId, flo.userId}));
    EXPECT_TRUE(groupCreated->payload["created_at"].is_string());

    // Outsiders see nothing and change nothing.
    EXPECT_EQ(http.get("/v1/conversations/" + gid + "/members", gil.access).status, 404);
    // An outsider gets 404 and not 403 for reading, adding and renaming alike, so the answer does
    // not tell whether the group exists.
    EXPECT_EQ(http.post("/v1/conversations/" + gid + "/members", Json{{"user_id", gil.userId}}, gil.access).status,
              404);
    EXPECT_EQ(http.send("PUT", "/v1/conversations/" + gid, Json{{"group_name_enc", "SGk="}}, gil.access).status, 404);

    // Flo is not the admin, so this also shows that a plain member may rename the group. Eli hears
    // of it as group_updated.
    ASSERT_EQ(http.send("PUT", "/v1/conversations/" + gid, Json{{"group_name_enc", "TmV3IG5hbWU="}}, flo.access).status,
              204);
    auto updated = e.waitFor("group_updated");
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->payload["group_name_enc"], "TmV3IG5hbWU=");

    // An invite link lets Gil in; everyone hears of the arrival.
    HttpResult invite = http.send("POST", "/v1/conversations/" + gid + "/invite", std::nullopt, flo.access);
    // Flo made this invite, so creating one does not take the admin role either.
    ASSERT_EQ(invite.status, 200);
    const std::string token = invite.body["token"];
    EXPECT_EQ(invite.body["invite_url"], "kavru://invite/" + token);
    EXPECT_EQ(http.send("POST", "/v1/invites/not-a-token/accept", std::nullopt, gil.access).code(), "INVITE_INVALID");
    ASSERT_EQ(http.send("POST", "/v1/invites/" + token + "/accept", std::nullopt, gil.access).status, 204);
    // All three sockets must get the event, gil's included. The by_user_id is flo, who made the
    // invite, although it was gil who accepted it.
    for (WsClient* s : {&e, &f, &g}) {
        auto added = s->waitFor("member_changed");
        ASSERT_TRUE(added);
        EXPECT_EQ(added->payload["action"], "added");
        EXPECT_EQ(added->payload["user_id"], gil.userId);
        EXPECT_EQ(added->payload["by_user_id"], flo.userId);
    }
    HttpResult members = http.get("/v1/conversations/" + gid + "/members", gil.access);
    // Eli, flo and gil make three. The creator is expected at the head of the list, with the admin
    // role.
    ASSERT_EQ(members.body["members"].size(), 3u);
    EXPECT_EQ(members.body["members"][0]["role"], "admin");
    EXPECT_TRUE(members.body["members"][0]["joined_at"].is_string());

    // Only the admin removes others; anyone may leave.
    EXPECT_EQ(
        http.send("DELETE", "/v1/conversations/" + gid + "/members/" + eli.userId, std::nullopt, gil.access).code(),
        "FORBIDDEN");
    ASSERT_EQ(
        http.send("DELETE", "/v1/conversations/" + gid + "/members/" + gil.userId, std::nullopt, eli.access).status,
        204);
    // Gil was sent an "added" event earlier under the same type, so the wait has to ask for
    // "removed".
    auto removed = g.waitFor("member_changed", 3000, [](const Json& p) { return p["action"] == "removed"; });
    ASSERT_TRUE(removed);
    // The same route serves for leaving: when the id in the path is the caller's own, no admin
    // role is needed and the others are told "left" instead of "removed".
    ASSERT_EQ(
        http.send("DELETE", "/v1/conversations/" + gid + "/members/" + flo.userId, std::nullopt, flo.access).status,
        204);
    ASSERT_TRUE(e.waitFor("member_changed", 3000, [](const Json& p) { return p["action"] == "left"; }));

    // A removed member's sends are refused.
    Json send = Json::object();
    // The payload names eli and his real device, so the refusal rests on gil's lost membership and
    // not on a bad recipient.
    send["conversation_id"] = gid;
    send["message_id"] = newUuid();
    send["recipients"] = Json::array(
        {Json{{"user_id", eli.userId}, {"device_id", eli.deviceId}, {"ciphertext", "AAAA"}, {"msg_type", 11}}});
    g.send("send_message", send);
    auto refused = g.waitFor("error");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->payload["code"], "FORBIDDEN");

    // Events carry ids and stay stored until acknowledged.
    std::vector<Frame> pending = g.drain("group_created", 50);
    EXPECT_TRUE(pending.empty()) << "gil joined by invite, not at creation";
    HttpResult stored = http.get("/_test/users/" + gil.userId + "/stored");
    // Gil's arrival and his removal make two. Flo left after gil was out, so a third event would
    // mean that former members still hear of the group.
    size_t memberEvents = 0;
    for (const Json& p : stored.body["devices"][0]["pending"]) memberEvents += p["type"] == "member_changed" ? 1 : 0;
    EXPECT_EQ(memberEvents, 2u);
}

// Changes a profile, looks it up as another user, then deletes the account and checks what remains
// of it for its own devices and for others.
TEST_F(DevServiceSocial, ProfilesSettingsAndAccountDeletion) {
    Account hugo = signUp(http, uniqueName("hugo"));
    Account iris = signUp(http, uniqueName("iris"));
    // A second sign-in gives hugo another device. Changes are made with the first one's token and
    // watched on the second one's socket.
    Account hugo2 = signIn(http, hugo);
    WsClient h2, i;
    ASSERT_TRUE(h2.open(service.port(), hugo2.access));
    ASSERT_TRUE(i.open(service.port(), iris.access));

    HttpResult patched =
        http.send("PATCH", "/v1/users/me", Json{{"display_name", "  Hugo H. "}, {"bio", "hello"}}, hugo.access);
    ASSERT_EQ(patched.status, 200);
    // The spaces around the name are gone, so the answer carries the stored form and not the text
    // that was sent.
    EXPECT_EQ(patched.body["display_name"], "Hugo H.");
    ASSERT_TRUE(h2.waitFor("own_profile_changed"));
    EXPECT_EQ(http.send("PATCH", "/v1/users/me", Json{{"display_name", std::string(40, 'x')}}, hugo.access).code(),
              "VALIDATION_FAILED");
    EXPECT_EQ(http.send("PATCH", "/v1/users/me/settings", Json{{"avatar_visibility", "everyone"}}, hugo.access).code(),
              "VALIDATION_FAILED");

    // The path holds an encoded leading space and the name in capitals, so the lookup has to trim
    // and to ignore case.
    HttpResult byName = http.get(
        "/v1/users/by-username/%20" + QString::fromStdString(hugo.username).toUpper().toStdString(), iris.access);
    ASSERT_EQ(byName.status, 200) << byName.raw.toStdString();
    EXPECT_EQ(byName.body["user_id"], hugo.userId);
    EXPECT_FALSE(byName.body.contains("email")) << "another user's e-mail is never shown";
    HttpResult card = http.get("/v1/users/" + hugo.userId + "/profile", iris.access);
    ASSERT_EQ(card.status, 200);
    EXPECT_EQ(card.body["mutual_friends"]["total"], 0);
    EXPECT_TRUE(card.body["member_since"].is_string());
    // A malformed id in the path gives 404, the same as an unknown one, not a validation error.
    EXPECT_EQ(http.get("/v1/users/not-a-uuid", iris.access).status, 404);

    // This conversation is iris's only tie to hugo; they are not friends. It is also needed for
    // the send after the deletion.
    const std::string conv =
        http.post("/v1/conversations", Json{{"participant_id", hugo.userId}}, iris.access).body["id"];
    EXPECT_EQ(http.send("DELETE", "/v1/users/me", Json{{"password", "not the password"}}, hugo.access).code(),
              "PASSWORD_INCORRECT");
    ASSERT_EQ(http.send("DELETE", "/v1/users/me", Json{{"password", hugo.password}}, hugo.access).status, 204);
    auto gone = i.waitFor("user_deleted");
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->payload["user_id"], hugo.userId);
    // The deletion came from the first device, yet the service must close the second device's
    // socket as well.
    ASSERT_TRUE(h2.waitClosed());
    // The user id still resolves after the deletion, now marked as deleted, so old conversations
    // can tell who is gone.
    EXPECT_EQ(http.get("/v1/users/" + hugo.userId, iris.access).body["deleted"], true);
    EXPECT_EQ(http.post("/v1/auth/refresh", Json{{"refresh_token", hugo2.refresh}}).status, 401);
    // Still names hugo's former device. The answer must be the specific ACCOUNT_DELETED, not a
    // general refusal.
    i.send("send_message", directPayload(conv, newUuid(), {{hugo.userId, hugo.deviceId}}));
    auto refused = i.waitFor("error");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->payload["code"], "ACCOUNT_DELETED");
    EXPECT_TRUE(http.get("/v1/devices/" + hugo.userId, iris.access).body["devices"].empty());
}

}  // namespace
