#pragma once

// In-memory presence: friends online or away (only what the current
// connection reported) and the occupants of voice channels; plus the nudge
// that tells server screens to re-read after a permission change or a
// reconnection.

#include "base/json/json.h"
#include "base/stream/stream.h"
#include "base/stream/subscription.h"

#include <QHash>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace kavru {
class AppLocalizations;
}

namespace kavru::social {

enum class FriendPresenceState { online, away, offline };

std::optional<std::pair<FriendPresenceState, QString>> parseFriendPresence(const Json& payload);

class FriendPresenceStore {
public:
    void apply(const Json& payload);
    FriendPresenceState stateOf(const QString& userId) const;
    void forget(const QString& userId);
    void clear();
    Stream<QString>& changes() { return changes_; }

private:
    void emitChange(const QString& userId);
    std::map<QString, FriendPresenceState> states_;
    Stream<QString> changes_;
};

struct VoiceOccupant {
    QString userId;
    std::optional<QString> username;
    std::optional<QString> displayName;
    bool sharing = false;
    bool cameraOn = false;
    bool serverMuted = false;
    bool isBot = false;
    bool operator==(const VoiceOccupant&) const = default;
    // Display name, else username (each trimmed), else "Someone" / "Biri".
    QString nameIn(const AppLocalizations& l10n) const;
};
size_t qHash(const VoiceOccupant& o, size_t seed = 0);

std::optional<std::pair<QString, std::vector<VoiceOccupant>>> parseVoicePresence(const Json& payload);

class VoicePresenceStore {
public:
    // Applies one "voice_presence" payload; answers the occupants it named.
    std::vector<VoiceOccupant> apply(const Json& payload);
    std::vector<VoiceOccupant> occupantsOf(const QString& channelId) const;
    int occupantCountOf(const QString& channelId) const;
    Stream<QString>& changes() { return changes_; }

private:
    std::map<QString, std::vector<VoiceOccupant>> channels_;
    Stream<QString> changes_;
};

class ServerPermissionsNudge {
public:
    // A "server_permissions_changed" payload: signals its server id.
    void apply(const Json& payload);
    // The socket connected again: signals no server.
    void reconnected();
    // The signals naming this server, and the reconnection signals.
    Subscription about(const QString& serverId, std::function<void()> listener);
    // Only the signals that name a server.
    Subscription changes(std::function<void(const QString&)> listener);
    // Only the reconnection signals.
    Subscription reconnects(std::function<void()> listener);

private:
    Stream<std::optional<QString>> signals_;
};

}  // namespace kavru::social
