#pragma once

// Notification ids, thread identifiers and categories.
//
// A notification's id is computed from a text key, so the same key gives
// the same id in every run and on every device: a notification drawn in an
// earlier run is found, compared and withdrawn by its key.

#include <QString>
#include <QStringView>

namespace kavru::notification {

// 1 … 2^30 − 1: a one-at-a-time hash over the key's UTF-16 code units,
// kept to its low 30 bits, 0 read as 1.
int notificationIdOf(QStringView key);

inline const QString kReplyCategory = QStringLiteral("kavru.reply");
inline const QString kRetryCategory = QStringLiteral("kavru.retry");

inline QString conversationThread(const QString& conversationId) {
    return QStringLiteral("conversation_") + conversationId;
}
inline QString channelThread(const QString& channelId) {
    return QStringLiteral("channel_") + channelId;
}
inline QString channelKey(const QString& channelId) {
    return QStringLiteral("chan:") + channelId;
}
inline QString retryKey(const QString& retryId) {
    return QStringLiteral("retry:") + retryId;
}
inline const QString kFriendKey = QStringLiteral("friend:incoming");
inline const QString kCallsThread = QStringLiteral("calls");
inline const QString kFriendsThread = QStringLiteral("friends");

}  // namespace kavru::notification
