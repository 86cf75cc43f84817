/*
 * Declares the value types read from channel JSON and five request classes that fetch or change
 * channel data: message history and reactors, read positions, notification levels, attachment
 * grants and the bot command menu. The types are filled by static readers, while the request
 * methods hand results back as coroutine tasks. Each class holds a shared_ptr to an ApiClient, so
 * several can work over one client and keep it alive. NotificationLevelApi also owns state, a
 * stream of its own changes.
 */
#pragma once

#include "base/bytes/bytes.h"
#include "base/stream/stream.h"
#include "core/network/api_client.h"
#include "core/network/bot_models.h"
#include "core/network/ws_manager.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kavru {

struct ChannelSender {
    std::optional<QString> username;
    std::optional<QString> displayName;
    std::optional<QString> avatar;
    bool isBot = false;
    bool deleted = false;
    static ChannelSender fromJson(const Json& obj);
};

struct ChannelQuote {
    int64_t id = 0;
    QString fromUser;
    QString text;
    QString kind = QStringLiteral("text");
    QString filename;
    bool deleted = false;

    // Both helpers are const and return a new quote by value, so a caller has to store the result;
    // the quote they are called on stays as it was.
    ChannelQuote asDeleted() const;
    ChannelQuote withText(const QString& newText) const;
    static std::optional<ChannelQuote> maybeFrom(const Json& value);
};

// Held in an optional by ChannelMessage: its presence says the message is deleted, and byModerator
// refines that. A mark with byModerator false is still a deletion.
struct ChannelDeletedMark {
    bool byModerator = false;
};

struct ChannelReaction {
    QString emoji;
    int64_t count = 0;
    bool me = false;
    // Compares emoji, count and me together, so two entries for one emoji differ when the count
    // goes from 2 to 3.
    bool operator==(const ChannelReaction&) const = default;
    QString toString() const;
    static std::vector<ChannelReaction> listFrom(const Json& value);
};

struct ChannelAttachmentDescriptor {
    QString kind = QStringLiteral("file");
    QString storageKey;
    QString thumbStorageKey;
    QString filename;
    int64_t size = 0;
    int64_t width = 0;
    int64_t height = 0;
    QString blurhash;
    QDateTime expiresAt;
    bool unreadable = false;
    static std::optional<ChannelAttachmentDescriptor> maybeFrom(const Json& value);
};

// The name table in enum_names.cpp is indexed by these values, so a new kind has to be added to
// both at the same position.
enum class ChannelMessageKind { message, botAdded, readAllOn, unknown };

struct ChannelMessage {
    int64_t id = 0;
    QString channelId;
    QString fromUser;
    QString text;
    QDateTime serverTime;
    bool unreadable = false;
    bool forwarded = false;
    std::optional<ChannelAttachmentDescriptor> attachment;
    std::optional<ChannelSender> sender;
    ChannelMessageKind kind = ChannelMessageKind::message;
    std::optional<QString> botId;
    bool readAll = false;
    std::optional<ChannelSender> bot;
    std::optional<QString> usedBy;
    std::optional<QString> usedCommand;
    std::optional<QString> commandId;
    std::optional<ChannelSender> usedByUser;
    std::optional<ChannelQuote> replyTo;
    std::optional<QDateTime> editedAt;
    std::optional<ChannelDeletedMark> deleted;
    std::vector<ChannelReaction> reactions;
    // The client id the author sent it under; only the author's own copy names it.
    std::optional<QString> clientMsgId;

    // True when "id" (or "message_id" when "id" is absent) is an integer.
    static bool isParsable(const Json& obj);
    // Throws JsonReadError for an object that is not parsable or malformed.
    static ChannelMessage fromJson(const Json& obj);
    bool answers(const QString& userId) const;
};

struct ChannelReactors {
    QString emoji;
    QStringList userIds;
};

