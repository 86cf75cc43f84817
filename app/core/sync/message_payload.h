#pragma once

// The plaintext of every direct, group and secret-channel message: the
// bytes 255, 1 followed by the encoded content; bytes without them read as
// bare UTF-8 text.

#include "base/bytes/bytes.h"
#include "proto/chat.pb.h"

#include <QString>

#include <stdexcept>

namespace kavru::sync {

struct DecodedPayload {
    chat::v1::DecryptedContent content;
    bool unreadable = false;
    QString body() const { return QString::fromStdString(content.body()); }
};

class PayloadArgumentError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

namespace MessagePayload {
Bytes encode(const chat::v1::DecryptedContent& content);
Bytes encodeText(const QString& body, bool forwarded, const chat::v1::Reply* reply);
// Re-frames a structured payload with its conversation id set; throws
// PayloadArgumentError ("payload: not a structured payload") otherwise.
Bytes inConversation(std::span<const uint8_t> payload, const QString& conversationId);
DecodedPayload decode(std::span<const uint8_t> bytes);
}  // namespace MessagePayload

}  // namespace kavru::sync
