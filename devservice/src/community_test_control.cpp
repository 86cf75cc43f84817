// Test control for community servers and bots (only with --test-control):
// what a server stores, take-downs, maker allowances, bots made directly
// with their key text, bot switch-off, and the service's caps and waits.
#include "bot_keys.h"
#include "service.h"

#include <sodium.h>

namespace kavru::devservice {

// Registers the HTTP routes a test run uses to look into the community tables and to force states
// in them. Each handler works on the store directly and calls the service's own helpers where
// permissions, sockets or tokens are concerned. The read routes assemble JSON from several
// queries, while the write routes change rows first and then tell the rest of the service. Limits
// and waits are held in Service members, not in a table, so changing them acts on the running
// service.
void Service::registerCommunityTestRoutes() {
    // Turns a path segment into a server id in lower case, and answers a malformed id and an
    // unknown one with the same 404. Handlers capture this lambda by value because they run long
    // after the registering function has returned.
    auto serverId = [this](const std::string& segment) {
        const std::string id = lower(segment);
        if (!isUuid(id) || !store_->one("SELECT 1 FROM servers WHERE id = ?", id)) throw notFound("no such server");
        return id;
    };

    addRoute("GET", "/_test/servers/*", Access::TestControl, [this, serverId](Ctx& c) -> std::optional<Json> {
        const std::string id = serverId(c.caps[0]);
        // The result is used without a null check because serverId has already thrown if no such
        // row exists.
        auto s = store_->one("SELECT name, owner_id, invite_code, taken_down_at FROM servers WHERE id = ?", id);
        Json out = Json::object();
        out["id"] = id;
        out["name"] = s->str(0);
        out["owner_id"] = s->str(1);
        out["invite_code"] = s->str(2);
        out["taken_down"] = !s->isNull(3);
        Json members = Json::array();
        // The user_id in the ordering settles ties: members added by one populate call all share
        // the same joined_at, and without it their order would not be fixed.
        for (const Row& r :
             store_->all("SELECT user_id FROM server_members WHERE server_id = ? ORDER BY joined_at, user_id", id)) {
            Json m = Json::object();
            m["user_id"] = r.str(0);
            // Permissions are worked out for each member at the time of the request, not read from
            // a column, so the answer reflects the member's current roles.
            m["permissions"] = permissionsWire(serverPermissionsOf(id, r.str(0)));
            Json roles = Json::array();
            for (const Row& x :
                 store_->all("SELECT role_id FROM member_roles WHERE server_id = ? AND user_id = ?", id, r.str(0)))
                roles.push_back(x.str(0));
            m["role_ids"] = roles;
            members.push_back(m);
        }
        out["members"] = members;
        Json roles = Json::array();
        // Roles come highest position first, while the channels further down come lowest position
        // first. The whole row is passed to roleJson, so the column list and its order must stay
        // in step with what that function reads.
        for (const Row& r : store_->all(
                 "SELECT id, name, color, position, permissions, display_separately, mentionable, is_everyone, bot_id "
                 "FROM roles WHERE server_id = ? ORDER BY position DESC",
                 id))
            roles.push_back(roleJson(r));
        out["roles"] = roles;
        Json channels = Json::array();
        for (const Row& r : store_->all(
                 "SELECT id, kind, name, position, reader_revision FROM channels WHERE server_id = ? ORDER BY position",
                 id)) {
            Json ch{{"id", r.str(0)}, {"kind", r.str(1)}, {"name", r.str(2)}, {"position", r.i64(3)}};
            // Only channels of kind "secret" get the readers and reader_revision fields; for other
            // kinds the keys are absent, not null.
            if (r.str(1) == "secret") {
                ch["readers"] = secretReaders(r.str(0));
                ch["reader_revision"] = r.i64(4);
            }
            Json overrides = Json::array();
            // The allow and deny masks are stored as 64-bit integers and cut to 32 bits before
            // they are put in wire form.
            for (const Row& o :
                 store_->all("SELECT target_kind, target_id, allow, deny FROM channel_overrides WHERE channel_id = ?",
                             r.str(0)))
                overrides.push_back(Json{{"target_kind", o.str(0)},
                                         {"target_id", o.str(1)},
                                         {"allow", permissionsWire(static_cast<uint32_t>(o.i64(2)))},
                                         {"deny", permissionsWire(static_cast<uint32_t>(o.i64(3)))}});
            ch["overrides"] = overrides;
            // Deleted messages count too, since the query does not look at deleted_at. This keeps
            // the number equal to the length of the list from the messages route.
            ch["message_count"] =
                store_->one("SELECT COUNT(*) FROM channel_messages WHERE channel_id = ?", r.str(0))->i64(0);
            channels.push_back(ch);
        }
        out["channels"] = channels;
        Json bans = Json::array();
        for (const Row& r : store_->all("SELECT user_id FROM server_bans WHERE server_id = ?", id))
            bans.push_back(r.str(0));
        out["bans"] = bans;
        return out;
    });

    // Everything a channel stores, deleted messages and reactions included.
    addRoute("GET", "/_test/channels/*/messages", Access::TestControl, [this](Ctx& c) -> std::optional<Json> {
        Json list = Json::array();
        // The channel id is only lowercased, not checked, so an unknown or malformed id gives an
        // empty list and not a 404.
        for (const Row& r : store_->all(
                 "SELECT id, from_user, text, deleted_at, edited_at, kind FROM channel_messages WHERE channel_id = ? "
                 "ORDER BY id",
                 lower(c.caps[0]))) {
            Json reactions = Json::array();
            for (const Row& x : store_->all(
                     "SELECT emoji, user_id FROM channel_reactions WHERE message_id = ? ORDER BY emoji, user_id",
                     r.i64(0)))
                reactions.push_back(Json{{"emoji", x.str(0)}, {"user_id", x.str(1)}});
            // The deletion and edit times are reduced to flags: a non-NULL time means true.
            list.push_back(Json{{"id", r.i64(0)},
                                {"from_user", r.str(1)},
                                {"text", r.str(2)},
                                {"deleted", !r.isNull(3)},
                                {"edited", !r.isNull(4)},
                                {"kind", r.str(5)},
                                {"reactions", reactions}});
        }
        return Json{{"messages", list}};
    });

    addRoute("POST", "/_test/servers/*/take-down", Access::TestControl,
             [this, serverId](Ctx& c) -> std::optional<Json> {
                 const std::string id = serverId(c.caps[0]);
                 // Without "restore": true the request is a take-down. Repeating a take-down
                 // overwrites the earlier time and reason, and a restore clears both.
                 if (optBool(c.body, "restore").value_or(false)) {
                     store_->run("UPDATE servers SET taken_down_at = NULL, taken_down_reason = NULL WHERE id = ?", id);
                 } else {
                     store_->run("UPDATE servers SET taken_down_at = ?, taken_down_reason = ? WHERE id = ?", now(),
                                 optString(c.body, "reason", 500).value_or(""), id);
                 }
                 // Both calls follow the write, for a take-down and a restore alike, so whatever
                 // they read back is already the new state.
                 permissionsChanged(id);
                 serverPermissionsNudge(id);
                 return std::nullopt;
             });

    addRoute("POST", "/_test/makers/*", Access::TestControl, [this](Ctx& c) -> std::optional<Json> {
        const std::string user = lower(c.caps[0]);
        if (!isUuid(user) || !userExists(user)) throw notFound("no such user");
        auto prior = store_->one("SELECT bot_limit, revoked FROM maker_allowances WHERE user_id = ?", user);
        // A value in the body wins, then the stored one, then the service default. With a stored
        // row of limit 5 and revoked 1, the body {"revoked": false} gives limit 5 and revoked
        // false. With no row and an empty body, the maker gets the default limit and is not
        // revoked.
        const int64_t limit = optInt(c.body, "limit", 0, 1000).value_or(prior ? prior->i64(0) : defaultMakerLimit_);
        const bool revoked = optBool(c.body, "revoked").value_or(prior && prior->i64(1) != 0);
        // The statement replaces the whole row, which is why both values are settled first. It
        // also pins the limit: a later change of default_maker_limit no longer affects this maker.
        store_->run("INSERT OR REPLACE INTO maker_allowances(user_id, bot_limit, revoked) VALUES (?, ?, ?)", user,
                    limit, revoked ? 1 : 0);
        return Json{{"limit", limit}, {"revoked", revoked}};
    });

    // A bot made for a maker, answered with the key text its program presents.
    addRoute("POST", "/_test/bots", Access::TestControl, [this](Ctx& c) -> std::optional<Json> {
        const std::string maker = reqUuid(c.body, "maker_id");
        if (!userExists(maker)) throw notFound("no such maker");
        const std::string username = lower(reqString(c.body, "username", 20));
        // Bots live in the users table and share its usernames with people, so the name is checked
        // there, before anything is written.
        if (store_->one("SELECT 1 FROM users WHERE username = ?", username))
            throw ApiError(409, "USERNAME_TAKEN", "that username is taken");
        std::vector<unsigned char> key(32);
        randombytes_buf(key.data(), key.size());
        const std::string id = newUuid();
        const int64_t t = now();
        // A bot is two rows with one id: a users row without email and with an empty password
        // hash, and a bots row naming its maker. The bots row receives the verifier computed from
        // the key, not the key itself.
        store_->run(
            "INSERT INTO users(id, email, username, password_hash, display_name, created_at) VALUES (?, NULL, ?, '', "
            "?, ?)",
            id, username, optString(c.body, "display_name", 32), t);
        store_->run(
            "INSERT INTO bots(user_id, maker_id, verifier, key_made_at, created_at, ask_read_all) VALUES (?, ?, ?, ?, "
            "?, ?)",
            id, maker, botKeyVerifier(key), t, t, optBool(c.body, "asks_read_all").value_or(false) ? 1 : 0);
        // Commands are reported only after the bots row exists. Without them the row keeps the
        // schema's default, '[]'.
        if (c.body.contains("commands")) {
            Json reported = Json{{"commands", c.body["commands"]}};
            botCommandsReported(id, reported);
        }
        // The length macro counts the terminating zero: 32 bytes make 43 characters without
        // padding, so the buffer is 44. That zero is what ends the std::string built from the
        // buffer below. The URL-safe alphabet has no colon, so the colons in the key text remain
        // clear separators.
        std::vector<char> encoded(sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING));
        sodium_bin2base64(encoded.data(), encoded.size(), key.data(), key.size(),
                          sodium_base64_VARIANT_URLSAFE_NO_PADDING);
        // Wipes the raw key once both the verifier and the text have been made from it; moving
        // this up would encode zeros. sodium_memzero is used because a compiler may drop an
        // ordinary clear of memory that is not read again.
        sodium_memzero(key.data(), key.size());
        return Json{{"bot_id", id}, {"key_text", "kavru-bot-v1:" + id + ":" + std::string(encoded.data())}};
    });

