// Bots: the bots a user makes (with their secret-key verifiers), adding
// them to servers with a role of their own, the add screen, the command
// menu of a channel, the bot socket "/v1/bot/ws", and the road of one slash
// command: use, acknowledgement, the bot's states and its public or private
// answer.
#include "bot_keys.h"
#include "log.h"
#include "service.h"

#include <QDateTime>
#include <QWebSocket>

#include <algorithm>
#include <regex>

namespace kavru::devservice {

namespace {

// Enforced by readCommands and sent to makers as "command_limit" in makerBotJson, so a change here
// reaches both. The error text in readCommands spells out 50 on its own and has to be changed with
// it.
constexpr size_t kCommandLimit = 50;
// The most blanks a single command may hold; the error text in readCommands repeats the number 25.
constexpr size_t kMaxBlanks = 25;

// The kinds a blank may be declared with. commandUse has a branch for each of them; a kind added
// here but not there would pass the report, and then each value filled in for it would be refused,
// because its check starts out false.
const std::set<std::string>& blankKinds() {
    static const std::set<std::string> kinds = {"text",   "whole_number", "number", "yes_no",
                                                "member", "channel",      "role",   "choice"};
    return kinds;
}

// A command list as a bot program reports it; anything off its shape is refused.
Json readCommands(const Json& list) {
    // The first fault throws, so a list is taken whole or not at all. An empty list is valid and
    // leaves the bot without commands.
    if (!list.is_array()) throw validationError("commands", "must be a list");
    if (list.size() > kCommandLimit) throw validationError("commands", "a bot has at most 50 commands");
    static const std::regex nameRule("^[a-z0-9_-]{1,32}$");
    Json out = Json::array();
    std::set<std::string> names;
    for (const Json& c : list) {
        if (!c.is_object()) throw validationError("commands", "must hold command objects");
        const std::string name = reqString(c, "name", 32);
        // The pattern must match the whole name, and a name enters the set only after it has
        // passed. A second "roll" fails because insert reports that it was already there; "Roll"
        // fails on the capital letter.
        if (!std::regex_match(name, nameRule) || !names.insert(name).second)
            throw validationError("commands", "names are 1-32 characters of a-z, 0-9, _ and -, each once");
        // The command is built afresh instead of copied, so members a bot adds beyond the known
        // ones are not stored.
        Json cmd = Json::object();
        cmd["name"] = name;
        cmd["description"] = optString(c, "description", 200).value_or("");
        // Only a name permissionBit knows is stored, because commandUse turns the stored name into
        // a bit again when someone uses the command. A command without this member asks for no
        // extra permission.
        if (auto p = optString(c, "permission", 32)) {
            if (!permissionBit(*p)) throw validationError("commands", "names a permission this service does not know");
            cmd["permission"] = *p;
        }
        Json blanks = Json::array();
        // Missing and null blanks both count as an empty list. The "blanks" member is written
        // either way, and commandUse relies on that: it indexes the member without testing for it.
        if (auto b = c.find("blanks"); b != c.end() && !b->is_null()) {
            if (!b->is_array() || b->size() > kMaxBlanks)
                throw validationError("commands", "blanks must be a list of at most 25");
            // The set starts anew with each command, so two commands may both have a blank "count"
            // but one command may not have it twice.
            std::set<std::string> blankNames;
            for (const Json& x : *b) {
                if (!x.is_object()) throw validationError("commands", "blanks must be objects");
                const std::string bn = reqString(x, "name", 32);
                if (bn.empty() || !blankNames.insert(bn).second)
                    throw validationError("commands", "blank names must be unique");
                const std::string kind = optString(x, "kind", 16).value_or("text");
                if (!blankKinds().count(kind))
                    throw validationError("commands", "a blank kind this service does not know");
                Json blank = Json::object();
                blank["name"] = bn;
                blank["description"] = optString(x, "description", 200).value_or("");
                blank["kind"] = kind;
                blank["required"] = optBool(x, "required").value_or(false);
                // Entries that are not strings are dropped without an error, and only then is a
                // choice blank tested for having something left: ["a", 1] keeps "a", while [1, 2]
                // ends up empty and is refused. Other kinds may carry choices too, but commandUse
                // reads them only for "choice".
                Json choices = Json::array();
                if (auto ch = x.find("choices"); ch != x.end() && ch->is_array())
                    for (const Json& v : *ch)
                        if (v.is_string()) choices.push_back(v);
                if (kind == "choice" && choices.empty())
                    throw validationError("commands", "a choice blank needs choices");
                blank["choices"] = choices;
                blanks.push_back(blank);
            }
        }
        cmd["blanks"] = blanks;
        out.push_back(cmd);
    }
    return out;
}

}  // namespace

// ---- facts ----

std::optional<std::string> Service::botForKeyText(const std::string& keyText) {
    // A malformed text, an unknown or deleted bot and a wrong key all give none, so a caller
    // cannot tell them apart. A switched-off bot is still found here; checkBotUpgrade tests for
    // that itself, to answer with a code of its own.
    auto parsed = parseBotKeyText(keyText);
    if (!parsed) return std::nullopt;
    auto row = store_->one(
        "SELECT verifier FROM bots b JOIN users u ON u.id = b.user_id WHERE b.user_id = ? AND u.deleted_at IS NULL",
        parsed->botId);
    // The stored value is a verifier, not the key, so the presented key goes through the same
    // derivation and the two texts are compared. The comparison takes constant time so that its
    // duration does not tell how much of the text matched.
    if (!row || !constantTimeEqual(row->str(0), botKeyVerifier(parsed->key))) return std::nullopt;
    return parsed->botId;
}

// The maker's full view of one bot, returned by the list, create, change and new-key routes alike.
// Columns are read by their place in the SELECT, from about at 0 to created_at at 11, so a column
// put in the middle shifts each index after it.
Json Service::makerBotJson(const std::string& botId) {
    auto b = store_->one(
        "SELECT about, who_can_add, ask_permissions, ask_read_all, ask_reason, verifier, key_made_at, key_generation, "
        "switched_off_at, switch_off_reason, commands, created_at FROM bots WHERE user_id = ?",
        botId);
    if (!b) throw ApiError(404, "BOT_NOT_FOUND", "no such bot");
    Json face = userObject(botId, botId);
    Json j = Json::object();
    j["user_id"] = botId;
    j["username"] = face["username"];
    j["display_name"] = face["display_name"];
    j["avatar"] = face["avatar"];
    j["about"] = b->isNull(0) ? Json(nullptr) : Json(b->str(0));
    j["who_can_add"] = b->str(1);
    Json ask = Json::object();
    ask["permissions"] = permissionsWire(static_cast<uint32_t>(b->i64(2)));
    ask["read_all"] = b->i64(3) != 0;
    ask["reason"] = b->isNull(4) ? Json(nullptr) : Json(b->str(4));
    j["ask"] = ask;
    // COUNT(*) yields a row even when nothing matches, so the result is used without a test.
    j["servers"] = store_->one("SELECT COUNT(*) FROM server_members WHERE user_id = ?", botId)->i64(0);
    // Read from the sockets held in memory, not from the store, so it holds only for the moment of
    // the answer.
    j["connected"] = botSocket_.count(botId) > 0;
    j["switched_off"] = !b->isNull(8);
    j["switch_off"] = b->isNull(8) ? Json(nullptr) : Json{{"since", isoTime(b->i64(8))}, {"reason", b->str(9)}};
    j["secret_key"] = Json{{"fingerprint", botKeyFingerprint(b->str(5))}, {"made_at", isoTime(b->i64(6))}};
    // Parsing with exceptions off turns unreadable text into a discarded value. That is not an
    // array, so it becomes an empty list and the maker still gets the rest of the bot.
    Json commands = Json::parse(b->str(10), nullptr, false);
    if (!commands.is_array()) commands = Json::array();
    j["command_count"] = commands.size();
    j["commands"] = commands;
    j["command_limit"] = kCommandLimit;
    j["key_generation"] = b->i64(7);
    j["created_at"] = isoTime(b->i64(11));
    return j;
}

// ---- REST ----

std::string Service::ownBot(const std::string& segment, const std::string& makerId) {
    // Turns a path segment into the bot's id for the maker's own routes. A malformed id, someone
    // else's bot and a deleted bot get the same 404, so the answer does not reveal that another
    // maker's bot exists.
    const std::string id = lower(segment);
    if (!isUuid(id) || !store_->one("SELECT 1 FROM bots b JOIN users u ON u.id = b.user_id WHERE b.user_id = ? AND "
                                    "b.maker_id = ? AND u.deleted_at IS NULL",
                                    id, makerId))
        throw ApiError(404, "BOT_NOT_FOUND", "no such bot of yours");
    return id;
}

void Service::registerBotRoutes() {
    // The sweep runs four times a second, so a command whose wait has run out is reported as
    // unanswered up to about 250 ms after its deadline while the event loop is free.
    connect(&commandSweep_, &QTimer::timeout, this, [this] { sweepCommandDeadlines(); });
    commandSweep_.start(250);

    // Gives the bot limit and whether the right to make bots was withdrawn. A user without a row
    // gets the default limit and counts as not withdrawn. The route handlers capture this lambda
    // by copy, because they outlive this method.
    auto allowance = [this](const std::string& userId) {
        auto r = store_->one("SELECT bot_limit, revoked FROM maker_allowances WHERE user_id = ?", userId);
        return std::make_pair(r ? r->i64(0) : defaultMakerLimit_, r && r->i64(1) != 0);
    };
    // The value is decoded only to check its length: 32 bytes make 44 characters of base64. What
    // is returned and stored is the text as sent, since botForKeyText compares verifiers as text.
    // The key itself is not part of the request.
    auto readVerifier = [](const Json& body) {
        const std::string v = reqString(body, "secret_verifier", 64);
        auto bytes = fromBase64(v);
        if (!bytes || bytes->size() != 32)
            throw validationError("secret_verifier", "must be 32 bytes in standard base64");
        return v;
    };

    addRoute("GET", "/v1/users/me/bots", Access::User, [this, allowance](Ctx& c) -> std::optional<Json> {
        const auto [limit, revoked] = allowance(c.me().userId);
        Json bots = Json::array();
        for (const Row& r :
             store_->all("SELECT b.user_id FROM bots b JOIN users u ON u.id = b.user_id WHERE b.maker_id = ? AND "
                         "u.deleted_at IS NULL ORDER BY b.created_at",
                         c.me().userId))
            bots.push_back(makerBotJson(r.str(0)));
        return Json{{"limit", limit}, {"revoked", revoked}, {"bots", bots}};
    });

    addRoute("POST", "/v1/users/me/bots", Access::User, [this, allowance, readVerifier](Ctx& c) -> std::optional<Json> {
        const std::string me = c.me().userId;
        const auto [limit, revoked] = allowance(me);
        if (revoked) throw ApiError(403, "MAKER_REVOKED", "your right to make bots was withdrawn");
        static const std::regex usernameRule("^[a-z0-9_]{3,20}$");
        // Lowered before the rule is applied, so "Dice_Bot" is accepted and stored as "dice_bot".
        const std::string username = lower(reqString(c.body, "username", 64));
        if (!std::regex_match(username, usernameRule))
            throw ApiError(400, "VALIDATION_FAILED", "the request is not valid",
                           Json{{"fields", Json{{"username", "3–20 characters: a–z, 0–9 and _."}}}});
        const std::string displayName = readName(c.body, "display_name", 32, "VALIDATION_FAILED");
        const std::string verifier = readVerifier(c.body);
        // Only bots that are not deleted count, so deleting one frees a place.
        const int64_t made =
            store_
                ->one(
                    "SELECT COUNT(*) FROM bots b JOIN users u ON u.id = b.user_id WHERE b.maker_id = ? AND "
                    "u.deleted_at IS NULL",
                    me)
                ->i64(0);
        // With a limit of 5, the fifth bot is made while 4 exist and a sixth is refused. Testing
        // with >= also holds when the limit was lowered below the number already made.
        if (made >= limit)
            throw ApiError(409, "BOT_LIMIT_REACHED", "you made as many bots as you may", Json{{"limit", limit}});
        // The service keeps some names for itself; a deleted bot's @name stays taken.
        const bool reserved = username == "admin" || username == "support" || username.rfind("kavru", 0) == 0;
        // A name can be taken in four ways: reserved, retired with a deleted bot, in use by a user
        // or bot, or held by a signup whose code has not yet expired. The last keeps a bot from
        // taking a name from someone in the middle of signing up.
        if (reserved || store_->one("SELECT 1 FROM retired_bot_usernames WHERE username = ?", username) ||
            store_->one("SELECT 1 FROM users WHERE username = ?", username) ||
            store_->one("SELECT 1 FROM pending_codes WHERE purpose = 'signup' AND username = ? AND expires_at > ?",
                        username, now()))
            throw ApiError(409, "USERNAME_TAKEN", "that username is taken");
        const std::string id = newUuid();
        const int64_t t = now();
        // A bot is a users row and a bots row under one id. The queries here join the two, so a
        // bot with only one of them would not be found.
        store_->run(
            "INSERT INTO users(id, email, username, password_hash, display_name, created_at) VALUES (?, NULL, ?, '', "
            "?, ?)",
            id, username, displayName, t);
        store_->run("INSERT INTO bots(user_id, maker_id, verifier, key_made_at, created_at) VALUES (?, ?, ?, ?, ?)", id,
                    me, verifier, t, t);
        return makerBotJson(id);
    });

    addRoute("PATCH", "/v1/users/me/bots/*", Access::User, [this, allowance](Ctx& c) -> std::optional<Json> {
        const std::string id = ownBot(c.caps[0], c.me().userId);
        // A withdrawn maker's bots can only be deleted.
        if (allowance(c.me().userId).second)
            throw ApiError(403, "MAKER_REVOKED", "your right to make bots was withdrawn");
        // Only members present in the body are changed. Each has its own UPDATE, so a request that
        // sends just "about" leaves the name, the adding rule and the ask as they were.
        if (c.body.contains("display_name"))
            store_->run("UPDATE users SET display_name = ? WHERE id = ?",
                        readName(c.body, "display_name", 32, "VALIDATION_FAILED"), id);
        if (c.body.contains("about")) {
            // The first cap is a coarse bound on the raw text; the real limit counts Unicode code
            // points. An emoji of one code point counts as 1, though it takes four bytes in UTF-8,
            // so 190 of them (760 bytes) still fit.
            auto about = optString(c.body, "about", 4000);
            if (about && QString::fromStdString(*about).toUcs4().size() > 190)
                throw validationError("about", "must be at most 190 characters");
            // Null and an empty text both clear the column, so makerBotJson and the add screen
            // show null instead of an empty string.
            store_->run("UPDATE bots SET about = ? WHERE user_id = ?", about && !about->empty() ? about : std::nullopt,
                        id);
        }
        // Governs future adds only; servers that already have the bot keep it.
        if (auto who = optString(c.body, "who_can_add", 16)) {
            if (*who != "anyone" && *who != "only_me")
                throw validationError("who_can_add", "must be anyone or only_me");
            store_->run("UPDATE bots SET who_can_add = ? WHERE user_id = ?", *who, id);
        }
        // The parts of the ask are changed one by one too: {"ask": {"reason": "x"}} leaves the
        // permissions and read_all alone. What a server already granted is not touched here, since
        // that sits in the bot's role there.
        if (auto ask = c.body.find("ask"); ask != c.body.end() && !ask->is_null()) {
            if (!ask->is_object()) throw validationError("ask", "must be an object");
            if (ask->contains("permissions")) {
                const uint32_t asked = permissionsFromWire((*ask)["permissions"], "ask.permissions");
                // A bot never asks to be an administrator.
                if (asked & perm::Administrator)
                    throw validationError("ask.permissions", "must not hold administrator");
                store_->run("UPDATE bots SET ask_permissions = ? WHERE user_id = ?", static_cast<int64_t>(asked), id);
            }
            if (auto readAll = optBool(*ask, "read_all"))
                store_->run("UPDATE bots SET ask_read_all = ? WHERE user_id = ?", *readAll ? 1 : 0, id);
            if (ask->contains("reason")) {
                auto reason = optString(*ask, "reason", 4000);
                if (reason && QString::fromStdString(*reason).toUcs4().size() > 100)
                    throw validationError("ask.reason", "must be at most 100 characters");
                store_->run("UPDATE bots SET ask_reason = ? WHERE user_id = ?",
                            reason && !reason->empty() ? reason : std::nullopt, id);
            }
        }
        return makerBotJson(id);
    });

    addRoute(
        "POST", "/v1/users/me/bots/*/secret-key", Access::User,
        [this, allowance, readVerifier](Ctx& c) -> std::optional<Json> {
            const std::string id = ownBot(c.caps[0], c.me().userId);
            if (allowance(c.me().userId).second)
                throw ApiError(403, "MAKER_REVOKED", "your right to make bots was withdrawn");
            const std::string verifier = readVerifier(c.body);
            // The verifier is replaced before the socket is closed, so a bot that reconnects at
            // once with the old key is already refused. The generation rises by one in the same
            // statement and thus counts the replacements.
            store_->run(
                "UPDATE bots SET verifier = ?, key_made_at = ?, key_generation = key_generation + 1 WHERE user_id = ?",
                verifier, now(), id);
            // The old key stops working at once: its connection ends.
            closeBotSocket(id, "key_replaced");
            return makerBotJson(id);
        });

    addRoute("DELETE", "/v1/users/me/bots/*", Access::User, [this](Ctx& c) -> std::optional<Json> {
        // Ownership is settled first, as ownBot throws before deleteBot is entered. The maker's
        // allowance is not asked for, so a maker whose right was withdrawn can still delete.
        deleteBot(ownBot(c.caps[0], c.me().userId), c.me().userId);
        return std::nullopt;
    });

    // The add screen: {bot} is a bot's username (from an add link) or its user id.
    addRoute("GET", "/v1/bots/*/add-screen", Access::User, [this](Ctx& c) -> std::optional<Json> {
        const std::string me = c.me().userId;
        // One value is tried as id and as username. They cannot be confused: an id has 36
        // characters with hyphens, while a bot's username has at most 20 and no hyphen.
        const std::string key = lower(c.caps[0]);
        auto row = store_->one(
            "SELECT b.user_id, b.maker_id, b.who_can_add, b.ask_permissions, b.ask_read_all, b.ask_reason, "
            "b.switched_off_at FROM bots b JOIN users u ON u.id = b.user_id "
            "WHERE (b.user_id = ? OR u.username = ?) AND u.deleted_at IS NULL",
            key, key);
        if (!row) throw ApiError(404, "BOT_NOT_FOUND", "no such bot");
        const std::string botId = row->str(0);
        Json face = userObject(botId, me);
        auto about = store_->one("SELECT about FROM bots WHERE user_id = ?", botId);
        Json out = Json::object();
        out["bot"] = Json{{"user_id", botId},
                          {"username", face["username"]},
                          {"display_name", face["display_name"]},
                          {"avatar", face["avatar"]},
                          {"about", about->isNull(0) ? Json(nullptr) : Json(about->str(0))}};
        out["ask"] = Json{{"permissions", permissionsWire(static_cast<uint32_t>(row->i64(3)))},
                          {"read_all", row->i64(4) != 0},
                          {"reason", row->isNull(5) ? Json(nullptr) : Json(row->str(5))}};
        // "addable" concerns the bot alone and is false once it is switched off; "can_add" also
        // takes the viewer into account. For an only_me bot, a stranger gets addable true and
        // can_add false, and its maker gets true for both.
        const bool addable = row->isNull(6);
        const bool canAdd = addable && (row->str(2) != "only_me" || row->str(1) == me);
        out["addable"] = addable;
        out["can_add"] = canAdd;
        Json servers = Json::array();
        for (const Row& s :
             store_->all("SELECT s.id, s.name, s.icon FROM servers s JOIN server_members m ON m.server_id = s.id "
                         "WHERE m.user_id = ? AND s.taken_down_at IS NULL ORDER BY m.joined_at",
                         me)) {
            const std::string serverId = s.str(0);
            const uint32_t held = serverPermissionsOf(serverId, me);
            // Adding a bot needs ManageServer, so servers where the viewer lacks it are left out
            // instead of shown with a state.
            if (!(held & perm::ManageServer)) continue;
            // The first state that applies wins, so a server with a full bot list that already has
            // this bot says "already_added". The states foretell the refusals of the add route
            // below; a new refusal there needs a state here, or the screen offers servers that
            // will fail.
            std::string state = "ok";
            // Looked up ahead of the chain because can_unban needs the answer too, not just the
            // state.
            const bool banned =
                store_->one("SELECT 1 FROM server_bans WHERE server_id = ? AND user_id = ?", serverId, botId)
                    .has_value();
            if (isServerMember(serverId, botId))
                state = "already_added";
            else if (banned)
                state = "banned";
            else if (store_->one("SELECT COUNT(*) FROM server_members WHERE server_id = ? AND is_bot = 1", serverId)
                         ->i64(0) >= botsPerServer_)
                state = "bots_full";
            else if (store_->one("SELECT COUNT(*) FROM roles WHERE server_id = ? AND is_everyone = 0", serverId)
                         ->i64(0) >= roleCap_)
                state = "roles_full";
            // "grantable" is everything the viewer holds in this server, the same bound the add
            // route applies to the permissions it is sent.
            servers.push_back(Json{{"id", serverId},
                                   {"name", s.str(1)},
                                   {"icon", s.isNull(2) ? Json(nullptr) : Json(s.str(2))},
                                   {"state", state},
                                   {"grantable", permissionsWire(held)},
                                   {"can_unban", banned && (held & perm::BanMembers)}});
        }
        out["servers"] = servers;
        return out;
    });

    addRoute("POST", "/v1/servers/*/bots", Access::User, [this](Ctx& c) -> std::optional<Json> {
        // All the refusals stand before the first write. The add screen's view may be outdated by
        // the time this request arrives, so the ban, the membership and both limits are tested
        // again.
        const std::string serverId = memberServer(c.caps[0], c.me().userId);
        const std::string me = c.me().userId;
        const uint32_t held = serverPermissionsOf(serverId, me);
        requirePermission(held, perm::ManageServer);
        const std::string botId = reqUuid(c.body, "bot_id");
        const uint32_t granted = permissionsFromWire(requireMember(c.body, "permissions"), "permissions");
        const auto readAll = optBool(c.body, "read_all");
        auto bot = store_->one(
            "SELECT b.maker_id, b.who_can_add, b.switched_off_at, b.ask_read_all, u.username FROM bots b "
            "JOIN users u ON u.id = b.user_id WHERE b.user_id = ? AND u.deleted_at IS NULL",
            botId);
        if (!bot) throw ApiError(404, "BOT_NOT_FOUND", "no such bot");
        if (bot->str(1) == "only_me" && bot->str(0) != me)
            throw ApiError(403, "BOT_ONLY_MAKER", "only its maker adds this bot");
        if (!bot->isNull(2)) throw ApiError(409, "BOT_NOT_ADDABLE", "this bot cannot be added now");
        if (store_->one("SELECT 1 FROM server_bans WHERE server_id = ? AND user_id = ?", serverId, botId))
            throw ApiError(409, "BOT_BANNED", "this bot is banned here");
        if (isServerMember(serverId, botId)) throw ApiError(409, "BOT_ALREADY_ADDED", "this bot is already here");
        if (store_->one("SELECT COUNT(*) FROM server_members WHERE server_id = ? AND is_bot = 1", serverId)->i64(0) >=
            botsPerServer_)
            throw ApiError(409, "BOTS_PER_SERVER_REACHED", "this server has as many bots as it may",
                           Json{{"max", botsPerServer_}});
        // The bot will bring one role of its own, so the server needs a free place for it. The
        // everyone role does not count towards the cap.
        if (store_->one("SELECT COUNT(*) FROM roles WHERE server_id = ? AND is_everyone = 0", serverId)->i64(0) >=
            roleCap_)
            throw ApiError(409, "ROLE_CAP_REACHED", "this server has as many roles as it may", Json{{"max", roleCap_}});
        // Leaves the bits that are granted but not held. Held 0110 and granted 0010 leave 0, which
        // passes; granted 1010 leaves 1000 and is refused. Without this a member could hand a bot
        // more power than they have.
        if (granted & ~held) throw ApiError(403, "GRANT_REFUSED", "you cannot grant a permission you do not hold");
        // Reached only when nothing above refused the add, and before anything is written.
        countServerEdit(serverId);
        addServerMember(serverId, botId, true, me);
        // The bot's own role, just above everyone.
        store_->run("UPDATE roles SET position = position + 1 WHERE server_id = ? AND is_everyone = 0", serverId);
        // The shift above has emptied position 1: roles at 1 and 2 now stand at 2 and 3. Inserting
        // without it would leave two roles at the same position.
        const std::string roleId = newUuid();
        // The role is named after the bot's username and carries exactly the granted permissions;
        // bot_id ties it to this bot.
        store_->run("INSERT INTO roles(id, server_id, name, position, permissions, bot_id) VALUES (?, ?, ?, 1, ?, ?)",
                    roleId, serverId, bot->str(4), static_cast<int64_t>(granted), botId);
        store_->run("INSERT INTO member_roles(server_id, user_id, role_id) VALUES (?, ?, ?)", serverId, botId, roleId);
        // Reading everything takes both the adder's yes and a bot that asks for it. A yes for a
        // bot that does not ask is dropped silently here, while the read-all route answers 403 to
        // the same wish.
        const bool reads = readAll.value_or(false) && bot->i64(3) != 0;
        if (reads)
            store_->run(
                "UPDATE server_members SET read_all_since = ?, read_all_by = ? WHERE server_id = ? AND user_id = ?",
                now(), me, serverId, botId);
        permissionsChanged(serverId);
        // A line in the first text channel tells the members.
        if (auto first = store_->one("SELECT id, server_id, kind, name FROM channels WHERE server_id = ? AND kind = "
                                     "'text' ORDER BY position LIMIT 1",
                                     serverId)) {
            // A server without a text channel gets no line, and the add still succeeds.
            const ChannelRef ch{first->str(0), first->str(1), first->str(2), first->str(3)};
            // The line is written in the name of the person who added the bot. Its read_all tells
            // what was really switched on, not what the request said.
            const int64_t id =
                storeChannelMessage(ch, me, Json{{"kind", "bot_added"}, {"bot_id", botId}, {"read_all", reads}});
            publishChannelMessage(ch, id);
        }
        serverPermissionsNudge(serverId);
        serverMembersNudge(serverId);
        emitToServer(serverId, "bot_commands_changed", Json{{"server_id", serverId}});
        return std::nullopt;
    });

    addRoute("PUT", "/v1/servers/*/bots/*/read-all", Access::User, [this](Ctx& c) -> std::optional<Json> {
        const std::string serverId = memberServer(c.caps[0], c.me().userId);
        requirePermission(serverPermissionsOf(serverId, c.me().userId), perm::ManageServer);
        const std::string botId = lower(c.caps[1]);
        // The is_bot condition keeps this route to bots: the id of a human member gives the same
        // 404 as an unknown one.
        auto member =
            store_->one("SELECT read_all_since FROM server_members WHERE server_id = ? AND user_id = ? AND is_bot = 1",
                        serverId, botId);
        if (!member) throw ApiError(404, "BOT_NOT_FOUND", "no such bot in this server");
        const auto on = optBool(c.body, "read_all");
        if (!on) throw validationError("read_all", "must be true or false");
        // Asking for what already holds does nothing, so a repeated request neither moves
        // read_all_since nor posts a second line in the channel.
        if (*on == !member->isNull(0)) return std::nullopt;
        // Only switching on depends on the bot's ask. Switching off works even after the maker has
        // withdrawn it.
        if (*on && !store_->one("SELECT 1 FROM bots WHERE user_id = ? AND ask_read_all = 1", botId))
            throw ApiError(403, "FORBIDDEN", "this bot does not ask to read everything");
        if (*on)
            store_->run(
                "UPDATE server_members SET read_all_since = ?, read_all_by = ? WHERE server_id = ? AND user_id = ?",
                now(), c.me().userId, serverId, botId);
        else
            store_->run(
                "UPDATE server_members SET read_all_since = NULL, read_all_by = NULL WHERE server_id = ? AND user_id = "
                "?",
                serverId, botId);
        // Members get a line in the channel when a bot starts to read everything; switching it off
        // only sends the members nudge below.
        if (*on) {
            if (auto first = store_->one(
                    "SELECT id, server_id, kind, name FROM channels WHERE server_id = ? AND kind = 'text' ORDER BY "
                    "position LIMIT 1",
                    serverId)) {
                const ChannelRef ch{first->str(0), first->str(1), first->str(2), first->str(3)};
                const int64_t id = storeChannelMessage(
                    ch, c.me().userId, Json{{"kind", "read_all_on"}, {"bot_id", botId}, {"read_all", true}});
                publishChannelMessage(ch, id);
            }
        }
        serverMembersNudge(serverId);
        return std::nullopt;
    });

    addRoute("GET", "/v1/channels/*/commands", Access::User, [this](Ctx& c) -> std::optional<Json> {
        const ChannelRef ch = visibleChannel(c.caps[0], c.me().userId);
        Json bots = Json::array();
        // Other kinds of channel get an empty list instead of an error, so a client can ask for
        // any channel it sees. Using a command there is refused by commandUse.
        if (ch.kind == "text") {
            for (const Row& r :
                 store_->all("SELECT b.user_id, b.commands, b.switched_off_at FROM bots b JOIN server_members m ON "
                             "m.user_id = b.user_id WHERE m.server_id = ? ORDER BY m.joined_at",
                             ch.serverId)) {
                // The bot itself must be able to see the channel, as commandUse also demands;
                // otherwise the menu would offer commands that end in a 404.
                if (!(channelPermissionsOf(ch, r.str(0)) & perm::ViewChannel)) continue;
                Json commands = Json::parse(r.str(1), nullptr, false);
                // Bots with no commands, or with a list that cannot be read, are left out
                // entirely.
                if (!commands.is_array() || commands.empty()) continue;
                Json face = userObject(r.str(0), c.me().userId);
                // Switched off comes before connected, in the same order as commandUse picks the
                // state of a use. Offline and switched-off bots stay in the menu with their state.
                const char* state = !r.isNull(2)                 ? "switched_off"
                                    : botSocket_.count(r.str(0)) ? "connected"
                                                                 : "offline";
                bots.push_back(Json{{"user_id", r.str(0)},
                                    {"username", face["username"]},
                                    {"display_name", face["display_name"]},
                                    {"avatar", face["avatar"]},
                                    {"state", state},
                                    {"commands", commands}});
            }
        }
        return Json{{"bots", bots}};
    });
}

// ---- the command road ----

void Service::commandUse(Conn& conn, const Json& payload) {
    // The client's own label for this use. It is echoed in the acknowledgement and in each state,
    // so the device can match them to what it sent before it knows the service's command id.
    const std::string clientCmdId = reqString(payload, "client_cmd_id", 64);
    if (clientCmdId.empty()) throw validationError("client_cmd_id", "must not be empty");
    const ChannelRef ch = visibleChannel(reqString(payload, "channel_id", 64), conn.userId);
    if (ch.kind != "text") throw ApiError(400, "CHANNEL_KIND", "commands are used in text channels");
    if (takenDown(ch.serverId)) throw ApiError(403, "FORBIDDEN", "this server was taken down");
    // These are the user's permissions in this channel. They decide about sending here and,
    // further down, about the permission the command itself names.
    const uint32_t perms = channelPermissionsOf(ch, conn.userId);
    requirePermission(perms, perm::SendMessages);
    const std::string botId = lower(reqString(payload, "bot_id", 64));
    auto bot = store_->one(
        "SELECT b.commands, b.switched_off_at FROM bots b JOIN server_members m ON m.user_id = b.user_id "
        "WHERE b.user_id = ? AND m.server_id = ?",
        botId, ch.serverId);
    // A bot that is not in the server and one that cannot see the channel give the same answer.
    if (!bot || !(channelPermissionsOf(ch, botId) & perm::ViewChannel))
        throw ApiError(404, "BOT_NOT_FOUND", "no such bot here");
    const std::string name = reqString(payload, "command", 64);
    const Json commands = Json::parse(bot->str(0), nullptr, false);
    // Points into the parsed list above, so that list has to stay alive and unchanged while the
    // pointer is in use.
    const Json* command = nullptr;
    if (commands.is_array())
        for (const Json& cmd : commands)
            if (cmd.value("name", std::string()) == name) command = &cmd;
    if (!command) throw ApiError(404, "COMMAND_NOT_FOUND", "this bot has no such command");
    // An unknown name gives no bit from permissionBit, so such a command would be refused to
    // everyone instead of being open to all.
    if (command->contains("permission") && !(perms & permissionBit((*command)["permission"].get<std::string>())))
        throw ApiError(403, "FORBIDDEN", "you lack the permission this command needs");
    // The blanks: known names only, the required ones present, each of its kind.
    Json blanks = payload.contains("blanks") && !payload["blanks"].is_null() ? payload["blanks"] : Json::object();
    if (!blanks.is_object()) throw validationError("blanks", "must be an object");
    // Unknown names are refused before any value is looked at, so a misspelt blank is reported as
    // such and not as a required one that is missing. The name is cut to 32 bytes in the message,
    // as it comes from the client.
    for (const auto& [key, _] : blanks.items()) {
        const auto& list = (*command)["blanks"];
        if (std::none_of(list.begin(), list.end(), [&name = key](const Json& b) { return b["name"] == name; }))
            throw validationError("blanks", "\"" + key.substr(0, 32) + "\" is not a blank of this command");
    }
    // A null value counts as not filled in: refused for a required blank, skipped for an optional
    // one. It stays in the object, so the bot receives the null as it was sent.
    for (const Json& b : (*command)["blanks"]) {
        const std::string bn = b["name"].get<std::string>();
        auto v = blanks.find(bn);
        if (v == blanks.end() || v->is_null()) {
            if (b["required"].get<bool>()) throw validationError("blanks", "\"" + bn + "\" is required");
            continue;
        }
        const std::string kind = b["kind"].get<std::string>();
        // Starts as false, so a value no branch accepts is refused, such as a number given for a
        // member. A whole number must be written as one: 3 passes and 3.0 does not, while "number"
        // takes both. A choice must equal a listed text exactly, capitals included.
        bool ok = false;
        if (kind == "text")
            ok = v->is_string() && v->get_ref<const std::string&>().size() <= 4000;
        else if (kind == "whole_number")
            ok = v->is_number_integer();
        else if (kind == "number")
            ok = v->is_number();
        else if (kind == "yes_no")
            ok = v->is_boolean();
        else if (kind == "choice") {
            const auto& choices = b["choices"];
            ok = v->is_string() && std::find(choices.begin(), choices.end(), *v) != choices.end();
        } else if (v->is_string()) {
            // Lowered for the lookups only; the bot gets the id as the user sent it. Each lookup
            // is bound to this server, so a channel or role of another server does not pass.
            const std::string id = lower(v->get<std::string>());
            if (kind == "member")
                ok = isUuid(id) && isServerMember(ch.serverId, id);
            else if (kind == "channel")
                ok =
                    isUuid(id) && store_->one("SELECT 1 FROM channels WHERE id = ? AND server_id = ?", id, ch.serverId);
            else if (kind == "role")
                ok = isUuid(id) && store_->one("SELECT 1 FROM roles WHERE id = ? AND server_id = ?", id, ch.serverId);
        }
        if (!ok) throw validationError("blanks", "\"" + bn + "\" does not hold a " + kind + " value");
    }
    const std::string commandId = newUuid();
    const int64_t t = now();
    // Only "waiting" leads to a frame for the bot. A switched-off bot is reported as such whether
    // or not it has a socket, and a bot without a socket is "offline".
    std::string state = "waiting";
    if (!bot->isNull(1))
        state = "switched_off";
    else if (!botSocket_.count(botId))
        state = "offline";
    // The use is stored in each of the three states, but one stored as offline or switched off is
    // finished: the sweep passes over it and the bot's later frames cannot pick it up. A waiting
    // use made at 10,000 with a first wait of 5,000 would be due at 15,000.
    store_->run(
        "INSERT INTO command_uses(id, client_cmd_id, channel_id, bot_id, user_id, device_id, command, state, deadline, "
        "created_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        commandId, clientCmdId, ch.id, botId, conn.userId, conn.deviceId, name, state, t + commandFirstWaitMs_, t);
    // The acknowledgement goes out before the bot sees the command.
    emitLiveToDevice(conn.deviceId, "command_ack", Json{{"client_cmd_id", clientCmdId}, {"command_id", commandId}});
    // The device still gets the acknowledgement first and then the final state, so it handles this
    // like any other use.
    if (state != "waiting") {
        emitLiveToDevice(conn.deviceId, "command_state",
                         Json{{"client_cmd_id", clientCmdId}, {"command_id", commandId}, {"state", state}});
        return;
    }
    Json face = userObject(conn.userId, botId);
    Json frame = Json::object();
    frame["command_id"] = commandId;
    frame["server_id"] = ch.serverId;
    frame["channel_id"] = ch.id;
    frame["command"] = name;
    frame["blanks"] = blanks;
    frame["user_id"] = conn.userId;
    frame["username"] = face["username"];
    frame["display_name"] = face["display_name"];
    // The bot gets the blanks as checked above and the command id, which it must send back with
    // its state and its answer.
    sendToBot(botId, "command", frame);
}

// Writes the state and tells the device in one step, so the two agree. The row is read by
// position, so each caller must select its columns in the order given below. The message goes only
// to the device the command was used on.
void Service::commandStateTo(const Row& use, const std::string& state) {
    // use: id, client_cmd_id, device_id
    store_->run("UPDATE command_uses SET state = ? WHERE id = ?", state, use.str(0));
    emitLiveToDevice(use.i64(2), "command_state",
                     Json{{"client_cmd_id", use.str(1)}, {"command_id", use.str(0)}, {"state", state}});
}

void Service::sweepCommandDeadlines() {
    // A timer calls this, so an exception has no caller to handle it and must not escape into the
    // event loop. It is logged, and the next tick tries again.
    try {
        // Expiry and clean-up share one transaction. The clean-up goes by age alone, whatever the
        // state: 86,400,000 ms are 24 hours.
        inTransaction([&] {
            // Uses already marked no_answer are not selected again, so the device is told once for
            // each deadline that passes.
            for (const Row& r : store_->all(
                     "SELECT id, client_cmd_id, device_id FROM command_uses WHERE state IN ('waiting', 'thinking') "
                     "AND deadline <= ?",
                     now()))
                commandStateTo(r, "no_answer");
            // Finished uses are kept a day for late answers to be refused cleanly.
            store_->run("DELETE FROM command_uses WHERE created_at < ?", now() - 86'400'000);
        });
    } catch (const std::exception& e) {
        logLine(std::string("sweeping command deadlines failed: ") + e.what());
    }
}

void Service::botCommandState(const std::string& botId, const Json& payload) {
    const std::string commandId = reqString(payload, "command_id", 64);
    const std::string state = reqString(payload, "state", 16);
    if (state != "thinking") throw validationError("state", "a bot reports \"thinking\"");
    // A use that already ran into no_answer can still be taken up again, which lets a slow bot
    // recover. Answered, offline and switched-off uses cannot. The bot_id condition keeps a bot
    // from touching another bot's commands.
    auto use = store_->one(
        "SELECT id, client_cmd_id, device_id FROM command_uses WHERE id = ? AND bot_id = ? AND state IN "
        "('waiting', 'thinking', 'no_answer')",
        commandId, botId);
    if (!use) throw ApiError(404, "COMMAND_NOT_FOUND", "no such command waits for this bot");
    // The wait is counted from now, so each further "thinking" extends it. A use revived from
    // no_answer needs this too: with its old deadline the next sweep would end it again.
    store_->run("UPDATE command_uses SET deadline = ? WHERE id = ?", now() + commandThinkingWaitMs_, commandId);
    commandStateTo(*use, "thinking");
}

void Service::botCommandAnswer(const std::string& botId, const Json& payload) {
    const std::string commandId = reqString(payload, "command_id", 64);
    const std::string text = reqString(payload, "text", 16000);
    // The limit counts code points, and 4,000 of them take up to 16,000 bytes in UTF-8, which the
    // first cap leaves room for. A text of nothing but white space is refused as empty.
    if (QString::fromStdString(text).toUcs4().size() > 4000 || QString::fromStdString(text).trimmed().isEmpty())
        throw validationError("text", "must be 1 to 4,000 characters");
    const bool isPrivate = optBool(payload, "private").value_or(false);
    // An answer is accepted even after the device was told no_answer, as long as the use is still
    // stored and was not answered before.
    auto use = store_->one(
        "SELECT id, client_cmd_id, device_id, channel_id, user_id, command FROM command_uses WHERE id = ? AND "
        "bot_id = ? AND state IN ('waiting', 'thinking', 'no_answer')",
        commandId, botId);
    if (!use) throw ApiError(404, "COMMAND_NOT_FOUND", "no such command waits for this bot");
    // Time has passed since the use, so the channel may be deleted or the bot removed from the
    // server; neither kind of answer is delivered then.
    auto ch = channelById(use->str(3));
    if (!ch || !isServerMember(ch->serverId, botId))
        throw ApiError(404, "COMMAND_NOT_FOUND", "the command's channel is gone");
    // Marking the use is what limits it to one answer: a second one no longer finds it and gets a
    // 404.
    store_->run("UPDATE command_uses SET state = 'answered' WHERE id = ?", commandId);
    // A private answer goes only to the device that used the command and is not stored as a
    // channel message. It therefore needs no right to send in the channel; that test follows below
    // for public answers.
    if (isPrivate) {
        emitLiveToDevice(use->i64(2), "command_private_answer",
                         Json{{"channel_id", ch->id},
                              {"command_id", commandId},
                              {"bot_id", botId},
                              {"used_command", use->str(5)},
                              {"text", text},
                              {"server_ts", serverTs()}});
        return;
    }
    // The use is already marked as answered at this point, so this refusal relies on the
    // transaction opened in onBotText to undo the mark and leave the bot free to answer privately.
    if (!(channelPermissionsOf(*ch, botId) & perm::SendMessages))
        throw ApiError(403, "FORBIDDEN", "the bot may not send here");
    // The bot is the author, and the message also keeps who used which command, so readers can see
    // what it answers.
    const int64_t id = storeChannelMessage(
        *ch, botId,
        Json{{"text", text}, {"used_by", use->str(4)}, {"used_command", use->str(5)}, {"command_id", commandId}});
    publishChannelMessage(*ch, id);
}

void Service::botCommandsReported(const std::string& botId, const Json& payload) {
    // A faulty list throws here, before the UPDATE, so the bot keeps the one it had. A good list
    // replaces the old one whole. What is stored is the rebuilt form from readCommands, whose
    // members commandUse counts on.
    const Json commands = readCommands(requireMember(payload, "commands"));
    store_->run("UPDATE bots SET commands = ? WHERE user_id = ?", commands.dump(), botId);
    // The event carries no commands, only the server's id, for each server the bot is in.
    for (const Row& r : store_->all("SELECT server_id FROM server_members WHERE user_id = ?", botId))
        emitToServer(r.str(0), "bot_commands_changed", Json{{"server_id", r.str(0)}});
}

// ---- the bot socket ----

std::optional<ApiError> Service::checkBotUpgrade(const HttpRequest& req) {
    // None means the upgrade may go on. "Bot " with its space is 4 characters long, so the key
    // text begins at index 4.
    const std::string header = req.header("authorization");
    if (header.rfind("Bot ", 0) != 0 || !botForKeyText(header.substr(4)))
        return ApiError(401, "UNAUTHORIZED", "a bot connects with its secret key");
    auto botId = botForKeyText(header.substr(4));
    // Asked only after the key has proved right, so only someone who holds the key learns that the
    // bot is switched off.
    if (store_->one("SELECT 1 FROM bots WHERE user_id = ? AND switched_off_at IS NOT NULL", *botId))
        return ApiError(403, "BOT_SWITCHED_OFF", "this bot was switched off");
    // Reconnects count as a device's do.
    if (auto wait = limits_.hit("ws_connect", "bot:" + *botId, now()))
        return waitError(429, "RATE_LIMITED", "reconnecting too fast", *wait);
    return std::nullopt;
}

bool Service::acceptBotSocket(QWebSocket* socket) {
    // False leaves the socket untouched for the caller to place. True means it was dealt with
    // here, even when it was closed for a bad key.
    if (socket->requestUrl().path() != QStringLiteral("/v1/bot/ws")) return false;
    socket->setParent(this);
    limitIncomingSize(socket);
    // The key is read once more from the socket's own request, because checkBotUpgrade returns
    // only a refusal or none and passes no bot id on.
    const std::string header = socket->request().rawHeader("Authorization").toStdString();
    std::optional<std::string> botId;
    if (header.rfind("Bot ", 0) == 0) botId = botForKeyText(header.substr(4));
    if (!botId) {
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unauthorized"));
        socket->deleteLater();
        return true;
    }
    // A bot has one socket, and the newest wins. The old one must go before the new one is
    // recorded: closeBotSocket looks up by bot id and would otherwise close the socket just
    // accepted.
    closeBotSocket(*botId, "replaced");
    // Two maps describe one connection: botConns_ goes from socket to bot, botSocket_ from bot to
    // socket. Whatever adds to or removes from one has to do the same to the other.
    botConns_[socket] = BotConn{socket, *botId, 0, QDateTime::currentMSecsSinceEpoch()};
    botSocket_[*botId] = socket;
    // The connections name this object as receiver, which is what lets closeBotSocket cut them all
    // with a single disconnect.
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString& text) { onBotText(socket, text); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { onBotGone(socket); });
    // A pong counts as a sign of life just like a text frame, so a quiet bot still has a fresh
    // lastSeenMs.
    connect(socket, &QWebSocket::pong, this, [this, socket](quint64, const QByteArray&) {
        if (auto it = botConns_.find(socket); it != botConns_.end())
            it->second.lastSeenMs = QDateTime::currentMSecsSinceEpoch();
    });
    logLine("socket of a bot opened");
    return true;
}

// Runs when a connection ends without closeBotSocket, for example when the bot hangs up or the
// network drops.
void Service::onBotGone(QWebSocket* socket) {
    auto it = botConns_.find(socket);
    if (it != botConns_.end()) {
        auto s = botSocket_.find(it->second.botId);
        // The bot's entry is removed only if it still points to this socket, so the end of an old
        // connection cannot make a newer one look offline.
        if (s != botSocket_.end() && s->second == socket) botSocket_.erase(s);
        botConns_.erase(it);
    }
    socket->deleteLater();
}

// Ends a bot's connection from the service's side and does nothing when there is none. The reason
// reaches the bot as the close reason, such as "replaced" or "key_replaced".
void Service::closeBotSocket(const std::string& botId, const std::string& reason) {
    auto it = botSocket_.find(botId);
    if (it == botSocket_.end()) return;
    // Copied out first, because the iterator is no longer valid after the erase.
    QWebSocket* socket = it->second;
    botSocket_.erase(it);
    botConns_.erase(socket);
    // Cut before closing, so the socket's disconnected signal no longer reaches onBotGone and
    // frames still arriving are not handled. For that reason both maps are cleared and the
    // deletion is requested here.
    socket->disconnect(this);
    socket->close(QWebSocketProtocol::CloseCodeNormal, QString::fromStdString(reason));
    socket->deleteLater();
}

// Only queues the frame, under the bot's id and not a socket; nothing is written to the connection
// here. The frame text is built at once, so later changes to the payload do not affect it.
void Service::sendToBot(const std::string& botId, const std::string& type, const Json& payload) {
    fx_.botFrames.emplace_back(botId, jsonFrame(type.c_str(), payload));
}

// Frames from a bot: "commands" (its command list), "command_state"
// (thinking) and "command_answer"; each in its own transaction.
void Service::onBotText(QWebSocket* socket, const QString& text) {
    auto it = botConns_.find(socket);
    if (it == botConns_.end()) return;
    // Copied, not referenced, because handling the frame may change the connection maps and the
    // error path below still needs the id.
    const std::string botId = it->second.botId;
    it->second.lastSeenMs = QDateTime::currentMSecsSinceEpoch();
    // Text that is not JSON becomes a discarded value instead of an exception. It fails the object
    // test below, and so the bot is told BAD_FRAME.
    Json frame = Json::parse(text.toStdString(), nullptr, false);
    std::optional<std::string> commandId;
    try {
        if (!frame.is_object() || !frame.contains("type") || !frame["type"].is_string())
            throw ApiError(400, "BAD_FRAME", "a frame is one JSON object {\"type\", \"payload\"}");
        const std::string type = frame["type"].get<std::string>();
        // A missing payload, or one that is not an object, becomes an empty object, so the method
        // that handles the type reports which member is lacking.
        const Json payload =
            frame.contains("payload") && frame["payload"].is_object() ? frame["payload"] : Json::object();
        // Picked up before the limit and the handling, so that each refusal after this point can
        // name the command it belongs to.
        if (auto c = payload.find("command_id"); c != payload.end() && c->is_string())
            commandId = c->get<std::string>();
        // A bot sends under the same limit as a device.
        if (auto wait = limits_.hit("send", "bot:" + botId, now()))
            throw waitError(429, "rate_limited", "sending too fast", *wait);
        inTransaction([&] {
            if (type == "commands")
                botCommandsReported(botId, payload);
            else if (type == "command_state")
                botCommandState(botId, payload);
            else if (type == "command_answer")
                botCommandAnswer(botId, payload);
            else
                throw ApiError(400, "UNKNOWN_TYPE", "bots send commands, command_state and command_answer");
        });
    } catch (const ApiError& e) {
        // Refusals go back to the bot as an "error" frame and the connection stays open. The
        // command id and the seconds to wait are added only when there are any.
        Json error = Json{{"code", e.code}, {"message", std::string(e.what())}};
        if (commandId) error["command_id"] = *commandId;
        if (e.retryAfterSeconds) error["retry_after_seconds"] = *e.retryAfterSeconds;
        // The socket is looked up again by bot id, as the connection may have ended in the
        // meantime; then the error is not sent.
        if (auto s = botSocket_.find(botId); s != botSocket_.end())
            s->second->sendTextMessage(QString::fromStdString(jsonFrame("error", error)));
    } catch (const std::exception& e) {
        // Anything but an ApiError is unexpected: it is logged and the bot gets no reply. Catching
        // it here keeps it from escaping into Qt's signal handling.
        logLine(std::string("a bot frame failed unexpectedly: ") + e.what());
    }
}

}  // namespace kavru::devservice
