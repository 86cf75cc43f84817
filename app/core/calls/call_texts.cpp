/*
 * Turns call states and flags into tones, titles and a notice, and keeps no state of its own.
 * toneFor compares the state before a change with the session after it, and sessionNotificationFor
 * builds a content struct that toMap flattens into plain values. Where there is nothing to play or
 * show, the result is std::nullopt.
 */
#include "core/calls/call_texts.h"

#include <QStringList>

namespace kavru::calls {

QString callToneWord(CallTone tone) {
    switch (tone) {
    case CallTone::connected:
        return QStringLiteral("connected");
    case CallTone::ended:
        return QStringLiteral("ended");
    case CallTone::busy:
        return QStringLiteral("busy");
    }
    return {};
}

// Tones belong to transitions: a repeated update that stays active or stays ended gives none.
std::optional<CallTone> toneFor(CallState previous, const CallSession& session) {
    if (session.state == CallState::active && previous != CallState::active) return CallTone::connected;
    // Past this line the session has just ended, so the state it left decides the tone.
    if (session.state != CallState::ended || previous == CallState::ended) return std::nullopt;
    switch (previous) {
    case CallState::outgoingRinging:
        switch (session.endReason) {
        case CallEndReason::declined:
        case CallEndReason::busy:
        case CallEndReason::unreachable:
        case CallEndReason::refused:
            return CallTone::busy;
        case CallEndReason::ringTimeout:
            return CallTone::ended;
        // An unanswered outgoing ring that ends for a reason not listed above is silent.
        default:
            return std::nullopt;
        }
    case CallState::connecting:
    case CallState::active:
        return CallTone::ended;
    case CallState::idle:
    case CallState::incomingRinging:
    case CallState::ended:
        break;
    }
    return std::nullopt;
}

QString incomingRingTitle(const AppLocalizations& texts, bool video) {
    return (video ? kIncomingVideoCallTitle : kIncomingVoiceCallTitle).pick(texts);
}

QString missedCallTitle(const AppLocalizations& texts, bool video) {
    return (video ? kMissedVideoCallTitle : kMissedCallTitle).pick(texts);
}

QString sessionNotificationActionWireName(SessionNotificationAction action) {
    switch (action) {
    case SessionNotificationAction::stopSharing:
        return QStringLiteral("stop_sharing");
    case SessionNotificationAction::leave:
        return QStringLiteral("leave");
    case SessionNotificationAction::endCall:
        return QStringLiteral("end_call");
    }
    return {};
}

// face is left out of the map, just as operator== ignores it.
QVariantMap SessionNotificationContent::toMap() const {
    QStringList names;
    for (SessionNotificationAction action : actions) names << sessionNotificationActionWireName(action);
    return {{QStringLiteral("title"), title}, {QStringLiteral("line"), line}, {QStringLiteral("actions"), names}};
}

std::optional<SessionNotificationContent> sessionNotificationFor(const AppLocalizations& texts,
                                                                 const std::optional<QString>& channelName,
                                                                 bool sessionUp, bool reconnecting, bool sharing,
                                                                 const std::optional<QString>& serverName) {
    if (!sessionUp) return std::nullopt;
    const QString channel = channelName.value_or(QString()).trimmed();
    const QString server = serverName.value_or(QString()).trimmed();
    SessionNotificationContent content;
    // " Lobby " with "Home" gives "Lobby · Home"; a blank server leaves "Lobby", and two blank
    // names leave an empty title.
    if (!channel.isEmpty() && !server.isEmpty()) {
        content.title = channel + QStringLiteral(" · ") + server;
    } else {
        content.title = channel.isEmpty() ? server : channel;
    }
    // Reconnecting outranks sharing for the line only. The actions below look at sharing alone, so
    // a reconnecting session can still offer stopSharing.
    if (reconnecting) {
        content.line = kSessionReconnecting.pick(texts);
    } else if (sharing) {
        content.line = kSessionSharingScreen.pick(texts);
    } else {
        content.line = kSessionInVoice.pick(texts);
    }
    // Keep this order fixed, because operator== compares the actions in sequence.
    if (sharing) content.actions.push_back(SessionNotificationAction::stopSharing);
    content.actions.push_back(SessionNotificationAction::leave);
    return content;
}

}  // namespace kavru::calls
