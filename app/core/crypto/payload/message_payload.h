#pragma once

// The bytes of a message's content as they are encrypted: 255, 1, then the
// protocol-buffers encoding of a DecryptedContent. A plaintext without that
// framing is read as bare UTF-8 text.

#include "base/bytes/bytes.h"
#include "proto/chat.pb.h"

#include <span>
#include <string>

namespace kavru::crypto {

struct DecodedPayload {
    chat::v1::DecryptedContent content;
    bool unreadable = false;
    const std::string& body() const { return content.body(); }
};

struct MessagePayload {
    static Bytes encode(const chat::v1::DecryptedContent& content);
    static Bytes encodeText(const std::string& body, bool forwarded, const chat::v1::Reply* reply);
    // Re-frames a structured payload with its conversation id set.
    static Bytes inConversation(std::span<const uint8_t> payload, const std::string& conversationId);
    static DecodedPayload decode(std::span<const uint8_t> bytes);
};

}  // namespace kavru::crypto
