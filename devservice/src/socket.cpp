// The realtime socket: upgrade checks, stored delivery until acknowledged,
// the relay of sealed messages with its device-set checks, receipts and
// presence.
#include "log.h"
#include "service.h"

#include <QDateTime>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

namespace kavru::devservice {

namespace {

constexpr qint64 kMaxMessageBytes = 4 * 1024 * 1024;
constexpr size_t kMaxCiphertextChars = 512 * 1024;
constexpr size_t kMaxRecipients = 2000;

// Idle detection follows the real clock, not the service clock that test
// control may move.
int64_t wallMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

}  // namespace

// The frame and message limits of every socket, the user's and the bot's.
void limitIncomingSize(QWebSocket* socket) {
    socket->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    socket->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
}

namespace {

std::string tokenOf(const QUrl& url) {
    return QUrlQuery(url).queryItemValue("token", QUrl::FullyDecoded).toStdString();
}

std::optional<std::string> clientMessageIdOf(const Json& payload) {
    for (const char* k : {"message_id", "client_msg_id"}) {
        auto it = payload.find(k);
        if (it != payload.end() && it->is_string()) return it->get<std::string>();
    }
    return std::nullopt;
}

void checkCiphertext(const std::string& text, const std::string& field) {
    if (text.empty() || text.size() > kMaxCiphertextChars)
        throw validationError(field, "must be 1 to 512 KiB of base64");
    if (!fromBase64(text)) throw validationError(field, "must be standard base64");
}

}  // namespace

UpgradeVerdict Service::checkUpgrade(const HttpRequest& req) {
    UpgradeVerdict verdict;
    if (req.segments == std::vector<std::string>{"v1", "bot", "ws"}) {
        verdict.refusal = checkBotUpgrade(req);
        return verdict;
    }
    try {
        if (req.segments != std::vector<std::string>{"v1", "ws"}) throw ApiError(404, "NOT_FOUND", "no socket here");
        checkAppVersion(req);
        std::string code;
        auto caller = callerForToken(req.query.queryItemValue("token", QUrl::FullyDecoded).toStdString(), &code);
        if (!caller) throw ApiError(401, code, "the socket needs a valid access token");
        if (auto wait = limits_.hit("ws_connect", std::to_string(caller->deviceId), now()))
            throw waitError(429, "RATE_LIMITED", "reconnecting too fast", *wait);
    } catch (const ApiError& e) {
        verdict.refusal = e;
    }
    return verdict;
}

void Service::acceptSocket(QWebSocket* socket) {
    if (acceptBotSocket(socket)) return;
    socket->setParent(this);
    limitIncomingSize(socket);
    std::string code;
    auto caller = callerForToken(tokenOf(socket->requestUrl()), &code);
    if (!caller) {
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unauthorized"));
        socket->deleteLater();
        return;
    }
    if (store_->one("SELECT 1 FROM users WHERE id = ? AND suspended_at IS NOT NULL", caller->userId)) {
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("suspended"));
        socket->deleteLater();
        return;
    }
    if (auto old = deviceSocket_.find(caller->deviceId); old != deviceSocket_.end()) {
        QWebSocket* previous = old->second;
        conns_.erase(previous);
        deviceSocket_.erase(old);
        previous->disconnect(this);
        previous->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("replaced"));
        previous->deleteLater();
    }
    Conn conn;
    conn.socket = socket;
    conn.userId = caller->userId;
    conn.deviceId = caller->deviceId;
    conn.lastSeenMs = wallMs();
    conns_[socket] = conn;
    deviceSocket_[caller->deviceId] = socket;
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString& text) { onSocketText(socket, text); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { onSocketGone(socket); });
    connect(socket, &QWebSocket::pong, this, [this, socket](quint64, const QByteArray&) {
        auto it = conns_.find(socket);
        if (it != conns_.end()) it->second.lastSeenMs = wallMs();
    });
    logLine("socket of device " + std::to_string(caller->deviceId) + " opened");
    // Everything stored and not yet acknowledged goes out again on this connection.
    pumpDevice(caller->deviceId);
    sendPresenceSnapshot(caller->deviceId);
    broadcastPresence(caller->userId);
    deliverHeldCallFrames(caller->deviceId);
    voiceDeviceConnected(caller->deviceId, caller->userId);
}

