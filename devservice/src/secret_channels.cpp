// Secret channels: their readers (owner always among them, at most 50
// more), the durable "secret_readers" announcements numbered by revision,
// and the relay of end-to-end encrypted sender-key frames to the readers'
// devices.
#include "service.h"

#include <algorithm>

namespace kavru::devservice {

namespace {

constexpr size_t kMaxSecretCiphertextBytes = 16 * 1024;
constexpr size_t kMaxTargets = 2000;

}  // namespace

std::vector<std::string> Service::secretReaders(const std::string& channelId) {
    std::vector<std::string> out;
    for (const Row& r :
         store_->all("SELECT user_id FROM secret_readers WHERE channel_id = ? ORDER BY added_at, rowid", channelId))
        out.push_back(r.str(0));
    return out;
}

// Tells the readers before and after a change (or the channel's end) what
// the list now is, under the next revision; each device keeps the
// announcement until it acknowledges it.
void Service::announceReaders(const ChannelRef& channel, const std::vector<std::string>& before,
                              const std::string& byUserId, bool gone) {
    store_->run("UPDATE channels SET reader_revision = reader_revision + 1 WHERE id = ?", channel.id);
    const int64_t revision = store_->one("SELECT reader_revision FROM channels WHERE id = ?", channel.id)->i64(0);
    const std::vector<std::string> after = gone ? std::vector<std::string>{} : secretReaders(channel.id);
    Json payload = Json::object();
    payload["message_id"] = newUuid();
    payload["channel_id"] = channel.id;
    payload["server_id"] = channel.serverId;
    payload["revision"] = revision;
    if (gone) {
        payload["gone"] = true;
    } else {
        payload["readers"] = after;
        payload["by_user_id"] = byUserId.empty() ? Json(nullptr) : Json(byUserId);
    }
    std::vector<std::string> audience = before;
    for (const std::string& u : after)
        if (std::find(audience.begin(), audience.end(), u) == audience.end()) audience.push_back(u);
    for (const std::string& u : audience) emitDurableToUser(u, "secret_readers", payload);
    permissionsChanged(channel.serverId);
}

void Service::registerSecretChannelRoutes() {
    auto secretChannel = [this](const std::string& segment, const std::string& userId) {
        ChannelRef ch = visibleChannel(segment, userId);
        if (ch.kind != "secret") throw ApiError(400, "CHANNEL_KIND", "only a secret channel has readers");
        return ch;
    };

    addRoute("POST", "/v1/channels/*/readers", Access::User, [this, secretChannel](Ctx& c) -> std::optional<Json> {
        const ChannelRef ch = secretChannel(c.caps[0], c.me().userId);
        const std::string me = c.me().userId;
        const std::vector<std::string> before = secretReaders(ch.id);
        const bool reader = std::find(before.begin(), before.end(), me) != before.end();
        requirePermission(serverPermissionsOf(ch.serverId, me), perm::ManageChannels);
        const Json& ids = reqArray(c.body, "user_ids", 1000);
        std::vector<std::string> adding;
        for (const Json& v : ids) {
            if (!v.is_string() || !isUuid(v.get<std::string>()))
                throw validationError("user_ids", "must hold user ids");
            const std::string id = lower(v.get<std::string>());
            if (!reader && id != me)
                throw ApiError(403, "SECRET_CHANNEL_SELF_ADD_ONLY", "outside the channel you can only add yourself");
            if (std::find(before.begin(), before.end(), id) != before.end() ||
                std::find(adding.begin(), adding.end(), id) != adding.end())
                continue;
            if (!isServerMember(ch.serverId, id) || isBotUser(id))
                throw ApiError(404, "MEMBER_NOT_FOUND", "a reader must be a member of this server");
            adding.push_back(id);
        }
        if (static_cast<int64_t>(before.size() + adding.size()) - 1 > secretReaderCap_)
            throw ApiError(409, "SECRET_CHANNEL_FULL", "a secret channel has at most 50 readers besides its owner",
                           Json{{"max", secretReaderCap_}});
        if (!adding.empty()) {
            const int64_t t = now();
            for (const std::string& id : adding)
                store_->run("INSERT INTO secret_readers(channel_id, user_id, added_at) VALUES (?, ?, ?)", ch.id, id, t);
            announceReaders(ch, before, me, false);
        }
        return readerListJson(ch, me);
    });

    addRoute("DELETE", "/v1/channels/*/readers/*", Access::User, [this, secretChannel](Ctx& c) -> std::optional<Json> {
        const ChannelRef ch = secretChannel(c.caps[0], c.me().userId);
        const std::string me = c.me().userId;
        const std::string target = c.caps[1] == "me" ? me : lower(c.caps[1]);
        const std::vector<std::string> before = secretReaders(ch.id);
        auto isReader = [&](const std::string& u) {
            return std::find(before.begin(), before.end(), u) != before.end();
        };
        if (target == serverOwner(ch.serverId))
            throw ApiError(409, "SECRET_CHANNEL_OWNER_STAYS", "the owner always reads this channel");
        if (target != me) {
            if (!isReader(me))
                throw ApiError(403, "SECRET_CHANNEL_OUTSIDE", "only a reader changes who reads this channel");
            requirePermission(serverPermissionsOf(ch.serverId, me), perm::ManageChannels);
        }
        if (!isReader(target)) throw ApiError(404, "MEMBER_NOT_FOUND", "they do not read this channel");
        store_->run("DELETE FROM secret_readers WHERE channel_id = ? AND user_id = ?", ch.id, target);
        announceReaders(ch, before, me, false);
        return readerListJson(ch, me);
    });
}

void Service::relaySecretSend(Conn& conn, const Json& payload) {
    const std::string clientMsgId = reqString(payload, "client_msg_id", 64);
    if (clientMsgId.empty()) throw validationError("client_msg_id", "must not be empty");
    const ChannelRef ch = visibleChannel(reqString(payload, "channel_id", 64), conn.userId);
    if (ch.kind != "secret") throw ApiError(400, "CHANNEL_KIND", "sealed sends go to secret channels");
    const std::vector<std::string> readers = secretReaders(ch.id);
    if (std::find(readers.begin(), readers.end(), conn.userId) == readers.end())
        throw ApiError(403, "FORBIDDEN", "only readers send into a secret channel");
    requirePermission(channelPermissionsOf(ch, conn.userId), perm::SendMessages);
    if (takenDown(ch.serverId)) throw ApiError(403, "FORBIDDEN", "this server was taken down");
    if (reqInt(payload, "msg_type", 0, 255) != 12)
        throw validationError("msg_type", "must be 12 for a sender-key message");
    const std::string ciphertext = reqString(payload, "ciphertext", kMaxSecretCiphertextBytes * 2);
    const auto bytes = fromBase64(ciphertext);
    if (!bytes) throw validationError("ciphertext", "must be standard base64");
    if (bytes->size() > kMaxSecretCiphertextBytes) throw validationError("ciphertext", "must be at most 16,384 bytes");
    // The header names its scope and sender: this channel, this user, this device.
    if (!senderKeyHeaderNames(*bytes, ch.id, conn.userId, conn.deviceId))
        throw ApiError(400, "SENDER_MISMATCH",
                       "the ciphertext header does not name this channel and this sending device");
    const FrameSlice slice = readFrameSlice(payload);
    struct Target {
        int64_t deviceId;
        std::optional<std::string> handOut;
    };
    std::vector<Target> targets;
    std::map<std::string, std::set<int64_t>> given;
    for (const Json& t : reqArray(payload, "targets", kMaxTargets)) {
        if (!t.is_object()) throw validationError("targets", "must hold target objects");
        const std::string user = reqUuid(t, "user_id");
        const int64_t device = reqInt(t, "device_id", 1, 4294967295LL);
        std::optional<std::string> handOut = optString(t, "key_hand_out", 4096);
        if (handOut && !fromBase64(*handOut)) throw validationError("key_hand_out", "must be standard base64");
        if (!given[user].insert(device).second) throw validationError("targets", "names one device twice");
        targets.push_back(Target{device, handOut});
    }
    std::map<std::string, std::set<int64_t>> expected;
    for (const std::string& u : readers)
        if (slice.covers(u))
            for (int64_t d : activeDevices(u))
                if (d != conn.deviceId) expected[u].insert(d);
    std::set<std::string> users;
    for (const auto& [u, _] : expected) users.insert(u);
    for (const auto& [u, _] : given) users.insert(u);
    Json mismatched = Json::array();
    for (const std::string& u : users) {
        static const std::set<int64_t> none;
        auto e = expected.find(u);
        auto g = given.find(u);
        if ((e == expected.end() ? none : e->second) == (g == given.end() ? none : g->second)) continue;
        const bool reader = std::find(readers.begin(), readers.end(), u) != readers.end();
        mismatched.push_back(
            Json{{"user_id", u}, {"active_device_ids", reader ? activeDevices(u) : std::vector<int64_t>{}}});
    }
    if (!mismatched.empty()) {
        emitLiveToDevice(conn.deviceId, "device_set_mismatch",
                         Json{{"client_msg_id", clientMsgId}, {"channel_id", ch.id}, {"users", mismatched}});
        return;
    }
    const int64_t ts = relayTimestamp(conn, ch.id, clientMsgId);
    Json base = Json::object();
    base["message_id"] = clientMsgId;
    base["channel_id"] = ch.id;
    base["server_id"] = ch.serverId;
    base["client_msg_id"] = clientMsgId;
    base["from_user"] = conn.userId;
    base["from_device"] = conn.deviceId;
    base["ciphertext"] = ciphertext;
    base["msg_type"] = 12;
    base["server_ts"] = ts;
    for (const Target& t : targets) {
        Json m = base;
        if (t.handOut) m["key_hand_out"] = *t.handOut;
        emitDurable(t.deviceId, "secret_message", m, conn.userId);
    }
    // Written after the commit, like every live frame.
    emitLiveToDevice(conn.deviceId, "secret_ack", Json{{"client_msg_id", clientMsgId}, {"channel_id", ch.id}});
}

}  // namespace kavru::devservice
