// Community servers against the running development service: the life of a
// server, every rule enforced whatever the client checked (each refusal
// leaves nothing behind), secret channels and bots with their commands.
#include "harness.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>

#include <gtest/gtest.h>
#include <sodium.h>

using namespace kavru::devtest;

namespace {

// A type-12 ciphertext whose header names the channel, the sender and the device.
std::string secretCiphertext(const std::string& channelId, const std::string& userId, int64_t deviceId) {
    // A 36-character UUID loses its four dashes, and the 32 hex digits left decode to 16 raw
    // bytes, the form the header carries.
    auto uuidBytes = [](const std::string& id) {
        QByteArray hex = QByteArray::fromStdString(id);
        hex.replace("-", "");
        return QByteArray::fromHex(hex);
    };
    // Byte layout: the type (12), a 1, the channel in 16 bytes, the user in 16, the device in 4,
    // then 160 body bytes. That makes 198 bytes, or 264 characters once in base64. The order
    // matters, since the service reads the sender out of this header and compares it with the
    // socket's own account and device.
    QByteArray b;
    b.append(char(12));
    b.append(char(1));
    b.append(uuidBytes(channelId));
    b.append(uuidBytes(userId));
    // The device number goes out highest byte first and only its low 32 bits are kept. Device 999
    // is 0x3e7, so the four bytes are 00 00 03 e7.
    for (int shift : {24, 16, 8, 0}) b.append(char((deviceId >> shift) & 0xff));
    // The body is constant because no test decrypts it; what the tests exercise is the header, the
    // targets and the delivery.
    b.append(QByteArray(160, 'x'));
    return b.toBase64().toStdString();
}

// A bot socket upgrade written by hand, from a client that answers no ping:
// the answer read so far (head, and for a refusal its body) and the socket.
struct HandBotUpgrade {
    // Held by pointer because a QTcpSocket can be neither copied nor moved, while this struct is
    // returned by value. The socket stays open for as long as the struct lives, which
    // handSocketCloses relies on.
    std::unique_ptr<QTcpSocket> socket;
    // May hold more than the HTTP head: frames that arrived in the same read sit behind the blank
    // line, and handSocketCloses starts from them.
    QByteArray answer;
};

// Blocks until the answer is complete, the peer goes away or nothing comes for five seconds. A
// failed connection gives an empty answer, not an error, so callers test the status line with
// startsWith and print the answer when it differs.
HandBotUpgrade handBotUpgrade(quint16 port, const std::string& keyText) {
    HandBotUpgrade out{std::make_unique<QTcpSocket>(), {}};
    out.socket->connectToHost(QHostAddress::LocalHost, port);
    if (!out.socket->waitForConnected(5000)) return out;
    // The key text goes into the Authorization header as it is. The Sec-WebSocket-Key can be a
    // constant because the Sec-WebSocket-Accept of the reply is not compared; the tests look at
    // the status line and, for a refusal, at the code in the body.
    out.socket->write(
        "GET /v1/bot/ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nAuthorization: Bot " +
        QByteArray::fromStdString(keyText) + "\r\n\r\n");
    // Decides when to stop reading. A 101 has no body, so the blank line ends it; a refusal
    // carries JSON, so reading goes on until a closing brace shows up after the head. Without the
    // second condition a refusal whose body comes in a later packet would be returned without its
    // code.
    const auto complete = [&out] {
        const qsizetype head = out.answer.indexOf("\r\n\r\n");
        return head >= 0 && (out.answer.startsWith("HTTP/1.1 101") || out.answer.mid(head).contains('}'));
    };
    while (!complete() && out.socket->waitForReadyRead(5000)) out.answer += out.socket->readAll();
    return out;
}

// Whether the service closes the hand-made socket within `timeoutMs`: a close
// frame, or the connection ending. Pings are read past and never answered.
bool handSocketCloses(HandBotUpgrade& hand, int timeoutMs) {
    // Requires that the upgrade succeeded and the head is whole; the caller asserts the 101 before
    // coming here. The 4 skips the blank line's own bytes, which leaves the first frame bytes, if
    // some came along with the head.
    QByteArray pending = hand.answer.mid(hand.answer.indexOf("\r\n\r\n") + 4);
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // Frames from the service are unmasked; its control frames are short.
        while (pending.size() >= 2) {
            // The low four bits of a frame's first byte are its opcode, and 8 is close. The higher
            // bits are flags and must be masked off: a final close frame starts with 0x88.
            if ((pending[0] & 0x0f) == 0x8) return true;
            // The second byte holds the payload length in its low seven bits; 126 and 127 announce
            // a longer length field instead of being lengths themselves.
            const int length = pending[1] & 0x7f;
            // An incomplete frame stays in the buffer until the next read adds to it. For a ping
            // with 4 payload bytes the size needed is 6, so with 5 bytes at hand the loop breaks.
            // A frame with an extended length is not parsed; from then on just the end of the
            // connection or the deadline decides.
            if (length >= 126 || pending.size() < 2 + length) break;
            pending.remove(0, 2 + length);
        }
        // One deadline covers the whole call. Each wait gets what is left of it, so a service that
        // keeps sending pings cannot stretch the test beyond timeoutMs.
        const int left = timeoutMs - static_cast<int>(timer.elapsed());
        if (left <= 0) return false;
        // waitForReadyRead returns false both when time runs out and when the peer hangs up. The
        // socket state tells the two apart: still connected means the service did not close it.
        if (!hand.socket->waitForReadyRead(left)) return hand.socket->state() != QAbstractSocket::ConnectedState;
        pending += hand.socket->readAll();
    }
}

// Shared ground for the tests below. GoogleTest builds a new fixture object for every test, so
// each one gets a service process of its own, and caps, limits or servers set in one test do not
// reach the next.
class DevServiceCommunity : public ::testing::Test {
protected:
    // Must be declared before http: members are initialised in this order, and http takes its
    // address from the running service.
    ServiceProcess service;
    Http http{service.base()};

    // Sends a request as the given account by passing its access token. Leaving the body out means
    // no body, which is different from passing an empty JSON object.
    HttpResult call(const std::string& method, const std::string& path, const Account& who,
                    const std::optional<Json>& body = std::nullopt) {
        return http.send(method, path, body, who.access);
    }
    // Reads the server's stored state through the test route, with no account involved and so with
    // no view rights applied. Comparing two of these results as whole JSON shows whether a refused
    // request changed something. For a deleted server the status matters, so that case calls
    // http.get itself.
    Json server(const std::string& id) { return http.get("/_test/servers/" + id).body; }
    // Uses EXPECT because GoogleTest's ASSERT macros return without a value and so cannot be used
    // in a function that returns one. After a failure the error body is returned, and the caller's
    // lookup of "id" will not find a server id.
    Json createServer(const Account& owner, const std::string& name = "Kavru fans") {
        HttpResult r = call("POST", "/v1/servers", owner, Json{{"name", name}});
        EXPECT_EQ(r.status, 200) << r.raw.toStdString();
        return r.body;
    }
    // The owner fetches the server's shared code and the newcomer redeems it. It expects "joined"
    // to be true, so it is meant for accounts that are not members yet; redeeming again succeeds
    // but answers false. The ASSERT leaves this helper alone, not the calling test.
    void join(const Account& who, const Account& owner, const std::string& serverId) {
        const std::string code = call("GET", "/v1/servers/" + serverId + "/invites", owner).body["code"];
        HttpResult r = call("POST", "/v1/invites/" + code + "/redeem", who);
        ASSERT_EQ(r.status, 200) << r.raw.toStdString();
        EXPECT_TRUE(r.body["joined"].get<bool>());
    }
    // Returns the first channel of that kind in the order the given account sees, or an empty
    // string if there is none. With several text channels the result therefore depends on their
    // order. The response is kept in a named variable because the loop refers to JSON inside it.
    std::string channelOfKind(const Account& who, const std::string& serverId, const std::string& kind) {
        const HttpResult listed = call("GET", "/v1/servers/" + serverId + "/channels", who);
        for (const Json& ch : listed.body["channels"])
            if (ch["kind"] == kind) return ch["id"];
        return {};
    }
    // Creates a role and returns its id. A new role is placed directly above the everyone role and
    // pushes earlier ones up, so of two roles made in a row the first ends up higher. Tests about
    // rank depend on the order of these calls.
    std::string makeRole(const Account& owner, const std::string& serverId, const std::string& name,
                         const Json& perms) {
        HttpResult r = call("POST", "/v1/servers/" + serverId + "/roles", owner,
                            Json{{"name", name},
                                 {"color", nullptr},
                                 {"permissions", perms},
                                 {"display_separately", false},
                                 {"mentionable", false}});
        EXPECT_EQ(r.status, 200) << r.raw.toStdString();
        return r.body["id"];
    }
    // Assigns a role as the given owner, for whom the ladder sets no obstacle. A failed ASSERT
    // ends this helper and is recorded, but the test goes on, so later failures may be
    // consequences of it.
    void give(const Account& owner, const std::string& serverId, const Account& who, const std::string& roleId) {
        ASSERT_EQ(call("PUT", "/v1/servers/" + serverId + "/members/" + who.userId + "/roles/" + roleId, owner).status,
                  204);
    }
    // Sends a message and waits for the acknowledgement that carries the same client id, which
    // keeps acknowledgements of other sends from being taken for this one. Returns the stored
    // message's id, or 0 if none came in 5 seconds. When it succeeds the service has accepted the
    // message, so callers may check at once who did or did not receive it.
    int64_t sendText(WsClient& ws, const std::string& channelId, const std::string& text) {
        const std::string id = newUuid();
        ws.send("channel_send", Json{{"channel_id", channelId}, {"client_msg_id", id}, {"text", text}});
        auto ack = ws.waitFor("channel_ack", 5000, [&](const Json& p) { return p["client_msg_id"] == id; });
        EXPECT_TRUE(ack) << "no channel_ack for " << text;
        return ack ? ack->payload["message_id"].get<int64_t>() : 0;
    }
};