void Service::onSocketGone(QWebSocket* socket) {
    auto it = conns_.find(socket);
    if (it != conns_.end()) {
        const std::string userId = it->second.userId;
        logLine("socket of device " + std::to_string(it->second.deviceId) + " closed");
        auto d = deviceSocket_.find(it->second.deviceId);
        if (d != deviceSocket_.end() && d->second == socket) {
            deviceSocket_.erase(d);
            voiceDeviceGone(it->second.deviceId);
        }
        conns_.erase(it);
        broadcastPresence(userId);
    }
    socket->deleteLater();
}

void Service::writeFrame(Conn& conn, const std::string& text) {
    conn.socket->sendTextMessage(QString::fromStdString(text));
}

void Service::pumpDevice(int64_t deviceId) {
    auto it = deviceSocket_.find(deviceId);
    if (it == deviceSocket_.end()) return;
    auto c = conns_.find(it->second);
    if (c == conns_.end()) return;
    Conn& conn = c->second;
    for (;;) {
        auto rows = store_->all(
            "SELECT seq, type, payload, durable FROM deliveries WHERE device_id = ? AND seq > ? AND acked_at IS NULL "
            "ORDER BY seq LIMIT 500",
            deviceId, conn.sentSeq);
        if (rows.empty()) break;
        for (const Row& r : rows) {
            writeFrame(conn, "{\"type\":\"" + r.str(1) + "\",\"payload\":" + r.str(2) + "}");
            conn.sentSeq = r.i64(0);
            if (r.i64(3) == 0) store_->run("DELETE FROM deliveries WHERE seq = ?", r.i64(0));
        }
    }
}

std::string Service::socketErrorText(const std::string& code, const std::string& message,
                                     const std::optional<std::string>& clientMsgId, std::optional<int64_t> retryAfter,
                                     const Json& details, const std::optional<std::string>& clientCmdId) const {
    Json payload = Json::object();
    payload["code"] = code;
    payload["message"] = message;
    if (clientMsgId) payload["client_msg_id"] = *clientMsgId;
    if (clientCmdId) payload["client_cmd_id"] = *clientCmdId;
    if (retryAfter) payload["retry_after_seconds"] = *retryAfter;
    // A refusal of a call or voice frame names the call or channel it concerns.
    for (const char* key : {"call_id", "channel_id"})
        if (details.is_object() && details.contains(key) && details[key].is_string()) payload[key] = details[key];
    return jsonFrame("error", payload);
}

void Service::sendSocketError(Conn& conn, const std::string& code, const std::string& message,
                              const std::optional<std::string>& clientMsgId, std::optional<int64_t> retryAfter) {
    writeFrame(conn, socketErrorText(code, message, clientMsgId, retryAfter));
}

void Service::closeUserSockets(const std::string& userId, const std::string& reason) {
    std::vector<int64_t> devices;
    for (const auto& [socket, conn] : conns_)
        if (conn.userId == userId) devices.push_back(conn.deviceId);
    for (int64_t d : devices) closeDeviceSockets(d, reason);
}

void Service::closeDeviceSockets(int64_t deviceId, const std::string& reason) {
    auto it = deviceSocket_.find(deviceId);
    if (it == deviceSocket_.end()) return;
    QWebSocket* socket = it->second;
    auto c = conns_.find(socket);
    const std::string userId = c != conns_.end() ? c->second.userId : std::string();
    deviceSocket_.erase(it);
    conns_.erase(socket);
    voiceDeviceGone(deviceId);
    socket->disconnect(this);
    const auto code = reason == "suspended" || reason == "revoked" ? QWebSocketProtocol::CloseCodePolicyViolated
                                                                   : QWebSocketProtocol::CloseCodeNormal;
    socket->close(code, QString::fromStdString(reason));
    socket->deleteLater();
    if (!userId.empty()) broadcastPresence(userId);
}

