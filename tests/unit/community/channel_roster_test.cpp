/*
 * Checks how a channel gets its names, handles, name colours and bot marks. Members and roles are
 * turned into a roster, messages give the facts about their senders, and ChannelNames joins the
 * two and is later updated from a newer roster. The fixture at the end replaces the reads with
 * lambdas that can be made to fail, to check the fallbacks to cached roles, to an empty roster and
 * to the roster's own list of bots.
 */
#include "core/community/channel_roster.h"

#include "core/network/api_exception.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kavru::community {
namespace {

ServerMember rosterTestMember(const char* id, std::optional<QString> displayName, std::optional<QString> username,
                              QStringList roleIds = {}, bool bot = false, bool readAll = false) {
    ServerMember member;
    member.userId = QString::fromUtf8(id);
    member.displayName = std::move(displayName);
    member.username = std::move(username);
    member.roleIds = std::move(roleIds);
    member.isBot = bot;
    member.readAll = readAll;
    return member;
}

Role rosterTestRole(const char* id, int64_t position, std::optional<int64_t> color) {
    Role role;
    role.id = QString::fromUtf8(id);
    role.name = QString::fromUtf8(id);
    role.position = position;
    role.color = color;
    return role;
}

// The role with the highest position has no colour. A lookup that simply took the top role would
// therefore find none for a member who also holds low.
std::vector<Role> rosterTestRoles() {
    return {rosterTestRole("low", 1, 0x111111), rosterTestRole("high", 5, 0x222222), rosterTestRole("plain", 9, {})};
}

TEST(ChannelRoster, LabelsHandlesColoursAndBots) {
    const std::vector<ServerMember> members{
        rosterTestMember("u-ayse-0001", QStringLiteral("  Ayşe "), QStringLiteral("ayse"), {"low", "high"}),
        rosterTestMember("u-bora-0002", std::nullopt, QStringLiteral("bora"), {"plain", "low"}),
        rosterTestMember("0123456789abcdef", QStringLiteral(" "), std::nullopt, {"plain"}),
        rosterTestMember("abc", std::nullopt, QStringLiteral(""), {}),
        rosterTestMember("bot-1", QStringLiteral("Dice"), QStringLiteral("dice"), {}, true, true),
        rosterTestMember("bot-2", QStringLiteral("Helper"), std::nullopt, {}, true, false),
    };
    const auto roster = channelRosterOf(members, rosterTestRoles(), QStringLiteral("u-bora-0002"));
    struct Case {
        const char* id;
        const char* name;
        const char* handle;  // "" for none
        std::optional<int64_t> color;
    };
    // A name is the trimmed display name, then the username, then the word user with the first 8
    // characters of the id. So 0123456789abcdef becomes user 01234567, and the shorter abc is used
    // whole. A display name of one space and an empty username both count as missing.
    const Case cases[] = {
        {"u-ayse-0001", "Ayşe", "ayse", 0x222222},  // the higher coloured role
        {"u-bora-0002", "bora", "bora", 0x111111},  // the uncoloured higher role is passed over
        {"0123456789abcdef", "user 01234567", "", std::nullopt},
        {"abc", "user abc", "", std::nullopt},
        {"bot-1", "Dice", "dice", std::nullopt},
    };
    for (const auto& c : cases) {
        const QString id = QString::fromUtf8(c.id);
        EXPECT_EQ(roster.names.at(id), QString::fromUtf8(c.name)) << c.id;
        // An id without a handle is read as an empty string, which matches the empty text in the
        // table. The colour check below does the same with nullopt.
        EXPECT_EQ(roster.handles.count(id) ? roster.handles.at(id) : QString(), QString::fromUtf8(c.handle)) << c.id;
        EXPECT_EQ(roster.nameColors.count(id) ? std::optional(roster.nameColors.at(id)) : std::nullopt, c.color)
            << c.id;
    }
    // The own roles keep the order of the member entry and are not sorted by position.
    EXPECT_EQ(roster.myRoleIds, (QStringList{"plain", "low"}));
    EXPECT_EQ(roster.memberBots, (std::set<QString>{"bot-1", "bot-2"}));
    EXPECT_EQ(roster.readAllBots, QStringList{"bot-1"});
    // With an empty own id no member matches, so there are no own roles.
    EXPECT_TRUE(channelRosterOf(members, rosterTestRoles(), QString()).myRoleIds.isEmpty());
}

TEST(ChannelRoster, SendersOfMessagesInThreePasses) {
    const auto sender = [](const char* name, bool bot, bool deleted) {
        ChannelSender s;
        s.displayName = QString::fromUtf8(name);
        s.isBot = bot;
        s.deleted = deleted;
        return s;
    };
    ChannelMessage first;
    first.fromUser = QStringLiteral("u1");
    first.sender = sender("Old name", false, false);
    first.botId = QStringLiteral("b1");
    first.bot = sender("Gone bot", true, true);
    first.usedBy = QStringLiteral("u1");
    first.usedByUser = sender("Used name", false, false);
    ChannelMessage second;
    second.fromUser = QStringLiteral("u2");
    second.sender = sender("Deleted person", false, true);
    ChannelMessage third;
    third.fromUser = QStringLiteral("u1");
    third.sender = sender("Newer name", false, false);
    // User u1 appears under three names: Old name and Newer name as author, Used name as the one
    // who ran the command. The deleted person u2 gets no label and is listed apart, while the
    // deleted bot b1 keeps its label and its bot mark.
    const auto senders = channelSendersOf({first, second, third});
    // The command user's facts come last and win over the author's.
    EXPECT_EQ(senders.labels, (std::map<QString, QString>{{"u1", "Used name"}, {"b1", "Gone bot"}}));
    EXPECT_EQ(senders.bots, std::set<QString>{"b1"});
    EXPECT_EQ(senders.deletedBots, std::set<QString>{"b1"});
    EXPECT_EQ(senders.deletedPeople, QStringList{"u2"});
}

TEST(ChannelNames, RereadKeepsPeopleWhoLeftAndNeverForgetsBots) {
    const auto roster = channelRosterOf(
        {rosterTestMember("u1", QStringLiteral("Ayşe"), {}), rosterTestMember("u2", QStringLiteral("Bora"), {}),
         rosterTestMember("bot-1", QStringLiteral("Dice"), {}, {}, true)},
        {}, QString());
    ChannelSenders senders;
    senders.labels = {{"bot-9", "Old bot"}};
    senders.bots = {"bot-9"};
    // The bots known at the start come from both sources: bot-1 from the roster and bot-9 from old
    // messages. Only the roster's bot counts as seated.
    const auto first = ChannelNames::first(roster, senders, {});
    EXPECT_EQ(first.bots, (std::set<QString>{"bot-1", "bot-9"}));
    EXPECT_EQ(first.seatedBots, std::set<QString>{"bot-1"});

    // Bora and the bot left.
    const auto later = channelRosterOf({rosterTestMember("u1", QStringLiteral("Ayşe K."), {})}, {}, QString());
    const auto reread = first.reread(later, {});
    // The loop below dereferences the result, so the test has to stop here if there is none.
    ASSERT_TRUE(reread);
    struct Case {
        const char* id;
        const char* label;
        bool bot;
    };
    // A newer roster replaces the names it contains and removes none: u1 is renamed, and u2 keeps
    // the last known name. An id that was never seen gets the fallback, cut to 8 characters, so
    // stranger-12345 reads user stranger.
    const Case cases[] = {
        {"u1", "Ayşe K.", false},
        {"u2", "Bora", false},
        {"bot-1", "Dice", true},
        {"bot-9", "Old bot", true},
        {"stranger-12345", "user stranger", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reread->displayNameFor(QString::fromUtf8(c.id)), QString::fromUtf8(c.label)) << c.id;
        EXPECT_EQ(reread->isBot(QString::fromUtf8(c.id)), c.bot) << c.id;
    }
    // The seated bots follow the newest roster, unlike the bot marks checked above, which stay
    // after a bot has left.
    EXPECT_TRUE(reread->seatedBots.empty());
    // A roster that came back empty changes nothing.
    EXPECT_FALSE(first.reread(ChannelRoster{}, {}));
}

// Fixture for the reading functions. The lambdas look at the fields when they are called, so a
// test can switch a failure on between two reads and count or inspect the calls afterwards.
class ChannelRosterReadTest : public test::LoopTest {
protected:
    bool membersFail = false;
    bool rolesFail = false;
    bool readAllFail = false;
    std::vector<Role> cached{rosterTestRole("cached", 1, 0x333333)};
    std::vector<std::vector<Role>> written;
    int readAllAsked = 0;

