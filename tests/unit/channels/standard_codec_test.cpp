/*
 * Pins the byte format of StandardCodec and of the calls and answers that MethodCodec builds from
 * it. Tables pair values with the exact bytes or with the value expected back, and further tables
 * list input that must end in CodecError. Values are compared with sameVariant, which is stricter
 * than QVariant's own equality. Truncated and pseudo-random messages then check that reading ends
 * in a value or a CodecError and in nothing else.
 */
#include "base/channels/method_codec.h"
#include "base/channels/standard_codec.h"

#include <QDate>
#include <QRandomGenerator>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace kavru {
namespace {

// Same type and same value, recursively; doubles compare bit for bit so
// that NaN and -0.0 count as kept.
bool sameVariant(const QVariant& a, const QVariant& b) {
    // QVariant's == converts between number types, so an int 42 would equal a 64-bit 42. Checking
    // the type first exposes a number that came back in the wrong width.
    if (a.typeId() != b.typeId()) {
        return false;
    }
    switch (a.typeId()) {
    case QMetaType::Double: {
        const double x = a.toDouble(), y = b.toDouble();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case QMetaType::QVariantList: {
        const QVariantList l = a.toList(), r = b.toList();
        if (l.size() != r.size()) return false;
        for (qsizetype i = 0; i < l.size(); ++i) {
            if (!sameVariant(l[i], r[i])) return false;
        }
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap l = a.toMap(), r = b.toMap();
        // Equal key lists come first so that the lookups below cannot hit a missing key, for which
        // value() would return a null that might pass as a match.
        if (l.keys() != r.keys()) return false;
        for (auto it = l.begin(); it != l.end(); ++it) {
            if (!sameVariant(it.value(), r.value(it.key()))) return false;
        }
        return true;
    }
    default:
        // Strings land here, so a null and an empty QString count as the same.
        return a == b;
    }
}

// Wraps the leaf in exactly depth lists: nested(0) is the bare string and nested(2) is [["leaf"]].
QVariant nested(int depth) {
    QVariant v = QVariant(QStringLiteral("leaf"));
    for (int i = 0; i < depth; ++i) {
        v = QVariantList{v};
    }
    return v;
}

struct RoundTrip {
    const char* name;
    QVariant input;
    // Differs from input where the format has fewer types than Qt: a short comes back as int, a
    // float as double, a QStringList as a plain list and a hash as a map.
    QVariant decoded;           // what reading gives back
    // When null, the row checks just the value and that writing it again gives the same bytes.
    const char* hex = nullptr;  // the exact bytes, where the layout is pinned
};

std::vector<RoundTrip> roundTrips() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Kept in 64 bits so that the table can go one past either limit without overflowing int:
    // i32max + 1 is 2147483648.
    const qint64 i32max = std::numeric_limits<int32_t>::max();
    const qint64 i32min = std::numeric_limits<int32_t>::min();
    QByteArray allBytes;
    for (int i = 0; i < 256; ++i) allBytes.append(char(i));
    // The size prefix counts UTF-8 bytes, not characters: 300 of these take 600 bytes, too many
    // for a one-byte size.
    const QString longText(300, QChar(u'é'));
    const QByteArray bigBytes(70000, '\x5a');

    QVariantMap inner{{"list", QVariantList{1, QStringLiteral("two"), QVariant()}}, {"empty", QVariantMap()}};
    QVariantMap outer{{"inner", inner}, {"n", qint64(1) << 40}, {"flag", false}};
    // A hash has no defined order, so the expected bytes, with "a" before "b", prove that the
    // writer sorts the keys and gives the same output on each run.
    QVariantHash hash{{"b", 2}, {"a", QStringLiteral("x")}};

    // Integers take the narrowest form that holds them, whatever their Qt type: qint64(42) is
    // written as 03 2a000000 and reads back as int, while 2147483648 needs 04 and eight bytes,
    // lowest byte first. An unsigned 4000000000 does not fit in int32 and so becomes a 64-bit
    // value. Strings, byte arrays, lists and maps put a size or count after the type byte, as in
    // 06 02 6869 for "hi".
    return {
        {"null", QVariant(), QVariant(), "00"},
        {"nullptr", QVariant::fromValue(nullptr), QVariant(), "00"},
        {"true", true, true, "01"},
        {"false", false, false, "02"},
        {"zero", 0, 0, "0300000000"},
        {"minus one", -1, -1, "03ffffffff"},
        {"int32 max", int(i32max), int(i32max), "03ffffff7f"},
        {"int32 min", int(i32min), int(i32min), "0300000080"},
        {"small int64 is written as int32", qint64(42), 42, "032a000000"},
        {"int32 max + 1", i32max + 1, i32max + 1, "040000008000000000"},
        {"int32 min - 1", i32min - 1, i32min - 1, "04ffffff7fffffffff"},
        {"2^62", qint64(1) << 62, qint64(1) << 62, "040000000000000040"},
        {"-2^62", -(qint64(1) << 62), -(qint64(1) << 62), "0400000000000000c0"},
        {"int64 max", std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max(), "04ffffffffffffff7f"},
        {"int64 min", std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::min(), "040000000000000080"},
        {"uint above int32", 4000000000u, qint64(4000000000u)},
        {"uint64 within int64", quint64(1) << 63 >> 1, qint64(1) << 62},
        {"short", QVariant::fromValue(short(-7)), -7},
        {"uchar", QVariant::fromValue(uchar(200)), 200},
        {"double", 1.5, 1.5, "05000000000000f83f"},
        {"negative zero", -0.0, -0.0, "050000000000000080"},
        {"NaN", nan, nan},
        {"+inf", inf, inf, "05000000000000f07f"},
        {"-inf", -inf, -inf},
        {"denormal", std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::denorm_min()},
        {"float", 0.25f, 0.25},
        {"empty string", QString(""), QString(""), "0600"},
        {"null string reads as empty", QString(), QString("")},
        {"ascii", QStringLiteral("hi"), QStringLiteral("hi"), "06026869"},
        {"two-byte UTF-8", QStringLiteral("é"), QStringLiteral("é"), "0602c3a9"},
        {"emoji", QStringLiteral("😀 x"), QStringLiteral("😀 x"), "0606f09f988020 78"},
        {"CJK and Turkish", QStringLiteral("日本語 ığüşöç İ"), QStringLiteral("日本語 ığüşöç İ")},
        {"NUL inside a string", QString::fromUtf8("a\0b", 3), QString::fromUtf8("a\0b", 3), "0603610062"},
        {"string of 600 bytes (two-byte size)", longText, longText},
        {"empty bytes", QByteArray(), QByteArray(), "0700"},
        {"every byte value", allBytes, allBytes},
        {"70000 bytes (four-byte size)", bigBytes, bigBytes},
        {"empty list", QVariantList(), QVariantList(), "0800"},
        {"list of mixed", QVariantList{1, true, QVariant(), 2.0}, QVariantList{1, true, QVariant(), 2.0},
         "0804 0301000000 01 00 050000000000000040"},
        {"string list", QStringList{"a", "b"}, QVariantList{QStringLiteral("a"), QStringLiteral("b")},
         "0802 060161 060162"},
        {"empty map", QVariantMap(), QVariantMap(), "0900"},
        {"map", QVariantMap{{"k", 1}}, QVariantMap{{"k", 1}}, "0901 06016b 0301000000"},
        {"hash is written in key order", hash, QVariantMap{{"a", QStringLiteral("x")}, {"b", 2}},
         "0902 060161 060178 060162 0302000000"},
        {"nested maps and lists", outer, outer},
        {"deepest nesting accepted", nested(CodecWriter::kMaxDepth), nested(CodecWriter::kMaxDepth)},
    };
}

QByteArray fromSpacedHex(const char* hex) {
    QByteArray compact(hex);
    // The spaces in the tables just separate the parts for the reader: "0901 06016b 0301000000"
    // stands for ten bytes.
    compact.replace(' ', "");
    return QByteArray::fromHex(compact);
}

TEST(StandardCodec, RoundTripsEveryValueKind) {
    for (const RoundTrip& c : roundTrips()) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = StandardCodec::encode(c.input);
        if (c.hex) {
            // Compared as hex text so that a failure prints both byte sequences in readable form.
            EXPECT_EQ(bytes.toHex().toStdString(), fromSpacedHex(c.hex).toHex().toStdString());
        }
        const QVariant back = StandardCodec::decode(bytes);
        EXPECT_TRUE(sameVariant(back, c.decoded))
            << "decoded type " << back.typeName() << ", expected " << c.decoded.typeName();
        // Reading then writing again gives the same bytes.
        EXPECT_EQ(StandardCodec::encode(back), bytes);
    }
}