void Service::pingSockets() {
    const int64_t t = wallMs();
    std::vector<int64_t> idle;
    for (auto& [socket, conn] : conns_) {
        if (t - conn.lastSeenMs > options_.socketIdleMs)
            idle.push_back(conn.deviceId);
        else
            socket->ping();
    }
    for (int64_t d : idle) closeDeviceSockets(d, "idle");
    std::vector<std::string> idleBots;
    for (auto& [socket, bot] : botConns_) {
        if (t - bot.lastSeenMs > options_.socketIdleMs)
            idleBots.push_back(bot.botId);
        else
            socket->ping();
    }
    for (const std::string& b : idleBots) closeBotSocket(b, "idle");
}

void Service::onSocketText(QWebSocket* socket, const QString& text) {
    auto it = conns_.find(socket);
    if (it == conns_.end()) return;
    Conn& conn = it->second;
    conn.lastSeenMs = wallMs();
    const std::string raw = text.toStdString();
    Json frame = Json::parse(raw, nullptr, false);
    if (frame.is_discarded() || !frame.is_object()) {
        sendSocketError(conn, "BAD_FRAME", "a frame is one JSON object {\"type\", \"payload\"}", std::nullopt);
        return;
    }
    auto type = frame.find("type");
    if (type == frame.end() || !type->is_string()) {
        sendSocketError(conn, "BAD_FRAME", "the frame has no text \"type\"", std::nullopt);
        return;
    }
    Json payload = Json::object();
    if (auto p = frame.find("payload"); p != frame.end() && !p->is_null()) {
        if (!p->is_object()) {
            sendSocketError(conn, "BAD_FRAME", "\"payload\" must be an object", std::nullopt);
            return;
        }
        payload = *p;
    }
    const std::string frameType = type->get<std::string>();
    const auto clientMsgId = clientMessageIdOf(payload);
    std::optional<std::string> clientCmdId;
    if (auto it = payload.find("client_cmd_id"); it != payload.end() && it->is_string())
        clientCmdId = it->get<std::string>();
    // Test control: frames of this type read and never stored, as by a
    // service that dies before its commit.
    if (auto lost = lostFrames_.find(conn.userId); lost != lostFrames_.end() && lost->second.first == frameType) {
        if (--lost->second.second <= 0) lostFrames_.erase(lost);
        logLine("a " + frameType + " frame lost on request of test control");
        return;
    }
    // Refusals that test control asked for.
    for (Injection& inj : injections_) {
        if (inj.remaining <= 0 || inj.frameType != frameType) continue;
        if (!inj.userId.empty() && inj.userId != conn.userId) continue;
        --inj.remaining;
        std::string refusal = socketErrorText(inj.code, "refused on request of test control", clientMsgId,
                                              inj.retryAfter, Json(), clientCmdId);
        if (inj.delayMs <= 0) {
            writeFrame(conn, refusal);
            return;
        }
        // Written later, to the same socket if it is still open.
        QWebSocket* socket = conn.socket;
        QTimer::singleShot(std::chrono::milliseconds(inj.delayMs), this, [this, socket, refusal] {
            if (auto it = conns_.find(socket); it != conns_.end()) writeFrame(it->second, refusal);
        });
        return;
    }
    const int64_t deviceId = conn.deviceId;
    if (!batchOpen_) {
        store_->begin();
        batchVoice_ = voiceMemory();
        batchOpen_ = true;
        batchFrames_ = 0;
        batchApplied_.clear();
        batchRefusals_.clear();
        QTimer::singleShot(0, this, [this] { commitBatch(); });
    }
    fx_ = Effects{};
    VoiceMemory frameVoice = voiceMemory();
    store_->run("SAVEPOINT frame");
    try {
        handleFrame(conn, frameType, payload);
        store_->run("RELEASE frame");
        mergeEffects(batchFx_, std::move(fx_));
        if (clientMsgId) batchApplied_.push_back({deviceId, *clientMsgId});
    } catch (const std::exception& e) {
        store_->run("ROLLBACK TO frame");
        store_->run("RELEASE frame");
        restoreVoiceMemory(std::move(frameVoice));
        std::string text;
        if (auto* api = dynamic_cast<const ApiError*>(&e)) {
            text =
                socketErrorText(api->code, api->what(), clientMsgId, api->retryAfterSeconds, api->details, clientCmdId);
        } else {
            logLine(std::string("a socket frame failed unexpectedly: ") + e.what());
            text = socketErrorText("INTERNAL", "internal error", clientMsgId, std::nullopt, Json(), clientCmdId);
        }
        batchFx_.live.push_back({deviceId, text});
        batchRefusals_.push_back({deviceId, text});
    }
    fx_ = Effects{};
    if (++batchFrames_ >= 32) commitBatch();
}