    ChannelRosterSource source() {
        ChannelRosterSource s;
        s.members = [this]() -> QCoro::Task<std::vector<ServerMember>> {
            if (membersFail) throw ApiException(QStringLiteral("down"), 503);
            // The member holds one role that exists only in the cache and one that exists only in
            // the fresh list. The resulting name colour therefore tells which list was used.
            co_return std::vector<ServerMember>{rosterTestMember("u1", QStringLiteral("Ayşe"), {}, {"cached", "high"}),
                                                rosterTestMember("bot-1", QStringLiteral("Dice"), {}, {}, true, true)};
        };
        s.roles = [this]() -> QCoro::Task<std::vector<Role>> {
            if (rolesFail) throw ApiException(QStringLiteral("down"), 503);
            co_return rosterTestRoles();
        };
        s.channelReadAllBots = [this]() -> QCoro::Task<QStringList> {
            ++readAllAsked;
            // This failure is a plain runtime_error and not an ApiException, so the fallback has
            // to cover other exceptions too.
            if (readAllFail) throw std::runtime_error("offline");
            co_return QStringList{};
        };
        s.cachedRoles = [this]() -> QCoro::Task<std::vector<Role>> { co_return cached; };
        s.cacheRoles = [this](std::vector<Role> roles) -> QCoro::Task<void> {
            written.push_back(std::move(roles));
            co_return;
        };
        return s;
    }
};

TEST_F(ChannelRosterReadTest, RolesAreCachedAndFallBackToTheCache) {
    auto roles = runTask(readChannelRoles(source()));
    EXPECT_EQ(roles.size(), rosterTestRoles().size());
    ASSERT_EQ(written.size(), 1U);
    rolesFail = true;
    const auto roster = runTask(readChannelRoster(source(), QStringLiteral("u1")));
    EXPECT_EQ(roster.roles.front().id, QStringLiteral("cached"));
    EXPECT_EQ(roster.nameColors.at(QStringLiteral("u1")), 0x333333);
    // Still one write: roles that came from the cache are not written back to it.
    EXPECT_EQ(written.size(), 1U);
}

TEST_F(ChannelRosterReadTest, AFailedMemberReadGivesTheEmptyRoster) {
    membersFail = true;
    const auto roster = runTask(readChannelRoster(source(), QStringLiteral("u1")));
    EXPECT_TRUE(roster.names.empty());
    // The role read would succeed here, but without members the roster is left empty as a whole.
    EXPECT_TRUE(roster.roles.empty());
    // A source with none of its functions set gives the same empty roster and must not throw.
    EXPECT_TRUE(runTask(readChannelRoster(ChannelRosterSource{}, QString())).names.empty());
}

TEST_F(ChannelRosterReadTest, ReadAllBotsAreAskedOnlyWhenSomeBotReadsTheServer) {
    ChannelRoster none;
    // This roster has a bot, but none in readAllBots, so the channel is not asked at all.
    none.memberBots = {"bot-2"};
    EXPECT_TRUE(runTask(readAllHere(source(), none)).isEmpty());
    EXPECT_EQ(readAllAsked, 0);

    const auto roster = runTask(readChannelRoster(source(), QString()));
    EXPECT_TRUE(runTask(readAllHere(source(), roster)).isEmpty());
    EXPECT_EQ(readAllAsked, 1);
    readAllFail = true;
    // An answer from the channel wins even when it is empty, as the check above shows. When the
    // question fails, the roster's own list is used instead, which gives bot-1.
    EXPECT_EQ(runTask(readAllHere(source(), roster)), QStringList{"bot-1"});
}

}  // namespace
}  // namespace kavru::community
