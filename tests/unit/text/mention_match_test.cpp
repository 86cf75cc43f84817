// The mention matcher: which stretches of a text are user, role and
// everyone mentions, and whether a text mentions "me".
#include "core/text/mention_match.h"

#include <gtest/gtest.h>

namespace kavru {
namespace {

TEST(MentionMatcher, FindsTheStretchesOfTheRunPattern) {
    struct Case {
        QString text;
        std::vector<MentionMatch> matches;
    };
    using K = MentionMatchKind;
    const Case cases[] = {
        {"<@>", {}},
        {"<@a b>", {}},
        {"<@u1>", {{0, 5, K::user, "u1"}}},
        {"<@&r1>", {{0, 6, K::role, "r1"}}},
        {"<@&>", {{0, 4, K::user, "&"}}},
        {"hi @everyone", {{3, 9, K::everyone, {}}}},
        {"hi @everyone!", {{3, 9, K::everyone, {}}}},
        {"x@everyone", {{1, 9, K::everyone, {}}}},
        {"@everyones", {}},
        {"@everyone_", {}},
        {"@everyone1", {}},
        {QString::fromUtf8("@everyoneé"), {}},
        {QString::fromUtf8("@everyoneı"), {}},
        {QString::fromUtf8("@everyone\u00a0x"), {{0, 9, K::everyone, {}}}},
        {"<@a><@&b>", {{0, 4, K::user, "a"}, {4, 5, K::role, "b"}}},
        {"<@<@a>", {{2, 4, K::user, "a"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(mentionMatches(c.text), c.matches) << c.text.toStdString();
}

TEST(MentionMatcher, MentionsMe) {
    const MentionIdentity me{"u1", {"r1"}};
    struct Case {
        QString text;
        MentionIdentity who;
        bool mentioned;
    };
    const Case cases[] = {
        {"hello", me, false},
        {"<@u1> hi", me, true},
        {"<@u2> hi", me, false},
        {"<@&r1>", me, true},
        {"<@&r2>", me, false},
        {"<@r1>", me, false},
        {"@everyone", {}, true},
        {"all @everyone.", {"x", {}}, true},
        {QString::fromUtf8("@everyoneé"), me, false},
        {"<@u1>", {}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(tokensMentionMe(c.text, c.who), c.mentioned) << c.text.toStdString();
}

}  // namespace
}  // namespace kavru