    addRoute("POST", "/_test/bots/*/switch-off", Access::TestControl, [this](Ctx& c) -> std::optional<Json> {
        const std::string bot = lower(c.caps[0]);
        // The route works both ways: "on": true clears the switch-off, anything else sets it. Only
        // switching off closes the bot's socket, and it does so after the row is written.
        if (optBool(c.body, "on").value_or(false)) {
            store_->run("UPDATE bots SET switched_off_at = NULL, switch_off_reason = NULL WHERE user_id = ?", bot);
        } else {
            store_->run("UPDATE bots SET switched_off_at = ?, switch_off_reason = ? WHERE user_id = ?", now(),
                        optString(c.body, "reason", 500).value_or(""), bot);
            closeBotSocket(bot, "switched_off");
        }
        // An unknown id matches no row in the updates above, so the check can come last. The 404
        // needs both signs: no changed row and an id that is not a bot's.
        if (store_->changes() == 0 && !isBotUser(bot)) throw notFound("no such bot");
        return std::nullopt;
    });

    // Many members at once for load runs: bare accounts (no password, one
    // device each) that join the server; answered with their access tokens.
    addRoute("POST", "/_test/servers/*/populate", Access::TestControl, [this, serverId](Ctx& c) -> std::optional<Json> {
        const std::string id = serverId(c.caps[0]);
        const int64_t count = reqInt(c.body, "count", 1, 10000);
        // One dummy base64 value, 33 bytes long and so 44 characters without padding, fills all
        // three identity columns of every device made below.
        const std::string placeholder = toBase64(std::vector<uint8_t>(33, 1));
        Json members = Json::array();
        const int64_t t = now();
        for (int64_t i = 0; i < count; ++i) {
            const std::string user = newUuid();
            // The username takes the first 12 hex digits of the id and skips the dash at index 8:
            // an id starting 1234abcd-56ef gives m_1234abcd56ef.
            store_->run("INSERT INTO users(id, email, username, password_hash, created_at) VALUES (?, NULL, ?, '', ?)",
                        user, "m_" + user.substr(0, 8) + user.substr(9, 4), t);
            const int64_t device = nextDeviceId();
            store_->run(
                "INSERT INTO devices(id, user_id, platform, created_at, identity_signing_key, identity_agreement_key, "
                "identity_signature) VALUES (?, ?, 'macos', ?, ?, ?, ?)",
                device, user, t, placeholder, placeholder, placeholder);
            // The member gets no member_roles row here. The user and device rows come first, and
            // the tokens are issued last, for that user and device.
            store_->run("INSERT INTO server_members(server_id, user_id, joined_at) VALUES (?, ?, ?)", id, user, t);
            Json tokens = issueTokens(user, device);
            members.push_back(Json{{"user_id", user}, {"device_id", device}, {"access_token", tokens["access_token"]}});
        }
        // Called once after the loop, not per member, so a run of 10000 members announces a single
        // change.
        permissionsChanged(id);
        return Json{{"members", members}};
    });