void Service::commitBatch() {
    if (!batchOpen_) return;
    batchOpen_ = false;
    try {
        if (failNextCommits_ > 0) {
            --failNextCommits_;
            throw std::runtime_error("failing on request of test control");
        }
        store_->commit();
        batchVoice_ = VoiceMemory{};
    } catch (const std::exception& e) {
        logLine(std::string("committing socket frames failed: ") + e.what());
        store_->rollback();
        restoreVoiceMemory(std::move(batchVoice_));
        // Nothing of the batch stands: refusals keep their errors, and every
        // frame that had been applied is asked to come again.
        batchFx_ = Effects{};
        fx_ = Effects{};
        fx_.live = std::move(batchRefusals_);
        for (const auto& [device, id] : batchApplied_)
            fx_.live.push_back(
                {device, socketErrorText("try_again", "the service could not store this; send it again", id, 1)});
        batchApplied_.clear();
        batchRefusals_.clear();
        flushEffectsSafely();
        return;
    }
    fx_ = std::move(batchFx_);
    batchFx_ = Effects{};
    flushEffectsSafely();
}

void Service::mergeEffects(Effects& into, Effects&& from) {
    into.pumpDevices.insert(from.pumpDevices.begin(), from.pumpDevices.end());
    for (auto& f : from.live) into.live.push_back(std::move(f));
    for (auto& c : from.closeUsers) into.closeUsers.push_back(std::move(c));
    for (auto& c : from.closeDevices) into.closeDevices.push_back(std::move(c));
    into.presenceChanged.insert(from.presenceChanged.begin(), from.presenceChanged.end());
    into.presenceSnapshots.insert(from.presenceSnapshots.begin(), from.presenceSnapshots.end());
    for (auto& f : from.fanout) into.fanout.push_back(std::move(f));
    for (auto& f : from.botFrames) into.botFrames.push_back(std::move(f));
}

void Service::handleFrame(Conn& conn, const std::string& type, const Json& payload) {
    if (type == "send_message") {
        if (auto wait = limits_.hit("send", std::to_string(conn.deviceId), now()))
            throw waitError(429, "rate_limited", "sending too fast", *wait);
        relaySendMessage(conn, payload);
    } else if (type == "message_ack") {
        applyAcks(conn, payload);
    } else if (type == "read") {
        applyRead(conn, payload);
    } else if (type == "presence") {
        applyPresence(conn, payload);
    } else if (handleCallOrVoiceFrame(conn, type, payload)) {
    } else if (!handleCommunityFrame(conn, type, payload)) {
        throw ApiError(400, "UNKNOWN_TYPE", "this service does not take frames of type \"" + type.substr(0, 64) + "\"");
    }
}