// One long story in which each phase needs the one before. Bea has to be a member to be kicked,
// has to rejoin before she can take over, and has to own the server before she can make the secret
// channel and delete everything. Ann is left as a member and a reader at the end, so her socket
// can witness the deletion.
TEST_F(DevServiceCommunity, ServerLifecycleFromCreationToDeletion) {
    Account ann = signUp(http, uniqueName("ann"));
    Account bea = signUp(http, uniqueName("bea"));
    WsClient a, b;
    ASSERT_TRUE(a.open(service.port(), ann.access));
    ASSERT_TRUE(b.open(service.port(), bea.access));

    // Creation: the owner holds everything; one text and one voice channel; the everyone role.
    Json created = createServer(ann, "  Kavru fans ");
    const std::string sid = created["id"];
    // The name was sent with two spaces before and one after; it comes back trimmed.
    EXPECT_EQ(created["name"], "Kavru fans");
    EXPECT_EQ(created["role"], "owner");
    // Fifteen is the full set of permissions, which an owner holds without any role granting them.
    EXPECT_EQ(created["permissions"].size(), 15u);
    EXPECT_TRUE(created["taken_down"].is_null());
    HttpResult channels = call("GET", "/v1/servers/" + sid + "/channels", ann);
    ASSERT_EQ(channels.body["channels"].size(), 2u);
    EXPECT_EQ(channels.body["channels"][0]["kind"], "text");
    EXPECT_EQ(channels.body["channels"][1]["kind"], "voice");
    HttpResult roles = call("GET", "/v1/servers/" + sid + "/roles", ann);
    ASSERT_EQ(roles.body["roles"].size(), 1u);
    EXPECT_TRUE(roles.body["roles"][0]["is_everyone"].get<bool>());
    // JSON arrays compare in order, so this pins down the order in which permissions are listed as
    // well as the set.
    EXPECT_EQ(roles.body["roles"][0]["permissions"],
              Json::array({"view_channel", "send_messages", "attach_files", "add_reactions", "connect"}));

    // Joining by the shared code, typed loosely.
    HttpResult code = call("GET", "/v1/servers/" + sid + "/invites", ann);
    const std::string shared = code.body["code"];
    EXPECT_EQ(code.body["invite_url"], "kavru://invite/" + shared);
    std::string typed = shared;
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char may hold.
    for (char& ch : typed) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    HttpResult preview = call(
        "GET", "/v1/invites/" + QByteArray::fromStdString(" " + typed + " ").toPercentEncoding().toStdString(), bea);
    // The code was sent in lower case with a space on either side, percent-encoded so that it
    // survives in a path. The preview still finds the server, so the service normalises a code
    // before looking it up.
    ASSERT_EQ(preview.status, 200) << preview.raw.toStdString();
    EXPECT_EQ(preview.body["server_id"], sid);
    // Still 1, because looking at an invite does not join: Ann is the sole member until Bea
    // redeems.
    EXPECT_EQ(preview.body["member_count"], 1);
    HttpResult joined = call("POST", "/v1/invites/" + shared + "/redeem", bea);
    ASSERT_EQ(joined.status, 200);
    EXPECT_TRUE(joined.body["joined"].get<bool>());
    EXPECT_EQ(joined.body["role"], "member");
    // Redeeming as a member is no error; "joined" turns false to say that nothing changed.
    EXPECT_FALSE(call("POST", "/v1/invites/" + shared + "/redeem", bea).body["joined"].get<bool>());
    ASSERT_TRUE(a.waitFor("server_members_changed", 3000, [&](const Json& p) { return p["server_id"] == sid; }));
    // Ann's profile is computed for the one who reads it: Bea shares one server with her now, and
    // it is named.
    Json profile = call("GET", "/v1/users/" + ann.userId + "/profile", bea).body;
    EXPECT_EQ(profile["mutual_servers"]["total"], 1);
    EXPECT_EQ(profile["mutual_servers"]["items"][0]["id"], sid);
    // Ann owns the server, so it would stand in the way of deleting her account; Bea is listed as
    // someone who could take it over.
    Json facts = call("GET", "/v1/users/me/deletion", ann).body;
    ASSERT_EQ(facts["servers"].size(), 1u);
    EXPECT_EQ(facts["servers"][0]["members"][0]["user_id"], bea.userId);

    // Traffic: both see the message; history answers newest first.
    const std::string text = channelOfKind(ann, sid, "text");
    const int64_t first = sendText(a, text, "hello <@" + bea.userId + ">");
    auto seen = b.waitFor("channel_message", 3000, [&](const Json& p) { return p["id"] == first; });
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->payload["from_user"], ann.userId);
    EXPECT_EQ(seen->payload["server_id"], sid);
    EXPECT_EQ(seen->payload["sender"]["username"], ann.username);
    // The second id is kept because history order, paging and read positions below are all checked
    // against this pair.
    const int64_t second = sendText(b, text, "hi");
    HttpResult history = call("GET", "/v1/channels/" + text + "/messages?limit=50", bea);
    ASSERT_EQ(history.body["messages"].size(), 2u);
    EXPECT_EQ(history.body["messages"][0]["id"], second);
    // "before" excludes the message it names: of the two stored, asking before the second leaves
    // just the first.
    EXPECT_EQ(
        call("GET", "/v1/channels/" + text + "/messages?before=" + std::to_string(second), bea).body["messages"].size(),
        1u);

    // Read positions move forward only.
    ASSERT_EQ(
        call("PUT", "/v1/channels/" + text + "/read-position", bea, Json{{"last_read_message_id", second}}).status,
        204);
    // Reporting the older message still answers 204. A late report from another device is thus no
    // error, but the check below shows that the position stays at the second message.
    ASSERT_EQ(call("PUT", "/v1/channels/" + text + "/read-position", bea, Json{{"last_read_message_id", first}}).status,
              204);
    Json positions = call("GET", "/v1/servers/" + sid + "/read-positions", bea).body["positions"];
    // One entry, for the text channel, with the reader's position beside the channel's newest
    // message. Equal ids mean there is nothing unread.
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_EQ(positions[0]["last_read_message_id"], second);
    EXPECT_EQ(positions[0]["latest_message_id"], second);

    // Notification levels: the server's every_message is what a channel inherits.
    Json level = call("GET", "/v1/channels/" + text + "/notification-level", bea).body;
    EXPECT_EQ(level, (Json{{"level", "every_message"}, {"inherited", true}}));
    // The channel has no level of its own yet, so the change to the server's level shows through
    // it in the next line.
    ASSERT_EQ(call("PUT", "/v1/servers/" + sid + "/notification-level", bea, Json{{"level", "never"}}).status, 204);
    EXPECT_EQ(call("GET", "/v1/channels/" + text + "/notification-level", bea).body["level"], "never");
    ASSERT_EQ(call("PUT", "/v1/channels/" + text + "/notification-level", bea, Json{{"level", "mentions_only"}}).status,
              204);
    // A level set on the channel wins over the server's "never", and "inherited" turns false to
    // say where the value comes from.
    EXPECT_EQ(call("GET", "/v1/channels/" + text + "/notification-level", bea).body,
              (Json{{"level", "mentions_only"}, {"inherited", false}}));

    // Kick: the frames stop at once, and the kicked user hears of it.
    b.drain("channel_message", 200);
    // The messages sent so far were drained just before this. Without that, the check after the
    // kick would find old frames and could not tell them from new ones.
    ASSERT_EQ(call("DELETE", "/v1/servers/" + sid + "/members/" + bea.userId, ann).status, 204);
    ASSERT_TRUE(b.waitFor("server_permissions_changed", 3000, [&](const Json& p) { return p["server_id"] == sid; }));
    // sendText returns after Ann's acknowledgement, so the message has been accepted by the time
    // Bea's socket is watched for 300 ms. Silence there then means she was left out, not that
    // nothing had happened yet.
    sendText(a, text, "after the kick");
    EXPECT_TRUE(b.drain("channel_message", 300).empty());
    // To someone outside, the channel does not exist: the answer is "not found" and not
    // "forbidden", which would confirm that there is such a channel.
    EXPECT_EQ(call("GET", "/v1/channels/" + text + "/messages", bea).code(), "CHANNEL_NOT_FOUND");
    EXPECT_EQ(call("GET", "/v1/servers", bea).body["servers"].size(), 0u);

    // Transfer to a member, after which the old owner may leave.
    join(bea, ann, sid);
    // The owner has to hand the server over or delete it; leaving would make it ownerless.
    EXPECT_EQ(call("DELETE", "/v1/servers/" + sid + "/members/me", ann).code(), "OWNER_CANNOT_LEAVE");
    // A random id belongs to no member, so the transfer is refused and Ann is still the owner for
    // the real one that follows.
    EXPECT_EQ(call("POST", "/v1/servers/" + sid + "/transfer", ann, Json{{"new_owner_id", newUuid()}}).code(),
              "TRANSFER_REQUIRES_MEMBER");
    ASSERT_EQ(call("POST", "/v1/servers/" + sid + "/transfer", ann, Json{{"new_owner_id", bea.userId}}).status, 204);
    EXPECT_EQ(server(sid)["owner_id"], bea.userId);
    // Ann is a plain member now. She still sees the server, so this time the code is FORBIDDEN and
    // not SERVER_NOT_FOUND.
    EXPECT_EQ(call("DELETE", "/v1/servers/" + sid, ann).code(), "FORBIDDEN");

    // A secret channel, then deletion: the voice channel closes, the readers hear it is gone.
    HttpResult secret = call("POST", "/v1/servers/" + sid + "/channels", bea,
                             Json{{"kind", "secret"}, {"name", "inner"}, {"reader_ids", Json::array({ann.userId})}});
    ASSERT_EQ(secret.status, 200) << secret.raw.toStdString();
    // The id has to be looked up before the deletion, since afterwards the channel list cannot be
    // read.
    const std::string voice = channelOfKind(bea, sid, "voice");
    ASSERT_EQ(call("DELETE", "/v1/servers/" + sid, bea).status, 204);
    auto closed = a.waitFor("voice_channel_closed", 3000, [&](const Json& p) { return p["channel_id"] == voice; });
    ASSERT_TRUE(closed);
    // Ann also gets a secret_readers frame for the creation of the channel. Reading "gone" with a
    // default of false lets the predicate pass over frames without that field and wait for the one
    // about the deletion.
    auto gone = a.waitFor("secret_readers", 3000, [&](const Json& p) { return p.value("gone", false); });
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->payload["channel_id"], secret.body["id"]);
    EXPECT_EQ(http.get("/_test/servers/" + sid).status, 404);
    EXPECT_EQ(call("GET", "/v1/servers/" + sid + "/channels", ann).code(), "SERVER_NOT_FOUND");
}

