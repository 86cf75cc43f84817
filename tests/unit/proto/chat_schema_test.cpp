// The payload schema: exact field numbers on the wire, oneof behaviour and
// unknown fields kept through a parse and a write.
#include "proto/chat.pb.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Reading the bytes as unsigned char keeps c >> 4 between 0 and 15; as a signed char, 0xff would
// be negative and index before the digit table. The byte 0x6a comes out as "6a", high digit first.
std::string hexOf(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Turns two hex digits at a time into one byte, so "0a02" gives the bytes 10 and 2. An empty
// string gives no bytes, the i + 1 bound drops a lone last digit, and std::stoi throws on a pair
// such as "zz".
std::string unhex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

TEST(ChatSchema, PackageAndMessageNamesAreTheSchemaIdentity) {
    EXPECT_EQ(chat::v1::DecryptedContent::descriptor()->full_name(), "chat.v1.DecryptedContent");
    EXPECT_EQ(chat::v1::Attachment::descriptor()->full_name(), "chat.v1.Attachment");
    // MetadataEntry is the name protobuf generates for the entry type of a map field called
    // metadata, so this pins both the number and the map shape of field 2.
    EXPECT_EQ(chat::v1::DecryptedContent::descriptor()->FindFieldByNumber(2)->message_type()->full_name(),
              "chat.v1.DecryptedContent.MetadataEntry");
    // The count includes the hidden oneof that protobuf makes for a proto3 field marked optional,
    // so marking one that way would also break this check.
    EXPECT_EQ(chat::v1::DecryptedContent::descriptor()->oneof_decl_count(), 1);
    EXPECT_EQ(chat::v1::DecryptedContent::descriptor()->oneof_decl(0)->name(), "change");
}

// Golden encodings: each row sets one field and names the bytes it must give.
TEST(ChatSchema, FieldNumbersAndWireTypesAreExact) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string hex;
    };
    chat::v1::DecryptedContent body;
    body.set_body("hi");
    chat::v1::DecryptedContent forwarded;
    forwarded.set_forwarded(true);
    chat::v1::DecryptedContent conv;
    conv.set_conversationid("c");
    chat::v1::DecryptedContent edit;
    // Body is set before target, yet the expected bytes have target first: the C++ writer goes by
    // field number, not by the order of the setters.
    edit.mutable_edit()->set_body("x");
    edit.mutable_edit()->mutable_target()->set_messageid("m");
    chat::v1::DecryptedContent del;
    // The accessor ends in an underscore because delete is a C++ keyword; the field itself is
    // still called delete in the schema.
    del.mutable_delete_()->mutable_target()->set_messageid("m");
    chat::v1::DecryptedContent react;
    react.mutable_react()->set_emoji("A");
    react.mutable_react()->set_on(true);
    chat::v1::Attachment att;
    att.set_kind(chat::v1::ATTACHMENT_KIND_FILE);
    // 300 needs two varint bytes: the low seven bits, 0x2c, with the continuation bit give ac, and
    // 300 >> 7 gives 02.
    att.set_size(300);
    att.set_width(1);
    att.set_height(2);
    att.set_duration(3);
    // A negative value in a plain signed varint field takes ten bytes, nine ff and a final 01. A
    // zigzag type would write -1 as the single byte 01, so this row also pins the type.
    att.set_expiresat(-1);
    chat::v1::Target target;
    target.set_messageid("m");
    target.set_senderuserid("u");
    target.set_senderdeviceid(7);
    chat::v1::Quote quote;
    quote.set_authoruserid("a");
    quote.set_text("t");
    quote.set_kind(chat::v1::ATTACHMENT_KIND_IMAGE);
    quote.set_filename("f");
    chat::v1::Attachment keys;
    keys.set_storagekey("s");
    keys.set_thumbstoragekey("t");
    keys.set_key("k");
    keys.set_thumbkey("q");
    keys.set_digest("d");
    keys.set_blurhash("b");
    keys.set_filename("n");

    // A tag is the field number shifted left by three, plus the wire type: 0a is field 1 with type
    // 2 (length-delimited), 20 is field 4 with type 0 (varint), 4a is field 9 with type 2.
    const Case cases[] = {
        {"body is field 1, length-delimited", body.SerializeAsString(), "0a026869"},
        {"forwarded is field 4, varint", forwarded.SerializeAsString(), "2001"},
        {"conversationId is field 9", conv.SerializeAsString(), "4a0163"},
        {"edit is field 6 with target 1 and body 2", edit.SerializeAsString(),
         "32080a030a016d1201"
         "78"},
        {"delete is field 7 with target 1", del.SerializeAsString(), "3a050a030a016d"},
        {"react is field 8 with emoji 2 and on 3", react.SerializeAsString(), "42051201411801"},
        {"attachment numeric fields", att.SerializeAsString(),
         "080318ac02500158026003"
         "68ffffffffffffffffff01"},
        {"target fields", target.SerializeAsString(), "0a016d1201751807"},
        {"quote fields", quote.SerializeAsString(),
         "0a016112017418012201"
         "66"},
        {"attachment text and bytes fields", keys.SerializeAsString(),
         "12016e220173"
         "2a0174"
         "32016b"
         "3a0171"
         "420164"
         "4a0162"},
    };
    for (const auto& c : cases) EXPECT_EQ(hexOf(c.bytes), c.hex) << c.what;
}