void Service::relaySendMessage(Conn& conn, const Json& payload) {
    const std::string conversationId = reqUuid(payload, "conversation_id");
    const std::string messageId = reqString(payload, "message_id", 64);
    if (!isUuid(messageId)) throw validationError("message_id", "must be a UUID");
    auto conv = store_->one(
        "SELECT c.kind FROM conversations c JOIN members m ON m.conversation_id = c.id WHERE c.id = ? AND m.user_id = "
        "?",
        conversationId, conn.userId);
    if (!conv) throw ApiError(403, "FORBIDDEN", "only members send into a conversation");
    if (conv->str(0) == "direct") {
        auto other = store_->one("SELECT user_id FROM members WHERE conversation_id = ? AND user_id <> ?",
                                 conversationId, conn.userId);
        const std::string peer = other ? other->str(0) : std::string();
        if (peer.empty() || userDeleted(peer)) throw ApiError(410, "ACCOUNT_DELETED", "that account was deleted");
        if (isBlocked(conn.userId, peer)) throw ApiError(403, "PEER_BLOCKED", "you blocked this person");
        if (isBlocked(peer, conn.userId)) throw ApiError(403, "BLOCKED", "this person does not take your messages");
    }
    if (payload.contains("targets") || payload.contains("ciphertext"))
        relaySenderKey(conn, conversationId, messageId, payload);
    else
        relayDirect(conn, conversationId, messageId, payload);
}

namespace {

struct Address {
    std::string userId;
    int64_t deviceId;
    std::string ciphertext;
    int64_t msgType = 0;
    std::optional<std::string> handOut;
};

}  // namespace

// Compares the addressed devices with the current devices of the members
// concerned (those whose lower-case id lies in the slice) and reports every
// user whose set differs. True when the sets agree.
static bool sameDeviceSets(const std::map<std::string, std::set<int64_t>>& expected,
                           const std::map<std::string, std::set<int64_t>>& given,
                           std::vector<std::string>* mismatched) {
    std::set<std::string> users;
    for (const auto& [u, _] : expected) users.insert(u);
    for (const auto& [u, _] : given) users.insert(u);
    for (const std::string& u : users) {
        static const std::set<int64_t> none;
        auto e = expected.find(u);
        auto g = given.find(u);
        const auto& es = e == expected.end() ? none : e->second;
        const auto& gs = g == given.end() ? none : g->second;
        if (es != gs) mismatched->push_back(u);
    }
    return mismatched->empty();
}

// Answers "device_set_mismatch" to the sending device and returns false when
// the devices a send addresses are not exactly the expected ones.
bool Service::deviceSetMatches(Conn& conn, const std::string& conversationId, const std::string& messageId,
                               const std::map<std::string, std::set<int64_t>>& expected,
                               const std::map<std::string, std::set<int64_t>>& given) {
    std::vector<std::string> mismatched;
    if (sameDeviceSets(expected, given, &mismatched)) return true;
    Json users = Json::array();
    for (const std::string& u : mismatched) {
        const bool member = isMember(conversationId, u);
        users.push_back(
            Json{{"user_id", u}, {"active_device_ids", member ? activeDevices(u) : std::vector<int64_t>{}}});
    }
    Json answer = Json::object();
    answer["client_msg_id"] = messageId;
    answer["conversation_id"] = conversationId;
    answer["users"] = users;
    emitLiveToDevice(conn.deviceId, "device_set_mismatch", answer);
    return false;
}

// The server time of a relayed message: a repeated send (a re-addressed
// slice, a retry) keeps the time of its first relay.
int64_t Service::relayTimestamp(Conn& conn, const std::string& conversationId, const std::string& messageId) {
    if (auto prior = store_->one("SELECT server_ts FROM relayed WHERE sender_user = ? AND message_id = ?", conn.userId,
                                 messageId))
        return prior->i64(0);
    const int64_t ts = serverTs();
    store_->run("INSERT INTO relayed(sender_user, message_id, conversation_id, server_ts) VALUES (?, ?, ?, ?)",
                conn.userId, messageId, conversationId, ts);
    return ts;
}