// One table: a member lacking the permission or the rank asks anyway. Each
// request is refused with its code, and nothing arrives or is stored.
TEST_F(DevServiceCommunity, EveryRuleHoldsWhateverTheClientChecked) {
    // The four accounts make three ranks: the owner, two moderators with the same role, and a
    // plain member. Two moderators are needed because equals are refused as well as superiors. The
    // setup order below matters: caps, limits and the take-down come after the steps they would
    // otherwise block.
    Account ann = signUp(http, uniqueName("ann"));  // owner
    Account bea = signUp(http, uniqueName("bea"));  // plain member
    Account cid = signUp(http, uniqueName("cid"));  // moderator
    Account dee = signUp(http, uniqueName("dee"));  // moderator too
    const std::string sid = createServer(ann)["id"];
    join(bea, ann, sid);
    join(cid, ann, sid);
    join(dee, ann, sid);
    // The role can kick, ban and manage, but it lacks mention_everyone and administrator. Cid is
    // refused below exactly where he uses a bit he does not hold or reaches for someone who is not
    // beneath him.
    const std::string mod =
        makeRole(ann, sid, "mod",
                 Json::array({"kick_members", "ban_members", "manage_roles", "manage_channels", "manage_messages"}));
    give(ann, sid, cid, mod);
    give(ann, sid, dee, mod);
    const std::string text = channelOfKind(ann, sid, "text");
    // A channel nobody but the owner views, and one where Bea may neither send nor react.
    const std::string hidden =
        call("POST", "/v1/servers/" + sid + "/channels", ann, Json{{"kind", "text"}, {"name", "staff"}}).body["id"];
    // The role list runs from the highest to the lowest, so the everyone role is the last entry.
    const std::string everyone = call("GET", "/v1/servers/" + sid + "/roles", ann).body["roles"].back()["id"];
    // Denying view_channel to everyone hides the channel from the moderators too, because their
    // role does not allow that bit. The owner is not bound by overrides.
    ASSERT_EQ(call("PUT", "/v1/channels/" + hidden + "/overrides/role/" + everyone, ann,
                   Json{{"allow", Json::array()}, {"deny", Json::array({"view_channel"})}})
                  .status,
              204);
    // An override for one member: Bea can still view and read the channel, so her refusals there
    // are FORBIDDEN and not CHANNEL_NOT_FOUND.
    ASSERT_EQ(call("PUT", "/v1/channels/" + text + "/overrides/member/" + bea.userId, ann,
                   Json{{"allow", Json::array()}, {"deny", Json::array({"send_messages", "add_reactions"})}})
                  .status,
              204);
    // Must come before the secret channel is made. With a cap of 1 the channel holds its owner and
    // Cid and is full. With 0 bots allowed, the first bot that passes the other checks meets the
    // server's cap.
    ASSERT_EQ(http.post("/_test/community", Json{{"secret_reader_cap", 1}, {"bots_per_server", 0}}).status, 200);
    const std::string secret =
        call("POST", "/v1/servers/" + sid + "/channels", ann,
             Json{{"kind", "secret"}, {"name", "inner"}, {"reader_ids", Json::array({cid.userId})}})
            .body["id"];
    const std::string voice = channelOfKind(ann, sid, "voice");
    // Bots that may not be added: only their maker adds one, one is switched
    // off, one is banned here, and the server holds as many bots as it may.
    auto makeBot = [&](const Account& maker) -> std::string {
        // The test route creates the bot for the given maker directly and reports its id; no key
        // is needed here, as these bots do not connect.
        HttpResult made = http.post("/_test/bots", Json{{"maker_id", maker.userId}, {"username", uniqueName("bot")}});
        EXPECT_EQ(made.status, 200) << made.raw.toStdString();
        return made.body["bot_id"];
    };
    const std::string beasOwnBot = makeBot(bea), switchedOff = makeBot(ann), bannedBot = makeBot(ann),
                      spareBot = makeBot(ann);
    ASSERT_EQ(call("PATCH", "/v1/users/me/bots/" + beasOwnBot, bea, Json{{"who_can_add", "only_me"}}).status, 200);
    ASSERT_EQ(http.post("/_test/bots/" + switchedOff + "/switch-off", Json{{"reason", "spam"}}).status, 204);
    // A bot can be banned without being a member, which is what makes the later attempt to add it
    // fail with BOT_BANNED.
    ASSERT_EQ(call("POST", "/v1/servers/" + sid + "/members/" + bannedBot + "/ban", ann).status, 204);
    // One miss is all Bea's invite attempts may take.
    ASSERT_EQ(http.post("/_test/limits",
                        Json{{"policies", Json{{"invite_failures", Json{{"limit", 1}, {"window_seconds", 300}}}}}})
                  .status,
              200);
    // Has to follow Bea's join. This miss uses up the single failure allowed in 300 seconds, so
    // her next attempt, with a different code, is answered INVITE_BLOCKED before the code itself
    // matters.
    ASSERT_EQ(call("POST", "/v1/invites/ZZZ-ZZZZ/redeem", bea).code(), "INVITE_INVALID");
    // A second server, taken down, with a message of Ann's.
    const std::string down = createServer(ann, "gone")["id"];
    // Channel ids and a message are collected while the server still works, because sending there
    // is refused after the take-down.
    const std::string downText = channelOfKind(ann, down, "text"), downVoice = channelOfKind(ann, down, "voice");

    WsClient inspector, a, b, c;
    // The inspector is a second sign-in of Ann, the owner, who sees the channels involved. A
    // socket of its own is needed because Ann's first one sends requests and collects their
    // replies, while this one must show that nothing was broadcast.
    ASSERT_TRUE(inspector.open(service.port(), signIn(http, ann).access));
    ASSERT_TRUE(a.open(service.port(), ann.access));
    ASSERT_TRUE(b.open(service.port(), bea.access));
    ASSERT_TRUE(c.open(service.port(), cid.access));
    const int64_t annsMessage = sendText(a, text, "mine");
    const int64_t downMessage = sendText(a, downText, "before the take-down");
    ASSERT_EQ(http.post("/_test/servers/" + down + "/take-down", Json{{"reason", "spam"}}).status, 204);
    // Ann's message carries as many different emoji as a message may.
    for (int i = 0; i < 20; ++i) {
        a.send(
            "channel_react",
            Json{{"channel_id", text}, {"message_id", annsMessage}, {"emoji", "e" + std::to_string(i)}, {"on", true}});
        ASSERT_TRUE(a.waitFor("channel_reaction"));
    }
    // Clears what the setup itself broadcast. The first drain waits 200 ms for stragglers, so the
    // second needs hardly any time. After this, a frame at the inspector can come from the
    // requests below alone.
    inspector.drain("channel_message", 200);
    inspector.drain("channel_reaction", 1);
    // Snapshots of the server and of both channels' messages, taken after the last permitted
    // change. The same three reads after the tables must give identical JSON.
    const Json before = server(sid);
    const Json downBefore = http.get("/_test/channels/" + downText + "/messages").body;
    const Json storedBefore = http.get("/_test/channels/" + text + "/messages").body;

    // One socket request with the error code it must produce. The sender is a pointer because the
    // cases share three open sockets.
    struct FrameCase {
        const char* what;
        WsClient* ws;
        const char* type;
        Json payload;
        const char* code;
    };
    // The codes follow a pattern. FORBIDDEN answers someone who can see the channel but may not do
    // this, or a request on a taken-down server, even from its owner. CHANNEL_NOT_FOUND answers
    // someone who cannot see the channel. The other codes name a fault in the request itself. The
    // secret send carries a correct header for Bea, so it is refused because she is no reader and
    // not for a malformed ciphertext.
    const std::vector<FrameCase> frames = {
        {"send without send_messages", &b, "channel_send",
         Json{{"channel_id", text}, {"client_msg_id", newUuid()}, {"text", "let me in"}}, "FORBIDDEN"},
        {"send into a hidden channel", &b, "channel_send",
         Json{{"channel_id", hidden}, {"client_msg_id", newUuid()}, {"text", "hello?"}}, "CHANNEL_NOT_FOUND"},
        {"@everyone without mention_everyone", &c, "channel_send",
         Json{{"channel_id", text}, {"client_msg_id", newUuid()}, {"text", "hey @everyone"}}, "FORBIDDEN"},
        {"react without add_reactions", &b, "channel_react",
         Json{{"channel_id", text}, {"message_id", annsMessage}, {"emoji", "👍"}, {"on", true}}, "FORBIDDEN"},
        {"delete another's message", &b, "channel_delete", Json{{"channel_id", text}, {"message_id", annsMessage}},
         "FORBIDDEN"},
        {"edit another's message", &c, "channel_edit",
         Json{{"channel_id", text}, {"message_id", annsMessage}, {"text", "x"}}, "FORBIDDEN"},
        {"secret send by a non-reader", &b, "secret_send",
         Json{{"channel_id", secret},
              {"client_msg_id", newUuid()},
              {"ciphertext", secretCiphertext(secret, bea.userId, bea.deviceId)},
              {"msg_type", 12},
              {"targets", Json::array()}},
         "CHANNEL_NOT_FOUND"},
        {"a message into a voice channel", &a, "channel_send",
         Json{{"channel_id", voice}, {"client_msg_id", newUuid()}, {"text", "hello?"}}, "CHANNEL_KIND"},
        {"an edit of no message", &a, "channel_edit",
         Json{{"channel_id", text}, {"message_id", annsMessage + 1000}, {"text", "x"}}, "MESSAGE_NOT_FOUND"},
        {"a twenty-first emoji", &a, "channel_react",
         Json{{"channel_id", text}, {"message_id", annsMessage}, {"emoji", "e20"}, {"on", true}}, "REACTIONS_FULL"},
        {"an edit on a taken-down server", &a, "channel_edit",
         Json{{"channel_id", downText}, {"message_id", downMessage}, {"text", "x"}}, "FORBIDDEN"},
        {"a delete on a taken-down server", &a, "channel_delete",
         Json{{"channel_id", downText}, {"message_id", downMessage}}, "FORBIDDEN"},
        {"a reaction on a taken-down server", &a, "channel_react",
         Json{{"channel_id", downText}, {"message_id", downMessage}, {"emoji", "👍"}, {"on", true}}, "FORBIDDEN"},
        {"a voice join on a taken-down server", &a, "voice_join", Json{{"channel_id", downVoice}}, "FORBIDDEN"},
    };
    // Requests go out one at a time, and each error is read before the next is sent. If one does
    // not come the ASSERT ends the test, since a late error would be matched with the wrong case
    // from then on.
    for (const FrameCase& fc : frames) {
        SCOPED_TRACE(fc.what);
        fc.ws->send(fc.type, fc.payload);
        auto error = fc.ws->waitFor("error", 3000);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->payload["code"], fc.code);
        // Sends carry an id that the client uses to mark the failed message, so the error must
        // return it. Reactions, edits, deletes and voice joins have none, hence the condition.
        if (fc.payload.contains("client_msg_id")) {
            EXPECT_EQ(error->payload["client_msg_id"], fc.payload["client_msg_id"]);
        }
    }

    // One HTTP request with its expected answer. Paths are std::string because they are put
    // together from ids at run time; the plain pointers refer to literals.
    struct RestCase {
        const char* what;
        const Account* who;
        const char* method;
        std::string path;
        std::optional<Json> body;
        int status;
        const char* code;
    };
    // Cases are built so that one rule decides. Cid holds kick_members, so failing to kick Dee,
    // who has the same role, is a matter of rank. The hand-over to Dee fails because Ann and Cid
    // would remain as two readers beside the new owner, where the cap is 1. The bot cap of 0
    // applies to the four bot requests, yet three get a code of their own, so maker, switched-off
    // and ban checks come before the cap. Cid's channel order fails because it names the hidden
    // channel.
    const std::vector<RestCase> requests = {
        {"history of a hidden channel", &bea, "GET", "/v1/channels/" + hidden + "/messages", std::nullopt, 404,
         "CHANNEL_NOT_FOUND"},
        {"kick upward to the owner", &cid, "DELETE", "/v1/servers/" + sid + "/members/" + ann.userId, std::nullopt, 403,
         "LADDER_REFUSED"},
        {"kick an equal", &cid, "DELETE", "/v1/servers/" + sid + "/members/" + dee.userId, std::nullopt, 403,
         "LADDER_REFUSED"},
        {"ban an equal", &cid, "POST", "/v1/servers/" + sid + "/members/" + dee.userId + "/ban", std::nullopt, 403,
         "LADDER_REFUSED"},
        {"kick without kick_members", &bea, "DELETE", "/v1/servers/" + sid + "/members/" + cid.userId, std::nullopt,
         403, "FORBIDDEN"},
        {"grant a bit one lacks", &cid, "POST", "/v1/servers/" + sid + "/roles",
         Json{{"name", "boss"},
              {"color", nullptr},
              {"permissions", Json::array({"administrator"})},
              {"display_separately", false},
              {"mentionable", false}},
         403, "GRANT_REFUSED"},
        {"edit a role at one's own rank", &cid, "PATCH", "/v1/servers/" + sid + "/roles/" + mod,
         Json{{"permissions", Json::array({"kick_members"})}}, 403, "LADDER_REFUSED"},
        {"hand out one's own role", &cid, "PUT", "/v1/servers/" + sid + "/members/" + bea.userId + "/roles/" + mod,
         std::nullopt, 403, "LADDER_REFUSED"},
        {"override for an equal", &cid, "PUT", "/v1/channels/" + text + "/overrides/member/" + dee.userId,
         Json{{"allow", Json::array()}, {"deny", Json::array({"send_messages"})}}, 403, "LADDER_REFUSED"},
        {"a reader past the cap", &ann, "POST", "/v1/channels/" + secret + "/readers",
         Json{{"user_ids", Json::array({dee.userId})}}, 409, "SECRET_CHANNEL_FULL"},
        {"a grant in a hidden channel", &bea, "POST", "/v1/channels/" + hidden + "/attachments/grant",
         Json{{"storage_keys", Json::array({"com/anything"})}}, 404, "CHANNEL_NOT_FOUND"},
        {"allowed and denied at once", &ann, "PUT", "/v1/channels/" + text + "/overrides/member/" + bea.userId,
         Json{{"allow", Json::array({"connect"})}, {"deny", Json::array({"connect"})}}, 400, "OVERRIDE_MASK_CONFLICT"},
        {"overrides on a secret channel", &ann, "PUT", "/v1/channels/" + secret + "/overrides/member/" + bea.userId,
         Json{{"allow", Json::array()}, {"deny", Json::array()}}, 400, "SECRET_CHANNEL_NO_OVERRIDES"},
        {"the everyone role renamed", &ann, "PATCH", "/v1/servers/" + sid + "/roles/" + everyone, Json{{"name", "all"}},
         400, "EVERYONE_ROLE_FIXED"},
        {"the everyone role handed out", &ann, "PUT",
         "/v1/servers/" + sid + "/members/" + bea.userId + "/roles/" + everyone, std::nullopt, 400,
         "EVERYONE_ROLE_NOT_ASSIGNABLE"},
        {"a stale role order", &ann, "PATCH", "/v1/servers/" + sid + "/roles/order", Json{{"role_ids", Json::array()}},
         409, "ROLE_ORDER_STALE"},
        {"a stale channel order", &ann, "PATCH", "/v1/servers/" + sid + "/channels/order",
         Json{{"channel_ids", Json::array({text})}}, 409, "CHANNEL_ORDER_STALE"},
        {"an unban of nobody", &cid, "DELETE", "/v1/servers/" + sid + "/bans/" + bea.userId, std::nullopt, 404,
         "BAN_NOT_FOUND"},
        {"an order naming a channel one cannot see", &cid, "PATCH", "/v1/servers/" + sid + "/channels/order",
         Json{{"channel_ids", Json::array({text, voice, hidden, secret})}}, 409, "CHANNEL_ORDER_STALE"},
        {"a hand-over that pushes a secret channel past its cap", &ann, "POST", "/v1/servers/" + sid + "/transfer",
         Json{{"new_owner_id", dee.userId}}, 409, "SECRET_CHANNEL_FULL"},
        {"a non-reader adding someone else", &dee, "POST", "/v1/channels/" + secret + "/readers",
         Json{{"user_ids", Json::array({bea.userId})}}, 403, "SECRET_CHANNEL_SELF_ADD_ONLY"},
        {"a non-reader removing a reader", &dee, "DELETE", "/v1/channels/" + secret + "/readers/" + cid.userId,
         std::nullopt, 403, "SECRET_CHANNEL_OUTSIDE"},
        {"an override for no role", &ann, "PUT", "/v1/channels/" + text + "/overrides/role/" + newUuid(),
         Json{{"allow", Json::array()}, {"deny", Json::array()}}, 404, "ROLE_NOT_FOUND"},
        {"an override for no member", &ann, "PUT", "/v1/channels/" + text + "/overrides/member/" + newUuid(),
         Json{{"allow", Json::array()}, {"deny", Json::array()}}, 404, "MEMBER_NOT_FOUND"},
        {"a bot only its maker adds", &ann, "POST", "/v1/servers/" + sid + "/bots",
         Json{{"bot_id", beasOwnBot}, {"permissions", Json::array()}}, 403, "BOT_ONLY_MAKER"},
        {"a switched-off bot", &ann, "POST", "/v1/servers/" + sid + "/bots",
         Json{{"bot_id", switchedOff}, {"permissions", Json::array()}}, 409, "BOT_NOT_ADDABLE"},
        {"a banned bot", &ann, "POST", "/v1/servers/" + sid + "/bots",
         Json{{"bot_id", bannedBot}, {"permissions", Json::array()}}, 409, "BOT_BANNED"},
        {"a bot past the server's cap", &ann, "POST", "/v1/servers/" + sid + "/bots",
         Json{{"bot_id", spareBot}, {"permissions", Json::array()}}, 409, "BOTS_PER_SERVER_REACHED"},
        {"an invite after too many misses", &bea, "POST", "/v1/invites/ZZZ-ZZZY/redeem", std::nullopt, 429,
         "INVITE_BLOCKED"},
        {"a voice token on a taken-down server", &ann, "POST", "/v1/channels/" + downVoice + "/voice-token",
         Json::object(), 403, "FORBIDDEN"},
    };
    // EXPECT lets the table run on after a wrong answer, so one run reports each rule that failed;
    // SCOPED_TRACE names the case. Status and code are checked separately, as several cases share
    // a status.
    for (const RestCase& rc : requests) {
        SCOPED_TRACE(rc.what);
        HttpResult r = call(rc.method, rc.path, *rc.who, rc.body);
        EXPECT_EQ(r.status, rc.status) << r.raw.toStdString();
        EXPECT_EQ(r.code(), rc.code);
    }

    // The 300 ms give a wrongly broadcast frame time to arrive. The other three drains use 1 ms
    // because that wait has already passed for them as well.
    EXPECT_TRUE(inspector.drain("channel_message", 300).empty());
    EXPECT_TRUE(inspector.drain("channel_reaction", 1).empty());
    EXPECT_TRUE(inspector.drain("channel_message_deleted", 1).empty());
    EXPECT_TRUE(inspector.drain("channel_message_edited", 1).empty());
    // Equal JSON means that the refused kicks, roles, overrides, reader changes, orders and bots
    // left no trace in the stored server.
    EXPECT_EQ(server(sid), before);
    EXPECT_EQ(http.get("/_test/channels/" + text + "/messages").body, storedBefore);
    EXPECT_EQ(http.get("/_test/channels/" + downText + "/messages").body, downBefore);
    // The refused voice join was made on this channel, so it must have no one in it.
    EXPECT_TRUE(http.get("/_test/voice/channels/" + downVoice).body["occupants"].empty());

    // A reorder names the channels one sees; the hidden one keeps its place.
    HttpResult reordered = call("PATCH", "/v1/servers/" + sid + "/channels/order", cid,
                                Json{{"channel_ids", Json::array({secret, voice, text})}});
    ASSERT_EQ(reordered.status, 200) << reordered.raw.toStdString();
    // Read by Ann because Cid's own list would leave out the hidden channel, whose place is the
    // point here.
    const HttpResult listed = call("GET", "/v1/servers/" + sid + "/channels", ann);
    std::vector<std::string> order;
    for (const Json& ch : listed.body["channels"]) order.push_back(ch["id"]);
    // Cid sent three channels: secret, voice, text. The hidden one is at index 2, and the three he
    // can see fill places 0, 1 and 3 around it in the order he gave.
    EXPECT_EQ(order, (std::vector<std::string>{secret, voice, hidden, text}));
}

