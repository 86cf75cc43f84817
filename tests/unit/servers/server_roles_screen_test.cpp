/*
 * Checks the role screen from its pure helpers up to the whole page. Plain table tests cover the
 * permission switches, colour choices, row reordering and the delete message. Two fixtures cover
 * the rest: one builds a form on its own and collects what it saves, the other loads a page over a
 * scripted set of roles and reads back the changes the testbed recorded. In the page tests the
 * roles are scripted first, then the page is loaded and the loop drained, and only then are rows,
 * forms and toasts checked.
 */
#include "features/servers/server_roles_screen.h"

#include "features/servers/role_form.h"
#include "shared/theme/theme_controller.h"
#include "tests/fakes/servers/servers_testbed.h"
#include "tests/support/loop_test.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kavru::servers {
namespace {

// A switch is enabled when the caller's predicate grants the permission or the role's draft
// already contains it, so banMembers stays switchable for a caller who holds only kickMembers if
// the role came with it. The read-only flag overrides the predicate, and a bot role has no
// administrator row at all.
TEST(RoleFormSwitches, OnlyWhatTheCallerHoldsOrTheRoleHadCanBeSwitched) {
    const auto grantsKick = [](Permission p) { return p == Permission::kickMembers; };
    const struct {
        const char* name;
        // The rows fill this by position: the draft is second, the predicate third, then the
        // everyone, bot and read-only flags. Swapping the bool fields in the struct would still
        // compile but change what the rows test.
        RoleFormSetup setup;
        Permission permission;
        bool offered;
        bool enabled;
    } cases[] = {
        {"held by the caller", {{}, {}, grantsKick}, Permission::kickMembers, true, true},
        {"not held, role lacks it", {{}, {}, grantsKick}, Permission::banMembers, true, false},
        {"not held, role had it",
         {{}, {{}, {}, {Permission::banMembers}}, grantsKick},
         Permission::banMembers,
         true,
         true},
        {"read-only", {{}, {}, grantsKick, false, false, true}, Permission::kickMembers, true, false},
        {"bot role: no administrator", {{}, {}, grantsKick, false, true}, Permission::administrator, false, false},
        {"bot role keeps the rest", {{}, {}, grantsKick, false, true}, Permission::kickMembers, true, true},
    };
    for (const auto& c : cases) {
        const auto rows = roleFormSwitches(c.setup, c.setup.draft.permissions);
        const auto it = std::find_if(rows.begin(), rows.end(),
                                     [&](const RoleFormSwitch& r) { return r.permission == c.permission; });
        // Stops the test on a mismatch, because the check below dereferences the iterator and must
        // not do so at end().
        ASSERT_EQ(it != rows.end(), c.offered) << c.name;
        if (c.offered) {
            EXPECT_EQ(it->enabled, c.enabled) << c.name;
        }
    }
}

// The list opens with the no-colour entry, followed by twelve palette colours, 13 in all. A
// current colour outside the palette is inserted second, giving 14, while 0x7B6CF6 is already in
// the palette and adds nothing.
TEST(RoleColourChoices, AnOffPaletteColourStaysVisibleAheadOfThePalette) {
    const struct {
        const char* name;
        std::optional<int64_t> current;
        std::vector<std::optional<int64_t>> head;
        std::size_t size;
    } cases[] = {
        {"off the palette", 0x123456, {std::nullopt, 0x123456, 0x5865F2}, 14},
        {"a palette colour", 0x7B6CF6, {std::nullopt, 0x5865F2}, 13},
        {"no colour", std::nullopt, {std::nullopt, 0x5865F2}, 13},
    };
    for (const auto& c : cases) {
        const auto choices = roleColourChoices(c.current);
        // std::equal below reads as many choices as head has entries without checking for the end,
        // so a list that is too short has to stop the test here.
        ASSERT_EQ(choices.size(), c.size) << c.name;
        EXPECT_TRUE(std::equal(c.head.begin(), c.head.end(), choices.begin())) << c.name;
    }
    // Short values are padded with zeros to six lower-case digits.
    EXPECT_EQ(roleColourHex(0x00ABCD), "#00abcd");
    // Only the low 24 bits count: 0x1FF5865F2 loses its leading 1FF and leaves 5865f2.
    EXPECT_EQ(roleColourHex(0x1FF5865F2), "#5865f2");
}

// Saved drafts land in one vector through a callback that captures the fixture, so a form must not
// outlive the test that made it. A test that saves from several forms has to clear the vector
// between them.
class RoleFormTest : public kavru::test::LoopTest {
protected:
    RoleFormTest() : theme(clock) {}
    std::unique_ptr<RoleFormFacade> makeForm(RoleFormSetup setup) {
        return std::make_unique<RoleFormFacade>(theme, std::move(setup),
                                                [this](community::RoleDraft d) { saved.push_back(std::move(d)); });
    }
    ThemeController theme;
    std::vector<community::RoleDraft> saved;
};

// An ordinary name is trimmed, and 40 characters exceed the limit of 32, so that row sets an error
// and never reaches the save callback. The everyone and bot rows don't call setName, and save
// hands back the stored name.
TEST_F(RoleFormTest, SaveChecksTheNameOnlyForOrdinaryRoles) {
    const QString tooLong(40, QLatin1Char('x'));
    const struct {
        const char* name;
        bool everyone;
        bool bot;
        QString typed;
        QString error;
        std::optional<QString> savedName;
    } cases[] = {
        {"trimmed", false, false, "  Mods ", {}, QStringLiteral("Mods")},
        {"too long", false, false, tooLong, "Role names are at most 32 characters.", std::nullopt},
        {"everyone skips the check", true, false, "", {}, QStringLiteral("everyone")},
        {"bot role keeps its name", false, true, "", {}, QStringLiteral("helper")},
    };
    for (const auto& c : cases) {
        saved.clear();
        const QString stored = c.everyone ? QStringLiteral("everyone") : QStringLiteral("helper");
        auto form = makeForm({QStringLiteral("t"), {stored}, {}, c.everyone, c.bot});
        if (!c.everyone && !c.bot) form->setName(c.typed);
        form->save();
        EXPECT_EQ(form->nameError(), c.error) << c.name;
        ASSERT_EQ(saved.size(), c.savedName ? 1u : 0u) << c.name;
        if (c.savedName) {
            EXPECT_EQ(saved.front().name, *c.savedName) << c.name;
        }
    }
}

// The two refusals differ in reach: a predicate that grants nothing blocks the permission but
// leaves the colour editable, while the read-only flag blocks toggling, colour and saving alike.
TEST_F(RoleFormTest, ALockedPermissionNeverSwitchesOnAndReadOnlyChangesNothing) {
    auto form = makeForm({QStringLiteral("Mods"), {QStringLiteral("Mods")}, [](Permission) { return false; }});
    form->togglePermission(QStringLiteral("ban_members"));
    form->pickColour(0x5865F2);
    EXPECT_FALSE(form->draft().permissions.has(Permission::banMembers));
    EXPECT_EQ(form->draft().color, std::optional<int64_t>(0x5865F2));

    // The predicate grants everything here, so only the read-only flag can be what stops the
    // changes.
    auto readOnly =
        makeForm({QStringLiteral("Top"), {QStringLiteral("Top")}, [](Permission) { return true; }, false, false, true});
    readOnly->togglePermission(QStringLiteral("ban_members"));
    readOnly->pickColour(0x5865F2);
    readOnly->save();
    EXPECT_EQ(readOnly->draft(), community::RoleDraft{QStringLiteral("Top")});
    EXPECT_TRUE(saved.empty());
    EXPECT_EQ(readOnly->notice(), "This role sits at or above your own, so it's read-only.");
}

// A slot is a gap in the list as it stands before the row is taken out. Moving row 0 to slot 2
// aims at the gap between b and c; once a is removed that gap is index 1, which gives b, a, c.
// Slots 0 and 1 both touch row 0 itself, so nothing would change and no order is returned. Three
// ids have gaps 0 to 3, so 4 is refused.
TEST(ReorderedRoleIds, TheSlotIsCountedBeforeTheRowLeaves) {
    const QStringList ids{"a", "b", "c"};
    const struct {
        const char* name;
        int from;
        int slot;
        std::optional<QStringList> order;
    } cases[] = {
        {"first one down", 0, 2, QStringList{"b", "a", "c"}},
        {"dropped where it was", 0, 0, std::nullopt},
        {"dropped just below itself", 0, 1, std::nullopt},
        {"last to the top", 2, 0, QStringList{"c", "a", "b"}},
        {"past the end", 0, 4, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(reorderedRoleIds(ids, c.from, c.slot), c.order) << c.name;
}

// In English 0 becomes “no members” and 1 takes the singular, while the Turkish row puts the
// number straight into its sentence.
TEST(DeleteRoleMessage, CountPhraseByHolders) {
    const struct {
        TextLanguage lang;
        int64_t holders;
        const char* text;
    } cases[] = {
        {TextLanguage::english, 0,
         "“Mods” is held by no members. They lose it, and every channel exception naming it goes with it."},
        {TextLanguage::english, 1,
         "“Mods” is held by 1 member. They lose it, and every channel exception naming it goes with it."},
        {TextLanguage::english, 7,
         "“Mods” is held by 7 members. They lose it, and every channel exception naming it goes with it."},
        {TextLanguage::turkish, 7,
         "“Mods” rolü 7 üyede var. Sahipleri bu rolü kaybeder; rolü anan her kanal istisnası da onunla birlikte "
         "silinir."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(deleteRoleMessage(c.lang, QStringLiteral("Mods"), c.holders), QString::fromUtf8(c.text));
}

class RolesFacadeTest : public kavru::test::LoopTest {
protected:
    RolesFacadeTest() : theme(clock), testbed(registry) { testbed.reset(); }

    // Call ladder() first with the same owner flag: the flag here sets only the role in the route,
    // while the testbed's member entry is scripted there. The toast spy is attached before load(),
    // so toasts raised while loading count too, and each call replaces the spy of the previous
    // page.
    std::unique_ptr<ServerRolesFacade> makePage(bool owner) {
        auto page = std::make_unique<ServerRolesFacade>(
            testbed.roles.make(ServerRouteArgs{"s-lab", "Lab", owner ? ServerRole::owner : ServerRole::member, {}}),
            testbed, theme, QStringLiteral("Lab"));
        toasts = std::make_unique<QSignalSpy>(page.get(), &ServerRolesFacade::toast);
        page->load();
        drain();
        return page;
    }

    // Top (3) > Mods (2, held by me) > Bot (1) > everyone.
    void ladder(bool owner) {
        // The caller's only listed permission is manage_roles, so for a non-owner the differences
        // between rows come from position and the bot mark.
        testbed.setRoles({QVariantMap{{"id", "top"}, {"name", "Top"}, {"position", 3}},
                          QVariantMap{{"id", "mods"}, {"name", "Mods"}, {"position", 2}},
                          QVariantMap{{"id", "bot"}, {"name", "helper"}, {"position", 1}, {"bot", "b1"}},
                          QVariantMap{{"id", "all"}, {"name", "everyone"}, {"position", 0}, {"everyone", true}}},
                         {QVariantMap{{"id", "me"}, {"owner", owner}, {"roles", QStringList{"mods"}}}},
                         QStringList{"manage_roles"});
    }

    // Collects the ids of the rows where the key is true, in row order. A missing key reads as
    // false, so a misspelt one gives a shorter list rather than an error.
    QStringList flags(const ServerRolesFacade& page, const char* key) const {
        QStringList out;
        for (const QVariant& row : page.rows()) {
            if (row.toMap().value(key).toBool()) out << row.toMap().value("id").toString();
        }
        return out;
    }

    // Declared ahead of the testbed, whose constructor receives it.
    ServiceRegistry registry;
    ThemeController theme;
    test::ServersTestbed testbed;
    std::unique_ptr<QSignalSpy> toasts;
};

// For the member, Mods at position 2 is the limit: Top and Mods are read-only, and only the bot
// role below them can be moved. The bot role can't be deleted even by the owner, who may delete
// the other two and move all three.
TEST_F(RolesFacadeTest, WhatEachRungOffersFollowsTheLadder) {
    const struct {
        const char* name;
        bool owner;
        QStringList readOnly, deletable, movable;
    } cases[] = {
        {"member holding Mods", false, {"top", "mods"}, {}, {"bot"}},
        {"owner", true, {}, {"top", "mods"}, {"top", "mods", "bot"}},
    };
    for (const auto& c : cases) {
        ladder(c.owner);
        auto page = makePage(c.owner);
        ASSERT_EQ(page->status(), "ready") << c.name;
        EXPECT_EQ(flags(*page, "readOnly"), c.readOnly) << c.name;
        EXPECT_EQ(flags(*page, "deletable"), c.deletable) << c.name;
        EXPECT_EQ(flags(*page, "movable"), c.movable) << c.name;
        EXPECT_EQ(page->everyoneRow().value("name").toString(), "Everyone") << c.name;
    }
}

TEST_F(RolesFacadeTest, ARefusedMoveToastsOnceAndSendsNothing) {
    ladder(false);
    auto page = makePage(false);
    // Rows count from the top of the ladder: Top is 0, Mods 1 and the bot role 2.
    page->moveRole(2, 0);  // the bot's role above the user's own
    drain();
    EXPECT_TRUE(testbed.roleChanges().isEmpty());
    ASSERT_EQ(toasts->size(), 1);
    EXPECT_EQ(toasts->at(0).at(0).toString(), "You can't move a role to or above your own.");
    // A later action on the page must not raise the earlier refusal again.
    page->openRole(QStringLiteral("mods"));
    drain();
    EXPECT_EQ(toasts->size(), 1);
}

TEST_F(RolesFacadeTest, SavingANewRoleCreatesItAndClearsTheSelection) {
    ladder(true);
    auto page = makePage(true);
    page->newRole();
    ASSERT_NE(page->form(), nullptr);
    EXPECT_EQ(page->formKey(), "role-detail-new");
    // The pointer is used only up to save(), since the page has no form once the create has gone
    // through.
    auto* form = qobject_cast<RoleFormFacade*>(page->form());
    form->setName(QStringLiteral(" Helpers "));
    form->save();
    drain();
    EXPECT_EQ(testbed.roleChanges(), QStringList{"create:Helpers"});
    EXPECT_TRUE(page->selection().isEmpty());
    EXPECT_EQ(page->form(), nullptr);
}

// The key carries the stored id and name, so renaming Mods to Moderators in the testbed and
// loading again changes the key, and the form then shows the new name. An id that isn't in the
// list gives no form.
TEST_F(RolesFacadeTest, TheFormStartsAfreshWhenTheStoredRoleChanges) {
    ladder(true);
    auto page = makePage(true);
    page->openRole(QStringLiteral("mods"));
    const QString before = page->formKey();
    EXPECT_TRUE(before.startsWith("role-detail-mods-Mods|")) << before.toStdString();
    testbed.setRoles({QVariantMap{{"id", "mods"}, {"name", "Moderators"}, {"position", 2}}}, {}, QVariant());
    page->load();
    drain();
    EXPECT_TRUE(page->formKey().startsWith("role-detail-mods-Moderators|"));
    EXPECT_EQ(qobject_cast<RoleFormFacade*>(page->form())->name(), "Moderators");
    page->openRole(QStringLiteral("gone"));
    EXPECT_EQ(page->form(), nullptr);
}

}  // namespace
}  // namespace kavru::servers