// The members of a "new_message" that name the message and its sender, in
// wire order; the caller adds the ciphertext members and the time.
Json Service::senderFields(Conn& conn, const std::string& conversationId, const std::string& messageId) {
    auto names = store_->one("SELECT username, display_name FROM users WHERE id = ?", conn.userId);
    const std::string username = names ? names->str(0) : std::string();
    const auto displayName = names ? names->optStr(1) : std::nullopt;
    Json m = Json::object();
    m["conversation_id"] = conversationId;
    m["message_id"] = messageId;
    m["from_user"] = conn.userId;
    m["from_device"] = conn.deviceId;
    m["from_username"] = username;
    m["from_display_name"] = displayName ? Json(*displayName) : Json(nullptr);
    return m;
}

void Service::relayDirect(Conn& conn, const std::string& conversationId, const std::string& messageId,
                          const Json& payload) {
    const Json& list = reqArray(payload, "recipients", kMaxRecipients);
    std::vector<Address> addresses;
    std::map<std::string, std::set<int64_t>> given;
    for (const Json& r : list) {
        if (!r.is_object()) throw validationError("recipients", "must hold recipient objects");
        Address a;
        a.userId = reqUuid(r, "user_id");
        a.deviceId = reqInt(r, "device_id", 1, 4294967295LL);
        a.ciphertext = reqString(r, "ciphertext", kMaxCiphertextChars);
        checkCiphertext(a.ciphertext, "ciphertext");
        a.msgType = reqInt(r, "msg_type", 0, 255);
        if (a.msgType != 10 && a.msgType != 11)
            throw validationError("msg_type", "must be 10 or 11 for a device-to-device ciphertext");
        if (!given[a.userId].insert(a.deviceId).second) throw validationError("recipients", "names one device twice");
        addresses.push_back(std::move(a));
    }
    std::map<std::string, std::set<int64_t>> expected;
    for (const Row& r : store_->all(
             "SELECT m.user_id, d.id FROM members m JOIN devices d ON d.user_id = m.user_id AND d.revoked_at IS NULL "
             "WHERE m.conversation_id = ?",
             conversationId))
        if (r.i64(1) != conn.deviceId) expected[r.str(0)].insert(r.i64(1));
    if (!deviceSetMatches(conn, conversationId, messageId, expected, given)) return;
    const int64_t ts = relayTimestamp(conn, conversationId, messageId);
    const Json fromSender = senderFields(conn, conversationId, messageId);
    for (const Address& a : addresses) {
        Json m = fromSender;
        m["ciphertext"] = a.ciphertext;
        m["msg_type"] = a.msgType;
        m["server_ts"] = ts;
        emitDurable(a.deviceId, "new_message", m, conn.userId);
    }
    store_->run("UPDATE conversations SET last_activity = ? WHERE id = ?", ts, conversationId);
}

