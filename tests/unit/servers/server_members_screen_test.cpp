/*
 * Covers the members page from its text helpers up to the whole facade. The helper tests call free
 * functions with hand-made members and permissions. The facade tests fill the testbed with
 * members, roles and bans, publish a server row carrying the wanted permissions, build the page
 * from that row, load it and drain. They then read sections, tabs, cards and bans, and compare the
 * testbed's log of member actions to see which presses acted at once and which waited for a
 * further step.
 */
#include "features/servers/server_members_screen.h"

#include "features/servers/server_bots.h"

#include "shared/theme/theme_controller.h"
#include "tests/fakes/servers/servers_testbed.h"
#include "tests/support/loop_test.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kavru::servers {
namespace {

// With no bots their part is left out entirely. English changes the noun with the number, "1 bot"
// against "2 bots", while Turkish keeps the same word after any of them.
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

// Seeds a server with three people, one bot, two roles and three bans, enough to tell the grouping
// and ban wording rules apart.
class MembersFacadeTest : public kavru::test::LoopTest {
protected:
    MembersFacadeTest() : theme(clock), testbed(registry) {
        testbed.reset();
        testbed.setMembers({QVariantMap{{"id", "me"}, {"name", "Ada"}}, QVariantMap{{"id", "u2"}, {"name", "Bob"}},
                            QVariantMap{{"id", "u3"}, {"name", "Cem"}},
                            QVariantMap{{"id", "b1"}, {"name", "helper"}, {"bot", true}}});
        // Only Mods is marked separate, so Crew must never become a heading. u2 holds both roles
        // and u3 only Crew. The bans cover the three wordings: a named banner, none recorded, and
        // one whose account is deleted.
        testbed.setMemberRoles(
            {QVariantMap{{"id", "mods"}, {"name", "Mods"}, {"position", 2}, {"separate", true}, {"color", 0x3498DB}},
             QVariantMap{{"id", "crew"}, {"name", "Crew"}, {"position", 1}}},
            QVariantMap{{"u2", QStringList{"mods", "crew"}}, {"u3", QStringList{"crew"}}}, QStringList{"me"},
            {QVariantMap{{"id", "x1"}, {"name", "Spammer"}, {"by", "ada"}},
             QVariantMap{{"id", "x2"}, {"name", "Troll"}},
             QVariantMap{{"id", "x3"}, {"name", "Bot"}, {"by", "gone"}, {"byDeleted", true}}});
    }

