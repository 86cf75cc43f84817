#pragma once

// The short payload string every notification carries, written and read
// back in one place.
//
//   "msg:" + conversation id                      ConversationToast
//   "chan:" + channel id                          ChannelToast
//   "call:" + call id                             CallToast (the id is not kept)
//   "friend:" exactly                             FriendToast
//   "act:reply:" + conversation id [":" + target] ConversationReply
//   "act:chreply:" + channel id [":" + decimal]   ChannelReply
//   "act:retry:" + retry id                       RetryAction
//
// Ids are written unchanged; a prefix matches only with a non-empty rest.

#include "platform/notifications/notification_facility.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace kavru::notification {

struct ConversationToast {
    QString conversationId;
    bool operator==(const ConversationToast&) const = default;
};
struct ChannelToast {
    QString channelId;
    bool operator==(const ChannelToast&) const = default;
};
struct CallToast {
    bool operator==(const CallToast&) const = default;
};
struct FriendToast {
    bool operator==(const FriendToast&) const = default;
};
struct ConversationReply {
    QString conversationId;
    std::optional<QString> replyTo;
    bool operator==(const ConversationReply&) const = default;
};
struct ChannelReply {
    QString channelId;
    std::optional<int64_t> replyTo;
    bool operator==(const ChannelReply&) const = default;
};
struct RetryAction {
    QString retryId;
    bool operator==(const RetryAction&) const = default;
};

using ToastPayload =
    std::variant<ConversationToast, ChannelToast, CallToast, FriendToast, ConversationReply, ChannelReply, RetryAction>;

namespace ToastPayloadCodec {
QString message(const QString& conversationId);
QString channel(const QString& channelId);
QString call(const QString& callId);
QString retry(const QString& retryId);
QString reply(const QString& conversationId, const std::optional<QString>& replyTo);
QString channelReply(const QString& channelId, std::optional<int64_t> replyTo);
inline const QString kFriend = QStringLiteral("friend:");

std::optional<ToastPayload> parse(const QString& payload);
// The typed text of a response: its "reply" entry when present and not empty.
std::optional<QString> replyText(const platform::NotificationResponse& response);
}  // namespace ToastPayloadCodec

}  // namespace kavru::notification