TEST(ChatSchema, BodyOnlyPayloadReadsBackWithDefaults) {
    chat::v1::DecryptedContent parsed;
    ASSERT_TRUE(parsed.ParseFromString(unhex("0a026869")));
    EXPECT_EQ(parsed.body(), "hi");
    EXPECT_EQ(parsed.change_case(), chat::v1::DecryptedContent::CHANGE_NOT_SET);
    EXPECT_FALSE(parsed.forwarded());
    EXPECT_FALSE(parsed.has_reply());
    EXPECT_FALSE(parsed.has_attachment());
    // Reading an unset submessage gives its default instance, so the chain works without a
    // presence check and does not create a reply.
    EXPECT_EQ(parsed.reply().target().senderdeviceid(), 0u);
    EXPECT_EQ(parsed.reply().target().senderuserid(), "");
}

TEST(ChatSchema, OneofKeepsOnlyTheLastAssignedChange) {
    chat::v1::DecryptedContent c;
    c.mutable_edit()->set_body("first");
    // Asking for the mutable react member clears edit, because both live in the same oneof.
    c.mutable_react()->set_emoji("B");
    EXPECT_EQ(c.change_case(), chat::v1::DecryptedContent::kReact);
    EXPECT_FALSE(c.has_edit());
    chat::v1::DecryptedContent back;
    ASSERT_TRUE(back.ParseFromString(c.SerializeAsString()));
    EXPECT_EQ(back.change_case(), chat::v1::DecryptedContent::kReact);
    EXPECT_EQ(back.react().emoji(), "B");
}

TEST(ChatSchema, UnknownFieldsSurviveParseAndWrite) {
    // An attachment with field 99 (varint 5) and field 100 (bytes "zz") that
    // this schema does not define, followed by a known filename.
    const std::string withUnknown = unhex("980605a206027a7a12016e");
    chat::v1::Attachment att;
    // The bytes 98 06 are the two-byte tag 792, which is 99 * 8 + 0; a2 06 is 802, which is 100 *
    // 8 + 2.
    ASSERT_TRUE(att.ParseFromString(withUnknown));
    EXPECT_EQ(att.filename(), "n");
    const std::string rewritten = att.SerializeAsString();
    chat::v1::Attachment again;
    ASSERT_TRUE(again.ParseFromString(rewritten));
    EXPECT_EQ(again.filename(), "n");
    // Searching for the bytes leaves their position open, since unknown fields need not keep their
    // place among the known ones.
    EXPECT_NE(hexOf(rewritten).find("980605"), std::string::npos);
    EXPECT_NE(hexOf(rewritten).find("a206027a7a"), std::string::npos);

    // Nested inside a payload, through a deep copy and a change of a known field.
    chat::v1::DecryptedContent outer;
    // 1a is field 3, length-delimited, and 0b its length: withUnknown is 3 + 5 + 3 = 11 bytes. The
    // trailing d8 0c 01 is an unknown field 203 with the varint 1 on the outer message.
    ASSERT_TRUE(outer.ParseFromString(unhex("1a0b") + withUnknown + unhex("d80c01")));
    chat::v1::DecryptedContent copy = outer;
    copy.set_conversationid("c");
    const std::string hex = hexOf(copy.SerializeAsString());
    EXPECT_NE(hex.find("980605"), std::string::npos);
    EXPECT_NE(hex.find("d80c01"), std::string::npos);
}

TEST(ChatSchema, InvalidBytesFailToParse) {
    chat::v1::DecryptedContent c;
    // The length byte promises five bytes and only two follow.
    EXPECT_FALSE(c.ParseFromString(unhex("0a056869")));  // length past the end
    // The high bit of ff says another byte follows, and none does.
    EXPECT_FALSE(c.ParseFromString(unhex("ff")));        // truncated tag
}

}  // namespace
