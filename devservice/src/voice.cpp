// Voice channels: seats (one per user, freed a grace period after the
// holding socket closes), sealed frame keys between occupant devices,
// presence to everyone who can view the channel, moderation (mute,
// disconnect, move) and room tokens. Channels and permissions come from the
// community part; test control may also declare a channel with its members'
// rights, which then answers in place of the community data.
#include "log.h"
#include "service.h"

#include <QTimer>

namespace kavru::devservice {

namespace {

constexpr size_t kMaxVoiceRecipients = 500;
constexpr size_t kMaxSealedChars = 16 * 1024;

ApiError channelNotFound(const std::string& channelId) {
    return ApiError(404, "CHANNEL_NOT_FOUND", "no such voice channel", Json{{"channel_id", channelId}});
}

}  // namespace

// ---- what a user may do in a voice channel ----

Service::VoiceChannelAccess Service::voiceAccess(const std::string& userId, const std::string& channelId) {
    auto declared = declaredVoice_.find(channelId);
    if (declared == declaredVoice_.end()) return communityVoiceAccess(userId, channelId);
    VoiceChannelAccess access;
    access.exists = true;
    access.serverId = declared->second.serverId;
    auto m = declared->second.members.find(userId);
    if (m != declared->second.members.end()) {
        access.view = m->second.view;
        access.connect = m->second.view && m->second.connect;
    }
    return access;
}

std::vector<std::string> Service::voiceViewers(const std::string& channelId) {
    auto declared = declaredVoice_.find(channelId);
    if (declared == declaredVoice_.end()) return communityChannelViewers(channelId);
    std::vector<std::string> out;
    for (const auto& [user, rights] : declared->second.members)
        if (rights.view) out.push_back(user);
    return out;
}

std::vector<std::string> Service::visibleVoiceChannels(const std::string& userId) {
    std::vector<std::string> out = communityVoiceChannelsOf(userId);
    for (const auto& [channel, facts] : declaredVoice_) {
        auto m = facts.members.find(userId);
        if (m != facts.members.end() && m->second.view) out.push_back(channel);
    }
    return out;
}

bool Service::voiceIsBot(const std::string& userId, const std::string& channelId) {
    auto declared = declaredVoice_.find(channelId);
    if (declared != declaredVoice_.end()) {
        auto m = declared->second.members.find(userId);
        return m != declared->second.members.end() && m->second.bot;
    }
    return communityIsBot(userId);
}

// Refuses unless `actor` holds `bit` where the action takes place and ranks
// above `target`.
void Service::requireVoiceModeration(const std::string& actor, const std::string& serverId, const std::string& target,
                                     const char* bit, const std::function<std::vector<std::string>()>& channels) {
    const DeclaredVoiceChannel* facts = nullptr;
    for (const auto& [_, channel] : declaredVoice_)
        if (channel.serverId == serverId) facts = &channel;
    if (!facts) {
        communityVoiceModeration(actor, serverId, target, bit, channels);
        return;
    }
    auto a = facts->members.find(actor);
    auto t = facts->members.find(target);
    if (a == facts->members.end()) throw notFound("no such server");
    if (t == facts->members.end()) throw ApiError(404, "MEMBER_NOT_FOUND", "that person is not a member of the server");
    // Declared rights hold in the whole server; the seat and destination are still checked first.
    channels();
    const bool holds = std::string(bit) == "mute_members" ? a->second.muteMembers : a->second.moveMembers;
    if (!holds) throw forbidden(std::string("that needs the ") + bit + " permission");
    if (a->second.rank <= t->second.rank)
        throw ApiError(403, "LADDER_REFUSED", "that member ranks as high as you or higher");
}

// ---- seats and presence ----

std::optional<std::pair<std::string, size_t>> Service::seatOf(const std::string& userId) {
    for (const auto& [channel, seats] : voiceSeats_)
        for (size_t i = 0; i < seats.size(); ++i)
            if (seats[i].userId == userId) return std::make_pair(channel, i);
    return std::nullopt;
}

Json Service::voicePresencePayload(const std::string& channelId) {
    Json occupants = Json::array();
    const std::string serverId = voiceAccess("", channelId).serverId;
    if (auto it = voiceSeats_.find(channelId); it != voiceSeats_.end()) {
        for (const VoiceSeat& seat : it->second) {
            auto names = store_->one("SELECT username, display_name FROM users WHERE id = ?", seat.userId);
            Json o = Json::object();
            o["user_id"] = seat.userId;
            o["username"] = names && !names->isNull(0) ? Json(names->str(0)) : Json(nullptr);
            o["display_name"] = names && !names->isNull(1) ? Json(names->str(1)) : Json(nullptr);
            o["is_sharing"] = seat.sharing;
            o["is_camera_on"] = seat.camera;
            o["is_server_muted"] = serverMuted_.count({serverId, seat.userId}) > 0;
            o["is_bot"] = voiceIsBot(seat.userId, channelId);
            occupants.push_back(o);
        }
    }
    return Json{{"channel_id", channelId}, {"occupants", occupants}};
}

void Service::announceVoicePresence(const std::string& channelId) {
    const std::string text = jsonFrame("voice_presence", voicePresencePayload(channelId));
    for (const std::string& viewer : voiceViewers(channelId))
        for (int64_t d : activeDevices(viewer)) fx_.live.push_back({d, text});
}

void Service::takeSeat(const std::string& channelId, const std::string& userId, int64_t deviceId) {
    if (auto seat = seatOf(userId)) {
        if (seat->first == channelId) {
            voiceSeats_[channelId][seat->second].deviceId = deviceId;
            return;
        }
        freeSeat(userId);
    }
    voiceSeats_[channelId].push_back(VoiceSeat{userId, deviceId});
    announceVoicePresence(channelId);
}

std::optional<std::string> Service::freeSeat(const std::string& userId) {
    auto seat = seatOf(userId);
    if (!seat) return std::nullopt;
    auto& seats = voiceSeats_[seat->first];
    const int64_t device = seats[seat->second].deviceId;
    seats.erase(seats.begin() + static_cast<std::ptrdiff_t>(seat->second));
    if (seats.empty()) voiceSeats_.erase(seat->first);
    cancelSeatGrace(device);
    announceVoicePresence(seat->first);
    return seat->first;
}

void Service::leaveVoice(const std::string& userId) {
    freeSeat(userId);
}

void Service::endVoiceSeatIn(const std::string& serverId, const std::string& userId) {
    auto seat = seatOf(userId);
    if (seat && voiceAccess(userId, seat->first).serverId == serverId) freeSeat(userId);
}

void Service::closeVoiceChannel(const std::string& channelId) {
    std::set<std::string> told;
    if (auto it = voiceSeats_.find(channelId); it != voiceSeats_.end()) {
        for (const VoiceSeat& seat : it->second) {
            cancelSeatGrace(seat.deviceId);
            told.insert(seat.userId);
        }
        voiceSeats_.erase(it);
    }
    for (const std::string& u : voiceViewers(channelId)) told.insert(u);
    const std::string text = jsonFrame("voice_channel_closed", Json{{"channel_id", channelId}});
    const std::string empty =
        jsonFrame("voice_presence", Json{{"channel_id", channelId}, {"occupants", Json::array()}});
    for (const std::string& u : told) {
        for (int64_t d : activeDevices(u)) {
            fx_.live.push_back({d, text});
            fx_.live.push_back({d, empty});
        }
    }
    declaredVoice_.erase(channelId);
}

void Service::forgetVoiceChannel(const std::string& channelId) {
    auto it = voiceSeats_.find(channelId);
    if (it == voiceSeats_.end()) return;
    for (const VoiceSeat& seat : it->second) cancelSeatGrace(seat.deviceId);
    voiceSeats_.erase(it);
}

void Service::voiceDeviceConnected(int64_t deviceId, const std::string& userId) {
    cancelSeatGrace(deviceId);
    auto socket = deviceSocket_.find(deviceId);
    if (socket == deviceSocket_.end()) return;
    auto c = conns_.find(socket->second);
    if (c == conns_.end()) return;
    for (const std::string& channel : visibleVoiceChannels(userId))
        writeFrame(c->second, jsonFrame("voice_presence", voicePresencePayload(channel)));
}

void Service::restoreVoiceMemory(VoiceMemory&& memory) {
    heldCallFrames_ = std::move(memory.held);
    voiceSeats_ = std::move(memory.seats);
    serverMuted_ = std::move(memory.muted);
    // A seat given back whose device has gone meanwhile waits out its grace again.
    for (const auto& [_, seats] : voiceSeats_)
        for (const VoiceSeat& seat : seats)
            if (!deviceSocket_.count(seat.deviceId) && !seatGrace_.count(seat.deviceId)) startSeatGrace(seat.deviceId);
}

void Service::voiceDeviceGone(int64_t deviceId) {
    bool seated = false;
    for (const auto& [_, seats] : voiceSeats_)
        for (const VoiceSeat& seat : seats) seated = seated || seat.deviceId == deviceId;
    if (!seated) return;
    startSeatGrace(deviceId);
}

void Service::startSeatGrace(int64_t deviceId) {
    cancelSeatGrace(deviceId);
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, deviceId] {
        if (deviceSocket_.count(deviceId)) return;
        try {
            inTransaction([&] {
                for (const auto& [_, seats] : voiceSeats_) {
                    for (const VoiceSeat& seat : seats) {
                        if (seat.deviceId != deviceId) continue;
                        const std::string user = seat.userId;
                        freeSeat(user);
                        return;
                    }
                }
            });
        } catch (const std::exception& e) {
            logLine(std::string("freeing a voice seat failed: ") + e.what());
        }
    });
    timer->start(static_cast<int>(callConfig_.seatGraceMs));
    seatGrace_[deviceId] = timer;
}

