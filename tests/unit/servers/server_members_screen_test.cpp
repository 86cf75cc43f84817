#include "features/servers/server_members_screen.h"

#include "shared/theme/theme_controller.h"
#include "tests/fakes/servers/servers_testbed.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

namespace kavru::servers {
namespace {

TEST(MembersSubtitle, PeopleThenBotsThenTheServer) {
    const struct {
        TextLanguage lang;
        int people;
        int bots;
        const char* text;
    } cases[] = {
        {TextLanguage::english, 1, 0, "1 person · Lab"},
        {TextLanguage::english, 3, 1, "3 people · 1 bot · Lab"},
        {TextLanguage::english, 3, 2, "3 people · 2 bots · Lab"},
        {TextLanguage::turkish, 1, 2, "1 kişi · 2 bot · Lab"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(membersSubtitle(c.lang, c.people, c.bots, QStringLiteral("Lab")), QString::fromUtf8(c.text));
}

class MembersFacadeTest : public kavru::test::LoopTest {
protected:
    MembersFacadeTest() : theme(clock), testbed(registry) {
        testbed.reset();
        testbed.setMembers({QVariantMap{{"id", "me"}, {"name", "Ada"}}, QVariantMap{{"id", "u2"}, {"name", "Bob"}},
                            QVariantMap{{"id", "u3"}, {"name", "Cem"}},
                            QVariantMap{{"id", "b1"}, {"name", "helper"}, {"bot", true}}});
        testbed.setMemberRoles(
            {QVariantMap{{"id", "mods"}, {"name", "Mods"}, {"position", 2}, {"separate", true}, {"color", 0x3498DB}},
             QVariantMap{{"id", "crew"}, {"name", "Crew"}, {"position", 1}}},
            QVariantMap{{"u2", QStringList{"mods", "crew"}}, {"u3", QStringList{"crew"}}}, QStringList{"me"},
            {QVariantMap{{"id", "x1"}, {"name", "Spammer"}, {"by", "ada"}},
             QVariantMap{{"id", "x2"}, {"name", "Troll"}},
             QVariantMap{{"id", "x3"}, {"name", "Bot"}, {"by", "gone"}, {"byDeleted", true}}});
    }

    std::unique_ptr<ServerMembersFacade> makePage(const QStringList& permissions) {
        testbed.showServers({QVariantMap{{"id", "s1"}, {"name", "Lab"}, {"permissions", permissions}}}, {}, {}, 0);
        const auto row = testbed.permissionsOf(QStringLiteral("s1"));
        auto page =
            std::make_unique<ServerMembersFacade>(testbed.members.make(QStringLiteral("s1"), *row), testbed, testbed,
                                                  theme, ServerRouteArgs{"s1", "Lab", ServerRole::owner, *row});
        page->load();
        drain();
        return page;
    }

    ServiceRegistry registry;
    ThemeController theme;
    test::ServersTestbed testbed;
};

TEST_F(MembersFacadeTest, PeopleUnderTheirHighestSeparateRoleThenTheRestThenBots) {
    auto page = makePage({"ban_members"});
    QStringList shape;
    for (const QVariant& section : page->sections()) {
        QStringList ids;
        for (const QVariant& row : section.toMap().value("rows").toList()) ids << row.toMap().value("id").toString();
        shape << section.toMap().value("label").toString() + ":" + ids.join(',');
    }
    EXPECT_EQ(shape, (QStringList{"Mods:u2", "Members:me,u3", QString::fromUtf8("Bots — 1:b1")}));
    EXPECT_EQ(page->subtitle(), QString::fromUtf8("3 people · 1 bot · Lab"));
    EXPECT_EQ(page->tabs(), (QStringList{"members", "banned"}));
}

TEST_F(MembersFacadeTest, BansSayWhoBanned) {
    auto page = makePage({"ban_members"});
    QStringList lines;
    for (const QVariant& ban : page->bans()) lines << ban.toMap().value("byLine").toString();
    EXPECT_EQ(lines, (QStringList{"Banned by ada", "Banned by an admin", "Banned by Deleted account"}));
    page->unban(QStringLiteral("x2"));
    drain();
    EXPECT_EQ(testbed.memberActs(), QStringList{"unban:x2"});
}

TEST_F(MembersFacadeTest, CardVerbsFollowThePermissionsAndRunAtOnceOrOpenTheirSheet) {
    const struct {
        const char* name;
        QStringList permissions;
        const char* userId;
        QStringList kinds;
    } cases[] = {
        {"owner on a member with every right",
         {"manage_roles", "kick_members", "ban_members"},
         "u2",
         {"roles", "transfer", "kick", "ban"}},
        {"owner on a member without rights", {}, "u2", {"transfer"}},
        {"owner on the own card", {"kick_members"}, "me", {}},
        {"owner on a bot with manage_server", {"manage_server"}, "b1", {"kick"}},
    };
    for (const auto& c : cases) {
        auto page = makePage(c.permissions);
        QStringList kinds;
        for (const QVariant& verb : page->card(c.userId).value("verbs").toList())
            kinds << verb.toMap().value("kind").toString();
        EXPECT_EQ(kinds, c.kinds) << c.name;
    }
    auto page = makePage({"manage_roles", "kick_members"});
    EXPECT_EQ(page->runVerb(QStringLiteral("u2"), QStringLiteral("roles")), "roles");
    EXPECT_EQ(page->runVerb(QStringLiteral("u2"), QStringLiteral("kick")), "");
    drain();
    EXPECT_EQ(testbed.memberActs(), QStringList{"kick:u2"});
}

}  // namespace
}  // namespace kavru::servers
