#pragma once

// Texts and pictures that several notifiers share: the placeholder shown
// while message previews are off, user names, the title of a channel
// notification, the one-line texts of media, the picture of a user, group or
// server, and the lines of a conversation's notification.

#include "core/model/face_kind.h"
#include "core/storage/rows.h"
#include "l10n/app_localizations.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace kavru::storage {
class AppDatabase;
class Conn;
}  // namespace kavru::storage

namespace kavru::notification {

struct NotificationContent {
    QString title;
    QString body;
    bool operator==(const NotificationContent&) const = default;
    QString toString() const;
};

namespace NotificationPresenter {
NotificationContent placeholder(const AppLocalizations& texts);
}

// "Deleted account" when deleted, else the user's resolved name.
QString notificationName(const AppLocalizations& texts, bool deleted, const std::optional<QString>& displayName,
                         const QString& userId, const std::optional<QString>& username);

// server + " · #" + channel, each trimmed, with their fall-backs.
QString secretChannelTitle(const AppLocalizations& texts, const std::optional<QString>& channelName,
                           const std::optional<QString>& serverName);

// "📷 Photo", "🎥 clip", "📎 report.pdf": a symbol by kind ("image", "video",
// anything else a file), a blank, then the trimmed caption or a noun.
QString mediaNotificationStandIn(const AppLocalizations& texts, const QString& caption, const QString& kind);
// The content unchanged without attachment bytes; else its media text.
QString standInForStoredContent(const AppLocalizations& texts, const std::optional<std::vector<uint8_t>>& attachment,
                                const QString& content);

// The cached picture file of a user, group or server when one exists.
// `avatarRoot` is the picture cache's folder. Never fails.
QCoro::Task<std::optional<QString>> notificationPicturePath(storage::AppDatabase& db, QString avatarRoot, FaceKind kind,
                                                            QString id);

struct ConversationLine {
    QDateTime at;
    std::optional<QString> messageId;  // none for a reaction line
    QString senderId;
    QString text;
    bool operator==(const ConversationLine&) const = default;
};

struct ConversationLines {
    std::optional<storage::Conversation> chat;
    std::vector<ConversationLine> lines;  // oldest first
    int64_t waiting = 0;
    bool withheld = false;
};

// How many waiting reactions a conversation's notification considers.
inline constexpr int64_t kWaitingReactionLimit = 8;

// The lines of a conversation's notification, read in one database job.
QCoro::Task<ConversationLines> conversationLines(storage::AppDatabase& db, const AppLocalizations& texts,
                                                 QString conversationId, int64_t limit, std::optional<QString> selfId);
// The same over a connection (the job itself; for benchmarks and callers
// that join it with other reads).
ConversationLines conversationLinesOn(storage::Conn& c, const AppLocalizations& texts, const QString& conversationId,
                                      int64_t limit, const std::optional<QString>& selfId);

}  // namespace kavru::notification