    // The order matters: the server row has to be published before permissionsOf can find it, and
    // the result is dereferenced without a check, so the row must be for s1. The route names the
    // user as owner, which is why the cards below offer "transfer".
    std::unique_ptr<ServerMembersFacade> makePage(const QStringList& permissions) {
        testbed.showServers({QVariantMap{{"id", "s1"}, {"name", "Lab"}, {"permissions", permissions}}}, {}, {}, 0);
        const auto row = testbed.permissionsOf(QStringLiteral("s1"));
        auto page =
            std::make_unique<ServerMembersFacade>(testbed.members.make(QStringLiteral("s1"), *row), testbed, testbed,
                                                  theme, ServerRouteArgs{"s1", "Lab", ServerRole::owner, *row});
        // Loaded and drained here, so callers may read sections and cards straight away.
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
    // Each section is flattened to "label:id,id", so one comparison checks headings, grouping and
    // order together.
    QStringList shape;
    for (const QVariant& section : page->sections()) {
        QStringList ids;
        for (const QVariant& row : section.toMap().value("rows").toList()) ids << row.toMap().value("id").toString();
        shape << section.toMap().value("label").toString() + ":" + ids.join(',');
    }
    // u2 appears once, under Mods, although it also holds Crew. u3 has only the Crew role, which
    // is not separate, so it joins "me" under Members. The bot gets its own section, whose heading
    // carries the count.
    EXPECT_EQ(shape, (QStringList{"Mods:u2", "Members:me,u3", QString::fromUtf8("Bots — 1:b1")}));
    // The bot is not counted among the people: four members were seeded, three of them human.
    EXPECT_EQ(page->subtitle(), QString::fromUtf8("3 people · 1 bot · Lab"));
    EXPECT_EQ(page->tabs(), (QStringList{"members", "bots", "banned"}));
}

TEST_F(MembersFacadeTest, BansSayWhoBanned) {
    auto page = makePage({"ban_members"});
    QStringList lines;
    for (const QVariant& ban : page->bans()) lines << ban.toMap().value("byLine").toString();
    // The third ban records "gone" as its banner, yet the deleted flag wins over that name. The
    // second has no banner and falls back to "an admin".
    EXPECT_EQ(lines, (QStringList{"Banned by ada", "Banned by an admin", "Banned by Deleted account"}));
    page->unban(QStringLiteral("x2"));
    drain();
    EXPECT_EQ(testbed.memberActs(), QStringList{"unban:x2"});
}

TEST_F(MembersFacadeTest, CardVerbsFollowThePermissionsAndRunAtOnceOrOpenTheirSheet) {
    // The user's own card offers nothing, even with the right to kick. An owner without any listed
    // right still gets "transfer". For a bot, manage_server is enough to offer "kick", with no
    // kick_members needed, and "transfer" is left out.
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
    // The returned name tells the caller which sheet to open, and nothing is done yet. An empty
    // return means the verb was carried out directly, so the log below holds the kick alone.
    EXPECT_EQ(page->runVerb(QStringLiteral("u2"), QStringLiteral("roles")), "roles");
    EXPECT_EQ(page->runVerb(QStringLiteral("u2"), QStringLiteral("kick")), "");
    drain();
    EXPECT_EQ(testbed.memberActs(), QStringList{"kick:u2"});
}

// The bots tab: its count against the limit, each bot's subtitle and how
// its reading of every message shows; the tab itself and the read-all
// switch on the members page.

ServerMember botsTestBot(int64_t commands) {
    ServerMember bot = test::fakeMember(QStringLiteral("b1"), QStringLiteral("dice"), true);
    bot.commandCount = commands;
    return bot;
}

// The limit of 10 is part of the text, and the two languages build the phrase differently.
TEST(BotCountLine, TheCountOfTheLimit) {
    EXPECT_EQ(botCountLine(QStringLiteral("en"), 3), QStringLiteral("3 of 10 bots"));
    EXPECT_EQ(botCountLine(QStringLiteral("tr"), 0), QStringLiteral("0/10 bot"));
}

TEST(BotSubtitle, CommandsThenWhoAddedIt) {
    ServerMember ann = test::fakeMember(QStringLiteral("u-ann"), QStringLiteral("ann"));
    ann.displayName = QStringLiteral("Ann K");
    // The adder is looked up by id among the members first: u-ann is found, so her display name
    // "Ann K" beats the recorded "old-ann". u-gone is not found, so the recorded "zed" is used.
    // The deleted flag overrides both, even though u-ann is still in the list. With neither id nor
    // name the second part is dropped.
    const struct {
        const char* name;
        const char* lang;
        int64_t commands;
        std::optional<QString> addedBy;
        std::optional<QString> addedByName;
        bool deleted;
        const char* line;
    } cases[] = {
        {"no adder known", "en", 1, std::nullopt, std::nullopt, false, "1 command"},
        {"an adder still a member", "en", 12, QStringLiteral("u-ann"), QStringLiteral("old-ann"), false,
         "12 commands · added by Ann K"},
        {"an adder who left", "en", 2, QStringLiteral("u-gone"), QStringLiteral("zed"), false,
         "2 commands · added by zed"},
        {"a deleted adder", "en", 0, QStringLiteral("u-ann"), QStringLiteral("ann"), true,
         "0 commands · added by Deleted account"},
        {"Turkish", "tr", 1, std::nullopt, QStringLiteral("zed"), false, "1 komut · zed ekledi"},
    };
    for (const auto& c : cases) {
        ServerMember bot = botsTestBot(c.commands);
        bot.addedBy = c.addedBy;
        bot.addedByUsername = c.addedByName;
        bot.addedByDeleted = c.deleted;
        EXPECT_EQ(botSubtitle(QLatin1String(c.lang), bot, {ann, bot}), QString::fromUtf8(c.line)) << c.name;
    }
}

TEST(BotReadAllControl, SwitchForManagersWhenItReadsOrAsksElseNoteOrEye) {
    const Permissions manage{Permission::manageServer};
    // For a manager, reading or asking is enough for the switch, and a bot that does neither gets
    // the note. Others see the eye only when the bot really reads everything; a mere request shows
    // them nothing. Unknown permissions count as not being a manager.
    const struct {
        const char* name;
        std::optional<Permissions> permissions;
        bool readAll;
        bool asks;
        const char* control;
    } cases[] = {
        {"manager, reads", manage, true, false, "switch"},
        {"manager, asks", manage, false, true, "switch"},
        {"manager, neither", manage, false, false, "note"},
        {"member, reads", Permissions{}, true, true, "eye"},
        {"member, asks only", Permissions{}, false, true, ""},
        {"nothing known, reads", std::nullopt, true, false, "eye"},
    };
    for (const auto& c : cases) {
        ServerMember bot = botsTestBot(0);
        bot.readAll = c.readAll;
        bot.asksReadAll = c.asks;
        EXPECT_EQ(botReadAllControl(c.permissions, bot), QLatin1String(c.control)) << c.name;
    }
}

class BotsTabTest : public kavru::test::LoopTest {
protected:
    BotsTabTest() : theme(clock), testbed(registry) { testbed.reset(); }

