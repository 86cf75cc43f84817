/*
 * Checks the invite dialog's facade, the rule that decides who may regenerate a code, and the verb
 * lists of two server menus. The facade tests let the testbed stand in for the invite service, the
 * clipboard and the share sheet: a test loads the code, drains, acts, and reads back what was
 * asked, copied or shared. Holding the invite answers opens a window in which the view is busy or
 * already closed. The permission and verb tests need no facade and compare plain return values
 * against tables.
 */
#include "features/servers/server_invite_screen.h"

#include "features/servers/servers_rules.h"
#include "shared/theme/theme_controller.h"
#include "tests/fakes/servers/servers_testbed.h"
#include "tests/support/loop_test.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kavru::servers {
namespace {

class InviteFacadeTest : public kavru::test::LoopTest {
protected:
    InviteFacadeTest() : theme(clock), testbed(registry) { testbed.reset(); }

    // The testbed is passed three times because it fills three separate roles for the facade.
    // Nothing is loaded or drained here, so each test decides when the read starts and whether its
    // answer is held or made to fail.
    std::unique_ptr<ServerInviteFacade> makeInvite(bool mayRegenerate) {
        auto invite = std::make_unique<ServerInviteFacade>(testbed, testbed, testbed, theme, QStringLiteral("s1"),
                                                           QStringLiteral("Lab"), mayRegenerate);
        toasts = std::make_unique<QSignalSpy>(invite.get(), &ServerInviteFacade::toast);
        return invite;
    }