    addRoute("POST", "/_test/community", Access::TestControl, [this](Ctx& c) -> std::optional<Json> {
        // Each test asks whether the field is present, not whether it is nonzero, so an explicit 0
        // is applied. Fields left out keep their current value.
        if (auto v = optInt(c.body, "server_cap", 0, 100000)) serverCap_ = *v;
        if (auto v = optInt(c.body, "channel_cap", 0, 100000)) channelCap_ = *v;
        if (auto v = optInt(c.body, "role_cap", 0, 100000)) roleCap_ = *v;
        if (auto v = optInt(c.body, "secret_reader_cap", 0, 100000)) secretReaderCap_ = *v;
        if (auto v = optInt(c.body, "bots_per_server", 0, 100000)) botsPerServer_ = *v;
        if (auto v = optInt(c.body, "default_maker_limit", 0, 100000)) defaultMakerLimit_ = *v;
        if (auto v = optInt(c.body, "command_first_wait_ms", 0, 86'400'000)) commandFirstWaitMs_ = *v;
        if (auto v = optInt(c.body, "command_thinking_wait_ms", 0, 86'400'000)) commandThinkingWaitMs_ = *v;
        // The reply lists the values now in force, so an empty body serves to read them without
        // changing anything.
        return Json{{"server_cap", serverCap_},
                    {"channel_cap", channelCap_},
                    {"role_cap", roleCap_},
                    {"secret_reader_cap", secretReaderCap_},
                    {"bots_per_server", botsPerServer_},
                    {"default_maker_limit", defaultMakerLimit_},
                    {"command_first_wait_ms", commandFirstWaitMs_},
                    {"command_thinking_wait_ms", commandThinkingWaitMs_}};
    });
}

}  // namespace kavru::devservice