// Caps and limits are turned down through the test routes so that one or two requests reach them.
// Between the parts they are raised again, because a cap still full from an earlier part would
// refuse a request before the rule under test is reached.
TEST_F(DevServiceCommunity, LimitsHoldAtTheirCapAndRefuseOneMore) {
    Account ann = signUp(http, uniqueName("ann"));
    Account bea = signUp(http, uniqueName("bea"));
    // Set before the first server exists, so the counts below start from nothing.
    ASSERT_EQ(http.post("/_test/community",
                        Json{{"server_cap", 2}, {"channel_cap", 3}, {"role_cap", 1}, {"secret_reader_cap", 1}})
                  .status,
              200);
    createServer(ann, "one");
    const std::string sid = createServer(ann, "two")["id"];
    // With a cap of 2, "one" and "two" fit and the third is refused; "details" carries the cap so
    // that a client can show the number.
    HttpResult third = call("POST", "/v1/servers", ann, Json{{"name", "three"}});
    EXPECT_EQ(third.code(), "SERVER_CAP_REACHED");
    EXPECT_EQ(third.body["details"]["max"], 2);
    // Bea is needed further down as the one extra reader of the secret channel.
    join(bea, ann, sid);

    struct Case {
        const char* what;
        std::string path;
        Json body;
        const char* refusedWith;
    };
    // A new server already has a text and a voice channel, so with a cap of 3 one more fits and
    // the next is refused. With a role cap of 1 one role still fits, which shows that the everyone
    // role is not counted.
    const std::vector<Case> cases = {
        {"a third channel of three", "/v1/servers/" + sid + "/channels", Json{{"kind", "text"}, {"name", "more"}},
         "CHANNEL_CAP_REACHED"},
        {"one role of one", "/v1/servers/" + sid + "/roles",
         Json{{"name", "r"},
              {"color", 1},
              {"permissions", Json::array()},
              {"display_separately", true},
              {"mentionable", true}},
         "ROLE_CAP_REACHED"},
    };
    // The same body is sent twice: the first must fill the last place and the second must hit the
    // cap. Checking the code and not just a failed status rules out a refusal for some other
    // reason, such as the repeated name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(call("POST", c.path, ann, c.body).status, 200);
        EXPECT_EQ(call("POST", c.path, ann, c.body).code(), c.refusedWith);
    }
    // Names: 1 to 100 characters for servers, 1 to 32 (never "everyone") for roles.
    EXPECT_EQ(call("POST", "/v1/servers", bea, Json{{"name", std::string(100, 'n')}}).status, 200);
    // Bea does the naming because Ann already owns as many servers as the cap allows. The pair of
    // 100 and 101 letters marks the upper end, and three spaces are trimmed to an empty name.
    EXPECT_EQ(call("POST", "/v1/servers", bea, Json{{"name", std::string(101, 'n')}}).code(), "NAME_INVALID");
    EXPECT_EQ(call("POST", "/v1/servers", bea, Json{{"name", "   "}}).code(), "NAME_INVALID");
    // Both caps are full at this point. They must be raised first, or the names below would be
    // refused for the cap and prove nothing about naming.
    ASSERT_EQ(http.post("/_test/community", Json{{"role_cap", 50}, {"channel_cap", 200}}).status, 200);
    // The reserved word written with a capital, which shows that case does not matter; no
    // characters at all; and 33 digits, one over the limit of 32.
    for (const char* bad : {"Everyone", "", "123456789012345678901234567890123"})
        EXPECT_EQ(call("POST", "/v1/servers/" + sid + "/roles", ann,
                       Json{{"name", bad},
                            {"color", nullptr},
                            {"permissions", Json::array()},
                            {"display_separately", false},
                            {"mentionable", false}})
                      .code(),
                  "ROLE_NAME_INVALID")
            << bad;
    // Characters are counted, not their UTF-16 units: a name of emoji fills up at the same length.
    auto repeated = [](const std::string& piece, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) out += piece;
        return out;
    };
    // One emoji is one code point, but two UTF-16 units and four bytes in UTF-8. Thirty-two of
    // them are 64 units and 128 bytes, so a limit counted in either of those would refuse a name
    // that must pass.
    const std::string smile = "\xF0\x9F\x98\x80";
    struct NameCase {
        const char* what;
        std::string path;
        Json body;
        bool taken;
    };
    // The fields of a role apart from its name; roleNamed copies them and adds the name, so the
    // two role cases differ in nothing else.
    const Json roleFields =
        Json{{"color", nullptr}, {"permissions", Json::array()}, {"display_separately", false}, {"mentionable", false}};
    auto roleNamed = [&](const std::string& name) {
        Json body = roleFields;
        body["name"] = name;
        return body;
    };
    const std::vector<NameCase> names = {
        {"a role of 32 emoji", "/v1/servers/" + sid + "/roles", roleNamed(repeated(smile, 32)), true},
        {"a role of 33 emoji", "/v1/servers/" + sid + "/roles", roleNamed(repeated(smile, 33)), false},
        {"a channel of 100 emoji", "/v1/servers/" + sid + "/channels",
         Json{{"kind", "text"}, {"name", repeated(smile, 100)}}, true},
        {"a channel of 101 emoji", "/v1/servers/" + sid + "/channels",
         Json{{"kind", "text"}, {"name", repeated(smile, 101)}}, false},
    };
    // Each limit is tried at its last permitted length and one beyond: 32 and 33 for a role, 100
    // and 101 for a channel.
    for (const NameCase& n : names) {
        SCOPED_TRACE(n.what);
        HttpResult r = call("POST", n.path, ann, n.body);
        EXPECT_EQ(r.status, n.taken ? 200 : 400) << r.raw.toStdString();
        // The returned name is compared with the sent one, which would catch a service that
        // accepts a long name and cuts it.
        if (n.taken) {
            EXPECT_EQ(r.body["name"], n.body["name"]);
        }
    }

    // A secret channel takes its owner and one more reader at this cap.
    HttpResult secret = call("POST", "/v1/servers/" + sid + "/channels", ann,
                             Json{{"kind", "secret"}, {"name", "s"}, {"reader_ids", Json::array({bea.userId})}});
    ASSERT_EQ(secret.status, 200) << secret.raw.toStdString();
    // Two readers at a cap of 1, since the cap counts readers besides the owner.
    EXPECT_EQ(secret.body["readers"].size(), 2u);

    // Server edits: 30 a minute, then a wait.
    ASSERT_EQ(http.post("/_test/limits",
                        Json{{"reset", true},
                             {"policies", Json{{"server_edits", Json{{"limit", 2}, {"window_seconds", 60}}}}}})
                  .status,
              200);
    const std::string text = channelOfKind(ann, sid, "text");
    // Under the lowered limit of 2, the edits to "a" and "b" pass and the one to "c" is refused.
    // The names differ so that each request is a real change.
    EXPECT_EQ(call("PATCH", "/v1/channels/" + text, ann, Json{{"name", "a"}}).status, 200);
    EXPECT_EQ(call("PATCH", "/v1/channels/" + text, ann, Json{{"name", "b"}}).status, 200);
    HttpResult limited = call("PATCH", "/v1/channels/" + text, ann, Json{{"name", "c"}});
    EXPECT_EQ(limited.code(), "SERVER_EDITS_LIMITED");
    EXPECT_EQ(limited.status, 429);

    // Creations and roster reads: one in the window, then a wait.
    ASSERT_EQ(http.post("/_test/community", Json{{"server_cap", 50}}).status, 200);
    // A policy's name as the test route knows it, together with a request that counts against it
    // and the code given when it runs out.
    struct Waits {
        const char* policy;
        const char* method;
        std::string path;
        std::optional<Json> body;
        const char* code;
    };
    const std::vector<Waits> waits = {
        {"server_creates", "POST", "/v1/servers", Json{{"name", "again"}}, "SERVER_CREATES_LIMITED"},
        {"channel_creates", "POST", "/v1/servers/" + sid + "/channels", Json{{"kind", "text"}, {"name", "again"}},
         "CHANNEL_CREATES_LIMITED"},
        {"server_roster", "GET", "/v1/servers/" + sid + "/members", std::nullopt, "SERVER_ROSTER_LIMITED"},
    };
    // For each policy the limit is set to 1 with a reset, so the first request passes and an
    // identical second one is refused. The wait must be positive: a client told to retry after 0
    // seconds would run into the same refusal at once.
    for (const Waits& w : waits) {
        SCOPED_TRACE(w.policy);
        ASSERT_EQ(
            http.post("/_test/limits",
                      Json{{"reset", true}, {"policies", Json{{w.policy, Json{{"limit", 1}, {"window_seconds", 60}}}}}})
                .status,
            200);
        EXPECT_EQ(call(w.method, w.path, ann, w.body).status, 200);
        HttpResult waited = call(w.method, w.path, ann, w.body);
        EXPECT_EQ(waited.status, 429);
        EXPECT_EQ(waited.code(), w.code);
        EXPECT_GT(waited.body["details"]["retry_after_seconds"].get<int64_t>(), 0);
    }
}

