#include "core/notification/toast_payload.h"

namespace kavru::notification::ToastPayloadCodec {

namespace {

// The text after `prefix` when the payload starts with it and the rest is
// not empty.
std::optional<QString> argumentOf(const QString& payload, QLatin1String prefix) {
    if (!payload.startsWith(prefix) || payload.size() == prefix.size()) return std::nullopt;
    return payload.mid(prefix.size());
}

std::optional<int64_t> decimalOf(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    for (QChar ch : text)
        if (ch < u'0' || ch > u'9') return std::nullopt;
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return int64_t(value);
}

}  // namespace

QString message(const QString& conversationId) {
    return QStringLiteral("msg:") + conversationId;
}
QString channel(const QString& channelId) {
    return QStringLiteral("chan:") + channelId;
}
QString call(const QString& callId) {
    return QStringLiteral("call:") + callId;
}
QString retry(const QString& retryId) {
    return QStringLiteral("act:retry:") + retryId;
}
QString reply(const QString& conversationId, const std::optional<QString>& replyTo) {
    QString out = QStringLiteral("act:reply:") + conversationId;
    if (replyTo) out += QLatin1Char(':') + *replyTo;
    return out;
}
QString channelReply(const QString& channelId, std::optional<int64_t> replyTo) {
    QString out = QStringLiteral("act:chreply:") + channelId;
    if (replyTo) out += QLatin1Char(':') + QString::number(*replyTo);
    return out;
}

std::optional<ToastPayload> parse(const QString& payload) {
    if (payload == kFriend) return FriendToast{};
    if (auto rest = argumentOf(payload, QLatin1String("act:reply:"))) {
        const qsizetype colon = rest->indexOf(QLatin1Char(':'));
        if (colon < 0) return ConversationReply{*rest, std::nullopt};
        const QString target = rest->mid(colon + 1);
        return ConversationReply{rest->left(colon), target.isEmpty() ? std::nullopt : std::optional<QString>(target)};
    }
    if (auto rest = argumentOf(payload, QLatin1String("act:chreply:"))) {
        const qsizetype colon = rest->indexOf(QLatin1Char(':'));
        if (colon < 0) return ChannelReply{*rest, std::nullopt};
        return ChannelReply{rest->left(colon), decimalOf(rest->mid(colon + 1))};
    }
    if (auto rest = argumentOf(payload, QLatin1String("act:retry:"))) return RetryAction{*rest};
    if (auto rest = argumentOf(payload, QLatin1String("msg:"))) return ConversationToast{*rest};
    if (auto rest = argumentOf(payload, QLatin1String("chan:"))) return ChannelToast{*rest};
    if (argumentOf(payload, QLatin1String("call:"))) return CallToast{};
    return std::nullopt;
}

std::optional<QString> replyText(const platform::NotificationResponse& response) {
    auto it = response.data.find(QStringLiteral("reply"));
    if (it == response.data.end() || it->second.isEmpty()) return std::nullopt;
    return it->second;
}

}  // namespace kavru::notification::ToastPayloadCodec
