/*
 * Checks how typed values are read from parsed JSON, and how documents are parsed and printed.
 * Strict readers throw an error naming the field, optional ones accept absence but still throw on
 * a wrong type, and lenient ones fall back. The first tests share one constant document whose
 * members sit on type and range limits; later tests parse their own. Counts, dates, lists and
 * objects have separate readers with the same split between required and optional.
 */
#include "base/json/json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

using namespace kavru;

namespace {

// "big" is the largest signed 64-bit value, "huge" the largest unsigned one, and "beyond" fits
// neither. Parsing happens during static initialization, so a syntax error here would stop the
// program before a test could report it.
const Json kDoc = parseJson(R"({
  "id": "u1", "count": 42, "big": 9223372036854775807, "huge": 18446744073709551615,
  "negative": -1, "beyond": 100000000000000000000000, "ratio": 1.5, "whole_float": 2.0, "numeric_text": "7", "on": true,
  "nothing": null, "names": ["a", "b"], "mixed": ["a", 1], "nested": {"k": 1}
})");

// Runs `read` and returns the field named by the error, or "<no error>".
std::string failingField(const std::function<void()>& read) {
    // Only JsonReadError is caught; another exception type escapes and fails the calling test. The
    // message must also contain the field name, so that a log line alone identifies the bad
    // member.
    try {
        read();
    } catch (const JsonReadError& e) {
        EXPECT_NE(std::string(e.what()).find(e.field()), std::string::npos) << e.what();
        return e.field();
    }
    return "<no error>";
}

}  // namespace

TEST(JsonRead, RequiredRejectsMissingMistypedAndOutOfRangeNamingTheField) {
    // The values read are discarded, since only the throw and the field it names matter. The
    // readers go by JSON type and not by convertibility: 2.0 is refused as an integer although it
    // is whole, and "7" is refused because it is text. A bad list element is reported under the
    // name of the list.
    const struct {
        const char* label;
        std::function<void()> read;
        const char* field;
    } cases[] = {
        {"absent", [] { required<std::string>(kDoc, "missing"); }, "missing"},
        {"null", [] { required<std::string>(kDoc, "nothing"); }, "nothing"},
        {"number as string", [] { required<std::string>(kDoc, "count"); }, "count"},
        {"text as integer", [] { required<int64_t>(kDoc, "numeric_text"); }, "numeric_text"},
        {"fraction as integer", [] { required<int64_t>(kDoc, "ratio"); }, "ratio"},
        {"2.0 is not an integer", [] { required<int>(kDoc, "whole_float"); }, "whole_float"},
        {"int64 max into int", [] { required<int>(kDoc, "big"); }, "big"},
        {"uint64 max into int64", [] { required<int64_t>(kDoc, "huge"); }, "huge"},
        {"negative into unsigned", [] { required<uint32_t>(kDoc, "negative"); }, "negative"},
        {"beyond 64 bits", [] { required<uint64_t>(kDoc, "beyond"); }, "beyond"},
        {"bool as integer", [] { required<int>(kDoc, "on"); }, "on"},
        {"integer as bool", [] { required<bool>(kDoc, "count"); }, "count"},
        {"list element mistyped", [] { required<std::vector<std::string>>(kDoc, "mixed"); }, "mixed"},
        {"not an object", [] { required<int>(Json::array(), "count"); }, "count"},
        {"optional but mistyped", [] { optional<QString>(kDoc, "count"); }, "count"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failingField(c.read), c.field) << c.label;
    }
}