// Follows one permission through its life: granted by a role, bounded by that role's rank, taken
// back, and then the everyone role itself cut down. The checks after each step use the same
// signed-in account, so a permission remembered from the sign-in would show up as a failure.
TEST_F(DevServiceCommunity, RolesFollowTheLadderAndPermissionsRenewAtOnce) {
    Account ann = signUp(http, uniqueName("ann"));
    Account bea = signUp(http, uniqueName("bea"));
    Account cid = signUp(http, uniqueName("cid"));
    const std::string sid = createServer(ann)["id"];
    join(bea, ann, sid);
    join(cid, ann, sid);
    // "low" is made first and "high" second, so they start the wrong way round for their names,
    // and the reorder below has something to change.
    const std::string low = makeRole(ann, sid, "low", Json::array());
    const std::string high = makeRole(ann, sid, "high", Json::array({"manage_roles", "kick_members"}));
    // New roles sit just above everyone: "high" at 1, "low" at 2.
    Json roles = call("GET", "/v1/servers/" + sid + "/roles", ann).body["roles"];
    // Three with the everyone role. The list is ordered from the top, so "low" at position 2 comes
    // first.
    ASSERT_EQ(roles.size(), 3u);
    EXPECT_EQ(roles[0]["id"], low);
    EXPECT_EQ(roles[1]["id"], high);
    // Reorder top first: "high" above "low".
    HttpResult ordered =
        call("PATCH", "/v1/servers/" + sid + "/roles/order", ann, Json{{"role_ids", Json::array({high, low})}});
    ASSERT_EQ(ordered.status, 200);
    EXPECT_EQ(ordered.body["roles"][0]["id"], high);
    // The order is sent from the top down while positions count from the bottom: in [high, low],
    // "high" gets 2 and "low" 1, above everyone at the foot.
    EXPECT_EQ(ordered.body["roles"][0]["position"], 2);

    WsClient b;
    // Opened before the role is given, so that the notice of the new permissions is received on
    // this socket.
    ASSERT_TRUE(b.open(service.port(), bea.access));
    give(ann, sid, bea, high);
    ASSERT_TRUE(b.waitFor("server_permissions_changed", 3000));
    // Bea (rank 2) may hand out "low" (1) to Cid and kick Cid, but not move "low" above herself.
    EXPECT_EQ(call("PUT", "/v1/servers/" + sid + "/members/" + cid.userId + "/roles/" + low, bea).status, 204);
    // The order [low, high] would lift "low" over the role that gives Bea her rank. She has
    // manage_roles, so it is the ladder and not a missing permission that stops her.
    EXPECT_EQ(
        call("PATCH", "/v1/servers/" + sid + "/roles/order", bea, Json{{"role_ids", Json::array({low, high})}}).code(),
        "LADDER_REFUSED");
    // Editing is open to her because "low" at 1 is beneath her rank of 2; at her own rank it would
    // be refused.
    EXPECT_EQ(call("PATCH", "/v1/servers/" + sid + "/roles/" + low, bea, Json{{"mentionable", true}}).status, 200);
    // Taking the role away takes the permission away at the next request.
    ASSERT_EQ(call("DELETE", "/v1/servers/" + sid + "/members/" + bea.userId + "/roles/" + high, ann).status, 204);
    // The code is FORBIDDEN and not LADDER_REFUSED: with "high" gone she lacks kick_members
    // altogether. Cid is thereby still a member.
    EXPECT_EQ(call("DELETE", "/v1/servers/" + sid + "/members/" + cid.userId, bea).code(), "FORBIDDEN");
    // What is left is what the everyone role grants, read from the same list a client uses.
    Json mine = call("GET", "/v1/servers", bea).body["servers"][0]["permissions"];
    EXPECT_EQ(mine, Json::array({"view_channel", "send_messages", "attach_files", "add_reactions", "connect"}));
    // The everyone role's permissions change for everyone at once.
    const std::string everyone = roles.back()["id"];
    // Leaves view_channel alone in the everyone role, so Bea can still find the channel but has
    // lost the right to send.
    ASSERT_EQ(call("PATCH", "/v1/servers/" + sid + "/roles/" + everyone, ann,
                   Json{{"permissions", Json::array({"view_channel"})}})
                  .status,
              200);
    const std::string text = channelOfKind(ann, sid, "text");
    // A new socket has no frames from the earlier steps waiting in it, so the first error read
    // belongs to the send below.
    WsClient b2;
    ASSERT_TRUE(b2.open(service.port(), bea.access));
    b2.send("channel_send", Json{{"channel_id", text}, {"client_msg_id", newUuid()}, {"text", "still here?"}});
    auto refused = b2.waitFor("error");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->payload["code"], "FORBIDDEN");
}

// Takes one message of Bea's through reply, edit, reaction and deletion, with Ann acting as the
// other reader and, as owner, as moderator. History is newest first, so the first message is at
// index 1 and the reply at index 0 throughout.
TEST_F(DevServiceCommunity, ChannelMessagesEditDeleteReactAndReply) {
    Account ann = signUp(http, uniqueName("ann"));
    Account bea = signUp(http, uniqueName("bea"));
    const std::string sid = createServer(ann)["id"];
    join(bea, ann, sid);
    const std::string text = channelOfKind(ann, sid, "text");
    WsClient a, b;
    ASSERT_TRUE(a.open(service.port(), ann.access));
    ASSERT_TRUE(b.open(service.port(), bea.access));

    const int64_t id = sendText(b, text, "first");
    // A repeated send is acknowledged again with the same id and stored once.
    const std::string clientId = newUuid();
    // Both rounds send the same client id, as a client does when it did not see the
    // acknowledgement. Each must be acknowledged, or the client would keep trying.
    for (int i = 0; i < 2; ++i) {
        b.send("channel_send",
               Json{{"channel_id", text}, {"client_msg_id", clientId}, {"text", "twice"}, {"reply_to", id}});
        auto ack = b.waitFor("channel_ack", 3000, [&](const Json& p) { return p["client_msg_id"] == clientId; });
        ASSERT_TRUE(ack);
    }
    Json stored = http.get("/_test/channels/" + text + "/messages").body["messages"];
    // Two rows for three sends: "first" and a single "twice".
    ASSERT_EQ(stored.size(), 2u);
    Json page = call("GET", "/v1/channels/" + text + "/messages", ann).body["messages"];
    // The reply carries the quoted message's id and text, so a client can draw the quote without
    // having loaded the original.
    EXPECT_EQ(page[0]["reply_to"]["id"], id);
    EXPECT_EQ(page[0]["reply_to"]["text"], "first");

    b.send("channel_edit", Json{{"channel_id", text}, {"message_id", id}, {"text", "first, edited"}});
    // Waiting on Ann's socket shows that an edit reaches the other members and not just its
    // author.
    auto edited = a.waitFor("channel_message_edited");
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->payload["text"], "first, edited");
    EXPECT_TRUE(edited->payload["edited_at"].is_number_integer());

    a.send("channel_react", Json{{"channel_id", text}, {"message_id", id}, {"emoji", "🎉"}, {"on", true}});
    auto reaction = b.waitFor("channel_reaction");
    ASSERT_TRUE(reaction);
    EXPECT_EQ(reaction->payload["user_id"], ann.userId);
    EXPECT_TRUE(reaction->payload["on"].get<bool>());
    // Two views of the same reaction follow. This one lists the users behind each emoji; the
    // history row gives a count and whether the reader is among them.
    Json reactors = call("GET", "/v1/channels/" + text + "/messages/" + std::to_string(id) + "/reactions", bea).body;
    EXPECT_EQ(reactors["reactions"], Json::parse(R"([{"emoji":"🎉","user_ids":[")" + ann.userId + R"("]}])"));
    // Read as Ann, who reacted, so "me" is true.
    Json mineSeen = call("GET", "/v1/channels/" + text + "/messages", ann).body["messages"][1]["reactions"];
    EXPECT_EQ(mineSeen, Json::parse(R"([{"emoji":"🎉","count":1,"me":true}])"));

    // The owner deletes as a moderator; the author would not be.
    a.send("channel_delete", Json{{"channel_id", text}, {"message_id", id}});
    // Ann is not the author, so the frame marks the deletion as a moderator's.
    auto deleted = b.waitFor("channel_message_deleted");
    ASSERT_TRUE(deleted);
    EXPECT_TRUE(deleted->payload["by_moderator"].get<bool>());
    // A deleted message keeps its row, with the text emptied and a "deleted" object saying how it
    // went. The reply's quote is marked deleted too, so the text does not live on there.
    Json after = call("GET", "/v1/channels/" + text + "/messages", bea).body["messages"];
    EXPECT_EQ(after[1]["text"], "");
    EXPECT_TRUE(after[1]["deleted"]["by_moderator"].get<bool>());
    EXPECT_TRUE(after[0]["reply_to"]["deleted"].get<bool>());

    // Over 4,000 characters is refused; exactly 4,000 goes through.
    const std::string longest(4000, 'a');
    // sendText checks the acknowledgement itself, so the permitted 4,000 characters need no
    // further test here.
    sendText(b, text, longest);
    const std::string tooLong = newUuid();
    // 4,001 characters. The error returns the client id, by which the client finds the message
    // that failed.
    b.send("channel_send", Json{{"channel_id", text}, {"client_msg_id", tooLong}, {"text", longest + "a"}});
    auto refused = b.waitFor("error");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->payload["code"], "VALIDATION_FAILED");
    EXPECT_EQ(refused->payload["client_msg_id"], tooLong);
}

// The client id lets the author match an incoming message with the one shown while sending. To
// others it means nothing, and it must be absent both from live frames and from history.
TEST_F(DevServiceCommunity, OnlyTheAuthorLearnsTheClientIdOfAChannelMessage) {
    Account ann = signUp(http, uniqueName("ann"));
    Account bea = signUp(http, uniqueName("bea"));
    const std::string sid = createServer(ann)["id"];
    join(bea, ann, sid);
    const std::string text = channelOfKind(ann, sid, "text");
    WsClient a, b;
    ASSERT_TRUE(a.open(service.port(), ann.access));
    ASSERT_TRUE(b.open(service.port(), bea.access));

    const std::string clientId = newUuid();
    b.send("channel_send", Json{{"channel_id", text}, {"client_msg_id", clientId}, {"text", "whose?"}});
    // The sender receives the channel_message too, besides the acknowledgement, so the two copies
    // can be compared field by field.
    auto own = b.waitFor("channel_message");
    auto theirs = a.waitFor("channel_message");
    ASSERT_TRUE(own && theirs);
    // Reading with an empty default turns a missing id into an ordinary failed comparison.
    EXPECT_EQ(own->payload.value("client_msg_id", std::string()), clientId);
    // Tests that the field is absent and not merely empty.
    EXPECT_FALSE(theirs->payload.contains("client_msg_id"));

    const struct {
        const Account* reader;
        bool named;
    } pages[] = {{&bea, true}, {&ann, false}};
    for (const auto& page : pages) {
        // Row 0 is the one message of the channel, read once by its author and once by the other
        // member; the presence of the id must differ accordingly.
        Json row = call("GET", "/v1/channels/" + text + "/messages", *page.reader).body["messages"][0];
        EXPECT_EQ(row.contains("client_msg_id"), page.named) << page.reader->userId;
        if (page.named) {
            EXPECT_EQ(row["client_msg_id"], clientId);
        }
    }
}

// Covers two agreements around a secret channel: reader changes carry a revision that rises by
// one, and a send must be addressed to exactly the devices of the current readers. Bea leaves
// early so that there is a former reader who must not receive what comes later.
TEST_F(DevServiceCommunity, SecretChannelFramesAndReaderRevisions) {
    Account ann = signUp(http, uniqueName("ann"));
    Account bea = signUp(http, uniqueName("bea"));
    Account cid = signUp(http, uniqueName("cid"));
    const std::string sid = createServer(ann)["id"];
    join(bea, ann, sid);
    join(cid, ann, sid);
    WsClient a, b, c;
    ASSERT_TRUE(a.open(service.port(), ann.access));
    ASSERT_TRUE(b.open(service.port(), bea.access));
    ASSERT_TRUE(c.open(service.port(), cid.access));

    HttpResult made = call("POST", "/v1/servers/" + sid + "/channels", ann,
                           Json{{"kind", "secret"}, {"name", "inner"}, {"reader_ids", Json::array({bea.userId})}});
    ASSERT_EQ(made.status, 200);
    const std::string ch = made.body["id"];
    // Revisions in order: 1 made, 2 Cid added, 3 Bea leaves.
    ASSERT_EQ(
        call("POST", "/v1/channels/" + ch + "/readers", ann, Json{{"user_ids", Json::array({cid.userId})}}).status,
        200);
    // A reader may leave without any permission, through "me" in place of a user id.
    ASSERT_EQ(call("DELETE", "/v1/channels/" + ch + "/readers/me", bea).status, 200);
    std::vector<int64_t> revisions;
    // The frames are read in the order they arrive and the revisions collected, so one that is
    // missing, doubled or out of order breaks the comparison with 1, 2, 3.
    for (int i = 0; i < 3; ++i) {
        auto f = a.waitFor("secret_readers");
        ASSERT_TRUE(f);
        revisions.push_back(f->payload["revision"]);
        // The last frame describes the state after Bea left: Ann and Cid remain, and Bea is named
        // as the one who made the change.
        if (i == 2) {
            EXPECT_EQ(f->payload["readers"], Json::array({ann.userId, cid.userId}));
            EXPECT_EQ(f->payload["by_user_id"], bea.userId);
        }
    }
    EXPECT_EQ(revisions, (std::vector<int64_t>{1, 2, 3}));
    // Bea also received the earlier revisions, so the predicate skips ahead to the one about her
    // leaving.
    auto left = b.waitFor("secret_readers", 3000, [](const Json& p) { return p["revision"] == 3; });
    ASSERT_TRUE(left) << "the reader who left hears of it too";
    // The server's owner has to remain a reader; no one may remove her.
    EXPECT_EQ(call("DELETE", "/v1/channels/" + ch + "/readers/" + ann.userId, cid).code(),
              "SECRET_CHANNEL_OWNER_STAYS");
    // Being a reader does not by itself allow adding others: Cid has no role that would permit it.
    EXPECT_EQ(
        call("POST", "/v1/channels/" + ch + "/readers", cid, Json{{"user_ids", Json::array({bea.userId})}}).code(),
        "FORBIDDEN");

    // Three frames (sliced by reader), three acknowledgements; the service
    // stamps each delivery with the channel and the server.
    const std::string msg = newUuid();
    // The header names Ann's own user and device, as the service demands; the same ciphertext is
    // used for the slices and for the incomplete send below.
    const std::string cipher = secretCiphertext(ch, ann.userId, ann.deviceId);
    // The smaller of the two ids as strings. It serves as the boundary between the second and the
    // third slice.
    const std::string low = std::min(ann.userId, cid.userId);
    // The ranges are: up to "0", after "0" up to the smaller id, and after the smaller id to the
    // end. The lower end is excluded and the upper end included, so together they cover each id
    // once. No user id falls into the first, because a full UUID sorts after the single character
    // "0"; it shows that an empty slice is acknowledged too.
    for (const auto& [after, through] : std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>>{
             {std::nullopt, std::string("0")}, {std::string("0"), low}, {low, std::nullopt}}) {
        Json slice = Json::object();
        if (after) slice["after"] = *after;
        if (through) slice["through"] = *through;
        Json targets = Json::array();
        // Applies the same bounds to Cid, so he is a target in exactly one slice. If his id is the
        // smaller it is the second, otherwise the third. An absent lower bound counts as the empty
        // string, which sorts before any id.
        if (cid.userId > after.value_or("") && (!through || cid.userId <= *through))
            targets.push_back(Json{{"user_id", cid.userId}, {"device_id", cid.deviceId}, {"key_hand_out", "AAAA"}});
        a.send("secret_send", Json{{"channel_id", ch},
                                   {"client_msg_id", msg},
                                   {"ciphertext", cipher},
                                   {"msg_type", 12},
                                   {"targets", targets},
                                   {"slice", slice}});
    }
    // Each slice is acknowledged under the shared client id, so the same predicate must succeed
    // three times.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(a.waitFor("secret_ack", 3000, [&](const Json& p) { return p["client_msg_id"] == msg; }));
    auto got = c.waitFor("secret_message");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->payload["server_id"], sid);
    EXPECT_EQ(got->payload["channel_id"], ch);
    EXPECT_EQ(got->payload["from_device"], ann.deviceId);
    EXPECT_EQ(got->payload["key_hand_out"], "AAAA");
    // Bea is no longer a reader and must get nothing, although her socket is still open and she is
    // still a member.
    EXPECT_TRUE(b.drain("secret_message", 200).empty());

    // A target set that misses a reader's device is answered with the current devices.
    const std::string stale = newUuid();
    a.send("secret_send", Json{{"channel_id", ch},
                               {"client_msg_id", stale},
                               {"ciphertext", cipher},
                               {"msg_type", 12},
                               {"targets", Json::array()}});
    // Without a slice the target list has to cover the whole reader set. It is empty, so Cid's
    // device is missing, and the reply names him so that the client can correct its list and send
    // again.
    auto mismatch = a.waitFor("device_set_mismatch");
    ASSERT_TRUE(mismatch);
    EXPECT_EQ(mismatch->payload["channel_id"], ch);
    EXPECT_EQ(mismatch->payload["client_msg_id"], stale);
    EXPECT_EQ(mismatch->payload["users"][0]["user_id"], cid.userId);
    // A mismatch takes the place of the acknowledgement: the message was not accepted.
    EXPECT_TRUE(a.drain("secret_ack", 200).empty());
    // A header naming another device is refused.
    a.send("secret_send", Json{{"channel_id", ch},
                               {"client_msg_id", newUuid()},
                               {"ciphertext", secretCiphertext(ch, ann.userId, 999)},
                               {"msg_type", 12},
                               {"targets", Json::array()}});
    auto wrong = a.waitFor("error");
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->payload["code"], "SENDER_MISMATCH");
}