    // Takes the members per call and gives the route the member role, so what the page offers here
    // comes from the permissions and the member list, not from ownership. As above, the row must
    // be published before its permissions are read.
    std::unique_ptr<ServerMembersFacade> makeBotsPage(const QVariantList& members, const QStringList& permissions) {
        testbed.setMembers(members);
        testbed.showServers({QVariantMap{{"id", "s1"}, {"name", "Lab"}, {"permissions", permissions}}}, {}, {}, 0);
        const auto row = testbed.permissionsOf(QStringLiteral("s1"));
        auto page =
            std::make_unique<ServerMembersFacade>(testbed.members.make(QStringLiteral("s1"), *row), testbed, testbed,
                                                  theme, ServerRouteArgs{"s1", "Lab", ServerRole::member, *row});
        page->load();
        drain();
        return page;
    }

    ServiceRegistry registry;
    ThemeController theme;
    test::ServersTestbed testbed;
};

TEST_F(BotsTabTest, TheTabShowsForManagersOrWhenABotIsIn) {
    const QVariantMap ada{{"id", "me"}, {"name", "Ada"}};
    const QVariantMap dice{{"id", "b1"}, {"name", "dice"}, {"bot", true}};
    // The bots tab needs either manage_server or at least one bot, and neither condition replaces
    // the other. The banned tab depends on ban_members alone and comes last.
    const struct {
        const char* name;
        QVariantList members;
        QStringList permissions;
        QStringList tabs;
    } cases[] = {
        {"no bot, no right", {ada}, {}, {"members"}},
        {"no bot, manage_server", {ada}, {"manage_server"}, {"members", "bots"}},
        {"a bot, no right", {ada, dice}, {}, {"members", "bots"}},
        {"a bot, ban_members", {ada, dice}, {"ban_members"}, {"members", "bots", "banned"}},
    };
    for (const auto& c : cases) EXPECT_EQ(makeBotsPage(c.members, c.permissions)->tabs(), c.tabs) << c.name;
}

// Off is asked at once; on reads the bot's ask first and waits for the
// user's consent, and a failed read is said, with nothing asked.
TEST_F(BotsTabTest, TheReadAllSwitchAsksConsentOnlyToTurnOn) {
    auto page = makeBotsPage({QVariantMap{{"id", "me"}, {"name", "Ada"}},
                              QVariantMap{{"id", "b1"}, {"name", "dice"}, {"bot", true}, {"readAll", true}}},
                             {"manage_server"});
    QSignalSpy asked(page.get(), &ServerMembersFacade::readAllAsked);
    QSignalSpy toasts(page.get(), &ServerMembersFacade::toast);
    // Turning it off needs no consent: one drain later the action is already in the log.
    page->switchReadAll(QStringLiteral("b1"), false);
    drain();
    EXPECT_EQ(testbed.memberActs(), QStringList{"readAll:b1:off"});

    // The padding around the text is deliberate: the signal below must carry it trimmed.
    testbed.setBotAsk(QStringLiteral("  rolls for everyone "), QString());
    page->switchReadAll(QStringLiteral("b1"), true);
    drain();
    // The ask is looked up by the bot's name, "dice", not by its id, "b1".
    EXPECT_EQ(testbed.members.asked, QStringList{"dice"});
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_EQ(asked.last(), (QVariantList{"b1", "dice", "rolls for everyone"}));
    // Still only the earlier "off". Showing the consent question must not switch anything on; that
    // happens with allowReadAll.
    EXPECT_EQ(testbed.memberActs(), QStringList{"readAll:b1:off"});
    page->allowReadAll(QStringLiteral("b1"));
    drain();
    EXPECT_EQ(testbed.memberActs(), (QStringList{"readAll:b1:off", "readAll:b1:on"}));

    // Cleared so that the emptiness check below speaks for the failed read only.
    asked.clear();
    testbed.setBotAsk(QString(), QStringLiteral("BOT_NOT_FOUND"));
    page->switchReadAll(QStringLiteral("b1"), true);
    drain();
    EXPECT_TRUE(asked.isEmpty());
    ASSERT_FALSE(toasts.isEmpty());
    EXPECT_FALSE(toasts.last().value(0).toString().isEmpty());
    // The log is the same as before the failure, so the failed read neither asked for consent nor
    // changed the bot.
    EXPECT_EQ(testbed.memberActs(), (QStringList{"readAll:b1:off", "readAll:b1:on"}));
}

}  // namespace
}  // namespace kavru::servers
