/*
 * Turns JSON answers about bots into plain structs, from the owner's list down to single commands
 * and their blanks. Two manners of reading meet here. The maybeFrom functions return nothing for a
 * malformed item and the listFrom functions skip it, so one bad command does not cost the whole
 * list. The fromJson functions read through helpers that can throw JsonReadError, with defaults
 * for members that may be absent. MakerBots::fromJson leads to MakerBot, which leads to
 * BotCommand::listFrom and from there to CommandBlank::listFrom.
 */
#include "core/network/bot_models.h"

#include "core/network/api_answer.h"
#include "core/text/user_labels.h"

namespace kavru {

// A missing name is passed on as an empty string, so resolveUserName cannot tell "absent" from
// "empty".
QString userLabel(const std::optional<QString>& displayName, const QString& userId,
                  const std::optional<QString>& username) {
    return resolveUserName(displayName.value_or(QString()), userId, username.value_or(QString()));
}

namespace {

// Indexed by the number of a BlankKind, so the order has to match the enum. A new kind needs its
// text at the same position here, and the loop bound in parseBlankKind has to grow with it.
constexpr const char* kBlankWire[] = {"text",   "whole_number", "number", "yes_no",
                                      "member", "channel",      "role",   "choice"};

// The order of the tests matters: get_ref to a string throws on another JSON type, so is_string
// has to come first.
std::optional<QString> nonEmptyName(const Json& value) {
    const Json* name = memberOf(value, "name");
    if (!name || !name->is_string() || name->get_ref<const std::string&>().empty()) {
        return std::nullopt;
    }
    return QString::fromStdString(name->get_ref<const std::string&>());
}

}  // namespace

const char* wireName(BlankKind kind) {
    return kBlankWire[int(kind)];
}

std::optional<BlankKind> parseBlankKind(const Json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    for (int i = 0; i < 8; ++i) {
        if (value.get_ref<const std::string&>() == kBlankWire[i]) {
            // The position in the table is the enum value: "yes_no" is found at i = 3, which is
            // BlankKind::yesNo.
            return BlankKind(i);
        }
    }
    return std::nullopt;
}

// Needs an object with a non-empty name. The other members may be absent, but a present one that
// cannot be read drops the whole blank.
std::optional<CommandBlank> CommandBlank::maybeFrom(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    const std::optional<QString> name = nonEmptyName(value);
    if (!name) {
        return std::nullopt;
    }
    CommandBlank out;
    out.name = *name;
    // No "kind" keeps the default, text. A kind that is present but not in the table drops the
    // blank, so it is not shown as text by mistake.
    if (const Json* kind = memberOf(value, "kind")) {
        const std::optional<BlankKind> parsed = parseBlankKind(*kind);
        if (!parsed) {
            return std::nullopt;
        }
        out.kind = *parsed;
    }
    try {
        out.description = optional<QString>(value, "description").value_or(QString());
        out.required = flag(value, "required");
        const Json* choices = memberOf(value, "choices");
        // Tested by hand because value_or below would turn a value that is no list into "no
        // choices".
        if (choices && !choices->is_array()) {
            return std::nullopt;
        }
        out.choices = stringItems(choices).value_or(QStringList());
    } catch (const JsonReadError&) {
        return std::nullopt;  // a blank that does not match its shape is skipped
    }
    return out;
}

// Keeps the order of the items that parse. A value that is not an array gives an empty list, not
// an error.
std::vector<CommandBlank> CommandBlank::listFrom(const Json& value) {
    std::vector<CommandBlank> out;
    if (!value.is_array()) {
        return out;
    }
    for (const Json& item : value) {
        if (auto blank = maybeFrom(item)) {
            out.push_back(std::move(*blank));
        }
    }
    return out;
}

std::optional<BotCommand> BotCommand::maybeFrom(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    const std::optional<QString> name = nonEmptyName(value);
    if (!name) {
        return std::nullopt;
    }
    BotCommand out;
    out.name = *name;
    // Read leniently and outside the try, so an unreadable permission does not drop the command;
    // the field just stays unset.
    if (const std::optional<QString> permission = lenient<QString>(value, "permission")) {
        out.permission = parsePermission(*permission);
    }
    try {
        out.description = optional<QString>(value, "description").value_or(QString());
    } catch (const JsonReadError&) {
        return std::nullopt;
    }
    if (const Json* blanks = memberOf(value, "blanks")) {
        // Bad blanks are left out one by one and the command stays: with three blanks of which one
        // is malformed, the command keeps two.
        out.blanks = CommandBlank::listFrom(*blanks);
    }
    return out;
}

std::vector<BotCommand> BotCommand::listFrom(const Json& value) {
    std::vector<BotCommand> out;
    if (!value.is_array()) {
        return out;
    }
    for (const Json& item : value) {
        if (auto command = maybeFrom(item)) {
            out.push_back(std::move(*command));
        }
    }
    return out;
}

// Square brackets mark a blank that is not required. A command without blanks gives an empty
// string, since nothing is joined.
QString blanksInShort(const BotCommand& command) {
    QStringList parts;
    for (const auto& blank : command.blanks) {
        parts.push_back(blank.required ? blank.name : QStringLiteral("[") + blank.name + QStringLiteral("]"));
    }
    return parts.join(QLatin1Char(' '));
}

BotAsk BotAsk::fromJson(const Json& obj) {
    BotAsk out;
    out.permissions = Permissions::maybeFrom(memberOf(obj, "permissions")).value_or(Permissions());
    out.readAll = flag(obj, "read_all");
    out.reason = optional<QString>(obj, "reason");
    return out;
}

BotSwitchOff BotSwitchOff::fromJson(const Json& obj) {
    // Read for the check alone: the date is not kept, but an answer without a valid one is
    // refused.
    required<QDateTime>(obj, "since");
    return BotSwitchOff{optional<QString>(obj, "reason")};
}

BotSecretKeyStamp BotSecretKeyStamp::fromJson(const Json& obj) {
    return BotSecretKeyStamp{required<QString>(obj, "fingerprint"), required<QDateTime>(obj, "made_at")};
}

MakerBot MakerBot::fromJson(const Json& obj) {
    MakerBot out;
    out.userId = required<QString>(obj, "user_id");
    out.username = optional<QString>(obj, "username").value_or(QString());
    out.displayName = optional<QString>(obj, "display_name").value_or(QString());
    out.avatar = optional<QString>(obj, "avatar");
    out.about = optional<QString>(obj, "about");
    // The same default as the field's initialiser in the header; the two have to change together.
    out.whoCanAdd = optional<QString>(obj, "who_can_add").value_or(QStringLiteral("anyone"));
    if (const Json* ask = optionalObject(obj, "ask")) {
        out.ask = BotAsk::fromJson(*ask);
    }
    out.servers = optionalCount(obj, "servers").value_or(0);
    out.connected = flag(obj, "connected");
    out.switchedOff = flag(obj, "switched_off");
    if (const Json* off = optionalObject(obj, "switch_off")) {
        out.switchOff = BotSwitchOff::fromJson(*off);
    }
    if (const Json* key = optionalObject(obj, "secret_key")) {
        out.secretKey = BotSecretKeyStamp::fromJson(*key);
    }
    if (const Json* commands = memberOf(obj, "commands")) {
        out.commands = BotCommand::listFrom(*commands);
    }
    // Has to come after the commands are read, because their number is the fallback. That number
    // counts parsed commands: if one of three was skipped and "command_count" is absent, the
    // result is 2.
    out.commandCount = optionalCount(obj, "command_count").value_or(int64_t(out.commands.size()));
    out.commandLimit = optionalCount(obj, "command_limit").value_or(50);
    // These two results are dropped. The reads only let a value of the wrong type be noticed.
    optionalCount(obj, "key_generation");
    optional<QString>(obj, "created_at");
    return out;
}

MakerBots MakerBots::fromJson(const Json& obj) {
    MakerBots out;
    out.allowance = optionalCount(obj, "limit").value_or(0);
    out.revoked = flag(obj, "revoked");
    out.bots = readObjects<MakerBot>(optionalList(obj, "bots"), "bots", &MakerBot::fromJson);
    return out;
}

BotFace BotFace::fromJson(const Json& obj) {
    BotFace out;
    out.userId = optional<QString>(obj, "user_id").value_or(QString());
    out.username = optional<QString>(obj, "username");
    out.displayName = optional<QString>(obj, "display_name");
    out.avatar = optional<QString>(obj, "avatar");
    out.about = optional<QString>(obj, "about");
    return out;
}

// The index of the text is the enum value, so "banned" at i = 2 becomes BotAddState::banned.
// Anything else, including a value that is no string, ends as unknown, which has no text of its
// own in the table.
BotAddState parseBotAddState(const Json& value) {
    static constexpr const char* wire[] = {"ok", "already_added", "banned", "bots_full", "roles_full"};
    if (!value.is_string()) {
        return BotAddState::unknown;
    }
    for (int i = 0; i < 5; ++i) {
        if (value.get_ref<const std::string&>() == wire[i]) {
            return BotAddState(i);
        }
    }
    return BotAddState::unknown;
}

BotAddServer BotAddServer::fromJson(const Json& obj) {
    BotAddServer out;
    out.id = optional<QString>(obj, "id").value_or(QString());
    out.name = optional<QString>(obj, "name").value_or(QString());
    const Json* state = memberOf(obj, "state");
    out.state = state ? parseBotAddState(*state) : BotAddState::unknown;
    out.grantable = Permissions::maybeFrom(memberOf(obj, "grantable")).value_or(Permissions());
    out.canUnban = flag(obj, "can_unban");
    optional<QString>(obj, "icon");
    return out;
}

BotAddScreen BotAddScreen::fromJson(const Json& obj) {
    // Stands in for a missing or non-object "bot" or "ask", so both go through the same fromJson
    // and come out with default values. It is static, so it is built once and the reference stays
    // valid.
    static const Json emptyObject = Json::object();
    BotAddScreen out;
    const Json* bot = memberOf(obj, "bot");
    out.bot = BotFace::fromJson(bot && bot->is_object() ? *bot : emptyObject);
    const Json* ask = memberOf(obj, "ask");
    out.ask = BotAsk::fromJson(ask && ask->is_object() ? *ask : emptyObject);
    out.addable = flag(obj, "addable");
    out.canAdd = flag(obj, "can_add");
    for (const Json& item : optionalList(obj, "servers")) {
        // Entries that are not objects are skipped; the rest keep their order.
        if (item.is_object()) {
            out.servers.push_back(BotAddServer::fromJson(item));
        }
    }
    return out;
}

}  // namespace kavru