TEST(StandardCodec, SizesUseTheShortestPrefix) {
    struct Case {
        qsizetype length;
        QByteArray prefix;
    };
    // Sizes up to 253 fit in one byte. The values fe and ff announce a two-byte or four-byte size,
    // so 254 can no longer stand for itself and is written fe fe00. The rows sit on both sides of
    // each switch, and each prefix starts with the type byte 07.
    const Case cases[] = {
        {253, QByteArray::fromHex("07fd")},
        {254, QByteArray::fromHex("07fefe00")},
        {65535, QByteArray::fromHex("07feffff")},
        {65536, QByteArray::fromHex("07ff00000100")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const QByteArray bytes = StandardCodec::encode(QByteArray(c.length, 'x'));
        EXPECT_EQ(bytes.left(c.prefix.size()).toHex(), c.prefix.toHex());
        // Type byte, size and content with nothing in between: 254 bytes of content make a message
        // of 258.
        EXPECT_EQ(bytes.size(), c.prefix.size() + c.length);
        EXPECT_EQ(StandardCodec::decode(bytes).toByteArray().size(), c.length);
    }
}

TEST(StandardCodec, RefusesMalformedInput) {
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    QByteArray tooDeep;
    // The loop runs kMaxDepth + 2 times, and each pass opens a list of one item. The null added
    // afterwards completes the innermost list, so the message is well formed apart from its depth.
    for (int i = 0; i <= CodecWriter::kMaxDepth + 1; ++i) tooDeep += QByteArray::fromHex("0801");
    tooDeep += QByteArray::fromHex("00");
    QByteArray manyLists;  // a large claimed count with nothing behind it
    // The count claims 4294967295 items. The reader has to notice that the message is too short
    // instead of trusting the number, for instance to reserve memory.
    manyLists = QByteArray::fromHex("08ffffffffff");

    // The refused forms include sizes beyond the end of the message, text that is not strict
    // UTF-8, map keys that are not strings, and bytes left over after a complete value. A repeated
    // key is refused too, although a map could simply have kept one of the two values.
    const Case cases[] = {
        {"nothing", QByteArray()},
        {"unknown type", QByteArray::fromHex("0a")},
        {"unknown type 0xff", QByteArray::fromHex("ff")},
        {"int32 cut short", QByteArray::fromHex("03000000")},
        {"int64 cut short", QByteArray::fromHex("0400000000000000")},
        {"double cut short", QByteArray::fromHex("05000000")},
        {"string longer than the message", QByteArray::fromHex("0605616263")},
        {"two-byte size cut short", QByteArray::fromHex("06fe01")},
        {"four-byte size cut short", QByteArray::fromHex("07ff0000")},
        {"huge string size", QByteArray::fromHex("06ffffffffff41")},
        {"invalid UTF-8", QByteArray::fromHex("0601ff")},
        {"truncated UTF-8 sequence", QByteArray::fromHex("0601c3")},
        {"overlong UTF-8", QByteArray::fromHex("0602c0af")},
        {"UTF-16 surrogate in UTF-8", QByteArray::fromHex("0603eda080")},
        {"list longer than the message", QByteArray::fromHex("080500")},
        {"huge list count", manyLists},
        {"map entry missing its value", QByteArray::fromHex("0901060161")},
        {"map key not a string", QByteArray::fromHex("0901030100000000")},
        {"map key is null", QByteArray::fromHex("09010000")},
        {"repeated map key", QByteArray::fromHex("0902 060161 00 060161 01")},
        {"bytes after the value", QByteArray::fromHex("0000")},
        {"nested too deeply", tooDeep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(StandardCodec::decode(c.bytes), CodecError);
    }
}

TEST(StandardCodec, EveryTruncationOfAMessageIsRefused) {
    // Mixes nested containers, text, numbers and a blob of 300 bytes, whose two-byte size lets
    // some cuts fall inside a size field.
    const QVariantMap message{
        {"method", QStringLiteral("freeDiskBytes")},
        {"args", QVariantMap{{"path", QStringLiteral("/tmp/ü")}, {"n", qint64(1) << 50}, {"d", 0.5}}},
        {"blob", QByteArray(300, '\1')},
        {"list", QVariantList{QVariantList{}, QVariantMap{}, true}},
    };
    const QByteArray bytes = StandardCodec::encode(message);
    // Starts with the empty message and stops one byte short of the full one, which would be
    // valid. Counts and sizes are written ahead of their content, so a shortened message is
    // recognisable as incomplete at each of these lengths.
    for (qsizetype cut = 0; cut < bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_THROW(StandardCodec::decode(QByteArrayView(bytes).first(cut)), CodecError);
    }
}

TEST(StandardCodec, GarbageNeverCrashes) {
    // A fixed seed gives the same sequence on each run, so a failing round can be reproduced.
    QRandomGenerator random(20261216);
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        // The upper bound is exclusive, giving lengths from 1 to 63. At least one byte is needed
        // because the first one is overwritten below.
        QByteArray garbage(qsizetype(random.bounded(1, 64)), Qt::Uninitialized);
        for (auto& b : garbage) b = char(random.bounded(256));
        // Bias towards known type bytes so the reader goes deep.
        garbage[0] = char(random.bounded(10));
        // CodecError is the one exception allowed here and in the two blocks below; a different
        // one would leave the loop and fail the test.
        try {
            StandardCodec::decode(garbage);
            ++accepted;
        } catch (const CodecError&) {}
        try {
            MethodCodec::decodeAnswer(garbage);
        } catch (const CodecError&) {}
        try {
            MethodCodec::decodeCall(garbage);
        } catch (const CodecError&) {}
    }
    // Counts just the plain decodes. Some garbage is a valid value, a lone 00 for instance, but if
    // each round were accepted the reader would not be checking its input.
    EXPECT_LT(accepted, 20000);
}

TEST(StandardCodec, RefusesValuesItCannotCarry) {
    struct Case {
        const char* name;
        QVariant value;
    };
    // The largest uint64 has no int64 form and is refused instead of wrapping to a negative
    // number. The url inside a map shows that the check reaches nested values, and the last row
    // lies two levels beyond the depth that the round-trip table accepts.
    const Case cases[] = {
        {"uint64 above int64", QVariant::fromValue(std::numeric_limits<quint64>::max())},
        {"url", QVariant(QUrl("https://example.com"))},
        {"date", QVariant(QDate(2026, 1, 1))},
        {"url inside a map", QVariant(QVariantMap{{"u", QUrl("x")}})},
        {"nested too deeply", nested(CodecWriter::kMaxDepth + 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(StandardCodec::encode(c.value), CodecError);
    }
}

TEST(MethodCodec, CallsRoundTrip) {
    const MethodCall call{QStringLiteral("excludeFromBackup"), QVariantMap{{"path", QStringLiteral("/a b/ç")}}};
    const QByteArray bytes = MethodCodec::encodeCall(call);
    // A call is simply two values in a row, the method name and then the arguments, with no
    // header. The name has 17 characters, hence 06 11, and "/a b/ç" takes 7 bytes for its 6
    // characters because ç needs two.
    EXPECT_EQ(bytes.toHex().toStdString(),
              fromSpacedHex("0611 6578636c75646546726f6d4261636b7570 0901 060470617468 0607 2f612062 2fc3a7")
                  .toHex()
                  .toStdString());
    const MethodCall back = MethodCodec::decodeCall(bytes);
    EXPECT_EQ(back.method, call.method);
    EXPECT_TRUE(sameVariant(back.arguments, call.arguments));
}

TEST(MethodCodec, AnswersRoundTrip) {
    struct Case {
        const char* name;
        QByteArray bytes;
        // Decides which of the remaining columns are compared: value for Success, and code,
        // message and details for Error.
        MethodAnswer::Kind kind;
        QVariant value;
        QString code;
        QString message;
        QVariant details;
    };
    const QVariantMap details{{"retry", QVariantList{1, 2}}, {"why", QStringLiteral("é")}};
    const Case cases[] = {
        {"success with a value",
         MethodCodec::encodeSuccess(qint64(1) << 40),
         MethodAnswer::Kind::Success,
         qint64(1) << 40,
         {},
         {},
         {}},
        {"success with null", MethodCodec::encodeSuccess({}), MethodAnswer::Kind::Success, QVariant(), {}, {}, {}},
        {"error with everything",
         MethodCodec::encodeError(ChannelError("BAD_ARGS", "path is required", details)),
         MethodAnswer::Kind::Error,
         {},
         "BAD_ARGS",
         "path is required",
         details},
        {"error without message or details",
         MethodCodec::encodeError(ChannelError("E")),
         MethodAnswer::Kind::Error,
         {},
         "E",
         QString(),
         QVariant()},
        {"not implemented", MethodCodec::encodeNotImplemented(), MethodAnswer::Kind::NotImplemented, {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MethodAnswer answer = MethodCodec::decodeAnswer(c.bytes);
        ASSERT_EQ(answer.kind, c.kind);
        if (c.kind == MethodAnswer::Kind::Success) {
            EXPECT_TRUE(sameVariant(answer.value, c.value));
        }
        if (c.kind == MethodAnswer::Kind::Error) {
            // Stops the test if no error is present, because the lines below dereference it.
            ASSERT_TRUE(answer.error);
            EXPECT_EQ(answer.error->code, c.code);
            EXPECT_EQ(answer.error->message, c.message);
            // The == above treats null and empty as equal, so this separate check is what proves
            // that a missing message stays missing after the trip.
            EXPECT_EQ(answer.error->message.isNull(), c.message.isNull());
            EXPECT_TRUE(sameVariant(answer.error->details, c.details));
        }
    }
}

TEST(MethodCodec, RefusesMalformedCallsAndAnswers) {
    struct Case {
        const char* name;
        QByteArray bytes;
        // Chooses the decoder, since calls and answers are laid out differently: an answer begins
        // with a kind byte, a call directly with its method string.
        bool isCall;
    };
    // Even null arguments take a byte, so 06 01 61 alone, the method "a", is an incomplete call.
    // In the answers, 00 must be followed by exactly one value, and 01 by a code, a message and
    // details; the error rows put an int in place of the code, put true in place of the message,
    // or stop after the code "E".
    const Case cases[] = {
        {"call without arguments", QByteArray::fromHex("060161"), true},
        {"call whose method is not a string", QByteArray::fromHex("0300000000 00"), true},
        {"call with bytes after it", QByteArray::fromHex("0601610000"), true},
        {"empty call", QByteArray(), true},
        {"unknown answer kind", QByteArray::fromHex("0200"), false},
        {"success without a value", QByteArray::fromHex("00"), false},
        {"error code not a string", QByteArray::fromHex("01030100000000 00"), false},
        {"error message not a string", QByteArray::fromHex("01060145 01 00"), false},
        {"error cut short", QByteArray::fromHex("01060145"), false},
        {"success with bytes after it", QByteArray::fromHex("000000"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.isCall) {
            EXPECT_THROW(MethodCodec::decodeCall(c.bytes), CodecError);
        } else {
            EXPECT_THROW(MethodCodec::decodeAnswer(c.bytes), CodecError);
        }
    }
}

}  // namespace
}  // namespace kavru