void Service::relaySenderKey(Conn& conn, const std::string& conversationId, const std::string& messageId,
                             const Json& payload) {
    auto conv = store_->one("SELECT kind FROM conversations WHERE id = ?", conversationId);
    if (!conv || conv->str(0) != "group") throw validationError("conversation_id", "sender-key messages go to groups");
    const std::string ciphertext = reqString(payload, "ciphertext", kMaxCiphertextChars);
    if (reqInt(payload, "msg_type", 0, 255) != 12)
        throw validationError("msg_type", "must be 12 for a sender-key message");
    auto bytes = fromBase64(ciphertext);
    if (!bytes) throw validationError("ciphertext", "must be standard base64");
    // The header names its scope and sender: it must name this group and this device.
    if (!senderKeyHeaderNames(*bytes, conversationId, conn.userId, conn.deviceId))
        throw ApiError(400, "SENDER_MISMATCH",
                       "the ciphertext header does not name this group and this sending device");
    const FrameSlice slice = readFrameSlice(payload);

    const Json& list = reqArray(payload, "targets", kMaxRecipients);
    std::vector<Address> addresses;
    std::map<std::string, std::set<int64_t>> given;
    for (const Json& t : list) {
        if (!t.is_object()) throw validationError("targets", "must hold target objects");
        Address a;
        a.userId = reqUuid(t, "user_id");
        a.deviceId = reqInt(t, "device_id", 1, 4294967295LL);
        a.msgType = 12;
        if (auto h = optString(t, "key_hand_out", kMaxCiphertextChars)) {
            checkCiphertext(*h, "key_hand_out");
            a.handOut = *h;
        }
        if (!given[a.userId].insert(a.deviceId).second) throw validationError("targets", "names one device twice");
        addresses.push_back(std::move(a));
    }
    std::map<std::string, std::set<int64_t>> expected;
    for (const Row& r : store_->all(
             "SELECT m.user_id, d.id FROM members m JOIN devices d ON d.user_id = m.user_id AND d.revoked_at IS NULL "
             "WHERE m.conversation_id = ?",
             conversationId))
        if (slice.covers(r.str(0)) && r.i64(1) != conn.deviceId) expected[r.str(0)].insert(r.i64(1));
    if (!deviceSetMatches(conn, conversationId, messageId, expected, given)) return;
    const int64_t ts = relayTimestamp(conn, conversationId, messageId);
    const Json fromSender = senderFields(conn, conversationId, messageId);
    for (const Address& a : addresses) {
        Json m = fromSender;
        m["ciphertext"] = ciphertext;
        m["msg_type"] = 12;
        m["server_ts"] = ts;
        if (a.handOut) m["key_hand_out"] = *a.handOut;
        emitDurable(a.deviceId, "new_message", m, conn.userId);
    }
    store_->run("UPDATE conversations SET last_activity = ? WHERE id = ?", ts, conversationId);
}

void Service::applyAcks(Conn& conn, const Json& payload) {
    const Json& list = reqArray(payload, "message_ids", 100);
    if (list.empty()) throw validationError("message_ids", "must name 1 to 100 messages");
    std::vector<std::string> ids;
    for (const Json& v : list) {
        if (!v.is_string() || v.get_ref<const std::string&>().size() > 64)
            throw validationError("message_ids", "must hold message ids");
        ids.push_back(v.get<std::string>());
    }
    auto mode = ackModes_.find(conn.userId);
    if (mode != ackModes_.end() && mode->second.mode != "normal") {
        AckMode& m = mode->second;
        const std::string kind = m.mode;
        const int64_t delay = m.delayMs;
        if (m.remaining > 0 && --m.remaining == 0) ackModes_.erase(mode);
        if (kind == "drop") return;
        const std::string userId = conn.userId;
        const int64_t deviceId = conn.deviceId;
        QTimer::singleShot(std::chrono::milliseconds(delay), this, [this, userId, deviceId, ids] {
            try {
                inTransaction([&] { applyAckIds(userId, deviceId, ids); });
            } catch (const std::exception& e) {
                logLine(std::string("a delayed acknowledgement failed: ") + e.what());
            }
        });
        return;
    }
    applyAckIds(conn.userId, conn.deviceId, ids);
}