TEST(JsonRead, ReadsWellFormedValuesExactly) {
    EXPECT_EQ(required<std::string>(kDoc, "id"), "u1");
    EXPECT_EQ(required<QString>(kDoc, "id"), QStringLiteral("u1"));
    EXPECT_EQ(required<int>(kDoc, "count"), 42);
    EXPECT_EQ(required<int64_t>(kDoc, "big"), INT64_MAX);  // not through a double
    EXPECT_EQ(required<uint64_t>(kDoc, "huge"), UINT64_MAX);
    EXPECT_EQ(required<int>(kDoc, "negative"), -1);
    // An integer may widen to a double, while a fraction is not accepted as an integer.
    EXPECT_EQ(required<double>(kDoc, "count"), 42.0);
    EXPECT_EQ(required<std::vector<std::string>>(kDoc, "names"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(required<Json>(kDoc, "nested")["k"], 1);
    EXPECT_EQ(optional<int>(kDoc, "count"), 42);
    // Absent and null both give an empty optional; a present value of the wrong type throws, as
    // the table above shows.
    EXPECT_EQ(optional<int>(kDoc, "missing"), std::nullopt);
    EXPECT_EQ(optional<int>(kDoc, "nothing"), std::nullopt);
}

TEST(JsonRead, LenientAndFlagFallBackInsteadOfThrowing) {
    EXPECT_EQ(lenient<int>(kDoc, "count", 5), 42);
    EXPECT_EQ(lenient<int>(kDoc, "missing", 5), 5);
    // The fallback of 5 also covers a wrong type, a number too large for int, and a root that is
    // not an object.
    EXPECT_EQ(lenient<int>(kDoc, "id", 5), 5);
    EXPECT_EQ(lenient<int>(kDoc, "big", 5), 5);
    EXPECT_EQ(lenient<int>(Json("text"), "count", 5), 5);
    EXPECT_TRUE(flag(kDoc, "on", false));
    EXPECT_TRUE(flag(kDoc, "count", true));
    EXPECT_FALSE(flag(kDoc, "missing", false));
}

TEST(JsonParse, RejectsMalformedDocuments) {
    // Besides broken syntax, the list holds the byte 0xff, which never occurs in valid UTF-8, text
    // after a complete document, and a comment; the parser accepts none of them.
    const char* bad[] = {"", "{", "{\"a\":}", "[1,]", "{'a':1}", "\"\xff\"", "{\"a\":1} x", "// c\n{}"};
    for (const char* text : bad) {
        EXPECT_THROW(parseJson(text), JsonReadError) << text;
    }
}

TEST(JsonOutput, KeepsMemberOrder) {
    // The keys are inserted out of alphabetical order, so a container that sorts its members would
    // fail the comparison.
    Json obj;
    obj["zeta"] = 1;
    obj["alpha"] = 2;
    obj["mid"] = Json::object({{"y", 1}, {"b", 2}});
    EXPECT_EQ(obj.dump(), R"({"zeta":1,"alpha":2,"mid":{"y":1,"b":2}})");
    // Written without whitespace because dump prints compactly, and the round trip is compared
    // character by character.
    const std::string text = R"({"z":1,"a":[3,2],"m":null})";
    EXPECT_EQ(parseJson(text).dump(), text);
}

TEST(JsonRead, CountsCutFractionsAndRefuseWhatDoesNotFit) {
    // Counts are cut toward zero: 3.9 gives 3 and -2.5 gives -2, not -3. 1e300 and
    // 18446744073709551615 exceed a signed 64-bit count and give no value, and text is not
    // converted.
    const Json doc =
        parseJson(R"({"int": 42, "frac": 3.9, "neg": -2.5, "huge": 1e300, "big": 18446744073709551615, "text": "7"})");
    struct Case {
        const char* field;
        std::optional<int64_t> count;
    };
    for (const Case& c : {Case{"int", 42}, Case{"frac", 3}, Case{"neg", -2}, Case{"huge", std::nullopt},
                          Case{"big", std::nullopt}, Case{"text", std::nullopt}, Case{"absent", std::nullopt}}) {
        // An absent member comes back as a null pointer, which must be tested before it is
        // dereferenced.
        const Json* value = memberOf(doc, c.field);
        EXPECT_EQ(value ? countOf(*value) : std::nullopt, c.count) << c.field;
    }
    EXPECT_EQ(requiredCount(doc, "frac"), 3);
    EXPECT_EQ(optionalCount(doc, "absent"), std::nullopt);
    // The required form turns each case without a count into an exception: out of range, wrong
    // type and absent.
    EXPECT_THROW(requiredCount(doc, "huge"), JsonReadError);
    EXPECT_THROW(requiredCount(doc, "text"), JsonReadError);
    EXPECT_THROW(requiredCount(doc, "absent"), JsonReadError);
}

TEST(JsonRead, DatesListsAndObjects) {
    const Json doc = parseJson(
        R"({"at": "2026-03-01T10:00:00.250+02:00", "bad": "yesterday", "list": [{"a": 1}, {"a": 2}],
            "mixed": [{"a": 1}, 2], "names": ["x", 3, "y"], "obj": {"k": true}, "notList": 5})");
    // 10:00 at +02:00 is 08:00 UTC. The time specification is checked separately because equal
    // milliseconds alone would not show that the result was converted to UTC.
    const QDateTime at = required<QDateTime>(doc, "at");
    EXPECT_EQ(at.timeSpec(), Qt::UTC);
    EXPECT_EQ(at.toMSecsSinceEpoch(),
              QDateTime::fromString("2026-03-01T08:00:00.250Z", Qt::ISODateWithMs).toMSecsSinceEpoch());
    EXPECT_THROW(required<QDateTime>(doc, "bad"), JsonReadError);
    // Called without a fallback, the lenient reader returns an optional, which is empty for an
    // unreadable date or a wrong type.
    EXPECT_EQ(lenient<QDateTime>(doc, "bad"), std::nullopt);
    EXPECT_EQ(lenient<QString>(doc, "notList"), std::nullopt);

    // Applied to the items of a list in order; one item that is not an object, like the 2 in
    // "mixed", makes the whole read throw.
    const auto read = [](const Json& item) { return required<int>(item, "a"); };
    EXPECT_EQ(readObjects<int>(requiredList(doc, "list"), "list", read), (std::vector<int>{1, 2}));
    EXPECT_THROW(readObjects<int>(requiredList(doc, "mixed"), "mixed", read), JsonReadError);
    // Absence means an empty list here, but a member that is present and not a list still throws.
    EXPECT_TRUE(optionalList(doc, "absent").empty());
    EXPECT_THROW(optionalList(doc, "notList"), JsonReadError);
    EXPECT_THROW(requiredList(doc, "absent"), JsonReadError);
    // Items that are not strings are skipped, so 3 vanishes from the result; a value that is not a
    // list gives no result at all.
    EXPECT_EQ(stringItems(memberOf(doc, "names")), (QStringList{"x", "y"}));
    EXPECT_EQ(stringItems(memberOf(doc, "obj")), std::nullopt);
    EXPECT_NE(optionalObject(doc, "obj"), nullptr);
    EXPECT_EQ(optionalObject(doc, "absent"), nullptr);
    EXPECT_THROW(optionalObject(doc, "list"), JsonReadError);
}
