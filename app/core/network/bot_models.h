/*
 * Defines the data types for bots as the client sees them: the owner's view (MakerBots, MakerBot),
 * the commands a bot offers (BotCommand, CommandBlank) and the screen for adding a bot to a server
 * (BotAddScreen, BotFace, BotAddServer). They are plain values filled by static readers. maybeFrom
 * returns an empty optional for bad input, while fromJson returns an object and reports errors by
 * throwing. The field initialisers are the state of an object no reader has filled.
 */
#pragma once

#include "base/json/json.h"
#include "core/network/permissions.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kavru {

// The label of a user from optional names (core/text's resolveUserName).
QString userLabel(const std::optional<QString>& displayName, const QString& userId,
                  const std::optional<QString>& username);

// The values index a table of wire texts in the .cpp file, so reordering them or adding one in the
// middle changes what is read and written.
enum class BlankKind { text, wholeNumber, number, yesNo, member, channel, role, choice };
const char* wireName(BlankKind kind);
std::optional<BlankKind> parseBlankKind(const Json& value);

struct CommandBlank {
    QString name;
    QString description;
    BlankKind kind = BlankKind::text;
    // False until the JSON says otherwise, so blanksInShort puts such a blank in brackets.
    bool required = false;
    QStringList choices;

    static std::optional<CommandBlank> maybeFrom(const Json& value);
    static std::vector<CommandBlank> listFrom(const Json& value);
};

struct BotCommand {
    QString name;
    QString description;
    // Unset when the JSON names no readable permission.
    std::optional<Permission> permission;
    std::vector<CommandBlank> blanks;

    // Adds the slash to the bare name: "ban" gives "/ban". The name itself is stored without it.
    QString token() const { return QStringLiteral("/") + name; }
    static std::optional<BotCommand> maybeFrom(const Json& value);
    static std::vector<BotCommand> listFrom(const Json& value);
};

// "user [reason] [days]".
QString blanksInShort(const BotCommand& command);

struct BotAsk {
    Permissions permissions;
    bool readAll = false;
    std::optional<QString> reason;
    static BotAsk fromJson(const Json& obj);
};

struct BotSwitchOff {
    std::optional<QString> reason;
    static BotSwitchOff fromJson(const Json& obj);
};

struct BotSecretKeyStamp {
    QString fingerprint;
    QDateTime madeAt;
    static BotSecretKeyStamp fromJson(const Json& obj);
};

struct MakerBot {
    QString userId;
    QString username;
    QString displayName;
    std::optional<QString> avatar;
    std::optional<QString> about;
    QString whoCanAdd = QStringLiteral("anyone");
    BotAsk ask;
    int64_t servers = 0;
    bool connected = false;
    bool switchedOff = false;
    // Read separately from switchedOff, so neither one implies the other.
    std::optional<BotSwitchOff> switchOff;
    std::optional<BotSecretKeyStamp> secretKey;
    std::vector<BotCommand> commands;
    // Can be larger than commands.size(), because the count comes from the answer when given and
    // malformed commands are left out of the list.
    int64_t commandCount = 0;
    int64_t commandLimit = 50;
    static MakerBot fromJson(const Json& obj);
};

struct MakerBots {
    int64_t allowance = 0;
    bool revoked = false;
    std::vector<MakerBot> bots;
    static MakerBots fromJson(const Json& obj);
};

struct BotFace {
    QString userId;
    std::optional<QString> username;
    std::optional<QString> displayName;
    std::optional<QString> avatar;
    std::optional<QString> about;
    // Worked out anew on each call from the current fields, so it follows later changes to them.
    QString name() const { return userLabel(displayName, userId, username); }
    static BotFace fromJson(const Json& obj);
};

// unknown has to stay last: the values before it match the wire texts by position.
enum class BotAddState { ok, alreadyAdded, banned, botsFull, rolesFull, unknown };
BotAddState parseBotAddState(const Json& value);

struct BotAddServer {
    QString id;
    QString name;
    BotAddState state = BotAddState::unknown;
    Permissions grantable;
    bool canUnban = false;
    static BotAddServer fromJson(const Json& obj);
};

struct BotAddScreen {
    BotFace bot;
    BotAsk ask;
    bool addable = false;
    bool canAdd = false;
    std::vector<BotAddServer> servers;
    static BotAddScreen fromJson(const Json& obj);
};

}  // namespace kavru
