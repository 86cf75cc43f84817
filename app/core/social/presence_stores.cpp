#include "core/social/presence_stores.h"

#include "base/json/present.h"
#include "l10n/app_localizations.h"

namespace kavru::social {
std::optional<std::pair<FriendPresenceState, QString>> parseFriendPresence(const Json& payload) {
    if (!payload.is_object()) return std::nullopt;
    const auto user = ifPresent<QString>(payload, "user_id");
    const auto state = ifPresent<QString>(payload, "state");
    if (!user || user->isEmpty() || !state) return std::nullopt;
    if (*state == QLatin1String("online")) return std::make_pair(FriendPresenceState::online, *user);
    if (*state == QLatin1String("away")) return std::make_pair(FriendPresenceState::away, *user);
    if (*state == QLatin1String("offline")) return std::make_pair(FriendPresenceState::offline, *user);
    return std::nullopt;
}

void FriendPresenceStore::emitChange(const QString& userId) {
    if (!changes_.isClosed()) changes_.add(userId);
}

void FriendPresenceStore::apply(const Json& payload) {
    const auto parsed = parseFriendPresence(payload);
    if (!parsed) return;
    const auto& [state, user] = *parsed;
    if (state == FriendPresenceState::offline) {
        forget(user);
        return;
    }
    const auto it = states_.find(user);
    if (it != states_.end() && it->second == state) return;
    states_[user] = state;
    emitChange(user);
}

FriendPresenceState FriendPresenceStore::stateOf(const QString& userId) const {
    const auto it = states_.find(userId);
    return it == states_.end() ? FriendPresenceState::offline : it->second;
}

void FriendPresenceStore::forget(const QString& userId) {
    if (states_.erase(userId) > 0) emitChange(userId);
}

void FriendPresenceStore::clear() {
    auto old = std::move(states_);
    states_.clear();
    for (const auto& [user, _] : old) emitChange(user);
}

QString VoiceOccupant::nameIn(const AppLocalizations& l10n) const {
    if (displayName && !displayName->trimmed().isEmpty()) return displayName->trimmed();
    if (username && !username->trimmed().isEmpty()) return username->trimmed();
    return TextPair{"Someone", "Biri"}.pick(l10n);
}

size_t qHash(const VoiceOccupant& o, size_t seed) {
    return qHashMulti(seed, o.userId, o.username.value_or(QString()), o.displayName.value_or(QString()), o.sharing,
                      o.cameraOn, o.serverMuted, o.isBot);
}

std::optional<std::pair<QString, std::vector<VoiceOccupant>>> parseVoicePresence(const Json& payload) {
    if (!payload.is_object()) return std::nullopt;
    const auto channel = ifPresent<QString>(payload, "channel_id");
    if (!channel || channel->isEmpty()) return std::nullopt;
    std::vector<VoiceOccupant> occupants;
    const auto list = payload.find("occupants");
    if (list != payload.end() && list->is_array()) {
        for (const Json& item : *list) {
            if (!item.is_object()) continue;
            const auto user = ifPresent<QString>(item, "user_id");
            if (!user || user->isEmpty()) continue;
            occupants.push_back(VoiceOccupant{*user, ifPresent<QString>(item, "username"),
                                              ifPresent<QString>(item, "display_name"), flag(item, "is_sharing", false),
                                              flag(item, "is_camera_on", false), flag(item, "is_server_muted", false),
                                              flag(item, "is_bot", false)});
        }
    }
    return std::make_pair(*channel, std::move(occupants));
}

std::vector<VoiceOccupant> VoicePresenceStore::apply(const Json& payload) {
    auto parsed = parseVoicePresence(payload);
    if (!parsed) return {};
    auto& [channel, occupants] = *parsed;
    const auto it = channels_.find(channel);
    if (!occupants.empty()) {
        if (it != channels_.end() && it->second == occupants) return occupants;
        channels_[channel] = occupants;
        if (!changes_.isClosed()) changes_.add(channel);
    } else if (it != channels_.end()) {
        channels_.erase(it);
        if (!changes_.isClosed()) changes_.add(channel);
    }
    return occupants;
}

std::vector<VoiceOccupant> VoicePresenceStore::occupantsOf(const QString& channelId) const {
    const auto it = channels_.find(channelId);
    return it == channels_.end() ? std::vector<VoiceOccupant>{} : it->second;
}

int VoicePresenceStore::occupantCountOf(const QString& channelId) const {
    const auto it = channels_.find(channelId);
    return it == channels_.end() ? 0 : static_cast<int>(it->second.size());
}

void ServerPermissionsNudge::apply(const Json& payload) {
    if (!payload.is_object()) return;
    const auto server = ifPresent<QString>(payload, "server_id");
    if (server && !server->isEmpty()) signals_.add(*server);
}

void ServerPermissionsNudge::reconnected() {
    signals_.add(std::nullopt);
}

Subscription ServerPermissionsNudge::about(const QString& serverId, std::function<void()> listener) {
    return signals_.listen([serverId, listener = std::move(listener)](const std::optional<QString>& s) {
        if (!s || *s == serverId) listener();
    });
}

Subscription ServerPermissionsNudge::changes(std::function<void(const QString&)> listener) {
    return signals_.listen([listener = std::move(listener)](const std::optional<QString>& s) {
        if (s) listener(*s);
    });
}

Subscription ServerPermissionsNudge::reconnects(std::function<void()> listener) {
    return signals_.listen([listener = std::move(listener)](const std::optional<QString>& s) {
        if (!s) listener();
    });
}

}  // namespace kavru::social