void Service::cancelSeatGrace(int64_t deviceId) {
    auto it = seatGrace_.find(deviceId);
    if (it == seatGrace_.end()) return;
    it->second->stop();
    it->second->deleteLater();  // it may be the timer whose timeout runs now
    seatGrace_.erase(it);
}

// ---- frames ----

void Service::handleVoiceFrame(Conn& conn, const std::string& type, const Json& payload) {
    const std::string channelId = reqString(payload, "channel_id", 64);
    const Json refs = Json{{"channel_id", channelId}};
    if (type == "voice_leave") {
        if (auto seat = seatOf(conn.userId); seat && seat->first == channelId) freeSeat(conn.userId);
        return;
    }
    if (type == "voice_join") {
        const VoiceChannelAccess access = voiceAccess(conn.userId, channelId);
        if (!access.exists || !access.view) throw channelNotFound(channelId);
        if (!access.connect) throw ApiError(403, "FORBIDDEN", "you may not connect to this voice channel", refs);
        if (access.takenDown) throw ApiError(403, "FORBIDDEN", "this server was taken down", refs);
        auto seat = seatOf(conn.userId);
        const bool here = seat && seat->first == channelId;
        auto it = voiceSeats_.find(channelId);
        const int64_t others = (it == voiceSeats_.end() ? 0 : static_cast<int64_t>(it->second.size())) - (here ? 1 : 0);
        if (others >= callConfig_.voiceCapacity)
            throw ApiError(409, "VOICE_CHANNEL_FULL", "the voice channel is full",
                           Json{{"channel_id", channelId}, {"max", callConfig_.voiceCapacity}});
        takeSeat(channelId, conn.userId, conn.deviceId);
        return;
    }
    // voice_key: the seat's device hands its sealed seed to occupant devices only.
    auto seat = seatOf(conn.userId);
    if (!seat || seat->first != channelId || voiceSeats_[channelId][seat->second].deviceId != conn.deviceId)
        throw ApiError(409, "NOT_IN_VOICE", "this device is not in that voice channel", refs);
    const int64_t keyVersion = reqInt(payload, "key_version", 0, INT64_MAX);
    const Json& list = reqArray(payload, "recipients", kMaxVoiceRecipients);
    std::vector<LiveFrame> frames;
    std::set<int64_t> seen;
    for (const Json& entry : list) {
        const auto [user, device, ciphertext, msgType] = readSealedRecipient(entry, kMaxSealedChars);
        auto target = seatOf(user);
        if (!target || target->first != channelId || voiceSeats_[channelId][target->second].deviceId != device ||
            user == conn.userId)
            throw ApiError(403, "FORBIDDEN", "voice keys go to the other devices in the channel only", refs);
        if (!seen.insert(device).second) throw validationError("recipients", "names one device twice");
        Json out = Json::object();
        out["channel_id"] = channelId;
        out["from_user"] = conn.userId;
        out["from_device"] = conn.deviceId;
        out["key_version"] = keyVersion;
        out["ciphertext"] = ciphertext;
        out["msg_type"] = msgType;
        frames.push_back({device, jsonFrame("voice_key", out)});
    }
    for (LiveFrame& f : frames) fx_.live.push_back(std::move(f));
}