// Plays both ends of a command: Bea's socket uses it and the bot's socket answers. Two ids are
// involved. The client_cmd_id is chosen by the asker and comes back in errors, acknowledgements
// and states; the command_id is given by the service and is what the bot sees and answers with.
TEST_F(DevServiceCommunity, BotAnswersCommandsThroughItsOwnSocket) {
    Account ann = signUp(http, uniqueName("ann"));
    Account bea = signUp(http, uniqueName("bea"));
    const std::string sid = createServer(ann)["id"];
    join(bea, ann, sid);
    const std::string text = channelOfKind(ann, sid, "text");
    // "roll" has one required whole number to test the checking of blanks; "purge" needs
    // manage_messages, which Bea does not have.
    const Json commands = Json::parse(R"([
        {"name": "roll", "description": "Rolls", "blanks": [{"name": "sides", "kind": "whole_number", "required": true}]},
        {"name": "purge", "permission": "manage_messages"}])");
    HttpResult bot = http.post(
        "/_test/bots", Json{{"maker_id", ann.userId}, {"username", uniqueName("dice")}, {"commands", commands}});
    ASSERT_EQ(bot.status, 200) << bot.raw.toStdString();
    const std::string botId = bot.body["bot_id"];
    const std::string key = bot.body["key_text"];

    WsClient runner;
    EXPECT_FALSE(runner.openBot(service.port(), key.substr(0, key.size() - 2) + "AA")) << "a wrong key is refused";
    ASSERT_TRUE(runner.openBot(service.port(), key));
    // The bot connects before it belongs to a server; from here on it is a member whose commands
    // can be used there.
    ASSERT_EQ(call("POST", "/v1/servers/" + sid + "/bots", ann,
                   Json{{"bot_id", botId}, {"permissions", Json::array({"send_messages"})}})
                  .status,
              204);
    EXPECT_EQ(call("POST", "/v1/servers/" + sid + "/bots", ann, Json{{"bot_id", botId}, {"permissions", Json::array()}})
                  .code(),
              "BOT_ALREADY_ADDED");
    // The menu as a plain member sees it. "connected" follows from the open runner socket and
    // tells the client that an answer can be expected.
    Json menu = call("GET", "/v1/channels/" + text + "/commands", bea).body["bots"];
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0]["state"], "connected");
    EXPECT_EQ(menu[0]["commands"][0]["name"], "roll");

    WsClient b;
    ASSERT_TRUE(b.open(service.port(), bea.access));
    // Sends a command from Bea's socket and returns the client id, which the caller uses to pick
    // out the frames that belong to this use.
    auto use = [&](const std::string& command, const Json& blanks) {
        const std::string id = newUuid();
        b.send("command_use", Json{{"client_cmd_id", id},
                                   {"channel_id", text},
                                   {"bot_id", botId},
                                   {"command", command},
                                   {"blanks", blanks}});
        return id;
    };
    struct Refusal {
        const char* what;
        const char* command;
        Json blanks;
        const char* code;
    };
    // Each of these must be turned down by the service itself: three for the blanks, one for the
    // user's permission and one for an unknown name. The error carries the client id so the client
    // knows which use failed.
    for (const Refusal& r :
         std::vector<Refusal>{{"a required blank missing", "roll", Json::object(), "VALIDATION_FAILED"},
                              {"a blank of the wrong kind", "roll", Json{{"sides", "six"}}, "VALIDATION_FAILED"},
                              {"an unknown blank", "roll", Json{{"sides", 6}, {"extra", 1}}, "VALIDATION_FAILED"},
                              {"a command without its bit", "purge", Json::object(), "FORBIDDEN"},
                              {"a command the bot does not have", "shout", Json::object(), "COMMAND_NOT_FOUND"}}) {
        SCOPED_TRACE(r.what);
        const std::string id = use(r.command, r.blanks);
        auto error = b.waitFor("error");
        ASSERT_TRUE(error);
        EXPECT_EQ(error->payload["code"], r.code);
        EXPECT_EQ(error->payload["client_cmd_id"], id);
    }
    // The five refusals must not have reached the bot, which could otherwise act on a command its
    // user was not allowed to give. It also leaves the socket empty for the real command that
    // follows.
    EXPECT_TRUE(runner.drain("command", 200).empty());

    // Public answer, after "thinking": acknowledged first, answered in the channel.
    std::string id = use("roll", Json{{"sides", 6}});
    auto ack = b.waitFor("command_ack", 3000, [&](const Json& p) { return p["client_cmd_id"] == id; });
    ASSERT_TRUE(ack);
    auto command = runner.waitFor("command");
    ASSERT_TRUE(command);
    // The asker's acknowledgement and the bot's frame must name the same use, since it is this id
    // that links the answer to the question.
    EXPECT_EQ(command->payload["command_id"], ack->payload["command_id"]);
    EXPECT_EQ(command->payload["blanks"]["sides"], 6);
    EXPECT_EQ(command->payload["user_id"], bea.userId);
    // The bot reports that it is working on it; the service passes the state on to the asker.
    runner.send("command_state", Json{{"command_id", command->payload["command_id"]}, {"state", "thinking"}});
    auto thinking = b.waitFor("command_state");
    ASSERT_TRUE(thinking);
    EXPECT_EQ(thinking->payload["state"], "thinking");
    runner.send("command_answer", Json{{"command_id", command->payload["command_id"]}, {"text", "4"}});
    // The default of an empty string lets the predicate pass over messages that have no command_id
    // and are not answers to a command.
    auto answer = b.waitFor("channel_message", 3000,
                            [&](const Json& p) { return p.value("command_id", "") == ack->payload["command_id"]; });
    ASSERT_TRUE(answer);
    // The bot is the author of the message, while used_by and used_command keep who asked and for
    // what, so other members can understand it.
    EXPECT_EQ(answer->payload["from_user"], botId);
    EXPECT_EQ(answer->payload["used_by"], bea.userId);
    EXPECT_EQ(answer->payload["used_command"], "roll");

    // Private answer: only the asker sees it.
    WsClient a;
    // Opened after the public answer was given, so that Ann's socket has no channel message from
    // it and the check for silence below holds.
    ASSERT_TRUE(a.open(service.port(), ann.access));
    use("roll", Json{{"sides", 20}});
    command = runner.waitFor("command");
    ASSERT_TRUE(command);
    runner.send("command_answer",
                Json{{"command_id", command->payload["command_id"]}, {"text", "17"}, {"private", true}});
    auto secret = b.waitFor("command_private_answer");
    ASSERT_TRUE(secret);
    EXPECT_EQ(secret->payload["text"], "17");
    EXPECT_EQ(secret->payload["bot_id"], botId);
    // Ann owns the server and can read the channel, and still gets neither the private answer nor
    // an ordinary message in its place.
    EXPECT_TRUE(a.drain("command_private_answer", 200).empty());
    EXPECT_TRUE(a.drain("channel_message", 1).empty());

    // Unanswered: "no_answer" after the first wait.
    ASSERT_EQ(http.post("/_test/community", Json{{"command_first_wait_ms", 300}}).status, 200);
    // With the first wait cut to 300 ms the bot's silence shows quickly. The runner does receive
    // the command below but sends nothing back.
    id = use("roll", Json{{"sides", 2}});
    ASSERT_TRUE(runner.waitFor("command"));
    // Filtered by the client id, as states of earlier uses may still be waiting on this socket.
    auto silent = b.waitFor("command_state", 5000, [&](const Json& p) { return p["client_cmd_id"] == id; });
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->payload["state"], "no_answer");

    // Offline, then switched off: the asker hears it and the bot sees nothing.
    runner.close();
    // Closing the socket takes a moment to reach the service. Using a command before it has
    // noticed would count as unanswered and not as offline, so the test polls the maker's list
    // until the bot is shown as disconnected.
    ASSERT_TRUE(serviceSees([&] { return !call("GET", "/v1/users/me/bots", ann).body["bots"][0]["connected"]; }))
        << "the service noticed the bot's socket go";
    id = use("roll", Json{{"sides", 3}});
    auto offline = b.waitFor("command_state", 3000, [&](const Json& p) { return p["client_cmd_id"] == id; });
    ASSERT_TRUE(offline);
    EXPECT_EQ(offline->payload["state"], "offline");
    // The bot is connected again so that the switch-off has a live socket to end: the next checks
    // want it closed and the same key refused from then on.
    ASSERT_TRUE(runner.openBot(service.port(), key));
    ASSERT_EQ(http.post("/_test/bots/" + botId + "/switch-off", Json{{"reason", "spam"}}).status, 204);
    EXPECT_TRUE(runner.waitClosed());
    EXPECT_FALSE(runner.openBot(service.port(), key));
    // Offline and switched off are told apart for the asker, although the bot has no connection in
    // either case.
    id = use("roll", Json{{"sides", 3}});
    auto off = b.waitFor("command_state", 3000, [&](const Json& p) { return p["client_cmd_id"] == id; });
    ASSERT_TRUE(off);
    EXPECT_EQ(off->payload["state"], "switched_off");
}

