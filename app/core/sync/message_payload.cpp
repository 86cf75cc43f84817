#include "core/sync/message_payload.h"

namespace kavru::sync::MessagePayload {

Bytes encode(const chat::v1::DecryptedContent& content) {
    const std::string encoded = content.SerializeAsString();
    Bytes out;
    out.reserve(encoded.size() + 2);
    out.push_back(255);
    out.push_back(1);
    out.insert(out.end(), encoded.begin(), encoded.end());
    return out;
}

Bytes encodeText(const QString& body, bool forwarded, const chat::v1::Reply* reply) {
    chat::v1::DecryptedContent c;
    c.set_body(body.toStdString());
    c.set_forwarded(forwarded);
    if (reply) *c.mutable_reply() = *reply;
    return encode(c);
}

Bytes inConversation(std::span<const uint8_t> payload, const QString& conversationId) {
    if (payload.size() < 2 || payload[0] != 255 || payload[1] != 1) {
        throw PayloadArgumentError("payload: not a structured payload");
    }
    chat::v1::DecryptedContent c;
    if (!c.ParseFromArray(payload.data() + 2, static_cast<int>(payload.size() - 2))) {
        throw PayloadArgumentError("payload: not a structured payload");
    }
    c.set_conversationid(conversationId.toStdString());
    return encode(c);
}

DecodedPayload decode(std::span<const uint8_t> bytes) {
    DecodedPayload out;
    if (!bytes.empty() && bytes[0] == 255) {
        if (bytes.size() >= 2 && bytes[1] == 1) {
            if (!out.content.ParseFromArray(bytes.data() + 2, static_cast<int>(bytes.size() - 2))) {
                out.content.Clear();
                out.unreadable = true;
            }
        } else {
            out.unreadable = true;
        }
        return out;
    }
    out.content.set_body(QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))
                             .toStdString());
    return out;
}

}  // namespace kavru::sync::MessagePayload
