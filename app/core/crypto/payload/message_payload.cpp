/*
 * Turns message content into the bytes that get encrypted, and back. encodeText and inConversation
 * both end in encode, the one place that writes the 255, 1 frame. The two readers treat bad input
 * differently: inConversation throws ArgumentError, while decode never reports it by that error
 * but sets the unreadable flag.
 */
#include "core/crypto/payload/message_payload.h"

#include "core/crypto/errors.h"

#include <QString>

namespace kavru::crypto {

Bytes MessagePayload::encode(const chat::v1::DecryptedContent& content) {
    const std::string encoded = content.SerializeAsString();
    Bytes out;
    out.reserve(encoded.size() + 2);
    out.push_back(255);
    out.push_back(1);
    out.insert(out.end(), encoded.begin(), encoded.end());
    return out;
}

Bytes MessagePayload::encodeText(const std::string& body, bool forwarded, const chat::v1::Reply* reply) {
    chat::v1::DecryptedContent content;
    content.set_body(body);
    content.set_forwarded(forwarded);
    if (reply) *content.mutable_reply() = *reply;
    return encode(content);
}

Bytes MessagePayload::inConversation(std::span<const uint8_t> payload, const std::string& conversationId) {
    if (payload.size() < 2 || payload[0] != 255 || payload[1] != 1) {
        throw ArgumentError("payload", "not a structured payload");
    }
    chat::v1::DecryptedContent content;
    if (!content.ParseFromArray(payload.data() + 2, static_cast<int>(payload.size() - 2))) {
        throw ArgumentError("payload", "not a structured payload");
    }
    content.set_conversationid(conversationId);
    return encode(content);
}

DecodedPayload MessagePayload::decode(std::span<const uint8_t> bytes) {
    DecodedPayload out;
    // The byte 255 never occurs in valid UTF-8, so it cannot begin proper bare text. A lone 255,
    // or 255 followed by 2, is therefore marked unreadable; empty input falls through and gives an
    // empty body.
    if (!bytes.empty() && bytes[0] == 255) {
        if (bytes.size() >= 2 && bytes[1] == 1) {
            if (!out.content.ParseFromArray(bytes.data() + 2, static_cast<int>(bytes.size() - 2))) {
                // A failed parse can leave some fields filled in, so they are dropped.
                out.content.Clear();
                out.unreadable = true;
            }
        } else {
            out.unreadable = true;
        }
        return out;
    }
    // Bare text; malformed sequences become U+FFFD.
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    out.content.set_body(text.toStdString());
    return out;
}

}  // namespace kavru::crypto