void Service::applyAckIds(const std::string& userId, int64_t deviceId, const std::vector<std::string>& ids) {
    const int64_t t = now();
    for (const std::string& id : ids) {
        auto rows = store_->all(
            "SELECT seq, sender, type FROM deliveries WHERE device_id = ? AND message_id = ? AND durable = 1 AND "
            "acked_at IS NULL",
            deviceId, id);
        for (const Row& r : rows) {
            // The row stays (without its payload) so a repeated send is not delivered again.
            store_->run("UPDATE deliveries SET acked_at = ?, payload = '' WHERE seq = ?", t, r.i64(0));
            const std::string sender = r.str(1);
            if (r.str(2) != "new_message" || sender.empty() || sender == userId) continue;
            // The first device of another user that acknowledges a message makes it delivered.
            auto relayed = store_->one(
                "SELECT server_ts FROM relayed WHERE sender_user = ? AND message_id = ? AND delivered_receipt = 0",
                sender, id);
            if (!relayed) continue;
            store_->run("UPDATE relayed SET delivered_receipt = 1 WHERE sender_user = ? AND message_id = ?", sender,
                        id);
            Json receipt = Json::object();
            receipt["status"] = "delivered";
            receipt["message_id"] = id;
            receipt["timestamp"] = relayed->i64(0);
            for (int64_t d : activeDevices(sender)) emitOnce(d, "receipt", receipt);
        }
    }
}

void Service::applyRead(Conn& conn, const Json& payload) {
    const std::string conversationId = reqUuid(payload, "conversation_id");
    const int64_t upTo = reqInt(payload, "read_up_to_ts", 0, INT64_MAX);
    if (!isMember(conversationId, conn.userId))
        throw ApiError(403, "FORBIDDEN", "only members mark a conversation read");
    Json receipt = Json::object();
    receipt["status"] = "read";
    receipt["conversation_id"] = conversationId;
    receipt["timestamp"] = upTo;
    receipt["user_id"] = conn.userId;
    for (const std::string& m : membersOf(conversationId)) {
        if (m == conn.userId) continue;
        for (int64_t d : activeDevices(m)) emitOnce(d, "receipt", receipt);
    }
}

void Service::applyPresence(Conn& conn, const Json& payload) {
    const std::string state = reqString(payload, "state", 16);
    if (state != "active" && state != "idle") throw validationError("state", "must be \"active\" or \"idle\"");
    conn.active = state == "active";
    fx_.presenceChanged.insert(conn.userId);
}

std::string Service::presenceOf(const std::string& userId) {
    auto row = store_->one("SELECT appear_offline, deleted_at FROM users WHERE id = ?", userId);
    if (!row || row->i64(0) != 0 || !row->isNull(1)) return "offline";
    bool connected = false;
    for (const auto& [_, conn] : conns_) {
        if (conn.userId != userId) continue;
        if (conn.active) return "online";
        connected = true;
    }
    return connected ? "away" : "offline";
}

void Service::broadcastPresence(const std::string& userId) {
    const std::string state = presenceOf(userId);
    auto& last = lastPresence_[userId];
    if (last == state || (last.empty() && state == "offline")) {
        last = state;
        return;
    }
    last = state;
    const std::string text = jsonFrame("friend_presence", Json{{"user_id", userId}, {"state", state}});
    for (const Row& r : store_->all("SELECT friend_id FROM friends WHERE user_id = ?", userId)) {
        for (int64_t d : activeDevices(r.str(0))) {
            auto it = deviceSocket_.find(d);
            if (it == deviceSocket_.end()) continue;
            auto c = conns_.find(it->second);
            if (c != conns_.end()) writeFrame(c->second, text);
        }
    }
}

void Service::sendPresenceSnapshot(int64_t deviceId) {
    auto it = deviceSocket_.find(deviceId);
    if (it == deviceSocket_.end()) return;
    auto c = conns_.find(it->second);
    if (c == conns_.end()) return;
    Conn& conn = c->second;
    for (const Row& r : store_->all("SELECT friend_id FROM friends WHERE user_id = ?", conn.userId)) {
        const std::string state = presenceOf(r.str(0));
        if (state != "offline")
            writeFrame(conn, jsonFrame("friend_presence", Json{{"user_id", r.str(0)}, {"state", state}}));
    }
}

}  // namespace kavru::devservice
