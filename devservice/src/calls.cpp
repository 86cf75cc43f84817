// One-to-one calls: the sealed invite and key go to the direct peer's
// devices only (held 45 s for a device that connects meanwhile), the five
// controls to the peer and the caller's other devices, and room tokens for
// the participants. Blocks and deleted accounts refuse calls as they refuse
// messages.
#include "log.h"
#include "service.h"

#include <QDateTime>
#include <QWebSocket>

#include <sodium.h>

namespace kavru::devservice {

namespace {

// Relays the frames of one-to-one calls between devices and issues signed tokens for a call's
// media room. Socket frames enter through handleCallOrVoiceFrame, which passes the call types to
// relayCallFrame; there callPeer settles who the peer is, and whether the caller may reach them,
// before anything is relayed. Frames for connected devices are queued in fx_.live, while an invite
// or key for a device without a socket waits in heldCallFrames_ until deliverHeldCallFrames writes
// it out. The token route runs the same callPeer check, and test control can change the
// callConfig_ that later tokens read.
constexpr int64_t kHoldMs = 45'000;
constexpr size_t kMaxCallRecipients = 64;
constexpr size_t kMaxCallSealedChars = 16 * 1024;

// Used both to route a frame here and to choose the control branch in relayCallFrame, so a control
// added to this set needs no other change in this dispatch.
const std::set<std::string> kControls = {"call_accept", "call_decline", "call_busy", "call_cancel", "call_hangup"};

// Held frames age on the real clock: they wait for a socket, not for the
// service clock that test control moves.
int64_t callWallMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// The encoded length sodium reports includes the terminating NUL, so the string is cut back
// afterwards: a 32-byte MAC gets a 44-byte buffer and ends as 43 characters.
std::string base64Url(std::string_view bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.resize(std::strlen(out.c_str()));
    return out;
}

}  // namespace

// An HS256 token for the media room: room, identity "user:device", expiry,
// and publishing allowed (a server mute reaches the client as an occupant
// flag and the client mutes itself).
std::string Service::roomToken(const std::string& room, const Caller& caller, int64_t expiresAtMs) const {
    const std::string identity = caller.userId + ":" + std::to_string(caller.deviceId);
    Json header = Json::object();
    header["alg"] = "HS256";
    header["typ"] = "JWT";
    Json claims = Json::object();
    claims["iss"] = "kavru-devservice";
    claims["sub"] = identity;
    claims["identity"] = identity;
    claims["room"] = room;
    claims["can_publish"] = true;
    claims["can_subscribe"] = true;
    // JWT times are whole seconds while the service clock counts milliseconds, hence the division
    // here and for the expiry.
    claims["nbf"] = now() / 1000;
    claims["exp"] = expiresAtMs / 1000;
    // The MAC covers exactly the encoded text that is sent, so header and claims are dumped once
    // and reused rather than serialized again.
    const std::string signingInput = base64Url(header.dump()) + "." + base64Url(claims.dump());
    unsigned char mac[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_state state;
    // The init, update, final form is used because it takes a key of any length; the one-shot
    // sodium call expects a fixed-size key.
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(callConfig_.tokenSecret.data()),
                                callConfig_.tokenSecret.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(signingInput.data()),
                                  signingInput.size());
    crypto_auth_hmacsha256_final(&state, mac);
    return signingInput + "." + base64Url(std::string_view(reinterpret_cast<const char*>(mac), sizeof mac));
}

Json Service::roomAnswer(const std::string& room, const Caller& caller) {
    // One expiry feeds both the token and the answer, so the client is told the same moment that
    // the token carries, apart from the token's rounding down to seconds.
    const int64_t expires = now() + callConfig_.tokenLifetimeMs;
    Json out = Json::object();
    out["livekit_url"] = callConfig_.roomUrl;
    out["livekit_token"] = roomToken(room, caller, expires);
    out["ice_servers"] = Json::array();
    out["expires_at"] = isoTime(expires);
    return out;
}

// The other participant of a direct conversation the caller takes part in;
// refuses across blocks and deleted accounts as the message relay does.
std::string Service::callPeer(const std::string& userId, const std::string& conversationId,
                              const Json& refusalDetails) {
    // The join on members makes an unknown conversation and one the caller is not in look alike:
    // neither gives a row, and both end in the same 403.
    auto conv = store_->one(
        "SELECT c.kind FROM conversations c JOIN members m ON m.conversation_id = c.id WHERE c.id = ? AND m.user_id = "
        "?",
        conversationId, userId);
    if (!conv || conv->str(0) != "direct")
        throw ApiError(403, "FORBIDDEN", "calls go to the other person of a direct conversation", refusalDetails);
    auto other =
        store_->one("SELECT user_id FROM members WHERE conversation_id = ? AND user_id <> ?", conversationId, userId);
    // A direct conversation with no second member left is answered like a deleted account; the
    // empty test comes first so userDeleted is not asked about an empty id.
    const std::string peer = other ? other->str(0) : std::string();
    if (peer.empty() || userDeleted(peer))
        throw ApiError(410, "ACCOUNT_DELETED", "that account was deleted", refusalDetails);
    // The caller's own block is tested first, so when both have blocked each other the caller
    // hears PEER_BLOCKED, not BLOCKED.
    if (isBlocked(userId, peer)) throw ApiError(403, "PEER_BLOCKED", "you blocked this person", refusalDetails);
    if (isBlocked(peer, userId)) throw ApiError(403, "BLOCKED", "this person does not take your calls", refusalDetails);
    return peer;
}

void Service::relayCallFrame(Conn& conn, const std::string& type, const Json& payload) {
    const std::string conversationId = reqUuid(payload, "conversation_id");
    const std::optional<std::string> callId = optString(payload, "call_id", 64);
    Json refs = Json::object();
    // The call id goes into the error details so the client can tell which call a refusal belongs
    // to.
    if (callId) refs["call_id"] = *callId;
    const std::string peer = callPeer(conn.userId, conversationId, refs);

    if (kControls.count(type)) {
        // The id is lowered before the comparison, so a client that sends it in upper case still
        // matches the stored peer id.
        const std::string toUser = lower(reqString(payload, "to_user", 64));
        if (toUser != peer)
            throw ApiError(403, "FORBIDDEN", "a call control goes to the other person of the call", refs);
        Json out = Json::object();
        out["conversation_id"] = conversationId;
        out["from_user"] = conn.userId;
        out["from_device"] = conn.deviceId;
        out["to_user"] = toUser;
        if (callId && !callId->empty()) out["call_id"] = *callId;
        const std::string text = jsonFrame(type.c_str(), out);
        // Both loops share one frame text. The caller's other devices get it too, so they can
        // follow a call handled elsewhere; the sending device is skipped. Controls return before
        // the limits below and are not held for absent devices.
        for (int64_t d : activeDevices(peer)) fx_.live.push_back({d, text});
        for (int64_t d : activeDevices(conn.userId))
            if (d != conn.deviceId) fx_.live.push_back({d, text});
        return;
    }

    // "call_invite" or "call_key": sealed seeds for devices of the peer only,
    // each kind under a limit of its own.
    const bool invite = type == "call_invite";
    // The limit is keyed by user, so all devices of one account share it, and it is checked before
    // the recipient list is read.
    if (auto wait = limits_.hit(invite ? "call_invites" : "call_keys", conn.userId, now())) {
        ApiError e =
            waitError(429, "try_again", invite ? "too many calls in a short time" : "too many call keys", *wait);
        if (callId) e.details["call_id"] = *callId;
        throw e;
    }
    const Json& list = reqArray(payload, "recipients", kMaxCallRecipients);
    if (list.empty() || (type == "call_key" && list.size() != 1))
        throw validationError("recipients",
                              type == "call_key" ? "must name exactly one device" : "must name the devices to ring");
    // Read once before the loop, so each recipient is checked against the same set of active
    // devices.
    const std::vector<int64_t> peerDevices = activeDevices(peer);
    const int64_t sentAt = now();
    std::set<int64_t> seen;
    for (const Json& entry : list) {
        const auto [user, device, ciphertext, msgType] = readSealedRecipient(entry, kMaxCallSealedChars);
        if (user != peer || std::find(peerDevices.begin(), peerDevices.end(), device) == peerDevices.end())
            throw ApiError(403, "FORBIDDEN", "call seeds go to the other person's devices only", refs);
        if (!seen.insert(device).second) throw validationError("recipients", "names one device twice");
        Json out = Json::object();
        out["conversation_id"] = conversationId;
        // Unlike the controls, which leave a missing call id out, invites and keys carry it as an
        // empty string.
        out["call_id"] = callId.value_or("");
        out["from_user"] = conn.userId;
        out["from_device"] = conn.deviceId;
        out["ciphertext"] = ciphertext;
        out["msg_type"] = msgType;
        if (auto m = optString(payload, "message_id", 64)) out["message_id"] = *m;
        // A key_version that is not an integer is left out silently instead of failing the frame.
        if (auto v = payload.find("key_version"); v != payload.end() && v->is_number_integer()) out["key_version"] = *v;
        if (type == "call_invite") {
            // This is the service clock, the same value for each recipient; the hold below runs on
            // the wall clock, so the two times must not be compared.
            out["sent_at"] = sentAt;
            if (optBool(payload, "video").value_or(false)) out["video"] = true;
        }
        const std::string text = jsonFrame(type.c_str(), out);
        if (deviceSocket_.count(device))
            fx_.live.push_back({device, text});
        else {
            auto& held = heldCallFrames_[device];
            const int64_t t = callWallMs();
            // Expired frames go first, so they do not take up room under the cap.
            std::erase_if(held, [t](const HeldFrame& f) { return f.expiresAtWallMs < t; });
            // A device that stays away keeps only the newest frames.
            const auto cap = static_cast<size_t>(options_.heldFramesPerDevice);
            // Trims to one below the cap to make room for the push: with a cap of 8 and 8 frames
            // held, the oldest one goes and the new frame makes 8 again.
            if (held.size() >= cap) held.erase(held.begin(), held.end() - static_cast<std::ptrdiff_t>(cap - 1));
            held.push_back({t + kHoldMs, text});
        }
    }
}

// The device's socket must already be in deviceSocket_ and conns_ when this runs. The held frames
// are taken out of the map before the lookup, so they are dropped if no connection is found, and
// none is written twice.
void Service::deliverHeldCallFrames(int64_t deviceId) {
    auto it = heldCallFrames_.find(deviceId);
    if (it == heldCallFrames_.end()) return;
    std::vector<HeldFrame> held = std::move(it->second);
    heldCallFrames_.erase(it);
    auto socket = deviceSocket_.find(deviceId);
    if (socket == deviceSocket_.end()) return;
    auto c = conns_.find(socket->second);
    if (c == conns_.end()) return;
    const int64_t t = callWallMs();
    for (const HeldFrame& f : held)
        if (f.expiresAtWallMs >= t) writeFrame(c->second, f.text);
}

// Returns false for a type it does not handle, leaving the frame to the caller.
bool Service::handleCallOrVoiceFrame(Conn& conn, const std::string& type, const Json& payload) {
    if (type == "call_invite" || type == "call_key" || kControls.count(type)) {
        relayCallFrame(conn, type, payload);
        return true;
    }
    if (type == "voice_join" || type == "voice_leave" || type == "voice_key") {
        handleVoiceFrame(conn, type, payload);
        return true;
    }
    return false;
}

void Service::registerCallRoutes() {
    addRoute("POST", "/v1/calls/token", Access::User, [this](Ctx& c) -> std::optional<Json> {
        const std::string conversationId = reqUuid(c.body, "conversation_id");
        // Called only for its refusals; the peer it returns is not needed, because the room name
        // comes from the conversation and is therefore the same for both people.
        callPeer(c.me().userId, conversationId, Json::object());
        return roomAnswer("call:" + conversationId, c.me());
    });

    if (!options_.testControl) return;
    addRoute("POST", "/_test/calls/config", Access::TestControl, [this](Ctx& c) -> std::optional<Json> {
        if (auto v = optString(c.body, "token_secret", 512)) {
            if (v->empty()) throw validationError("token_secret", "must not be empty");
            callConfig_.tokenSecret = *v;
            // Passes the new secret on to whoever registered the hook, so a verifier can follow
            // the change.
            if (options_.onRoomTokenSecret) options_.onRoomTokenSecret(*v);
        }
        if (auto v = optString(c.body, "livekit_url", 2048)) callConfig_.roomUrl = *v;
        // Given in seconds, at most seven days (604,800), and kept in milliseconds; the answer
        // below divides it back.
        if (auto v = optInt(c.body, "token_seconds", 1, 7LL * 86400)) callConfig_.tokenLifetimeMs = *v * 1000;
        if (auto v = optInt(c.body, "voice_capacity", 1, 10000)) callConfig_.voiceCapacity = *v;
        if (auto v = optInt(c.body, "seat_grace_ms", 0, 600000)) callConfig_.seatGraceMs = *v;
        Json out = Json::object();
        out["livekit_url"] = callConfig_.roomUrl;
        out["token_seconds"] = callConfig_.tokenLifetimeMs / 1000;
        out["voice_capacity"] = callConfig_.voiceCapacity;
        out["seat_grace_ms"] = callConfig_.seatGraceMs;
        return out;
    });
}

}  // namespace kavru::devservice
