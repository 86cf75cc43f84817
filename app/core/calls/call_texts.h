#pragma once

// The small pieces around a call that make sound or text: the one-shot tone of
// a change of the call session, the ring titles and the ongoing voice session
// notice. English and Turkish.

#include "core/calls/call_session.h"
#include "l10n/app_localizations.h"

#include <QString>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace kavru::calls {

inline constexpr TextPair kIncomingVideoCallTitle{"Incoming video call", "Gelen görüntülü arama"};
inline constexpr TextPair kIncomingVoiceCallTitle{"Incoming voice call", "Gelen sesli arama"};
inline constexpr TextPair kMissedVideoCallTitle{"Missed video call", "Cevapsız görüntülü arama"};
inline constexpr TextPair kMissedCallTitle{"Missed call", "Cevapsız arama"};
// The window's title while a call rings in.
inline constexpr TextPair kRingingPageTitle{"Incoming call · Kavru", "Gelen arama · Kavru"};
inline constexpr TextPair kSessionReconnecting{"Reconnecting…", "Yeniden bağlanılıyor…"};
inline constexpr TextPair kSessionSharingScreen{"Sharing your screen", "Ekranını paylaşıyorsun"};
inline constexpr TextPair kSessionInVoice{"In voice", "Ses kanalında"};

// The one-shot sounds of a call; each names its sound file by its word.
enum class CallTone { connected, ended, busy };

// "connected", "ended" or "busy".
QString callToneWord(CallTone tone);

// The one-shot tone for a change of the call session from `previous`, if any.
std::optional<CallTone> toneFor(CallState previous, const CallSession& session);

QString incomingRingTitle(const AppLocalizations& texts, bool video);
QString missedCallTitle(const AppLocalizations& texts, bool video);

enum class SessionFace { channel };

enum class SessionNotificationAction { stopSharing, leave, endCall };

// "stop_sharing", "leave" or "end_call".
QString sessionNotificationActionWireName(SessionNotificationAction action);

struct SessionNotificationContent {
    SessionFace face = SessionFace::channel;
    QString title;
    QString line;
    std::vector<SessionNotificationAction> actions;

    // Equal over title, line and the actions in order.
    bool operator==(const SessionNotificationContent& other) const {
        return title == other.title && line == other.line && actions == other.actions;
    }
    // {"title", "line", "actions": the actions' wire names}.
    QVariantMap toMap() const;
};

// The ongoing-session notice of a voice session; none when the session is
// not up. The title joins the trimmed channel and server names with " · ".
std::optional<SessionNotificationContent> sessionNotificationFor(const AppLocalizations& texts,
                                                                 const std::optional<QString>& channelName,
                                                                 bool sessionUp, bool reconnecting, bool sharing,
                                                                 const std::optional<QString>& serverName);

}  // namespace kavru::calls