    ServiceRegistry registry;
    ThemeController theme;
    test::ServersTestbed testbed;
    std::unique_ptr<QSignalSpy> toasts;
};

TEST_F(InviteFacadeTest, CopyPutsTheLinkAsReceivedNeverTheBareCode) {
    auto invite = makeInvite(false);
    invite->copyLink();  // nothing loaded yet: nothing copied
    invite->load();
    // The second load comes while the first is still unanswered and must join it: the log below
    // holds a single read.
    invite->load();
    drain();
    EXPECT_EQ(testbed.inviteAsks(), QStringList{"read:s1"});
    EXPECT_EQ(invite->code(), "KTX-492F");
    invite->copyLink();
    // One entry also proves that the copyLink call before the load put nothing on the clipboard,
    // just as the single toast proves it announced nothing.
    EXPECT_EQ(testbed.copied(), QStringList{"https://kavru.app/i/KTX-492F"});
    ASSERT_EQ(toasts->size(), 1);
    EXPECT_EQ(toasts->at(0).at(0).toString(), "Invite link copied");
}

// In the held case regenerate is pressed while the read is open, so it is ignored and no "new:s1"
// is logged. The read's own answer still arrives after the release and gives KTX-492F. Only the
// allowed case ends with the testbed's second code, KTX-492F-2.
TEST_F(InviteFacadeTest, RegenerateNeedsTheRightAndAnIdleView) {
    const struct {
        const char* name;
        bool mayRegenerate;
        bool hold;
        QStringList asks;
        QString code;
    } cases[] = {
        {"allowed", true, false, {"read:s1", "new:s1"}, "KTX-492F-2"},
        {"without manage_server", false, false, {"read:s1"}, "KTX-492F"},
        {"while the code loads", true, true, {"read:s1"}, "KTX-492F"},
    };
    for (const auto& c : cases) {
        testbed.reset();
        // Set on every pass, since the held case needs it before the load and the others need it
        // off.
        testbed.holdInvites(c.hold);
        auto invite = makeInvite(c.mayRegenerate);
        invite->load();
        drain();
        invite->regenerate();
        // Runs for all cases, and has something to let go only in the held one.
        testbed.releaseInvites();
        drain();
        EXPECT_EQ(testbed.inviteAsks(), c.asks) << c.name;
        EXPECT_EQ(invite->code(), c.code) << c.name;
        EXPECT_FALSE(invite->busy()) << c.name;
    }
}

TEST_F(InviteFacadeTest, AFailedReadOrRegenerationShowsItsLineInPlaceOfTheCode) {
    const struct {
        const char* name;
        bool regenerate;
        const char* code;
        int status;
        const char* line;
    } cases[] = {
        {"read, gone", false, "INVITE_INVALID", 404, "That invite isn't valid. Ask for a fresh code."},
        {"regenerate, gone", true, "INVITE_INVALID", 404, "That invite isn't valid. Ask for a fresh code."},
        {"regenerate, offline", true, "offline", 0, "Couldn't reach the server. Check your connection."},
    };
    for (const auto& c : cases) {
        testbed.reset();
        auto invite = makeInvite(true);
        // The failure must hit the intended request. For a read it is armed before the load; for a
        // regeneration it is armed only after the load has drained, otherwise the read would meet
        // it first.
        if (!c.regenerate) testbed.failInvite(c.code, c.status);
        invite->load();
        drain();
        if (c.regenerate) {
            testbed.failInvite(c.code, c.status);
            invite->regenerate();
            drain();
        }
        EXPECT_EQ(invite->failure(), QString::fromUtf8(c.line)) << c.name;
        // In the regenerate cases a code had been loaded before. It has to disappear when the
        // failure line shows, and the view must be idle again.
        EXPECT_TRUE(invite->code().isEmpty()) << c.name;
        EXPECT_FALSE(invite->busy()) << c.name;
    }
}

TEST_F(InviteFacadeTest, ALateAnswerAfterTheViewClosedIsDropped) {
    testbed.holdInvites(true);
    auto invite = makeInvite(true);
    invite->load();
    drain();
    // Closes the view with its read still held. The answer released below then has no facade to go
    // to, and no further request may follow.
    invite.reset();
    testbed.releaseInvites();
    drain();
    EXPECT_EQ(testbed.inviteAsks(), QStringList{"read:s1"});
}

TEST_F(InviteFacadeTest, ShareIsAnchoredOnlyAtALaidOutButton) {
    auto invite = makeInvite(false);
    invite->load();
    drain();
    invite->shareLink(10, 20, 90, 36);
    // A rectangle of zeros stands for a button without a layout yet: the link is shared all the
    // same, but without an anchor. The real rectangle above yields the "@anchored" entry.
    invite->shareLink(0, 0, 0, 0);
    EXPECT_EQ(testbed.shared(), (QStringList{"https://kavru.app/i/KTX-492F@anchored", "https://kavru.app/i/KTX-492F"}));
}

TEST_F(InviteFacadeTest, TitlesPutTheNameWhereEachLanguageWantsIt) {
    // No load is needed, because the titles use only the server name given at construction.
    auto invite = makeInvite(false);
    EXPECT_EQ(invite->dialogTitle(), "Invite to Lab");
    EXPECT_EQ(invite->pageIntro(), "Anyone with this code can join Lab.");
    // The same facade must answer in the new language on its next call, so the texts cannot be
    // fixed when it is built.
    theme.setLanguage(QStringLiteral("tr"));
    EXPECT_EQ(invite->dialogTitle(), QString::fromUtf8("Lab sunucusuna davet et"));
    EXPECT_EQ(invite->pageIntro(), QString::fromUtf8("Bu koda sahip olan herkes Lab sunucusuna katılabilir."));
}

class InviteRightTest : public kavru::test::LoopTest {
protected:
    InviteRightTest() : testbed(registry) { testbed.reset(); }
    ServiceRegistry registry;
    test::ServersTestbed testbed;
};

TEST_F(InviteRightTest, TheListsLiveRowWinsOverTheRoutesPermissions) {
    const Permissions manage{Permission::manageServer};
    // The route's permissions count only when the list has no row for s1. A row that is present
    // decides even when it carries no permissions at all: that reads as no right, not as a reason
    // to fall back to the route. A list holding only s2 is the same as no row.
    const struct {
        const char* name;
        QVariantList rows;
        std::optional<Permissions> route;
        bool may;
    } cases[] = {
        {"row grants, route does not",
         {QVariantMap{{"id", "s1"}, {"permissions", QStringList{"manage_server"}}}},
         Permissions{},
         true},
        {"row revoked, route still grants", {QVariantMap{{"id", "s1"}, {"permissions", QStringList{}}}}, manage, false},
        {"row without permissions", {QVariantMap{{"id", "s1"}}}, manage, false},
        {"no row: the route holds", {QVariantMap{{"id", "s2"}, {"permissions", QStringList{}}}}, manage, true},
        {"no row, no route permissions", {}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        testbed.showServers(c.rows, {}, {}, 0);
        drain();
        // The role stays member in every case, so that only the row and the route's permissions
        // can change the result.
        EXPECT_EQ(mayRegenerateInvite(testbed, ServerRouteArgs{"s1", "Lab", ServerRole::member, c.route}), c.may)
            << c.name;
    }
}

TEST(ServerActionVerbs, RolesNeedManageRolesOwnerDeletesEveryoneElseLeavesOrReports) {
    // The verbs are compared in display order. Permissions that are not known act like missing
    // ones, so "roles" stays out, and manage_server alone does not bring it in. The owner gets
    // "delete" where a member gets "report" and "leave".
    const struct {
        const char* name;
        ServerRole role;
        std::optional<Permissions> permissions;
        QStringList verbs;
    } cases[] = {
        {"owner",
         ServerRole::owner,
         Permissions{Permission::manageRoles},
         {"notifications", "invite", "roles", "delete"}},
        {"member with manage_roles",
         ServerRole::member,
         Permissions{Permission::manageRoles},
         {"notifications", "invite", "roles", "report", "leave"}},
        {"member without",
         ServerRole::member,
         Permissions{Permission::manageServer},
         {"notifications", "invite", "report", "leave"}},
        {"no permissions known", ServerRole::member, std::nullopt, {"notifications", "invite", "report", "leave"}},
    };
    for (const auto& c : cases) EXPECT_EQ(serverActionVerbs(c.role, c.permissions), c.verbs) << c.name;
}

TEST(ServerMenuVerbs, ChannelsWithManageChannelsPictureWithManageServer) {
    // The two rights add their verbs independently, channels first. hasPicture matters only with
    // manage_server, where it swaps "setPicture" for the replace and remove pair. Without either
    // right the menu is empty, even when a picture exists.
    const struct {
        const char* name;
        std::optional<Permissions> permissions;
        bool hasPicture;
        QStringList verbs;
    } cases[] = {
        {"nothing known", std::nullopt, true, {}},
        {"manage_channels", Permissions{Permission::manageChannels}, true, {"newText", "newVoice", "newSecret"}},
        {"manage_server, no picture", Permissions{Permission::manageServer}, false, {"setPicture"}},
        {"manage_server, a picture", Permissions{Permission::manageServer}, true, {"replacePicture", "removePicture"}},
        {"both",
         Permissions{Permission::manageServer, Permission::manageChannels},
         false,
         {"newText", "newVoice", "newSecret", "setPicture"}},
        {"manage_roles alone", Permissions{Permission::manageRoles}, true, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(serverMenuVerbs(c.permissions, c.hasPicture), c.verbs) << c.name;
}

}  // namespace
}  // namespace kavru::servers
