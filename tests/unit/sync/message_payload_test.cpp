// The payload framing as the sync engine uses it (the encryption layer's framing).
#include "core/crypto/errors.h"
#include "core/crypto/payload/message_payload.h"

#include <QString>

#include <gtest/gtest.h>

namespace kavru::sync {
namespace {

using crypto::MessagePayload;

TEST(MessagePayload, FramingTable) {
    struct Case {
        const char* what;
        Bytes in;
        bool unreadable;
        QString body;
    };
    const Case cases[] = {
        {"two framing bytes are an empty readable content", {255, 1}, false, ""},
        {"a lone 255 is unreadable", {255}, true, ""},
        {"another version is unreadable", {255, 2, 10, 1, 65}, true, ""},
        {"bare UTF-8 is the body", bytesOf("hi"), false, "hi"},
        {"empty input is an empty body", {}, false, ""},
        {"broken UTF-8 is replaced", {'a', 0xC3, 'b'}, false, QString("a") + QChar(0xFFFD) + "b"},
        {"a bad encoding is unreadable", {255, 1, 0x0a, 0x05, 'x'}, true, ""},
        {"a framed body", {255, 1, 0x0a, 0x01, 'y'}, false, "y"},
    };
    for (const auto& c : cases) {
        const auto d = MessagePayload::decode(c.in);
        EXPECT_EQ(d.unreadable, c.unreadable) << c.what;
        EXPECT_EQ(QString::fromStdString(d.body()), c.body) << c.what;
    }
    EXPECT_EQ(MessagePayload::encode(chat::v1::DecryptedContent()), (Bytes{255, 1}));
}

TEST(MessagePayload, ConversationStamp) {
    const Bytes text = MessagePayload::encodeText("hello", true, nullptr);
    const Bytes stamped = MessagePayload::inConversation(text, "conv-1");
    const auto d = MessagePayload::decode(stamped);
    EXPECT_EQ(d.body(), "hello");
    EXPECT_TRUE(d.content.forwarded());
    EXPECT_EQ(d.content.conversationid(), "conv-1");
    try {
        MessagePayload::inConversation(bytesOf("plain"), "c");
        ADD_FAILURE();
    } catch (const crypto::ArgumentError& e) {
        EXPECT_STREQ(e.what(), "payload: not a structured payload");
    }
}

}  // namespace
}  // namespace kavru::sync
