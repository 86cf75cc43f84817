#pragma once

// Reply targets and quotes: how a reply is built from a stored message, read
// from a received payload, kept in the reply columns of a row, and how a
// quoted text is shortened.

#include "core/storage/rows.h"
#include "proto/chat.pb.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kavru::messages {

// The attachment kind of a stored integer; anything outside 0..3 is unspecified.
chat::v1::AttachmentKind attachmentKindOf(int64_t stored);

// A stored attachment column read as a descriptor; bytes that do not parse are none.
std::optional<chat::v1::Attachment> attachmentOf(const storage::Blob& stored);

// Names one message. Sender user and device are both present (a
// sender-qualified target, secret channels) or both absent.
struct MessageTarget {
    QString messageId;
    std::optional<QString> senderUserId;
    std::optional<int64_t> senderDeviceId;

    static std::optional<MessageTarget> fromProto(const chat::v1::Target& target, bool senderRequired);
    static std::optional<MessageTarget> ofRowId(const QString& rowId, bool senderRequired,
                                                std::optional<int64_t> ownDeviceId, std::optional<QString> ownUserId);
    // The row id this target is stored under, as seen from this device.
    QString rowIdOn(std::optional<QString> ownUserId, std::optional<int64_t> ownDeviceId) const;
    chat::v1::Target toProto() const;
    bool operator==(const MessageTarget&) const = default;
};

// The row id of a received secret-channel message: "<id>:<user>:<device>".
QString qualifiedRowId(const QString& messageId, const QString& senderUserId, int64_t senderDeviceId);

struct MessageQuote {
    QString authorUserId;
    QString text;
    chat::v1::AttachmentKind kind = chat::v1::ATTACHMENT_KIND_UNSPECIFIED;
    QString fileName;
    bool deleted = false;

    static MessageQuote deletedBy(const QString& author);
    static MessageQuote of(const storage::Message& row);
    static MessageQuote fromProto(const chat::v1::Quote& quote);
    chat::v1::Quote toProto() const;
    // The first 100 grapheme clusters; a mention token is never split.
    static QString cut(const QString& text);
    bool operator==(const MessageQuote&) const = default;
};

inline constexpr int kQuoteGraphemes = 100;

struct StoredReply {
    QString rowId;
    MessageQuote quote;

    static std::optional<StoredReply> ofRow(const storage::Message& row);
    // The column values with all six reply columns set from this reply.
    storage::MessagesCompanion into(storage::MessagesCompanion values) const;
    bool operator==(const StoredReply&) const = default;
};
storage::MessagesCompanion withReply(storage::MessagesCompanion values, const std::optional<StoredReply>& reply);

struct MessageReply {
    MessageTarget target;
    MessageQuote quote;

    static std::optional<MessageReply> fromContent(const chat::v1::DecryptedContent& content, bool senderRequired);
    static std::optional<MessageReply> to(const storage::Message& row, bool senderRequired,
                                          std::optional<int64_t> ownDeviceId, std::optional<QString> ownUserId);
    StoredReply storedOn(std::optional<QString> ownUserId, std::optional<int64_t> ownDeviceId) const;
    chat::v1::Reply toProto() const;
    bool operator==(const MessageReply&) const = default;
};

}  // namespace kavru::messages