struct ChannelReadPosition {
    QString channelId;
    // Both ids are optional, so a missing position differs from message id 0; test for a value
    // before comparing them.
    std::optional<int64_t> lastReadMessageId;
    std::optional<int64_t> latestMessageId;
    static ChannelReadPosition fromJson(const Json& obj);
};

// inherit is a level in its own right here, with value 3, apart from the inherited flag of
// NotificationLevelState. toString in enum_names.cpp depends on this order.
enum class NotificationLevel { everyMessage, mentionsOnly, never, inherit };
const char* wireName(NotificationLevel level);

struct NotificationLevelState {
    NotificationLevel level = NotificationLevel::mentionsOnly;
    bool inherited = false;
    static NotificationLevelState fromJson(const Json& obj);
};

// Unlike GrantedBlob this carries no storage key, so a caller can't pair a blob with its request
// from the struct alone.
struct ChannelGrantedBlob {
    QString url;
    Bytes key;
    static ChannelGrantedBlob fromJson(const Json& obj);
};

enum class CommandBotState { connected, offline, switchedOff };

struct CommandBot {
    QString userId;
    QString username;
    QString displayName;
    CommandBotState state = CommandBotState::connected;
    std::vector<BotCommand> commands;
    QString name() const;
    static std::optional<CommandBot> maybeFrom(const Json& value);
};

// The bounds are empty by default, so history called without a window passes three empty
// optionals. An id of 0 is a set bound, not a missing one.
struct HistoryWindow {
    std::optional<int64_t> before;
    std::optional<int64_t> after;
    std::optional<int64_t> around;
};

class ChannelApi {
public:
    explicit ChannelApi(std::shared_ptr<ApiClient> client) : client_(std::move(client)) {}
    QCoro::Task<std::vector<ChannelMessage>> history(const QString& channelId, int limit,
                                                     HistoryWindow window = {}) const;
    QCoro::Task<std::vector<ChannelReactors>> reactors(const QString& channelId, int64_t messageId) const;

private:
    std::shared_ptr<ApiClient> client_;
};

class ReadPositionApi {
public:
    explicit ReadPositionApi(std::shared_ptr<ApiClient> client) : client_(std::move(client)) {}
    QCoro::Task<> setReadPosition(const QString& channelId, int64_t messageId) const;
    QCoro::Task<std::vector<ChannelReadPosition>> listReadPositions(const QString& serverId) const;

private:
    std::shared_ptr<ApiClient> client_;
};

class NotificationLevelApi {
public:
    explicit NotificationLevelApi(std::shared_ptr<ApiClient> client) : client_(std::move(client)) {}
    QCoro::Task<NotificationLevelState> getServerLevel(const QString& serverId) const;
    QCoro::Task<NotificationLevelState> getChannelLevel(const QString& channelId) const;
    QCoro::Task<> setServerLevel(const QString& serverId, NotificationLevel level);
    QCoro::Task<> setChannelLevel(const QString& channelId, NotificationLevel level);
    // One signal after every accepted change.
    Stream<WsSignal>& levelChanges() { return levelChanges_; }

private:
    std::shared_ptr<ApiClient> client_;
    // Belongs to this instance: a listener hears changes made through the same
    // NotificationLevelApi object, and the reference from levelChanges() is valid while that
    // object lives.
    Stream<WsSignal> levelChanges_;
};

class ChannelAttachmentApi {
public:
    explicit ChannelAttachmentApi(std::shared_ptr<ApiClient> client) : client_(std::move(client)) {}
    QCoro::Task<std::vector<ChannelGrantedBlob>> grant(const QString& channelId, const QStringList& storageKeys) const;

private:
    std::shared_ptr<ApiClient> client_;
};

class ChannelCommandsApi {
public:
    explicit ChannelCommandsApi(std::shared_ptr<ApiClient> client) : client_(std::move(client)) {}
    QCoro::Task<std::vector<CommandBot>> menu(const QString& channelId) const;

private:
    std::shared_ptr<ApiClient> client_;
};

}  // namespace kavru
