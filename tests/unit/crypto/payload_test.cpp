/*
 * Checks that a chat message survives being framed and parsed, and how input that cannot be parsed
 * is sorted. A leading 255 and a version byte send the input to the structured parser, while input
 * without the 255 is read as plain text.
 */
#include "core/crypto/payload/message_payload.h"

#include "core/crypto/errors.h"

#include <gtest/gtest.h>

using namespace kavru;
using namespace kavru::crypto;

TEST(MessagePayload, Framing) {
    chat::v1::DecryptedContent empty;
    EXPECT_EQ(MessagePayload::encode(empty), (Bytes{255, 1}));
    Bytes text = MessagePayload::encodeText("hi", true, nullptr);
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text[0], 255);
    DecodedPayload back = MessagePayload::decode(text);
    EXPECT_FALSE(back.unreadable);
    EXPECT_EQ(back.body(), "hi");
    EXPECT_TRUE(back.content.forwarded());
}

TEST(MessagePayload, DecodeTable) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool unreadable;
        std::string body;
    };
    // After a leading 255 there is no fallback to text: a missing version, version 2 or a body
    // that does not parse gives unreadable and an empty body. Without the 255 a bad byte is
    // replaced, so the lone C3 becomes U+FFFD (EF BF BD) and the letters around it stay.
    const Case cases[] = {
        {"framed empty content", {255, 1}, false, ""},
        {"single 255", {255}, true, ""},
        {"framing version 2", {255, 2, 10, 1, 'x'}, true, ""},
        {"not protocol buffers", {255, 1, 0xff, 0xff, 0xff}, true, ""},
        {"bare text", bytesOf("hello"), false, "hello"},
        {"empty input", {}, false, ""},
        {"broken UTF-8",
         {'a', 0xC3, 'b'},
         false,
         "a\xEF\xBF\xBD"
         "b"},
    };
    for (const auto& c : cases) {
        DecodedPayload d = MessagePayload::decode(c.bytes);
        EXPECT_EQ(d.unreadable, c.unreadable) << c.name;
        EXPECT_EQ(d.body(), c.body) << c.name;
    }
}

TEST(MessagePayload, InConversation) {
    Bytes framed = MessagePayload::encodeText("hi", false, nullptr);
    DecodedPayload d = MessagePayload::decode(MessagePayload::inConversation(framed, "conv-1"));
    EXPECT_EQ(d.content.conversationid(), "conv-1");
    EXPECT_EQ(d.body(), "hi");
    try {
        MessagePayload::inConversation(bytesOf("bare"), "conv-1");
        FAIL();
    } catch (const crypto::ArgumentError& e) {
        EXPECT_EQ(e.name(), "payload");
        EXPECT_EQ(e.message(), "not a structured payload");
    }
}
