// The message payload decoder and the reader of every payload kind: the
// bytes as they come out of a ciphertext (framed content, or bare text),
// then what the intake reads of them (changes: edit, delete, reaction;
// replies and quotes; the attachment description as stored and read back;
// system notices and mention tokens in the text). None of these throws.

#include "tests/fuzz/support/fuzz_support.h"

#include "core/crypto/payload/message_payload.h"
#include "core/messages/change_rules.h"
#include "core/messages/mention_tokens.h"
#include "core/messages/replies.h"
#include "core/messages/system_notice.h"

#include <google/protobuf/stubs/logging.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kavru;
    // Text fields of invalid UTF-8 are refused with a log line each.
    static const bool quiet = (google::protobuf::SetLogHandler(nullptr), true);
    (void)quiet;
    const std::span<const uint8_t> bytes(data, size);
    const crypto::DecodedPayload payload = crypto::MessagePayload::decode(bytes);
    const chat::v1::DecryptedContent& content = payload.content;
    for (const bool senderRequired : {false, true}) {
        if (messages::isChange(content)) {
            if (const auto note = messages::changeNoteOf(content, senderRequired)) {
                (void)messages::targetOf(*note);
                (void)messages::contentOf(*note);
            }
        }
        if (const auto reply = messages::MessageReply::fromContent(content, senderRequired)) {
            (void)reply->storedOn(QString("me"), int64_t(1));
            (void)reply->toProto();
        }
    }
    if (content.has_attachment()) {
        const std::string stored = content.attachment().SerializeAsString();
        if (!messages::attachmentOf(storage::Blob(stored.begin(), stored.end()))) {
            fuzz::broken("a stored attachment description did not read back");
        }
    }
    (void)messages::attachmentOf(storage::Blob(bytes.begin(), bytes.end()));
    const QString body = QString::fromStdString(payload.body());
    if (const auto notice = messages::SystemNotice::decode(body)) {
        (void)notice->deletedSlots();
        (void)notice->encode();
    }
    (void)messages::MessageQuote::cut(body);
    for (qsizetype at = 0; at < body.size() && at < 64; ++at) (void)messages::mentionTokenAt(body, at);
    if (!payload.unreadable && size >= 2 && data[0] == 255) (void)crypto::MessagePayload::inConversation(bytes, "c1");
    return 0;
}
