/*
 * Talks to the server about channels: message history, reactions, read positions, notification
 * levels, attachment grants and bot command menus. The API methods build a path with channel() or
 * server(), add a query or body, and pass the request on with a reader that turns the answer into
 * structs. Messages are read strictly where they cannot do without a value (id, channel, author)
 * and leniently for many extras, so a damaged quote or attachment is left out and the message
 * survives. Changing a notification level also signals a local stream once the request has
 * succeeded.
 */
#include "core/network/channel_api.h"

#include "base/bytes/encoding.h"
#include "base/net/path_builder.h"
#include "core/network/api_call.h"
#include "core/text/user_labels.h"

namespace kavru {

namespace {

PathBuilder channel(const QString& id) {
    return PathBuilder(QStringLiteral("/v1")).seg(QStringLiteral("channels")).id(id);
}
PathBuilder server(const QString& id) {
    return PathBuilder(QStringLiteral("/v1")).seg(QStringLiteral("servers")).id(id);
}

// Fixed to UTC, so the result does not depend on the machine's time zone: 0 is 1970-01-01 00:00
// UTC.
QDateTime fromMs(int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// A missing sender and one that is not an object both give nothing, so a bad sender does not stop
// the message from being read.
std::optional<ChannelSender> lenientSender(const Json& obj, const char* key) {
    const Json* v = memberOf(obj, key);
    if (!v || !v->is_object()) {
        return std::nullopt;
    }
    return ChannelSender::fromJson(*v);
}

// "id" wins whenever it is found. If it is there but is no integer, "message_id" is not tried and
// the message counts as unreadable.
const Json* messageId(const Json& obj) {
    const Json* id = memberOf(obj, "id");
    return id ? id : memberOf(obj, "message_id");
}

}  // namespace

ChannelSender ChannelSender::fromJson(const Json& obj) {
    return ChannelSender{lenient<QString>(obj, "username"), lenient<QString>(obj, "display_name"),
                         lenient<QString>(obj, "avatar"), flag(obj, "is_bot"), flag(obj, "deleted")};
}

// Starts from a fresh quote and carries over just the id and the author, so text, filename and
// kind fall back to their defaults. The author is kept because ChannelMessage::answers compares
// it.
ChannelQuote ChannelQuote::asDeleted() const {
    ChannelQuote q;
    q.id = id;
    q.fromUser = fromUser;
    q.deleted = true;
    return q;
}

// Keeps everything else, such as kind and filename, and clears the deleted mark, so a quote with
// new text is shown as a live one.
ChannelQuote ChannelQuote::withText(const QString& newText) const {
    ChannelQuote q = *this;
    q.text = newText;
    q.deleted = false;
    return q;
}

// Id and author are the two members a quote cannot do without; the others get defaults. An absent
// kind is taken as "text".
std::optional<ChannelQuote> ChannelQuote::maybeFrom(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    const Json* id = memberOf(value, "id");
    const std::optional<int64_t> parsedId = id ? tryRead<int64_t>(*id) : std::nullopt;
    const std::optional<QString> from = lenient<QString>(value, "from_user");
    if (!parsedId || !from) {
        return std::nullopt;
    }
    ChannelQuote q;
    q.id = *parsedId;
    q.fromUser = *from;
    q.text = lenient<QString>(value, "text").value_or(QString());
    q.kind = lenient<QString>(value, "kind").value_or(QStringLiteral("text"));
    q.filename = lenient<QString>(value, "filename").value_or(QString());
    q.deleted = flag(value, "deleted");
    return q;
}

QString ChannelReaction::toString() const {
    return QStringLiteral("ChannelReaction(%1, %2%3)")
        .arg(emoji)
        .arg(count)
        .arg(me ? QStringLiteral(", me") : QString());
}

// Skips entries one by one, so a bad reaction does not hide its neighbours.
std::vector<ChannelReaction> ChannelReaction::listFrom(const Json& value) {
    std::vector<ChannelReaction> out;
    if (!value.is_array()) {
        return out;
    }
    for (const Json& item : value) {
        if (!item.is_object()) {
            continue;
        }
        const std::optional<QString> emoji = lenient<QString>(item, "emoji");
        const Json* count = memberOf(item, "count");
        const std::optional<int64_t> n = count ? countOf(*count) : std::nullopt;
        // A count of zero or less is dropped too: {"emoji": "x", "count": 0} adds nothing, so the
        // list holds reactions with at least one user.
        if (!emoji || !n || *n <= 0) {
            continue;
        }
        out.push_back(ChannelReaction{*emoji, *n, flag(item, "me")});
    }
    return out;
}

// The storage key is the one member that must be there and not be empty. It is checked before the
// try, and a wrong type further on ends in the catch.
std::optional<ChannelAttachmentDescriptor> ChannelAttachmentDescriptor::maybeFrom(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    const std::optional<QString> key = lenient<QString>(value, "storage_key");
    if (!key || key->isEmpty()) {
        return std::nullopt;
    }
    try {
        ChannelAttachmentDescriptor d;
        d.kind = optional<QString>(value, "kind").value_or(QStringLiteral("file"));
        d.storageKey = *key;
        d.thumbStorageKey = optional<QString>(value, "thumb_storage_key").value_or(QString());
        d.filename = optional<QString>(value, "filename").value_or(QString());
        d.size = optionalCount(value, "size").value_or(0);
        d.width = optionalCount(value, "width").value_or(0);
        d.height = optionalCount(value, "height").value_or(0);
        d.blurhash = optional<QString>(value, "blurhash").value_or(QString());
        // A date that cannot be parsed becomes the start of 1970, which compares as long past, so
        // the field holds a date in either case.
        d.expiresAt = parseIsoDate(optional<QString>(value, "expires_at").value_or(QString())).value_or(fromMs(0));
        d.unreadable = optional<bool>(value, "unreadable").value_or(false);
        // The length is not stored. Reading it makes a malformed value count against the
        // attachment like the members above.
        optionalCount(value, "duration_ms");
        return d;
    } catch (const JsonReadError&) {
        return std::nullopt;  // the attachment member is lenient: a malformed one is none
    }
}

// Tells whether fromJson can get an id out of the value, without throwing. It does not look at the
// channel or the author, so fromJson may still fail after this returns true.
bool ChannelMessage::isParsable(const Json& obj) {
    if (!obj.is_object()) {
        return false;
    }
    const Json* id = messageId(obj);
    return id && tryRead<int64_t>(*id).has_value();
}

ChannelMessage ChannelMessage::fromJson(const Json& obj) {
    // Has to come first: the two dereferences below rely on an id that is present and reads as an
    // integer.
    if (!isParsable(obj)) {
        throw JsonReadError("id", "expected an integer message id");
    }
    ChannelMessage m;
    m.id = *tryRead<int64_t>(*messageId(obj));
    m.channelId = required<QString>(obj, "channel_id");
    m.fromUser = required<QString>(obj, "from_user");
    m.text = optional<QString>(obj, "text").value_or(QString());
    // Milliseconds since 1970. Without "server_ts" the message is dated to the start of 1970.
    m.serverTime = fromMs(optional<int64_t>(obj, "server_ts").value_or(0));
    m.unreadable = optional<bool>(obj, "unreadable").value_or(false);
    m.forwarded = optional<bool>(obj, "forwarded").value_or(false);
    if (const Json* a = memberOf(obj, "attachment")) {
        m.attachment = ChannelAttachmentDescriptor::maybeFrom(*a);
    }
    m.sender = lenientSender(obj, "sender");
    const Json* kind = memberOf(obj, "kind");
    // No kind at all means an ordinary message. A kind that is present but not a string fails each
    // test and ends as unknown, and so does a text not listed here.
    if (!kind || (kind->is_string() && kind->get_ref<const std::string&>() == "message")) {
        m.kind = ChannelMessageKind::message;
    } else if (kind->is_string() && kind->get_ref<const std::string&>() == "bot_added") {
        m.kind = ChannelMessageKind::botAdded;
    } else if (kind->is_string() && kind->get_ref<const std::string&>() == "read_all_on") {
        m.kind = ChannelMessageKind::readAllOn;
    } else {
        m.kind = ChannelMessageKind::unknown;
    }
    m.botId = lenient<QString>(obj, "bot_id");
    m.readAll = flag(obj, "read_all");
    m.bot = lenientSender(obj, "bot");
    m.usedBy = lenient<QString>(obj, "used_by");
    m.usedCommand = lenient<QString>(obj, "used_command");
    m.commandId = lenient<QString>(obj, "command_id");
    m.usedByUser = lenientSender(obj, "used_by_user");
    m.clientMsgId = lenient<QString>(obj, "client_msg_id");
    if (const Json* reply = memberOf(obj, "reply_to")) {
        m.replyTo = ChannelQuote::maybeFrom(*reply);
    }
    // An edit time that is no integer leaves editedAt unset, so the message then looks unedited.
    if (const Json* edited = memberOf(obj, "edited_at")) {
        if (const std::optional<int64_t> ms = tryRead<int64_t>(*edited)) {
            m.editedAt = fromMs(*ms);
        }
    }
    const Json* deleted = memberOf(obj, "deleted");
    // Here the mark is an object, unlike the plain flag in a quote: {"by_moderator": true} marks
    // the message as deleted by a moderator, {} as deleted without one, and a bare true sets
    // nothing.
    if (deleted && deleted->is_object()) {
        m.deleted = ChannelDeletedMark{flag(*deleted, "by_moderator")};
    }
    if (const Json* reactions = memberOf(obj, "reactions")) {
        m.reactions = ChannelReaction::listFrom(*reactions);
    }
    return m;
}

// True when someone else replied to a message of this user. The author is tested first, so a user
// who quotes their own message gets false. Without a quote the result is false as well.
bool ChannelMessage::answers(const QString& userId) const {
    if (fromUser == userId) {
        return false;
    }
    return replyTo && replyTo->fromUser == userId;
}

// Both ids may be absent and then stay unset, which is not the same as 0.
ChannelReadPosition ChannelReadPosition::fromJson(const Json& obj) {
    return ChannelReadPosition{required<QString>(obj, "channel_id"), optional<int64_t>(obj, "last_read_message_id"),
                               optional<int64_t>(obj, "latest_message_id")};
}

// Indexed by the enum value, so the order of the texts has to follow NotificationLevel.
const char* wireName(NotificationLevel level) {
    static constexpr const char* names[] = {"every_message", "mentions_only", "never", "inherit"};
    return names[int(level)];
}

NotificationLevelState NotificationLevelState::fromJson(const Json& obj) {
    const QString level = required<QString>(obj, "level");
    NotificationLevelState out;
    if (level == QStringLiteral("every_message")) {
        out.level = NotificationLevel::everyMessage;
    } else if (level == QStringLiteral("never")) {
        out.level = NotificationLevel::never;
    } else {
        // Any other text lands here, "inherit" and texts this code does not know included, so a
        // level added later reads as mentions only and does not fail.
        out.level = NotificationLevel::mentionsOnly;
    }
    out.inherited = optional<bool>(obj, "inherited").value_or(false);
    return out;
}

ChannelGrantedBlob ChannelGrantedBlob::fromJson(const Json& obj) {
    ChannelGrantedBlob out;
    out.url = required<QString>(obj, "url");
    std::optional<Bytes> key = fromBase64(required<QString>(obj, "key").toStdString());
    // Text that is no valid base64 is reported as an error of the "key" member, in the same way as
    // a wrong JSON type, so callers have one kind of error to handle.
    if (!key) {
        throw JsonReadError("key", "expected standard base64");
    }
    out.key = std::move(*key);
    // Checked but not kept. An answer that lacks one of these two members is refused as a whole.
    required<QString>(obj, "storage_key");
    required<QDateTime>(obj, "expires_at");
    return out;
}

QString CommandBot::name() const {
    return resolveUserName(displayName, userId, username);
}

// Returns nothing for a bot without a user id, and also for one with no usable command, since it
// would have nothing to offer in a menu.
std::optional<CommandBot> CommandBot::maybeFrom(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    const std::optional<QString> userId = lenient<QString>(value, "user_id");
    if (!userId || userId->isEmpty()) {
        return std::nullopt;
    }
    CommandBot bot;
    bot.userId = *userId;
    // Without "commands" a null JSON value is passed, which is no array, so listFrom gives an
    // empty list and the test below drops the bot.
    bot.commands = BotCommand::listFrom(memberOf(value, "commands") ? *memberOf(value, "commands") : Json());
    if (bot.commands.empty()) {
        return std::nullopt;
    }
    try {
        bot.username = optional<QString>(value, "username").value_or(QString());
        bot.displayName = optional<QString>(value, "display_name").value_or(QString());
        // The avatar is not stored; a value of the wrong type drops the bot through the catch.
        optional<QString>(value, "avatar");
    } catch (const JsonReadError&) {
        return std::nullopt;
    }
    const std::optional<QString> state = lenient<QString>(value, "state");
    // An empty optional is equal to no string, so a missing state falls through to connected, and
    // so does an unknown one. Only the two named states mark a bot as not available.
    bot.state = state == QStringLiteral("offline")        ? CommandBotState::offline
                : state == QStringLiteral("switched_off") ? CommandBotState::switchedOff
                                                          : CommandBotState::connected;
    return bot;
}

// The three window bounds are tested on their own, not as alternatives, so each one that is set
// goes into the query. With before = 900 and limit = 50 the query is before=900&limit=50.
QCoro::Task<std::vector<ChannelMessage>> ChannelApi::history(const QString& channelId, int limit,
                                                             HistoryWindow window) const {
    HttpRequest r = call::request("GET", channel(channelId).seg(QStringLiteral("messages")).build());
    if (window.before) {
        r.query.emplace_back(QStringLiteral("before"), QString::number(*window.before));
    }
    if (window.after) {
        r.query.emplace_back(QStringLiteral("after"), QString::number(*window.after));
    }
    if (window.around) {
        r.query.emplace_back(QStringLiteral("around"), QString::number(*window.around));
    }
    // Sent in every case, so a window with no bound still has a size.
    r.query.emplace_back(QStringLiteral("limit"), QString::number(limit));
    return call::read<std::vector<ChannelMessage>>(client_, std::move(r), [](const Json& obj) {
        return readObjects<ChannelMessage>(optionalList(obj, "messages"), "messages", &ChannelMessage::fromJson);
    });
}

QCoro::Task<std::vector<ChannelReactors>> ChannelApi::reactors(const QString& channelId, int64_t messageId) const {
    const QString path =
        channel(channelId).seg(QStringLiteral("messages")).id(messageId).seg(QStringLiteral("reactions")).build();
    return call::read<std::vector<ChannelReactors>>(client_, call::request("GET", path), [](const Json& obj) {
        std::vector<ChannelReactors> out;
        for (const Json& item : optionalList(obj, "reactions")) {
            if (!item.is_object()) {
                continue;
            }
            const std::optional<QString> emoji = lenient<QString>(item, "emoji");
            const Json* ids = memberOf(item, "user_ids");
            // An entry without a readable emoji or without an array of ids is skipped, and the
            // others are still returned.
            if (!emoji || !ids || !ids->is_array()) {
                continue;
            }
            out.push_back(ChannelReactors{*emoji, *stringItems(ids)});
        }
        return out;
    });
}

// Sends the position as given. Whether it lies before or after the current one is not compared
// here.
QCoro::Task<> ReadPositionApi::setReadPosition(const QString& channelId, int64_t messageId) const {
    Json body = Json::object();
    body["last_read_message_id"] = messageId;
    return call::send(client_, call::request("PUT", channel(channelId).seg(QStringLiteral("read-position")).build(),
                                             std::move(body)));
}

QCoro::Task<std::vector<ChannelReadPosition>> ReadPositionApi::listReadPositions(const QString& serverId) const {
    return call::read<std::vector<ChannelReadPosition>>(
        client_, call::request("GET", server(serverId).seg(QStringLiteral("read-positions")).build()),
        [](const Json& obj) {
            return readObjects<ChannelReadPosition>(optionalList(obj, "positions"), "positions",
                                                    &ChannelReadPosition::fromJson);
        });
}

QCoro::Task<NotificationLevelState> NotificationLevelApi::getServerLevel(const QString& serverId) const {
    return call::read<NotificationLevelState>(
        client_, call::request("GET", server(serverId).seg(QStringLiteral("notification-level")).build()),
        &NotificationLevelState::fromJson);
}

QCoro::Task<NotificationLevelState> NotificationLevelApi::getChannelLevel(const QString& channelId) const {
    return call::read<NotificationLevelState>(
        client_, call::request("GET", channel(channelId).seg(QStringLiteral("notification-level")).build()),
        &NotificationLevelState::fromJson);
}

namespace {

// A coroutine, so it takes the client by value: its own shared_ptr keeps the client alive while
// the request runs. The stream comes as a plain pointer to a member, so the NotificationLevelApi
// has to outlive the task.
QCoro::Task<> setLevel(std::shared_ptr<ApiClient> client, HttpRequest request, Stream<WsSignal>* changes) {
    co_await client->send(std::move(request));
    // Reached only when send did not throw, so listeners do not hear of a change that failed.
    changes->add(WsSignal{});
}

}  // namespace

// Shares levelChanges_ with setChannelLevel. Both add the same default signal, so a listener
// cannot tell from it which server or channel changed, or to what level.
QCoro::Task<> NotificationLevelApi::setServerLevel(const QString& serverId, NotificationLevel level) {
    Json body = Json::object();
    body["level"] = wireName(level);
    return setLevel(
        client_,
        call::request("PUT", server(serverId).seg(QStringLiteral("notification-level")).build(), std::move(body)),
        &levelChanges_);
}

QCoro::Task<> NotificationLevelApi::setChannelLevel(const QString& channelId, NotificationLevel level) {
    Json body = Json::object();
    body["level"] = wireName(level);
    return setLevel(
        client_,
        call::request("PUT", channel(channelId).seg(QStringLiteral("notification-level")).build(), std::move(body)),
        &levelChanges_);
}

QCoro::Task<std::vector<ChannelGrantedBlob>> ChannelAttachmentApi::grant(const QString& channelId,
                                                                         const QStringList& storageKeys) const {
    // Made as an array from the start, so an empty list of keys is sent as [] and not as null.
    Json keys = Json::array();
    for (const QString& k : storageKeys) {
        keys.push_back(toStd(k));
    }
    Json body = Json::object();
    body["storage_keys"] = std::move(keys);
    return call::read<std::vector<ChannelGrantedBlob>>(
        client_,
        call::request("POST",
                      channel(channelId).seg(QStringLiteral("attachments")).seg(QStringLiteral("grant")).build(),
                      std::move(body)),
        [](const Json& obj) {
            return readObjects<ChannelGrantedBlob>(optionalList(obj, "blobs"), "blobs", &ChannelGrantedBlob::fromJson);
        });
}

// Bots that CommandBot::maybeFrom turns down are left out, and the others keep the order of the
// answer. A missing "bots" member, or one that is no array, gives an empty menu and not an error.
QCoro::Task<std::vector<CommandBot>> ChannelCommandsApi::menu(const QString& channelId) const {
    return call::readOrEmpty<std::vector<CommandBot>>(
        client_, call::request("GET", channel(channelId).seg(QStringLiteral("commands")).build()), [](const Json& obj) {
            std::vector<CommandBot> out;
            const Json* bots = memberOf(obj, "bots");
            if (!bots || !bots->is_array()) {
                return out;
            }
            for (const Json& item : *bots) {
                if (auto bot = CommandBot::maybeFrom(item)) {
                    out.push_back(std::move(*bot));
                }
            }
            return out;
        });
}

}  // namespace kavru
