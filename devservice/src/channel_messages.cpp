// Text-channel messages: the socket frames that send, edit, delete, react
// and forward, and the REST side: history, reactors, read positions,
// notification levels and attachment grants.
#include "service.h"

#include <QString>

#include <algorithm>

namespace kavru::devservice {

namespace {

// Stores text-channel messages and tells viewers about them, and serves the REST reads and
// settings around them. Each socket action resolves its channel through visibleChannel and checks
// what the caller may do before it writes, then emits an event to the channel's viewers. Sends and
// forwards share one path: storeChannelMessage inserts the row, acknowledgeChannelSend answers the
// sending device, and publishChannelMessage builds the frame for viewers and bots. Both look for
// an earlier row with the same client id before they store, so a retry adds no second message.
// Live frames and history pages take their shape from channelMessageJson.
constexpr size_t kMaxTextChars = 4000;
// Counts different emoji, not reactions. The error texts further down spell out this limit, the
// text limit and the page limit, so they change together.
constexpr size_t kMaxEmojiPerMessage = 20;
constexpr int64_t kMaxHistoryPage = 100;

// Statements are cached by the address of their text: each is one literal.
#define KAVRU_MESSAGE_COLUMNS                                                                                   \
    "SELECT id, channel_id, from_user, client_msg_id, kind, text, server_ts, attachment, forwarded, reply_to, " \
    "edited_at, deleted_at, deleted_by_moderator, bot_id, read_all, used_by, used_command, command_id FROM "    \
    "channel_messages "

// The length is checked twice: a coarse cap of 16,000 leaves room for four UTF-8 bytes per
// character, then the exact count is of code points, so an emoji that takes two UTF-16 units still
// counts as one. Trimming serves only the emptiness test; the text is returned with its spaces.
std::string readText(const Json& payload, bool allowEmpty) {
    const std::string text = optString(payload, "text", kMaxTextChars * 4).value_or("");
    const QString q = QString::fromStdString(text);
    if (static_cast<size_t>(q.toUcs4().size()) > kMaxTextChars)
        throw validationError("text", "must be at most 4,000 characters");
    if (!allowEmpty && q.trimmed().isEmpty()) throw validationError("text", "must not be empty");
    return text;
}

int64_t readMessageId(const Json& payload) {
    return reqInt(payload, "message_id", 1, INT64_MAX);
}

// "inherit" is valid only for a channel, which has a server level to fall back on.
bool isLevel(const std::string& level, bool allowInherit) {
    return level == "every_message" || level == "mentions_only" || level == "never" ||
           (allowInherit && level == "inherit");
}

}  // namespace

// Checks neither visibility nor deletion: a deleted row is returned as well, and the caller must
// already know that the viewer may see the channel.
std::optional<Row> Service::channelMessageRow(int64_t messageId) {
    return store_->one(KAVRU_MESSAGE_COLUMNS "WHERE id = ?", messageId);
}

// Reads the row by position, so the numbers here must follow the column order of
// KAVRU_MESSAGE_COLUMNS: 7 is the attachment, 9 the reply, 11 the deletion time. An empty viewer
// gives the neutral form used for shared frames, with no client id and with "me" false on
// reactions.
Json Service::channelMessageJson(const Row& r, const std::string& viewer) {
    Json m = Json::object();
    m["id"] = r.i64(0);
    m["channel_id"] = r.str(1);
    m["from_user"] = r.str(2);
    m["kind"] = r.str(4);
    m["server_ts"] = r.i64(6);
    m["sender"] = senderFacts(r.str(2), viewer);
    const bool deleted = !r.isNull(11);
    m["text"] = deleted ? std::string() : r.str(5);
    m["forwarded"] = r.i64(8) != 0;
    // Parsing without exceptions keeps one unreadable stored descriptor from failing a whole
    // history page.
    if (!deleted && !r.isNull(7)) m["attachment"] = Json::parse(r.str(7), nullptr, false);
    if (!r.isNull(9)) {
        // The quote is read from the replied-to row each time, so it shows later edits and
        // deletions. It is built by hand rather than by calling this method again, which keeps a
        // chain of replies from being followed beyond one step.
        if (auto q = channelMessageRow(r.i64(9))) {
            Json quote = Json::object();
            quote["id"] = q->i64(0);
            quote["from_user"] = q->str(2);
            const bool gone = !q->isNull(11);
            quote["text"] = gone ? std::string() : q->str(5);
            // A deleted quote, one without an attachment and one whose descriptor does not parse
            // all fail the is_object tests below, and so are shown as plain text.
            Json att = gone || q->isNull(7) ? Json() : Json::parse(q->str(7), nullptr, false);
            quote["kind"] = att.is_object() ? att.value("kind", std::string("file")) : std::string("text");
            quote["filename"] = att.is_object() ? att.value("filename", std::string()) : std::string();
            quote["deleted"] = gone;
            m["reply_to"] = quote;
        }
    }
    if (!r.isNull(10)) m["edited_at"] = r.i64(10);
    if (deleted) m["deleted"] = Json{{"by_moderator", r.i64(12) != 0}};
    if (!r.isNull(13)) {
        m["bot_id"] = r.str(13);
        m["bot"] = senderFacts(r.str(13), viewer);
    }
    m["read_all"] = r.i64(14) != 0;
    if (!r.isNull(15)) {
        m["used_by"] = r.str(15);
        m["used_by_user"] = senderFacts(r.str(15), viewer);
    }
    if (!r.isNull(16)) m["used_command"] = r.str(16);
    if (!r.isNull(17)) m["command_id"] = r.str(17);
    Json reactions = Json::array();
    if (!deleted) {
        // MAX over the comparison is 1 if one of the grouped rows belongs to the viewer. Ordering
        // by the earliest reaction keeps an emoji in its place as more people add it.
        for (const Row& x :
             store_->all("SELECT emoji, COUNT(*), MAX(user_id = ?) FROM channel_reactions WHERE message_id = ? "
                         "GROUP BY emoji ORDER BY MIN(created_at), emoji",
                         viewer, r.i64(0)))
            reactions.push_back(Json{{"emoji", x.str(0)}, {"count", x.i64(1)}, {"me", x.i64(2) != 0}});
    }
    m["reactions"] = reactions;
    // The author's own copy names the client id it was sent under, so a send
    // whose acknowledgement was lost is still settled by the message itself.
    if (!viewer.empty() && viewer == r.str(2) && !r.isNull(3)) m["client_msg_id"] = r.str(3);
    return m;
}

// fields: client_msg_id, kind, text, attachment (stored form), attachment_key,
// storage_key, thumb_storage_key, thumb_key, forwarded, reply_to, bot_id,
// read_all, used_by, used_command, command_id; each optional.
int64_t Service::storeChannelMessage(const ChannelRef& channel, const std::string& fromUser, const Json& f) {
    // A field that is missing or not a string becomes an empty optional, which leaves the column
    // null; kind and text take defaults instead.
    auto text = [&](const char* k) -> std::optional<std::string> {
        auto it = f.find(k);
        if (it == f.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    std::optional<std::string> attachment;
    // Stored as JSON text, which channelMessageJson parses again when the message is read.
    if (auto it = f.find("attachment"); it != f.end() && it->is_object()) attachment = it->dump();
    std::optional<int64_t> replyTo;
    if (auto it = f.find("reply_to"); it != f.end() && it->is_number_integer()) replyTo = it->get<int64_t>();
    // Permissions, lengths and the reply target are not checked here, so a caller must have done
    // that first. The placeholders follow the column list, so a new column has to be added at the
    // same place in both.
    store_->run(
        "INSERT INTO channel_messages(channel_id, from_user, client_msg_id, kind, text, server_ts, attachment, "
        "storage_key, "
        "attachment_key, thumb_storage_key, thumb_key, forwarded, reply_to, bot_id, read_all, used_by, used_command, "
        "command_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        channel.id, fromUser, text("client_msg_id"), text("kind").value_or("message"), text("text").value_or(""),
        serverTs(), attachment, text("storage_key"), text("attachment_key"), text("thumb_storage_key"),
        text("thumb_key"), f.value("forwarded", false) ? 1 : 0, replyTo, text("bot_id"),
        f.value("read_all", false) ? 1 : 0, text("used_by"), text("used_command"), text("command_id"));
    // This must follow the insert directly, since another insert on the same store would change
    // the value.
    return store_->lastInsertId();
}

// The sender learns the stored id and time of its message (again, for a
// repeated client id: a retry after a lost acknowledgement is stored once).
void Service::acknowledgeChannelSend(Conn& conn, const std::string& clientMsgId, int64_t messageId) {
    // The channel and time come from the stored row, so a retry is told the time of the first
    // send. The row is used without a test: the id must be that of an existing message.
    auto row = store_->one("SELECT channel_id, server_ts FROM channel_messages WHERE id = ?", messageId);
    emitLiveToDevice(conn.deviceId, "channel_ack",
                     Json{{"client_msg_id", clientMsgId},
                          {"message_id", messageId},
                          {"channel_id", row->str(0)},
                          {"server_ts", row->i64(1)}});
}

// A new message reaches every connected device of everyone who can view the
// channel, as one frame text built once.
void Service::publishChannelMessage(const ChannelRef& channel, int64_t messageId) {
    // The message must already be stored, as the row is used untested. The empty viewer keeps
    // personal facts out of the one frame that many people share.
    auto row = channelMessageRow(messageId);
    Json m = channelMessageJson(*row, std::string());
    m["server_id"] = channel.serverId;
    // Everyone but the author takes the one shared frame; the author's also
    // names the client id (others never learn it).
    const std::string author = row->str(2);
    std::vector<std::string> others;
    bool authorViews = false;
    // The viewer list is computed at publish time, and an author who is not in it gets no message
    // frame, only the acknowledgement.
    for (std::string& viewer : channelViewers(channel)) {
        if (viewer == author)
            authorViews = true;
        else
            others.push_back(std::move(viewer));
    }
    emitToUsers(others, "channel_message", m);
    if (authorViews) {
        // The copy is needed because the shared frame is still sent to bots below and must not
        // carry the author's client id.
        Json own = m;
        if (!row->isNull(3)) own["client_msg_id"] = row->str(3);
        emitToUsers({author}, "channel_message", own);
    }
    // Bots that read everything take it too; the others only see their own command traffic.
    for (const Row& r : store_->all(
             "SELECT user_id FROM server_members WHERE server_id = ? AND is_bot = 1 AND read_all_since IS NOT NULL",
             channel.serverId))
        if (r.str(0) != row->str(2) && (channelPermissionsOf(channel, r.str(0)) & perm::ViewChannel))
            sendToBot(r.str(0), "channel_message", m);
}

// "@everyone", and a role that is not mentionable, need mention_everyone.
void Service::checkMentions(const ChannelRef& channel, const std::string& userId, uint32_t perms,
                            const std::string& text) {
    (void)userId;
    // Holders of the permission skip the text scan altogether.
    if (perms & perm::MentionEveryone) return;
    if (mentionsEveryone(text)) throw ApiError(403, "FORBIDDEN", "mentioning everyone needs mention_everyone");
    for (const std::string& roleId : mentionedRoleIds(text)) {
        // The lookup is tied to this server, so an id that names none of its roles is left alone
        // as ordinary text. The everyone role is refused even if it is marked mentionable.
        auto role = store_->one("SELECT mentionable, is_everyone FROM roles WHERE id = ? AND server_id = ?", roleId,
                                channel.serverId);
        if (role && (role->i64(0) == 0 || role->i64(1) != 0))
            throw ApiError(403, "FORBIDDEN", "that role can only be mentioned with mention_everyone");
    }
}

// All checks come before the first write: channel, takedown, permissions, text and mentions, then
// the search for an earlier send, the reply target and the attachment. Only then is the row
// stored, acknowledged and published.
void Service::channelSend(Conn& conn, const Json& payload) {
    const std::string clientMsgId = reqString(payload, "client_msg_id", 64);
    if (clientMsgId.empty()) throw validationError("client_msg_id", "must not be empty");
    const ChannelRef ch = visibleChannel(reqString(payload, "channel_id", 64), conn.userId);
    if (ch.kind != "text") throw ApiError(400, "CHANNEL_KIND", "messages go to text channels");
    if (takenDown(ch.serverId)) throw ApiError(403, "FORBIDDEN", "this server was taken down");
    const uint32_t perms = channelPermissionsOf(ch, conn.userId);
    requirePermission(perms, perm::SendMessages);
    // A null attachment counts as none. The contains test has to come first, because indexing a
    // const object by a missing key is undefined in this JSON library.
    const bool hasAttachment = payload.contains("attachment") && !payload["attachment"].is_null();
    if (hasAttachment) requirePermission(perms, perm::AttachFiles);
    // With an attachment the text is a caption and may be empty; without one it must hold
    // something other than whitespace.
    const std::string text = readText(payload, hasAttachment);
    checkMentions(ch, conn.userId, perms, text);
    // A repeated send (a retry after a lost acknowledgement) is acknowledged again, not stored twice.
    if (auto prior =
            store_->one("SELECT id FROM channel_messages WHERE channel_id = ? AND from_user = ? AND client_msg_id = ?",
                        ch.id, conn.userId, clientMsgId)) {
        // Returning here keeps a retry from committing its upload again and from publishing the
        // message a second time.
        acknowledgeChannelSend(conn, clientMsgId, prior->i64(0));
        return;
    }
    Json fields = Json::object();
    fields["client_msg_id"] = clientMsgId;
    fields["text"] = text;
    if (optBool(payload, "forwarded").value_or(false)) fields["forwarded"] = true;
    if (auto reply = optInt(payload, "reply_to", 1, INT64_MAX)) {
        // The target must be in the same channel, otherwise a quote could show text from a channel
        // the readers cannot see. A deleted target is accepted and quoted as deleted.
        if (!store_->one("SELECT 1 FROM channel_messages WHERE id = ? AND channel_id = ?", *reply, ch.id))
            throw validationError("reply_to", "names no message of this channel");
        fields["reply_to"] = *reply;
    }
    if (hasAttachment) {
        const Json& attachment = payload["attachment"];
        if (!attachment.is_object()) throw validationError("attachment", "must be an object");
        Json committed = commitChannelAttachment(ch, conn.userId, attachment);
        // The stored form is merged field by field; its names (storage_key, attachment_key, the
        // thumbnail fields, attachment) do not overlap with those set above.
        for (auto& [k, v] : committed.items()) fields[k] = v;
    }
    const int64_t id = storeChannelMessage(ch, conn.userId, fields);
    // The acknowledgement is issued before the message goes out, so the sender can tie its client
    // id to the stored id first.
    acknowledgeChannelSend(conn, clientMsgId, id);
    publishChannelMessage(ch, id);
}

void Service::channelEdit(Conn& conn, const Json& payload) {
    const ChannelRef ch = visibleChannel(reqString(payload, "channel_id", 64), conn.userId);
    const int64_t id = readMessageId(payload);
    // The channel is part of the condition, so a message id from another channel is not found even
    // though the caller can see the channel named in the frame.
    auto row = store_->one(
        "SELECT from_user, attachment FROM channel_messages WHERE id = ? AND channel_id = ? AND deleted_at IS NULL", id,
        ch.id);
    if (!row) throw ApiError(404, "MESSAGE_NOT_FOUND", "no such message");
    if (row->str(0) != conn.userId) throw ApiError(403, "FORBIDDEN", "only the author edits a message");
    if (takenDown(ch.serverId)) throw ApiError(403, "FORBIDDEN", "this server was taken down");
    // A message that has an attachment may be edited down to an empty caption.
    const std::string text = readText(payload, !row->isNull(1));
    // Mentions are checked again with the author's present permissions, so an edit cannot bring in
    // a mention that a send would refuse.
    checkMentions(ch, conn.userId, channelPermissionsOf(ch, conn.userId), text);
    // One timestamp goes into both the row and the event, so live clients and later history reads
    // agree on the edit time.
    const int64_t t = serverTs();
    store_->run("UPDATE channel_messages SET text = ?, edited_at = ? WHERE id = ?", text, t, id);
    emitToUsers(channelViewers(ch), "channel_message_edited",
                Json{{"channel_id", ch.id}, {"message_id", id}, {"text", text}, {"edited_at", t}});
}

void Service::channelDelete(Conn& conn, const Json& payload) {
    const ChannelRef ch = visibleChannel(reqString(payload, "channel_id", 64), conn.userId);
    const int64_t id = readMessageId(payload);
    // Rows already deleted are left out, so deleting twice answers 404 and cannot change who is
    // recorded as the deleter.
    auto row = store_->one(
        "SELECT from_user FROM channel_messages WHERE id = ? AND channel_id = ? AND deleted_at IS NULL", id, ch.id);
    if (!row) throw ApiError(404, "MESSAGE_NOT_FOUND", "no such message");
    if (takenDown(ch.serverId)) throw ApiError(403, "FORBIDDEN", "this server was taken down");
    // Whoever is not the author acts as a moderator and needs manage_messages; authors delete
    // their own messages without it.
    const bool byModerator = row->str(0) != conn.userId;
    if (byModerator) requirePermission(channelPermissionsOf(ch, conn.userId), perm::ManageMessages);
    // The row stays as a marker with its text and attachment descriptor cleared, so history keeps
    // its place and replies can still say that the quoted message was deleted.
    store_->run(
        "UPDATE channel_messages SET deleted_at = ?, deleted_by_moderator = ?, text = '', attachment = NULL WHERE id = "
        "?",
        now(), byModerator ? 1 : 0, id);
    store_->run("DELETE FROM channel_reactions WHERE message_id = ?", id);
    emitToUsers(channelViewers(ch), "channel_message_deleted",
                Json{{"channel_id", ch.id}, {"message_id", id}, {"by_moderator", byModerator}});
}

void Service::channelReact(Conn& conn, const Json& payload) {
    const ChannelRef ch = visibleChannel(reqString(payload, "channel_id", 64), conn.userId);
    const int64_t id = readMessageId(payload);
    const std::string emoji = reqString(payload, "emoji", 64);
    if (emoji.empty()) throw validationError("emoji", "must not be empty");
    // The flag has no default: a frame without it is refused rather than read as adding or
    // removing.
    const auto on = optBool(payload, "on");
    if (!on) throw validationError("on", "must be true or false");
    if (!store_->one("SELECT 1 FROM channel_messages WHERE id = ? AND channel_id = ? AND deleted_at IS NULL", id,
                     ch.id))
        throw ApiError(404, "MESSAGE_NOT_FOUND", "no such message");
    if (takenDown(ch.serverId)) throw ApiError(403, "FORBIDDEN", "this server was taken down");
    if (*on) {
        // Adding needs add_reactions; taking one's own reaction back never does.
        requirePermission(channelPermissionsOf(ch, conn.userId), perm::AddReactions);
        // Only a new emoji counts against the limit. With 20 different emoji on a message, another
        // person may still join one of them, but a 21st emoji is refused.
        const bool known =
            store_->one("SELECT 1 FROM channel_reactions WHERE message_id = ? AND emoji = ?", id, emoji).has_value();
        if (!known &&
            store_->one("SELECT COUNT(DISTINCT emoji) FROM channel_reactions WHERE message_id = ?", id)->i64(0) >=
                static_cast<int64_t>(kMaxEmojiPerMessage))
            throw ApiError(409, "REACTIONS_FULL", "a message takes at most 20 different emoji");
        // A repeated reaction by the same person is ignored instead of raising an error, which
        // leaves the change count at zero for the test below.
        store_->run(
            "INSERT OR IGNORE INTO channel_reactions(message_id, emoji, user_id, created_at) VALUES (?, ?, ?, ?)", id,
            emoji, conn.userId, now());
    } else {
        store_->run("DELETE FROM channel_reactions WHERE message_id = ? AND emoji = ? AND user_id = ?", id, emoji,
                    conn.userId);
    }
    // Refers to the insert or delete just above, so no other statement may come between. Adding a
    // reaction that is already there, or removing one that is not, ends here without an event.
    if (store_->changes() == 0) return;
    emitToUsers(
        channelViewers(ch), "channel_reaction",
        Json{{"channel_id", ch.id}, {"message_id", id}, {"emoji", emoji}, {"user_id", conn.userId}, {"on", *on}});
}

void Service::channelForward(Conn& conn, const Json& payload) {
    const std::string clientMsgId = reqString(payload, "client_msg_id", 64);
    // The caller must be able to see both channels, but the send permissions are checked only for
    // the destination.
    const ChannelRef source = visibleChannel(reqString(payload, "source_channel_id", 64), conn.userId);
    const std::string storageKey = reqString(payload, "source_storage_key", 512);
    const ChannelRef dest = visibleChannel(reqString(payload, "dest_channel_id", 64), conn.userId);
    if (source.kind != "text" || dest.kind != "text")
        throw ApiError(400, "CHANNEL_KIND", "forwards go between text channels");
    if (takenDown(dest.serverId)) throw ApiError(403, "FORBIDDEN", "this server was taken down");
    const uint32_t perms = channelPermissionsOf(dest, conn.userId);
    // Both permissions are asked for, since a forward always carries an attachment.
    requirePermission(perms, perm::SendMessages | perm::AttachFiles);
    const std::string caption = optString(payload, "caption", kMaxTextChars * 4).value_or("");
    // The same code point count as in readText, but an empty caption is allowed and errors name
    // the caption field.
    if (static_cast<size_t>(QString::fromStdString(caption).toUcs4().size()) > kMaxTextChars)
        throw validationError("caption", "must be at most 4,000 characters");
    checkMentions(dest, conn.userId, perms, caption);
    // Searching by channel and storage key together ties the forward to an attachment that was
    // posted in the visible source channel; knowing a storage key from elsewhere is not enough.
    auto src = store_->one(
        "SELECT attachment, attachment_key, thumb_storage_key, thumb_key FROM channel_messages "
        "WHERE channel_id = ? AND storage_key = ? AND deleted_at IS NULL",
        source.id, storageKey);
    if (!src || src->isNull(0))
        throw ApiError(404, "ATTACHMENT_UNAVAILABLE", "that attachment is not in the source channel");
    // Checked before the blob is copied, so a retried forward does not leave a second copy behind.
    if (auto prior =
            store_->one("SELECT id FROM channel_messages WHERE channel_id = ? AND from_user = ? AND client_msg_id = ?",
                        dest.id, conn.userId, clientMsgId)) {
        acknowledgeChannelSend(conn, clientMsgId, prior->i64(0));
        return;
    }
    Json descriptor = Json::parse(src->str(0), nullptr, false);
    // The forward gets a stored blob of its own, assigned to the destination channel. The new key
    // has to go into both the descriptor that viewers see and the storage_key column.
    auto copied = copyChannelBlob(storageKey, conn.userId, dest.id);
    if (!copied) throw ApiError(404, "ATTACHMENT_UNAVAILABLE", "that attachment is no longer stored");
    descriptor["storage_key"] = *copied;
    Json fields = Json::object();
    fields["storage_key"] = *copied;
    // The attachment key is carried over from the source row unchanged; only the storage key
    // differs.
    fields["attachment_key"] = src->str(1);
    if (!src->isNull(2)) {
        // A thumbnail that can no longer be copied does not stop the forward: its key is taken out
        // of the descriptor, so the message does not point at the source's thumbnail. A missing
        // main file, by contrast, ends in a 404 above.
        if (auto thumb = copyChannelBlob(src->str(2), conn.userId, dest.id)) {
            descriptor["thumb_storage_key"] = *thumb;
            fields["thumb_storage_key"] = *thumb;
            fields["thumb_key"] = src->str(3);
        } else {
            descriptor.erase("thumb_storage_key");
        }
    }
    fields["client_msg_id"] = clientMsgId;
    fields["text"] = caption;
    fields["forwarded"] = true;
    fields["attachment"] = descriptor;
    // From here a forward is an ordinary message of the destination channel, stored, acknowledged
    // and published like a send.
    const int64_t id = storeChannelMessage(dest, conn.userId, fields);
    acknowledgeChannelSend(conn, clientMsgId, id);
    publishChannelMessage(dest, id);
}

void Service::registerChannelMessageRoutes() {
    // The route handlers capture these helpers by value because they run long after this method
    // has returned.
    auto textChannel = [this](const std::string& segment, const std::string& userId) {
        ChannelRef ch = visibleChannel(segment, userId);
        if (ch.kind != "text") throw ApiError(400, "CHANNEL_KIND", "this is not a text channel");
        return ch;
    };
    // Separates an absent parameter, which gives no value, from a malformed or negative one, which
    // is refused. It reads the page limit too; zero passes here and is caught by the range test
    // there.
    auto queryId = [](const Ctx& c, const char* key) -> std::optional<int64_t> {
        if (!c.req.query.hasQueryItem(key)) return std::nullopt;
        bool ok = false;
        const int64_t v = c.req.query.queryItemValue(key).toLongLong(&ok);
        if (!ok || v < 0) throw validationError(key, "must be a message id");
        return v;
    };

    addRoute(
        "GET", "/v1/channels/*/messages", Access::User, [this, textChannel, queryId](Ctx& c) -> std::optional<Json> {
            const ChannelRef ch = textChannel(c.caps[0], c.me().userId);
            int64_t limit = queryId(c, "limit").value_or(50);
            if (limit < 1 || limit > kMaxHistoryPage) throw validationError("limit", "must be 1 to 100");
            const auto before = queryId(c, "before");
            const auto after = queryId(c, "after");
            const auto around = queryId(c, "around");
            std::vector<Row> rows;
            // If several cursors are given, around wins over after, and before alone comes last.
            // All three branches return the newest message first.
            if (around) {
                // Up to half the page is newer than the anchor, and the rest is filled with the
                // anchor and older messages. With a limit of 50 and only 10 newer messages, 40
                // places are left for the older part; with a limit of 1 the newer part is empty
                // and the anchor itself is returned.
                rows = store_->all(KAVRU_MESSAGE_COLUMNS "WHERE channel_id = ? AND id > ? ORDER BY id ASC LIMIT ?",
                                   ch.id, *around, limit / 2);
                std::reverse(rows.begin(), rows.end());
                for (Row& r :
                     store_->all(KAVRU_MESSAGE_COLUMNS "WHERE channel_id = ? AND id <= ? ORDER BY id DESC LIMIT ?",
                                 ch.id, *around, limit - static_cast<int64_t>(rows.size())))
                    rows.push_back(std::move(r));
            } else if (after) {
                // Ascending order picks the messages right after the cursor rather than the newest
                // ones, and the reversal restores the page order: after 100 with a limit of 3
                // selects 101, 102, 103 and returns 103, 102, 101. The before value is bound
                // twice, once for the null test and once for the comparison.
                rows = store_->all(KAVRU_MESSAGE_COLUMNS
                                   "WHERE channel_id = ? AND id > ? AND (? IS NULL OR id < ?) ORDER BY id ASC LIMIT ?",
                                   ch.id, *after, before, before, limit);
                std::reverse(rows.begin(), rows.end());
            } else {
                // Without a before cursor the null test makes the condition true, so this gives
                // the newest page.
                rows = store_->all(KAVRU_MESSAGE_COLUMNS
                                   "WHERE channel_id = ? AND (? IS NULL OR id < ?) ORDER BY id DESC LIMIT ?",
                                   ch.id, before, before, limit);
            }
            Json list = Json::array();
            // Deleted messages are not filtered out; they appear with their deletion marker and
            // take up places in the page.
            for (const Row& r : rows) list.push_back(channelMessageJson(r, c.me().userId));
            return Json{{"messages", list}};
        });

    addRoute("GET", "/v1/channels/*/messages/*/reactions", Access::User,
             [this, textChannel](Ctx& c) -> std::optional<Json> {
                 const ChannelRef ch = textChannel(c.caps[0], c.me().userId);
                 bool ok = false;
                 const int64_t id = QString::fromStdString(c.caps[1]).toLongLong(&ok);
                 // A deleted message still passes, but its reactions were removed with it, so the
                 // list comes back empty.
                 if (!ok || !store_->one("SELECT 1 FROM channel_messages WHERE id = ? AND channel_id = ?", id, ch.id))
                     throw ApiError(404, "MESSAGE_NOT_FOUND", "no such message");
                 Json list = Json::array();
                 std::string current;
                 // Grouping below only compares neighbouring rows, so the order by emoji is
                 // required; within an emoji the earliest reaction comes first.
                 for (const Row& r : store_->all("SELECT emoji, user_id FROM channel_reactions WHERE message_id = ? "
                                                 "ORDER BY emoji, created_at, user_id",
                                                 id)) {
                     if (list.empty() || r.str(0) != current) {
                         current = r.str(0);
                         list.push_back(Json{{"emoji", current}, {"user_ids", Json::array()}});
                     }
                     list.back()["user_ids"].push_back(r.str(1));
                 }
                 return Json{{"reactions", list}};
             });

    addRoute("PUT", "/v1/channels/*/read-position", Access::User, [this, textChannel](Ctx& c) -> std::optional<Json> {
        const ChannelRef ch = textChannel(c.caps[0], c.me().userId);
        int64_t upTo = reqInt(c.body, "last_read_message_id", 0, INT64_MAX);
        const int64_t latest =
            store_->one("SELECT COALESCE(MAX(id), 0) FROM channel_messages WHERE channel_id = ?", ch.id)->i64(0);
        // Clamped to the newest stored id: if a client claims 500 while the newest is 420, 420 is
        // kept, so that messages 421 to 500 do not arrive already read. An empty channel gives 0.
        upTo = std::min(upTo, latest);
        // Read positions only move forward.
        store_->run(
            "INSERT INTO read_positions(user_id, channel_id, last_read_message_id) VALUES (?, ?, ?) "
            "ON CONFLICT(user_id, channel_id) DO UPDATE SET last_read_message_id = MAX(last_read_message_id, "
            "excluded.last_read_message_id)",
            c.me().userId, ch.id, upTo);
        return std::nullopt;
    });

    addRoute("GET", "/v1/servers/*/read-positions", Access::User, [this](Ctx& c) -> std::optional<Json> {
        const std::string serverId = memberServer(c.caps[0], c.me().userId);
        Json list = Json::array();
        for (const Row& r : store_->all("SELECT id, server_id, kind, name FROM channels WHERE server_id = ? AND kind = "
                                        "'text' ORDER BY position",
                                        serverId)) {
            // The fields are filled by position, so the column order of the query must match that
            // of ChannelRef.
            const ChannelRef ch{r.str(0), r.str(1), r.str(2), r.str(3)};
            // Channels the member cannot view are left out, so their ids and activity are not
            // revealed.
            if (!(channelPermissionsOf(ch, c.me().userId) & perm::ViewChannel)) continue;
            auto read =
                store_->one("SELECT last_read_message_id FROM read_positions WHERE user_id = ? AND channel_id = ?",
                            c.me().userId, ch.id);
            // Deleted messages and other kinds do not count as unread news. The clamp in the route
            // above counts them, so last_read_message_id can be higher than latest_message_id.
            auto latest = store_->one(
                "SELECT MAX(id) FROM channel_messages WHERE channel_id = ? AND deleted_at IS NULL AND kind = 'message'",
                ch.id);
            Json p = Json::object();
            p["channel_id"] = ch.id;
            p["last_read_message_id"] = read ? Json(read->i64(0)) : Json(nullptr);
            // MAX over no rows still returns one row holding null, so the value is tested as well
            // as the row. Null here means nothing to read, and a null read position means none was
            // ever stored.
            p["latest_message_id"] = latest && !latest->isNull(0) ? Json(latest->i64(0)) : Json(nullptr);
            list.push_back(p);
        }
        return Json{{"positions", list}};
    });

    // Members who have never chosen a level get every_message; no row is written for this default.
    auto serverLevel = [this](const std::string& userId, const std::string& serverId) {
        auto r = store_->one(
            "SELECT level FROM notification_levels WHERE user_id = ? AND scope = 'server' AND target_id = ?", userId,
            serverId);
        return r ? r->str(0) : std::string("every_message");
    };
    addRoute("GET", "/v1/servers/*/notification-level", Access::User,
             [this, serverLevel](Ctx& c) -> std::optional<Json> {
                 const std::string serverId = memberServer(c.caps[0], c.me().userId);
                 return Json{{"level", serverLevel(c.me().userId, serverId)}, {"inherited", false}};
             });
    addRoute("PUT", "/v1/servers/*/notification-level", Access::User, [this](Ctx& c) -> std::optional<Json> {
        const std::string serverId = memberServer(c.caps[0], c.me().userId);
        const std::string level = reqString(c.body, "level", 32);
        if (!isLevel(level, false)) throw validationError("level", "must be every_message, mentions_only or never");
        store_->run(
            "INSERT OR REPLACE INTO notification_levels(user_id, scope, target_id, level) VALUES (?, 'server', ?, ?)",
            c.me().userId, serverId, level);
        return std::nullopt;
    });
    addRoute("GET", "/v1/channels/*/notification-level", Access::User,
             [this, serverLevel](Ctx& c) -> std::optional<Json> {
                 const ChannelRef ch = visibleChannel(c.caps[0], c.me().userId);
                 auto r = store_->one(
                     "SELECT level FROM notification_levels WHERE user_id = ? AND scope = 'channel' AND target_id = ?",
                     c.me().userId, ch.id);
                 // A channel's own row wins. Without one the server's level is returned and marked
                 // as inherited, so the client can tell a choice from a fallback.
                 if (r) return Json{{"level", r->str(0)}, {"inherited", false}};
                 return Json{{"level", serverLevel(c.me().userId, ch.serverId)}, {"inherited", true}};
             });
    addRoute("PUT", "/v1/channels/*/notification-level", Access::User, [this](Ctx& c) -> std::optional<Json> {
        const ChannelRef ch = visibleChannel(c.caps[0], c.me().userId);
        const std::string level = reqString(c.body, "level", 32);
        if (!isLevel(level, true))
            throw validationError("level", "must be every_message, mentions_only, never or inherit");
        // Inheriting is stored as the absence of a row, so a later change of the server level
        // reaches this channel without another write.
        if (level == "inherit")
            store_->run("DELETE FROM notification_levels WHERE user_id = ? AND scope = 'channel' AND target_id = ?",
                        c.me().userId, ch.id);
        else
            store_->run(
                "INSERT OR REPLACE INTO notification_levels(user_id, scope, target_id, level) VALUES (?, 'channel', ?, "
                "?)",
                c.me().userId, ch.id, level);
        return std::nullopt;
    });

    addRoute("POST", "/v1/channels/*/attachments/grant", Access::User,
             [this, textChannel](Ctx& c) -> std::optional<Json> {
                 // The visibility check comes before any grant, and the resolved channel id is
                 // passed on as the scope of the request.
                 const ChannelRef ch = textChannel(c.caps[0], c.me().userId);
                 return grantChannelBlobs(ch.id, c.body);
             });
}

}  // namespace kavru::devservice