// Follows a file through its steps: mint gives a place to upload to, the upload fills it, the send
// ties it to a channel, and a grant gives viewers the address and the key. A later step fails
// without the one before, so the order of the calls here is the order a client must keep.
TEST_F(DevServiceCommunity, ChannelAttachmentsAreCommittedBySendsAndGrantedToViewers) {
    Account ann = signUp(http, uniqueName("ann"));
    Account bea = signUp(http, uniqueName("bea"));
    const std::string sid = createServer(ann)["id"];
    join(bea, ann, sid);
    const std::string text = channelOfKind(ann, sid, "text");
    const std::string other =
        call("POST", "/v1/servers/" + sid + "/channels", ann, Json{{"kind", "text"}, {"name", "other"}}).body["id"];
    // The array is left uninitialised because the next line overwrites it in full. Random content
    // makes the comparisons after each download meaningful.
    QByteArray bytes(4096, Qt::Uninitialized);
    randombytes_buf(bytes.data(), size_t(bytes.size()));
    // The surface is "com" and the server is named, which marks the upload as one for a community
    // channel. The thumbnail size of 0 means there is none.
    HttpResult minted =
        call("POST", "/v1/attachments/mint", ann,
             Json{{"surface", "com"}, {"kind", "file"}, {"size", bytes.size()}, {"thumb_size", 0}, {"server_id", sid}});
    ASSERT_EQ(minted.status, 200) << minted.raw.toStdString();
    ASSERT_EQ(http.sendTo("PUT", minted.body["original"]["upload_url"], bytes).status, 200);
    const std::string storageKey = minted.body["original"]["storage_key"];
    // Thirty-two equal bytes in base64, 44 characters. The test wants the same text back from the
    // grant, so any constant will do.
    const std::string key = QByteArray(32, 'k').toBase64().toStdString();

    WsClient a, b;
    ASSERT_TRUE(a.open(service.port(), ann.access));
    ASSERT_TRUE(b.open(service.port(), bea.access));
    const std::string clientId = newUuid();
    // The text may be empty because an attachment comes with it. This send commits the upload to
    // the channel; the size must be that of the uploaded bytes.
    a.send("channel_send", Json{{"channel_id", text},
                                {"client_msg_id", clientId},
                                {"text", ""},
                                {"attachment", Json{{"attachment_id", minted.body["attachment_id"]},
                                                    {"kind", "file"},
                                                    {"storage_key", storageKey},
                                                    {"key", key},
                                                    {"filename", "notes.bin"},
                                                    {"size", bytes.size()}}}});
    ASSERT_TRUE(a.waitFor("channel_ack", 3000, [&](const Json& p) { return p["client_msg_id"] == clientId; }));
    auto seen = b.waitFor("channel_message");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->payload["attachment"]["storage_key"], storageKey);
    // The broadcast names the blob but leaves out its key, so a reader has to ask for a grant,
    // where the right to view is checked at that moment.
    EXPECT_FALSE(seen->payload["attachment"].contains("key")) << "keys come only with grants";

    // Bea did not upload the file; viewing the channel is enough for a grant.
    HttpResult granted =
        call("POST", "/v1/channels/" + text + "/attachments/grant", bea, Json{{"storage_keys", {storageKey}}});
    ASSERT_EQ(granted.status, 200) << granted.raw.toStdString();
    EXPECT_EQ(granted.body["blobs"][0]["key"], key);
    // Downloads through the granted address and compares the content byte for byte with what Ann
    // uploaded.
    EXPECT_TRUE(http.sendTo("GET", granted.body["blobs"][0]["url"]).raw == bytes);
    // Bea can see the other channel as well, so what is refused here is the blob and not the
    // channel.
    EXPECT_EQ(
        call("POST", "/v1/channels/" + other + "/attachments/grant", bea, Json{{"storage_keys", {storageKey}}}).code(),
        "ATTACHMENT_UNAVAILABLE")
        << "a blob is granted only in its own channel";

    // A forward copies the blob into the other channel under a key of its own.
    const std::string forwardId = newUuid();
    a.send("channel_forward", Json{{"source_channel_id", text},
                                   {"source_storage_key", storageKey},
                                   {"dest_channel_id", other},
                                   {"client_msg_id", forwardId},
                                   {"caption", "again"}});
    ASSERT_TRUE(a.waitFor("channel_ack", 3000, [&](const Json& p) { return p["client_msg_id"] == forwardId; }));
    // Filtered by channel, because the forward is recognised by where it arrives.
    auto forwarded = b.waitFor("channel_message", 3000, [&](const Json& p) { return p["channel_id"] == other; });
    ASSERT_TRUE(forwarded);
    EXPECT_TRUE(forwarded->payload["forwarded"].get<bool>());
    const std::string copy = forwarded->payload["attachment"]["storage_key"];
    // The copy must have its own storage key: the original is granted in its own channel alone, so
    // a shared key could not be granted in the new one.
    EXPECT_NE(copy, storageKey);
    HttpResult copyGrant =
        call("POST", "/v1/channels/" + other + "/attachments/grant", bea, Json{{"storage_keys", {copy}}});
    ASSERT_EQ(copyGrant.status, 200) << copyGrant.raw.toStdString();
    EXPECT_TRUE(http.sendTo("GET", copyGrant.body["blobs"][0]["url"]).raw == bytes);
}

// The key of the app's bot key vector, whose verifier any maker may present.
constexpr const char* kVectorKey = "HvhZhE8eQ9O7vVTGcWapEQUYOkPcwh9dI4zCJPbXrvA";
// The maker's requests send this verifier and not the key, while the key goes into the text with
// which the bot's program connects.
constexpr const char* kVectorVerifier = "iR3fwtdN2HhRsorjIyozPbj39byJXHQKvuSd4cyrxwM=";

// Walks through the allowance of a maker. The limit is lowered and raised around single requests
// so that each refusal has one possible cause, and the right is withdrawn at the end, when there
// is a bot left to test it on.
TEST_F(DevServiceCommunity, MakersMakeBotsWithinTheirAllowance) {
    Account ann = signUp(http, uniqueName("ann"));
    // What an account starts with: five bots and the right to make them.
    EXPECT_EQ(call("GET", "/v1/users/me", ann).body["maker"], (Json{{"limit", 5}, {"revoked", false}}));
    ASSERT_EQ(http.post("/_test/makers/" + ann.userId, Json{{"limit", 1}}).status, 200);
    const std::string name = uniqueName("helper");
    HttpResult made = call("POST", "/v1/users/me/bots", ann,
                           Json{{"username", name}, {"display_name", "Helper"}, {"secret_verifier", kVectorVerifier}});
    ASSERT_EQ(made.status, 200) << made.raw.toStdString();
    const std::string botId = made.body["user_id"];
    EXPECT_EQ(made.body["command_limit"], 50);
    EXPECT_TRUE(made.body["secret_key"]["fingerprint"].is_string());
    // One bot at a limit of 1 leaves no room. The second has a new username, so the refusal cannot
    // come from the name.
    HttpResult second =
        call("POST", "/v1/users/me/bots", ann,
             Json{{"username", uniqueName("other")}, {"display_name", "Other"}, {"secret_verifier", kVectorVerifier}});
    EXPECT_EQ(second.code(), "BOT_LIMIT_REACHED");
    EXPECT_EQ(second.body["details"]["limit"], 1);
    // Raised again before the repeated name is tried, or the limit would answer first.
    ASSERT_EQ(http.post("/_test/makers/" + ann.userId, Json{{"limit", 5}}).status, 200);
    EXPECT_EQ(call("POST", "/v1/users/me/bots", ann,
                   Json{{"username", name}, {"display_name", "Again"}, {"secret_verifier", kVectorVerifier}})
                  .code(),
              "USERNAME_TAKEN");

    // The bot's program connects with the key text; its commands show on its profile.
    const std::string keyText = "kavru-bot-v1:" + botId + ":" + kVectorKey;
    // The key text is put together from a version prefix, the bot's id and the secret key, so the
    // service can find the bot before it checks the secret.
    WsClient runner;
    ASSERT_TRUE(runner.openBot(service.port(), keyText));
    // The bot declares its own commands over the socket, which replaces the test route used for
    // this elsewhere. "words" is sent without a kind on purpose.
    runner.send(
        "commands",
        Json{{"commands", Json::parse(R"([{"name": "ping"}, {"name": "echo", "blanks": [{"name": "words"}]}])")}});
    // The test has no reply to wait for after "commands", so it makes a round trip on the same
    // socket before reading the profile, which must already count both.
    ASSERT_TRUE(runner.ping());
    Json profile = call("GET", "/v1/users/" + botId + "/profile", ann).body;
    EXPECT_TRUE(profile["is_bot"].get<bool>());
    EXPECT_EQ(profile["command_count"], 2);
    Json mine = call("GET", "/v1/users/me/bots", ann).body;
    EXPECT_TRUE(mine["bots"][0]["connected"].get<bool>());
    // A blank declared without a kind is stored as "text".
    EXPECT_EQ(mine["bots"][0]["commands"][1]["blanks"][0]["kind"], "text");

    // A new key cuts the old one off at once.
    std::string otherVerifier(kVectorVerifier);
    // Changes the first character to one it certainly is not: an A becomes B and anything else
    // becomes A. The result has the same length and form but belongs to another key.
    otherVerifier[0] = otherVerifier[0] == 'A' ? 'B' : 'A';
    ASSERT_EQ(call("POST", "/v1/users/me/bots/" + botId + "/secret-key", ann, Json{{"secret_verifier", otherVerifier}})
                  .status,
              200);
    // The open connection is ended and the old key text refused; a key replaced because it had
    // leaked would otherwise stay useful.
    EXPECT_TRUE(runner.waitClosed());
    EXPECT_FALSE(runner.openBot(service.port(), keyText));

    // A maker whose right was withdrawn makes no more bots.
    ASSERT_EQ(http.post("/_test/makers/" + ann.userId, Json{{"revoked", true}}).status, 200);
    // The limit is 5 and the name is new, so the withdrawn right alone explains the refusal.
    EXPECT_EQ(
        call("POST", "/v1/users/me/bots", ann,
             Json{{"username", uniqueName("third")}, {"display_name", "Third"}, {"secret_verifier", kVectorVerifier}})
            .code(),
        "MAKER_REVOKED");
    // Its bots can only be deleted.
    EXPECT_EQ(call("PATCH", "/v1/users/me/bots/" + botId, ann, Json{{"display_name", "Renamed"}}).code(),
              "MAKER_REVOKED");
    // A new key is refused as well, not just changes to the bot's looks.
    EXPECT_EQ(
        call("POST", "/v1/users/me/bots/" + botId + "/secret-key", ann, Json{{"secret_verifier", kVectorVerifier}})
            .code(),
        "MAKER_REVOKED");
    // Reading the list still works, and the display name shows that the refused renaming left
    // nothing behind.
    EXPECT_EQ(call("GET", "/v1/users/me/bots", ann).body["bots"][0]["display_name"], "Helper");
    EXPECT_EQ(call("GET", "/v1/users/me/deletion", ann).body["bots"][0]["id"], botId);
    // Deletion stays possible for a maker without the right, so the bots do not stand in the way
    // of giving them up.
    ASSERT_EQ(call("DELETE", "/v1/users/me/bots/" + botId, ann).status, 204);
    EXPECT_TRUE(call("GET", "/v1/users/me/bots", ann).body["bots"].empty());
}

