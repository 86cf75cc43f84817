#include "core/notification/notification_presenter.h"

#include "core/media/avatar_cache.h"
#include "core/notification/notification_texts.h"
#include "core/storage/app_database.h"
#include "core/storage/queries.h"
#include "core/messages/replies.h"
#include "core/text/user_labels.h"
#include "proto/chat.pb.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace kavru::notification {

QString NotificationContent::toString() const {
    return QStringLiteral("NotificationContent(title: ") + title + QStringLiteral(", body: ") + body + QLatin1Char(')');
}

NotificationContent NotificationPresenter::placeholder(const AppLocalizations& texts) {
    return {kPlaceholderTitle.pick(texts), kPlaceholderBody.pick(texts)};
}

QString notificationName(const AppLocalizations& texts, bool deleted, const std::optional<QString>& displayName,
                         const QString& userId, const std::optional<QString>& username) {
    if (deleted) return kDeletedAccount.pick(texts);
    return resolveUserName(displayName.value_or(QString()), userId, username.value_or(QString()));
}

QString secretChannelTitle(const AppLocalizations& texts, const std::optional<QString>& channelName,
                           const std::optional<QString>& serverName) {
    QString server = serverName.value_or(QString()).trimmed();
    QString channel = channelName.value_or(QString()).trimmed();
    if (server.isEmpty()) server = kServerFallback.pick(texts);
    if (channel.isEmpty()) channel = kChannelFallback.pick(texts);
    return server + QStringLiteral(" · #") + channel;
}

QString mediaNotificationStandIn(const AppLocalizations& texts, const QString& caption, const QString& kind) {
    QString symbol;
    QString noun;
    if (kind == QLatin1String("image")) {
        symbol = QStringLiteral("📷");
        noun = kPhoto.pick(texts);
    } else if (kind == QLatin1String("video")) {
        symbol = QStringLiteral("🎥");
        noun = kVideo.pick(texts);
    } else {
        symbol = QStringLiteral("📎");
        noun = kFile.pick(texts);
    }
    const QString trimmed = caption.trimmed();
    return symbol + QLatin1Char(' ') + (trimmed.isEmpty() ? noun : trimmed);
}

QString standInForStoredContent(const AppLocalizations& texts, const std::optional<std::vector<uint8_t>>& attachment,
                                const QString& content) {
    if (!attachment || attachment->empty()) return content;
    QString kind = QStringLiteral("file");
    chat::v1::Attachment parsed;
    if (parsed.ParseFromArray(attachment->data(), int(attachment->size()))) {
        if (parsed.kind() == chat::v1::ATTACHMENT_KIND_IMAGE)
            kind = QStringLiteral("image");
        else if (parsed.kind() == chat::v1::ATTACHMENT_KIND_VIDEO)
            kind = QStringLiteral("video");
    }
    return mediaNotificationStandIn(texts, content, kind);
}

QCoro::Task<std::optional<QString>> notificationPicturePath(storage::AppDatabase& db, QString avatarRoot, FaceKind kind,
                                                            QString id) {
    const QString trimmed = id.trimmed();
    if (!media::isAvatarCacheId(trimmed) || avatarRoot.isEmpty()) co_return std::nullopt;
    const QString wire = faceKindWireName(kind);
    std::optional<QString> hash;
    try {
        hash = co_await db.run(storage::q::avatarCacheHash, wire, trimmed);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    if (!hash || hash->isEmpty()) co_return std::nullopt;
    const QString path = media::avatarCacheFile(avatarRoot, kind, trimmed);
    if (!QFileInfo(path).isFile()) co_return std::nullopt;
    co_return path;
}

ConversationLines conversationLinesOn(storage::Conn& c, const AppLocalizations& texts, const QString& conversationId,
                                      int64_t limit, const std::optional<QString>& selfId) {
    ConversationLines out;
    c.select(QStringLiteral("SELECT * FROM conversations WHERE id = ?"), {conversationId},
             [&](const storage::Statement& s) { out.chat = storage::Conversation::map(s); });
    const int64_t window = out.chat ? out.chat->unreadCount : 1;
    const QString self = selfId.value_or(QString());
    // Without blocked users nothing in the window is left out, so its newest
    // `limit` rows are all that need reading (a busy conversation's window can
    // hold thousands).
    const bool anyBlocked =
        c.scalarInt(QStringLiteral("SELECT EXISTS (SELECT 1 FROM blocked_users)"), {}).value_or(0) != 0;
    const int64_t read = anyBlocked ? window : std::min(window, std::max<int64_t>(limit, 0));
    const storage::UnreadTail tail = storage::q::unreadFromOthers(c, conversationId, self, limit, read);
    std::vector<storage::WaitingReaction> reactions;
    bool blockedReaction = false;
    if (selfId) {
        reactions = storage::q::waitingReactions(c, conversationId, *selfId, kWaitingReactionLimit);
        blockedReaction = !storage::q::waitingReactions(c, conversationId, *selfId, 1, true).empty();
    }
    out.withheld = tail.blocked >= 1 || blockedReaction;

    std::vector<ConversationLine> lines;
    lines.reserve(tail.messages.size() + reactions.size());
    for (const auto& m : tail.messages)
        lines.push_back({m.createdAt, m.id, m.senderId, standInForStoredContent(texts, m.attachment, m.content)});
    for (const auto& r : reactions) {
        const QString quote =
            messages::MessageQuote::cut(standInForStoredContent(texts, r.target.attachment, r.target.content));
        lines.push_back({r.at, std::nullopt, r.reactorId, reactedLine(texts, r.emoji, quote)});
    }
    std::stable_sort(lines.begin(), lines.end(),
                     [](const ConversationLine& a, const ConversationLine& b) { return a.at < b.at; });
    if (limit >= 0 && int64_t(lines.size()) > limit) lines.erase(lines.begin(), lines.end() - limit);
    out.lines = std::move(lines);
    out.waiting = window - tail.blocked + int64_t(reactions.size());
    return out;
}

QCoro::Task<ConversationLines> conversationLines(storage::AppDatabase& db, const AppLocalizations& texts,
                                                 QString conversationId, int64_t limit, std::optional<QString> selfId) {
    const AppLocalizations* wording = &texts;
    const auto job = [wording, conversationId, limit, selfId](storage::Conn& c) {
        return conversationLinesOn(c, *wording, conversationId, limit, selfId);
    };
    co_return co_await db.run(job);
}

}  // namespace kavru::notification