// ---- routes ----

void Service::registerVoiceRoutes() {
    addRoute("POST", "/v1/channels/*/voice-token", Access::User, [this](Ctx& c) -> std::optional<Json> {
        const std::string channelId = c.caps[0];
        const VoiceChannelAccess access = voiceAccess(c.me().userId, channelId);
        if (!access.exists || !access.view) throw channelNotFound(channelId);
        if (!access.connect) throw forbidden("you may not connect to this voice channel");
        if (access.takenDown) throw forbidden("this server was taken down");
        auto it = voiceSeats_.find(channelId);
        int64_t others = 0;
        if (it != voiceSeats_.end())
            for (const VoiceSeat& s : it->second) others += s.userId != c.me().userId;
        if (others >= callConfig_.voiceCapacity)
            throw ApiError(409, "VOICE_CHANNEL_FULL", "the voice channel is full",
                           Json{{"max", callConfig_.voiceCapacity}});
        return roomAnswer("voice:" + channelId, c.me());
    });

    auto moderator = [this](const std::string& userId) {
        auto names = store_->one("SELECT username, display_name FROM users WHERE id = ?", userId);
        Json by = Json::object();
        by["by_user_id"] = userId;
        by["by_username"] = names && !names->isNull(0) ? Json(names->str(0)) : Json(nullptr);
        by["by_display_name"] = names && !names->isNull(1) ? Json(names->str(1)) : Json(nullptr);
        return by;
    };
    // The voice channel of `serverId` the member sits in, or NOT_IN_VOICE.
    auto seatInServer = [this](const std::string& serverId, const std::string& userId) {
        auto seat = seatOf(userId);
        if (!seat || voiceAccess(userId, seat->first).serverId != serverId)
            throw ApiError(409, "NOT_IN_VOICE", "that member is not in a voice channel of this server");
        return seat->first;
    };

    auto setMute = [this](Ctx& c, bool muted) {
        const std::string serverId = c.caps[0], target = lower(c.caps[1]);
        // In the channel the member sits in; the server's bit for a member out of voice.
        requireVoiceModeration(c.me().userId, serverId, target, "mute_members", [&] {
            auto seat = seatOf(target);
            if (seat && voiceAccess(target, seat->first).serverId == serverId)
                return std::vector<std::string>{seat->first};
            return std::vector<std::string>{};
        });
        if (muted)
            serverMuted_.insert({serverId, target});
        else
            serverMuted_.erase({serverId, target});
        if (auto seat = seatOf(target); seat && voiceAccess(target, seat->first).serverId == serverId)
            announceVoicePresence(seat->first);
    };
    addRoute("PUT", "/v1/servers/*/members/*/voice-mute", Access::User, [setMute](Ctx& c) -> std::optional<Json> {
        setMute(c, true);
        return std::nullopt;
    });
    addRoute("DELETE", "/v1/servers/*/members/*/voice-mute", Access::User, [setMute](Ctx& c) -> std::optional<Json> {
        setMute(c, false);
        return std::nullopt;
    });

    addRoute("POST", "/v1/servers/*/members/*/voice-disconnect", Access::User,
             [this, moderator, seatInServer](Ctx& c) -> std::optional<Json> {
                 const std::string serverId = c.caps[0], target = lower(c.caps[1]);
                 std::string channelId;
                 requireVoiceModeration(c.me().userId, serverId, target, "move_members", [&] {
                     channelId = seatInServer(serverId, target);
                     return std::vector<std::string>{channelId};
                 });
                 freeSeat(target);
                 Json payload = moderator(c.me().userId);
                 payload["channel_id"] = channelId;
                 emitLiveToUser(target, "voice_disconnected", payload);
                 return std::nullopt;
             });

    addRoute("POST", "/v1/servers/*/members/*/voice-move", Access::User,
             [this, moderator, seatInServer](Ctx& c) -> std::optional<Json> {
                 const std::string serverId = c.caps[0], target = lower(c.caps[1]);
                 const std::string to = reqString(c.body, "channel_id", 64);
                 std::string from;
                 // The bit where the member sits and where they go.
                 requireVoiceModeration(c.me().userId, serverId, target, "move_members", [&] {
                     from = seatInServer(serverId, target);
                     const VoiceChannelAccess dest = voiceAccess(target, to);
                     if (!dest.exists || dest.serverId != serverId) throw channelNotFound(to);
                     return std::vector<std::string>{from, to};
                 });
                 const VoiceChannelAccess access = voiceAccess(target, to);
                 if (!access.connect)
                     throw ApiError(403, "CANNOT_CONNECT", "that member may not connect to the voice channel");
                 if (from == to) return std::nullopt;
                 auto seat = seatOf(target);
                 const int64_t device = voiceSeats_[from][seat->second].deviceId;
                 freeSeat(target);
                 takeSeat(to, target, device);
                 Json payload = moderator(c.me().userId);
                 payload["from_channel_id"] = from;
                 payload["to_channel_id"] = to;
                 emitLiveToUser(target, "voice_moved", payload);
                 return std::nullopt;
             });

    if (!options_.testControl) return;

    addRoute("POST", "/_test/voice/channels", Access::TestControl, [this](Ctx& c) -> std::optional<Json> {
        const std::string channelId = reqString(c.body, "channel_id", 64);
        DeclaredVoiceChannel channel;
        channel.serverId = reqString(c.body, "server_id", 64);
        for (const Json& m : reqArray(c.body, "members", 1000)) {
            if (!m.is_object()) throw validationError("members", "must hold member objects");
            VoiceRights rights;
            rights.view = optBool(m, "view").value_or(true);
            rights.connect = optBool(m, "connect").value_or(true);
            rights.muteMembers = optBool(m, "mute_members").value_or(false);
            rights.moveMembers = optBool(m, "move_members").value_or(false);
            rights.bot = optBool(m, "bot").value_or(false);
            rights.rank = optInt(m, "rank", 0, 1000).value_or(0);
            channel.members[reqUuid(m, "user_id")] = rights;
        }
        declaredVoice_[channelId] = channel;
        announceVoicePresence(channelId);
        return std::nullopt;
    });

    addRoute("DELETE", "/_test/voice/channels/*", Access::TestControl, [this](Ctx& c) -> std::optional<Json> {
        if (!declaredVoice_.count(c.caps[0])) throw notFound("no such voice channel");
        closeVoiceChannel(c.caps[0]);
        return std::nullopt;
    });

    addRoute("POST", "/_test/voice/flags", Access::TestControl, [this](Ctx& c) -> std::optional<Json> {
        const std::string userId = reqUuid(c.body, "user_id");
        auto seat = seatOf(userId);
        if (!seat) throw ApiError(409, "NOT_IN_VOICE", "that user is not in a voice channel");
        VoiceSeat& s = voiceSeats_[seat->first][seat->second];
        if (auto v = optBool(c.body, "is_sharing")) s.sharing = *v;
        if (auto v = optBool(c.body, "is_camera_on")) s.camera = *v;
        announceVoicePresence(seat->first);
        return std::nullopt;
    });

    addRoute("GET", "/_test/voice/channels/*", Access::TestControl, [this](Ctx& c) -> std::optional<Json> {
        Json occupants = Json::array();
        if (auto it = voiceSeats_.find(c.caps[0]); it != voiceSeats_.end())
            for (const VoiceSeat& s : it->second)
                occupants.push_back(Json{{"user_id", s.userId}, {"device_id", s.deviceId}});
        return Json{{"channel_id", c.caps[0]}, {"occupants", occupants}};
    });
}

}  // namespace kavru::devservice