// Joins whole pieces, which std::string's own repeat constructor cannot do for a character of
// several bytes. Zero or fewer times gives an empty string.
std::string repeatedText(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Two matters share one account: names that cannot be had, and the lengths of a bot's texts tried
// at the last permitted value and one beyond.
TEST_F(DevServiceCommunity, BotNamesStayTakenAndBotTextsKeepTheirLimits) {
    Account ann = signUp(http, uniqueName("ann"));
    // Returns the whole result instead of asserting success, because several of the calls expect a
    // refusal.
    auto makeBot = [&](const std::string& username) {
        return call("POST", "/v1/users/me/bots", ann,
                    Json{{"username", username}, {"display_name", "Bot"}, {"secret_verifier", kVectorVerifier}});
    };
    // Reserved names get the same code as names in use, so the answer does not reveal which of the
    // two it is.
    for (const std::string reserved : {"admin", "support", "kavru", "kavru_helper"})
        EXPECT_EQ(makeBot(reserved).code(), "USERNAME_TAKEN") << reserved;

    const std::string name = uniqueName("gone");
    HttpResult made = makeBot(name);
    ASSERT_EQ(made.status, 200) << made.raw.toStdString();
    const std::string botId = made.body["user_id"];
    ASSERT_EQ(call("DELETE", "/v1/users/me/bots/" + botId, ann).status, 204);
    // The bot is gone but its name is not released, so nobody can appear under the name of a bot
    // that others knew.
    EXPECT_EQ(makeBot(name).code(), "USERNAME_TAKEN");

    HttpResult kept = makeBot(uniqueName("kept"));
    ASSERT_EQ(kept.status, 200) << kept.raw.toStdString();
    // The bot that was kept is the one the table below changes, as the first one is deleted.
    const std::string path = "/v1/users/me/bots/" + kept.body["user_id"].get<std::string>();
    // Characters are code points: a face outside the basic plane counts once.
    const std::string face = "\xF0\x9F\x98\x80";
    // The limits are 32 for the name, 190 for the text about the bot and 100 for the reason. Each
    // is met by faces that take two UTF-16 units and must pass, and exceeded by plain letters that
    // must not. A name of one space counts as empty, while an empty "about" is allowed. A bot may
    // not ask for administrator, even among permitted bits.
    const struct {
        const char* what;
        Json body;
        int status;
    } cases[] = {
        {"empty name", Json{{"display_name", " "}}, 400},
        {"33-character name", Json{{"display_name", repeatedText("a", 33)}}, 400},
        {"32 faces as name", Json{{"display_name", repeatedText(face, 32)}}, 200},
        {"190 faces as about", Json{{"about", repeatedText(face, 190)}}, 200},
        {"191-character about", Json{{"about", repeatedText("a", 191)}}, 400},
        {"empty about", Json{{"about", ""}}, 200},
        {"100 faces as reason", Json{{"ask", {{"reason", repeatedText(face, 100)}}}}, 200},
        {"101-character reason", Json{{"ask", {{"reason", repeatedText("a", 101)}}}}, 400},
        {"unknown add rule", Json{{"who_can_add", "everyone"}}, 400},
        {"only me", Json{{"who_can_add", "only_me"}}, 200},
        {"administrator asked", Json{{"ask", {{"permissions", {"send_messages", "administrator"}}}}}, 400},
        {"fourteen asked", Json{{"ask", {{"permissions", {"manage_server", "move_members"}}}}}, 200},
    };
    // The changes go to the same bot one after another. Each body sets one thing, so a refused one
    // does not affect the next. The case name is part of the message because there is no
    // SCOPED_TRACE here.
    for (const auto& c : cases) {
        HttpResult r = call("PATCH", path, ann, c.body);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.raw.toStdString();
    }
}

// Bea is tied to Ann's server in three ways: as a member, as a reader of a secret channel and as
// the maker of a bot there. Her deletion has to undo all three, and those who remain have to be
// told.
TEST_F(DevServiceCommunity, ADeletedAccountTakesItsBotsMembershipsAndReaderPlacesAlong) {
    Account ann = signUp(http, uniqueName("ann"));
    Account bea = signUp(http, uniqueName("bea"));
    const std::string sid = createServer(ann)["id"];
    join(bea, ann, sid);
    HttpResult made = call("POST", "/v1/servers/" + sid + "/channels", ann,
                           Json{{"kind", "secret"}, {"name", "inner"}, {"reader_ids", Json::array({bea.userId})}});
    ASSERT_EQ(made.status, 200) << made.raw.toStdString();
    const std::string secret = made.body["id"];
    HttpResult bot = http.post("/_test/bots", Json{{"maker_id", bea.userId}, {"username", uniqueName("beabot")}});
    ASSERT_EQ(bot.status, 200) << bot.raw.toStdString();
    const std::string botId = bot.body["bot_id"];
    // Ann adds the bot, although Bea made it, so it is a member of a server its maker does not
    // own.
    ASSERT_EQ(call("POST", "/v1/servers/" + sid + "/bots", ann, Json{{"bot_id", botId}, {"permissions", Json::array()}})
                  .status,
              204);
    WsClient runner, a;
    // The bot is connected during the deletion, so the test can see the live socket end and not
    // merely a later sign-in fail.
    ASSERT_TRUE(runner.openBot(service.port(), bot.body["key_text"]));
    ASSERT_TRUE(a.open(service.port(), ann.access));
    // Bots are not people: no friend requests to them.
    EXPECT_EQ(call("POST", "/v1/friends/requests/by-id", ann, Json{{"user_id", botId}}).code(), "PERSON_ONLY");
    // The refused request must not have been kept as an outgoing one.
    EXPECT_TRUE(call("GET", "/v1/friends/requests", ann).body["outgoing"].empty());

    // Deleting an account asks for the password again; the access token alone is not what this
    // request sends.
    ASSERT_EQ(call("DELETE", "/v1/users/me", bea, Json{{"password", bea.password}}).status, 204);
    const Json stored = server(sid);
    ASSERT_EQ(stored["members"].size(), 1u) << "Bea and her bot left the server";
    EXPECT_EQ(stored["members"][0]["user_id"], ann.userId);
    // The list also holds the server's ordinary channels, so the secret one is picked out by id.
    // Ann remains as its only reader.
    for (const Json& ch : stored["channels"]) {
        if (ch["id"] == secret) {
            EXPECT_EQ(ch["readers"], Json::array({ann.userId}));
        }
    }
    // The predicate wants a single reader, so a frame describing the set with Bea still in it
    // would be passed over.
    auto readers = a.waitFor("secret_readers", 3000,
                             [&](const Json& p) { return p["channel_id"] == secret && p["readers"].size() == 1; });
    ASSERT_TRUE(readers) << "the remaining readers learn of the new reader set";
    EXPECT_EQ(readers->payload["readers"], Json::array({ann.userId}));
    EXPECT_TRUE(a.waitFor("server_members_changed"));
    EXPECT_TRUE(runner.waitClosed()) << "the bot's key stops working";
    EXPECT_FALSE(runner.openBot(service.port(), bot.body["key_text"]));
    // The bot's user record can still be read, marked as deleted, so that messages or lists that
    // refer to its id can still be resolved.
    EXPECT_EQ(call("GET", "/v1/users/" + botId, ann).body["deleted"], true);
}

// A bot's socket keeps the limits of a device's: the frame and message size,
// the reconnect and send limits, and the close of a socket gone silent.
TEST(BotSocket, KeepsTheLimitsOfTheUserSocket) {
    // Starts a service of its own instead of using the fixture, because the idle time is given on
    // the command line. One second makes the silent socket below show its end quickly.
    ServiceProcess service({QStringLiteral("--memory"), QStringLiteral("--socket-idle-seconds"), QStringLiteral("1")});
    Http http{service.base()};
    const Account maker = signUp(http, uniqueName("maker"));
    HttpResult bot = http.post("/_test/bots", Json{{"maker_id", maker.userId}, {"username", uniqueName("chatty")}});
    ASSERT_EQ(bot.status, 200) << bot.raw.toStdString();
    const std::string key = bot.body["key_text"];

    WsClient runner;
    ASSERT_TRUE(runner.openBot(service.port(), key));
    // One character more than 4 × 1024 × 1024, that is 4,194,305. The letters are ASCII, so
    // characters and bytes on the wire are the same number.
    runner.sendText(QString(4 * 1024 * 1024 + 1, u'x'));
    EXPECT_TRUE(runner.waitClosed()) << "a message over 4 MiB ends the socket";

    ASSERT_EQ(http.post("/_test/limits",
                        Json{{"reset", true}, {"policies", Json{{"send", Json{{"limit", 1}, {"window_seconds", 60}}}}}})
                  .status,
              200);
    ASSERT_TRUE(runner.openBot(service.port(), key));
    // With a limit of 1 the first frame passes and the second brings the error. It shows that
    // "commands" frames count against the send limit.
    for (int i = 0; i < 2; ++i) runner.send("commands", Json{{"commands", Json::array()}});
    auto waited = runner.waitFor("error");
    ASSERT_TRUE(waited);
    EXPECT_EQ(waited->payload["code"], "rate_limited");
    // The wait must be positive, so that the bot's program knows how long to pause.
    EXPECT_GT(waited->payload["retry_after_seconds"].get<int64_t>(), 0);

    // A regular client answers pings by itself and would stay connected, so the socket for this
    // check is made by hand.
    HandBotUpgrade silent = handBotUpgrade(service.port(), key);
    ASSERT_TRUE(silent.answer.startsWith("HTTP/1.1 101")) << silent.answer.toStdString();
    // Eight seconds against an idle time of one leaves room for the service's ping and for a slow
    // machine.
    EXPECT_TRUE(handSocketCloses(silent, 8000)) << "a socket that answers no ping is closed once idle";

    ASSERT_EQ(
        http.post("/_test/limits",
                  Json{{"reset", true}, {"policies", Json{{"ws_connect", Json{{"limit", 1}, {"window_seconds", 60}}}}}})
            .status,
        200);
    WsClient again;
    // Uses up the single connection allowed per minute. Closing it does not give the place back,
    // as the next upgrade shows.
    ASSERT_TRUE(again.openBot(service.port(), key));
    again.close();
    // Made by hand because the test wants the status and the body of the refusal, which openBot
    // reduces to true or false.
    HandBotUpgrade refused = handBotUpgrade(service.port(), key);
    EXPECT_TRUE(refused.answer.startsWith("HTTP/1.1 429")) << refused.answer.toStdString();
    EXPECT_TRUE(refused.answer.contains("RATE_LIMITED"));

    // The connection limit has to go first; otherwise the last upgrade would be answered 429 and
    // not 403.
    ASSERT_EQ(http.post("/_test/limits", Json{{"reset", true}}).status, 200);
    ASSERT_EQ(
        http.post("/_test/bots/" + std::string(bot.body["bot_id"]) + "/switch-off", Json{{"reason", "spam"}}).status,
        204);
    // The key is still the right one, so the code names the switch-off as the reason.
    HandBotUpgrade off = handBotUpgrade(service.port(), key);
    EXPECT_TRUE(off.answer.startsWith("HTTP/1.1 403")) << off.answer.toStdString();
    EXPECT_TRUE(off.answer.contains("BOT_SWITCHED_OFF"));
}

// What deleting an account would take: the servers it owns, each with the
// members who could take it over (never the owner, never a bot), and its bots.
TEST_F(DevServiceCommunity, DeletionFactsOfferOnlyPeopleToTakeAServerOver) {
    // The server gets three members: its owner, a person and a bot. Only the person may appear as
    // a candidate, so the list must come down from three to one.
    Account ann = signUp(http, uniqueName("ann"));
    Account bea = signUp(http, uniqueName("bea"));
    const std::string sid = createServer(ann)["id"];
    join(bea, ann, sid);
    HttpResult bot = http.post("/_test/bots", Json{{"maker_id", ann.userId}, {"username", uniqueName("helper")}});
    ASSERT_EQ(bot.status, 200) << bot.raw.toStdString();
    const std::string botId = bot.body["bot_id"];
    ASSERT_EQ(call("POST", "/v1/servers/" + sid + "/bots", ann,
                   Json{{"bot_id", botId}, {"permissions", Json::array({"send_messages"})}})
                  .status,
              204);

    const Json facts = call("GET", "/v1/users/me/deletion", ann).body;
    ASSERT_EQ(facts["servers"].size(), 1u);
    EXPECT_EQ(facts["servers"][0]["id"], sid);
    // Gathers the ids into one array so that a single comparison shows both that Bea is there and
    // that nobody else is.
    Json candidates = Json::array();
    for (const Json& member : facts["servers"][0]["members"]) candidates.push_back(member["user_id"]);
    EXPECT_EQ(candidates, Json::array({bea.userId}));
    ASSERT_EQ(facts["bots"].size(), 1u);
    // Ann's bot is listed separately, as something that would be deleted with her account.
    EXPECT_EQ(facts["bots"][0]["id"], botId);

    // Bea owns nothing: nothing blocks her deletion.
    const Json beas = call("GET", "/v1/users/me/deletion", bea).body;
    // Compares with empty arrays, so a missing field would fail: a client may go through both
    // without checking whether they exist.
    EXPECT_EQ(beas["servers"], Json::array());
    EXPECT_EQ(beas["bots"], Json::array());
}

}  // namespace

// What the server menu reads and does for a member: the list row's role and
// permissions (the menu's entries follow them), and "Leave server".
TEST_F(DevServiceCommunity, AMemberReadsTheServerMenuFromTheListAndLeaves) {
    // This test stands outside the unnamed namespace but can still use the fixture and its
    // helpers, since both are in the same source file.
    Account ann = signUp(http, uniqueName("ann"));
    Account bea = signUp(http, uniqueName("bea"));
    const std::string sid = createServer(ann)["id"];
    join(bea, ann, sid);
    WsClient a;
    ASSERT_TRUE(a.open(service.port(), ann.access));

    Json row = call("GET", "/v1/servers", bea).body["servers"][0];
    // The row must be enough to draw the menu: it names the role and the permissions without a
    // second request.
    EXPECT_EQ(row["id"], sid);
    EXPECT_EQ(row["role"], "member");
    EXPECT_TRUE(row["icon"].is_null());
    EXPECT_EQ(row["permissions"],
              Json::array({"view_channel", "send_messages", "attach_files", "add_reactions", "connect"}));
    // The inner call makes the role first and its id is then handed to Bea.
    give(ann, sid, bea, makeRole(ann, sid, "Keepers", Json::array({"manage_channels", "manage_roles"})));
    row = call("GET", "/v1/servers", bea).body["servers"][0];
    // The row holds the union of her role's two permissions and the five from everyone. The array
    // comparison also fixes their order, with the two manage bits in front.
    EXPECT_EQ(row["permissions"], Json::array({"manage_channels", "manage_roles", "view_channel", "send_messages",
                                               "attach_files", "add_reactions", "connect"}));

    // Clears earlier notices about the member list, so that the one awaited below can be put down
    // to Bea's leaving.
    a.drain("server_members_changed", 200);
    ASSERT_EQ(call("DELETE", "/v1/servers/" + sid + "/members/me", bea).status, 204);
    EXPECT_TRUE(a.waitFor("server_members_changed", 3000, [&](const Json& p) { return p["server_id"] == sid; }));
    EXPECT_TRUE(call("GET", "/v1/servers", bea).body["servers"].empty());
    // After leaving she is an outsider, and the server is "not found" for her.
    EXPECT_EQ(call("GET", "/v1/servers/" + sid + "/channels", bea).code(), "SERVER_NOT_FOUND");
    // Leaving a second time gets the same answer as asking about an unknown server, not a silent
    // success.
    EXPECT_EQ(call("DELETE", "/v1/servers/" + sid + "/members/me", bea).code(), "SERVER_NOT_FOUND");
    const Json members = call("GET", "/v1/servers/" + sid + "/members", ann).body["members"];
    // Ann's own view confirms that Bea is gone and that nobody else was removed.
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0]["user_id"], ann.userId);
}
