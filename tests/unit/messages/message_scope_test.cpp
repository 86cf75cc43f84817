// Scope resolution from the local database.
#include "core/messages/message_scope.h"
#include "tests/support/sync_db.h"

#include <gtest/gtest.h>

namespace kavru::sync {
namespace {

using K = messages::MessageScopeKind;

TEST(MessageScope, KindFromConversationType) {
    EXPECT_EQ(messages::messageScopeKindFromConvType("group"), K::group);
    EXPECT_EQ(messages::messageScopeKindFromConvType("direct"), K::direct);
    // The comparison is case-sensitive, and a type that is not recognised counts as direct instead
    // of failing.
    EXPECT_EQ(messages::messageScopeKindFromConvType("Group"), K::direct);
    EXPECT_EQ(messages::messageScopeKindFromConvType("whatever"), K::direct);
}

TEST(MessageScope, ResolvesConversationsBeforeSecretChannels) {
    test::MemoryDb db;
    db.addDirect("d1", "bob");
    // The peer id is empty here. The expected scope still has one member, the empty string, unlike
    // an empty secret channel list, which gives no members.
    db.addDirect("d-empty", "");
    // Group members are stored as a JSON array, whereas secret channels below hold a
    // comma-separated list.
    db.addGroup("g1", R"(["me","ann","bob"])");
    // Three member lists that give no array: an empty text, valid JSON of the wrong shape, and no
    // JSON. The group must still resolve, with an empty member list.
    for (const char* bad : {"", "{}", "not json"}) db.addGroup(QString("bad-") + bad, bad);
    db.addSecretChannel("s1", "srv", QString("me,ann"));
    db.addSecretChannel("s-null", "srv", std::nullopt);
    db.addSecretChannel("s-empty", "srv", QString(""));
    // A channel of type "text" has members but is not a secret channel, so its id must resolve to
    // nothing.
    db.addSecretChannel("text1", "srv", QString("me"), "text");
    // This channel shares its id with the direct conversation added first. The expected scope for
    // "d1" is the direct one with bob, which pins the lookup order.
    db.addSecretChannel("d1", "srv", QString("x"));

    struct Case {
        const char* id;
        std::optional<messages::MessageScope> scope;
    };
    const Case cases[] = {
        {"d1", messages::MessageScope{K::direct, "d1", {"bob"}}},
        {"d-empty", messages::MessageScope{K::direct, "d-empty", {""}}},
        {"g1", messages::MessageScope{K::group, "g1", {"me", "ann", "bob"}}},
        {"bad-", messages::MessageScope{K::group, "bad-", {}}},
        {"bad-{}", messages::MessageScope{K::group, "bad-{}", {}}},
        {"bad-not json", messages::MessageScope{K::group, "bad-not json", {}}},
        {"s1", messages::MessageScope{K::secret, "s1", {"me", "ann"}}},
        {"s-null", messages::MessageScope{K::secret, "s-null", {}}},
        {"s-empty", messages::MessageScope{K::secret, "s-empty", {}}},
        {"text1", std::nullopt},
        {"nothing", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(messages::resolveScope(db.c(), c.id), c.scope) << c.id;
}

TEST(MessageScope, SharedScopesListConversationsFirstCaseSensitively) {
    test::MemoryDb db;
    // The secret channel is inserted first but expected last, so insertion order cannot make the
    // test pass by chance.
    db.addSecretChannel("s1", "srv", QString("ann,me"));
    db.addGroup("g1", R"(["me","ann"])");
    db.addDirect("d1", "ann");
    // Differs from "ann" in case alone. The size check of three below would fail if this
    // conversation were matched as well.
    db.addDirect("d2", "Ann");
    const auto scopes = messages::scopesSharedWith(db.c(), "ann");
    ASSERT_EQ(scopes.size(), 3u);
    // The order between the direct and the group conversation is left open; the test fixes just
    // that both come before the secret channel.
    EXPECT_NE(scopes[0].kind, K::secret);
    EXPECT_NE(scopes[1].kind, K::secret);
    EXPECT_EQ(scopes[2], (messages::MessageScope{K::secret, "s1", {"ann", "me"}}));
    EXPECT_TRUE(messages::scopesSharedWith(db.c(), "nobody").empty());
}

}  // namespace
}  // namespace kavru::sync
