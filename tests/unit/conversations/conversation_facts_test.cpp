#include "features/conversations/conversation_facts.h"
#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

namespace kavru::conversations::test {
namespace {

storage::Conversation stored(QString type, std::optional<QString> groupName, int64_t members, QString participant,
                             std::optional<QString> participantName) {
    storage::Conversation row;
    row.id = "c1";
    row.convType = std::move(type);
    row.groupName = std::move(groupName);
    row.memberCount = members;
    row.participantId = std::move(participant);
    row.participantName = std::move(participantName);
    return row;
}

ConversationListRow listRow(QString id, QString type, std::optional<QString> groupName, std::optional<int64_t> members,
                            QString peer, std::optional<QString> peerName) {
    ConversationListRow row;
    row.id = std::move(id);
    row.convType = std::move(type);
    row.groupName = std::move(groupName);
    row.memberCount = members;
    row.peerId = std::move(peer);
    row.peerName = std::move(peerName);
    return row;
}

struct FactsCase {
    const char* what;
    storage::Conversation row;
    ConversationFacts expected;
};

TEST(ConversationFacts, StoredRowsGiveTheirFacts) {
    const FactsCase cases[] = {
        {"direct with a name: the trimmed name",
         stored("direct", std::nullopt, 2, "u-bob", QString("  Bob ")),
         {"Bob", false, QString("u-bob"), std::nullopt, QString("Bob")}},
        {"direct with a blank name: the peer id, no name",
         stored("direct", std::nullopt, 2, "u-bob", QString("   ")),
         {"u-bob", false, QString("u-bob"), std::nullopt, std::nullopt}},
        {"direct without a name: the peer id",
         stored("direct", std::nullopt, 0, "u-bob", std::nullopt),
         {"u-bob", false, QString("u-bob"), std::nullopt, std::nullopt}},
        {"group with a name: trimmed, count kept, no peer",
         stored("group", QString(" Hikers "), 4, "u-x", QString("Xavier")),
         {"Hikers", true, std::nullopt, 4, QString("Hikers")}},
        {"group without a name: empty title and no name",
         stored("group", std::nullopt, 3, "u-x", std::nullopt),
         {"", true, std::nullopt, 3, std::nullopt}},
    };
    for (const FactsCase& c : cases) {
        EXPECT_EQ(ConversationFacts::ofRow(c.row), c.expected) << c.what;
    }
}

TEST(ConversationFacts, ListRowsTakeAMissingMemberCountAsZero) {
    EXPECT_EQ(ConversationFacts::ofListRow(listRow("g", "group", QString("  "), std::nullopt, "", std::nullopt)),
              (ConversationFacts{"", true, std::nullopt, 0, std::nullopt}));
    EXPECT_EQ(ConversationFacts::ofListRow(listRow("d", "direct", std::nullopt, std::nullopt, "u-1", QString("Ann"))),
              (ConversationFacts{"Ann", false, QString("u-1"), std::nullopt, QString("Ann")}));
}

TEST(ConversationFacts, FromListFindsTheFirstRowOnlyWhenReady) {
    ConversationListReady ready;
    ready.rows = {listRow("a", "direct", std::nullopt, std::nullopt, "u-a", QString("Ann")),
                  listRow("b", "group", QString("First"), 3, "", std::nullopt),
                  listRow("b", "group", QString("Second"), 5, "", std::nullopt)};
    const auto found = ConversationFacts::fromList(ready, "b");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->title, "First");
    EXPECT_EQ(found->memberCount, 3);
    EXPECT_FALSE(ConversationFacts::fromList(ready, "zzz").has_value());
    EXPECT_FALSE(ConversationFacts::fromList(ConversationListLoading{}, "a").has_value());
    EXPECT_FALSE(ConversationFacts::fromList(ConversationListError{true, nullptr}, "a").has_value());
}

TEST(ConversationFacts, UnnamedGroupsAreCalledByTheirSizeInEachLanguage) {
    const AppLocalizations& en = lookupAppLocalizations(u"en");
    const AppLocalizations& tr = lookupAppLocalizations(u"tr");
    const ConversationFacts unnamed{"", true, std::nullopt, 4, std::nullopt};
    EXPECT_EQ(unnamed.titleIn(en), "Group (4)");
    EXPECT_EQ(unnamed.titleIn(tr), "Grup (4)");
    const ConversationFacts noCount{"", true, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(noCount.titleIn(en), "Group (0)");
    const ConversationFacts named{"Hikers", true, std::nullopt, 4, QString("Hikers")};
    EXPECT_EQ(named.titleIn(tr), "Hikers");
    // A direct conversation keeps its title even when empty.
    const ConversationFacts direct{"", false, QString(""), std::nullopt, std::nullopt};
    EXPECT_EQ(direct.titleIn(en), "");
}

}  // namespace
}  // namespace kavru::conversations::test
