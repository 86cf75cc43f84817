/*
 * Drives GroupInfoCubit over scripted fakes and checks its state, the calls the fakes recorded and
 * the toast lines it emitted. The fixture's open() builds the cubit, listens to its toasts and
 * drains the loop, so a test starts from a finished first load. Verbs finish asynchronously: a
 * test calls one, drains, then reads the results. Two switches on the fake services shape the
 * outcome: failures makes the named verb throw, and gate holds calls back until it is opened,
 * which exposes the states in between.
 */
#include "features/groups/group_info.h"
#include "tests/fakes/groups/groups_fakes.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

namespace kavru::groups {
namespace {

using test::member;

class GroupInfoTest : public kavru::test::LoopTest {
protected:
    GroupInfoTest() {
        // The counts in the tests rest on these three rows: 3 after a load, 5 once two people are
        // added, 2 after one removal.
        services.members = {member("me", "admin", QStringLiteral("me")), member("bo", "member", QStringLiteral("bo")),
                            member("cy", "moderator", QStringLiteral("cy"))};
    }
    // Nothing here calls load(), yet the state is filled after the drain, because constructing the
    // cubit starts the first load. The toast listener is attached before that drain, so toasts
    // from the load are caught too.
    std::unique_ptr<GroupInfoCubit> open() {
        auto cubit = std::make_unique<GroupInfoCubit>(QStringLiteral("g1"), services, clipboard, pictures, list);
        toastsSub = cubit->toasts().listen([this](const GroupToast& t) { toasts.append(groupToastLine(t, u"en")); });
        drain();
        return cubit;
    }

    test::FakeGroupInfoServices services;
    test::FakeClipboard clipboard;
    test::FakePictures pictures;
    test::FakeListRefresh list;
    QStringList toasts;
    // Held by the fixture so that listening goes on after open() returns. Declared after toasts,
    // so it is destroyed before the list its callback appends to.
    Subscription toastsSub;
};

TEST_F(GroupInfoTest, LoadsNameMembersAndRoles) {
    services.storedName = QStringLiteral("  Hikers ");
    auto cubit = open();
    const GroupInfoState& s = cubit->state();
    EXPECT_FALSE(s.loading);
    EXPECT_EQ(s.name, QStringLiteral("Hikers"));
    ASSERT_TRUE(s.members);
    EXPECT_EQ(s.members->size(), 3u);
    EXPECT_EQ(services.recordedLists, 1) << "names and pictures go to the face directory";
    EXPECT_TRUE(s.isAdmin());
    EXPECT_EQ(roleLine(QStringLiteral("admin"), u"tr"), QStringLiteral("yönetici"));
    EXPECT_EQ(roleLine(QStringLiteral("member"), u"en"), QStringLiteral("member"));
    EXPECT_EQ(roleLine(QStringLiteral("moderator"), u"en"), QStringLiteral("moderator")) << "raw role";

    // A second load must replace the earlier "Hikers" with no name at all, not with an empty
    // string and not with the old value.
    services.storedName = QStringLiteral("   ");
    cubit->load();
    drain();
    EXPECT_FALSE(cubit->state().name) << "a name of spaces counts as none";
}

// What each role may do: admins act on others, everyone may leave.
TEST_F(GroupInfoTest, VerbsByRole) {
    struct Case {
        const char* own;
        bool admin;
        bool removesOthers;
    };
    // "bo" holds the plain member role, so the second row shows the limits of a non-admin.
    const Case cases[] = {{"me", true, true}, {"bo", false, false}};
    for (const Case& c : cases) {
        services.own = QString::fromLatin1(c.own);
        // The fake services outlive each case, so the records are emptied to keep one role's calls
        // out of the next role's checks.
        services.removed.clear();
        services.leftAs.clear();
        auto cubit = open();
        EXPECT_EQ(cubit->state().isAdmin(), c.admin) << c.own;
        cubit->removeMember(QStringLiteral("cy"));
        drain();
        EXPECT_EQ(services.removed.contains(QStringLiteral("cy")), c.removesOthers) << c.own;
        // Even the admin cannot remove their own row this way; going away is left to leave().
        cubit->removeMember(QString::fromLatin1(c.own));
        drain();
        EXPECT_FALSE(services.removed.contains(QString::fromLatin1(c.own))) << c.own << ": never one's own row";
        bool left = false;
        // The listener must be in place before leave() runs, since the flag is set only by an
        // event that arrives while it listens.
        auto sub = cubit->left().listen([&](bool) { left = true; });
        cubit->leave();
        drain();
        EXPECT_TRUE(left) << c.own;
        EXPECT_EQ(services.leftAs, QStringList{QString::fromLatin1(c.own)});
        // The admin's case took "cy" out of the fake's list; the next case needs that row back as
        // a target for its attempt.
        services.members.push_back(member("cy", "moderator"));
    }
}

TEST_F(GroupInfoTest, FailureToastsUseTheRefusalLineOrTheVerbsOwnText) {
    struct Case {
        // Doubles as the key into services.failures, so it must match the name the fake looks up.
        const char* verb;
        std::function<void(GroupInfoCubit&)> run;
        const char* fallback;
    };
    const std::vector<Case> cases{
        {"rename", [](GroupInfoCubit& c) { c.rename(QStringLiteral("New")); }, "Couldn't rename the group."},
        {"invite", [](GroupInfoCubit& c) { c.copyInvite(); }, "Couldn't make an invite link."},
        {"add", [](GroupInfoCubit& c) { c.addMembers({QStringLiteral("dia")}); }, "Couldn't add them to the group."},
        {"remove", [](GroupInfoCubit& c) { c.removeMember(QStringLiteral("bo")); },
         "Couldn't remove them from the group."},
        {"leave", [](GroupInfoCubit& c) { c.leave(); }, "Couldn't leave the group."},
    };
    for (const Case& c : cases) {
        for (const bool known : {true, false}) {
            // One verb fails at a time, which lets the load inside open() succeed before the verb
            // runs.
            services.failures.clear();
            // A refusal with a known code gets the line for that code, whichever verb met it; an
            // error without one falls back to the verb's own text. For "rename" that gives "You
            // can't do that here." and then "Couldn't rename the group."
            services.failures[QString::fromLatin1(c.verb)] =
                known ? test::refusal("FORBIDDEN") : std::make_exception_ptr(std::runtime_error("x"));
            toasts.clear();
            auto cubit = open();
            c.run(*cubit);
            drain();
            // Comparing the whole list also proves that a failure produces exactly one toast.
            EXPECT_EQ(toasts,
                      QStringList{known ? QStringLiteral("You can't do that here.") : QString::fromUtf8(c.fallback)})
                << c.verb;
            EXPECT_FALSE(cubit->state().busy) << c.verb;
            EXPECT_EQ(cubit->state().name, QStringLiteral("Hikers")) << c.verb << ": nothing changes on failure";
        }
    }
}

TEST_F(GroupInfoTest, RenameShowsTheNewNameWithoutReloading) {
    auto cubit = open();
    // Taken after the first load, so the later comparison counts only reads caused by the rename.
    const int reads = services.memberReads;
    cubit->rename(QStringLiteral("Climbers"));
    drain();
    EXPECT_EQ(cubit->state().name, QStringLiteral("Climbers"));
    EXPECT_EQ(services.renames.size(), 1u);
    EXPECT_EQ(services.memberReads, reads);
}

TEST_F(GroupInfoTest, InviteCopiesExactlyTheServicesLink) {
    services.inviteUrl = QStringLiteral("kavru://join/xyz?a=1");
    auto cubit = open();
    cubit->copyInvite();
    drain();
    EXPECT_EQ(clipboard.texts, QStringList{QStringLiteral("kavru://join/xyz?a=1")});
    EXPECT_EQ(toasts, QStringList{QStringLiteral("Copied invite: kavru://join/xyz?a=1")});
}

TEST_F(GroupInfoTest, AddingSendsOnlyNewPeopleAndReloads) {
    auto cubit = open();
    const int reads = services.memberReads;
    cubit->addMembers({QStringLiteral("bo"), QStringLiteral("me")});
    drain();
    EXPECT_TRUE(services.adds.empty()) << "only members picked: nothing sent";
    EXPECT_EQ(services.memberReads, reads) << "and no reload";
    // "bo" is already a member and the second "dia" is a repeat, so only "dia" and "eve" are sent,
    // in the order picked. Three members plus two make the five checked below.
    cubit->addMembers({QStringLiteral("bo"), QStringLiteral("dia"), QStringLiteral("eve"), QStringLiteral("dia")});
    drain();
    ASSERT_EQ(services.adds.size(), 1u);
    EXPECT_EQ(services.adds[0], (QStringList{"dia", "eve"}));
    EXPECT_EQ(services.memberReads, reads + 1);
    EXPECT_EQ(cubit->state().members->size(), 5u);

    services.failures[QStringLiteral("add")] = std::make_exception_ptr(std::runtime_error("x"));
    cubit->addMembers({QStringLiteral("fay")});
    drain();
    // One read comes from the successful add and one from the failed one, both counted from the
    // same baseline.
    EXPECT_EQ(services.memberReads, reads + 2) << "a failed add reloads too";
}

TEST_F(GroupInfoTest, BusyDuringRemovalBlocksLeaveAndPictures) {
    auto cubit = open();
    // Closed only after open(), otherwise the first load would be held as well.
    services.gate.close();
    cubit->removeMember(QStringLiteral("bo"));
    // Checked before any drain: busy must be set within the call itself, or a second tap could
    // slip in.
    EXPECT_TRUE(cubit->state().busy);
    // Verbs called while busy are dropped, not queued: after the gate opens, "bo" is still the
    // only removal.
    cubit->leave();
    cubit->setPicture();
    cubit->removePicture();
    cubit->removeMember(QStringLiteral("cy"));
    drain();
    services.gate.open();
    drain();
    EXPECT_FALSE(cubit->state().busy);
    EXPECT_EQ(services.removed, QStringList{QStringLiteral("bo")});
    EXPECT_TRUE(services.leftAs.isEmpty());
    EXPECT_EQ(pictures.uploads + pictures.removals, 0);
    ASSERT_TRUE(cubit->state().members);
    EXPECT_EQ(cubit->state().members->size(), 2u) << "reloaded after the removal";
}

TEST_F(GroupInfoTest, PictureVerbsToastAndRefreshTheListOnRemoval) {
    auto cubit = open();
    cubit->setPicture();
    drain();
    cubit->removePicture();
    drain();
    EXPECT_EQ(toasts, (QStringList{"Group picture updated", "Group picture removed"}));
    // Two picture verbs ran but the list was refreshed once, so setting a picture does not refresh
    // it.
    EXPECT_EQ(list.refreshes, 1);
    // The picture flow now reports that nothing changed, and the cubit must add no toast of its
    // own.
    pictures.answer = false;
    toasts.clear();
    cubit->setPicture();
    cubit->removePicture();
    drain();
    EXPECT_TRUE(toasts.isEmpty()) << "the picture flow shows its own refusals";
}

TEST_F(GroupInfoTest, FailedLoadKeepsTheViewUsableThroughTryAgain) {
    // Scripted before open(), because the first load runs inside it.
    services.failures[QStringLiteral("load")] = std::make_exception_ptr(std::runtime_error("x"));
    auto cubit = open();
    ASSERT_TRUE(cubit->state().error);
    EXPECT_FALSE(cubit->state().loading);
    EXPECT_EQ(loadFailureLine(*cubit->state().error, u"en"), QStringLiteral("Try again in a moment."));
    services.failures.clear();
    // With the gate closed the retry stays unfinished, so the state between request and answer can
    // be seen: loading again, with the old error already cleared.
    services.gate.close();
    cubit->load();
    drain();
    EXPECT_TRUE(cubit->state().loading) << "the spinner replaces the content";
    EXPECT_FALSE(cubit->state().error);
    services.gate.open();
    drain();
    EXPECT_FALSE(cubit->state().error);
    EXPECT_EQ(cubit->state().members->size(), 3u);
}

TEST_F(GroupInfoTest, ResultsAfterClosingAreDropped) {
    auto cubit = open();
    services.gate.close();
    bool left = false;
    auto sub = cubit->left().listen([&](bool) { left = true; });
    cubit->leave();
    // The cubit closes while leave() is still held at the gate, so the answer arrives afterwards
    // and must reach neither the left stream nor the toasts.
    cubit->close();
    services.gate.open();
    drain();
    EXPECT_FALSE(left);
    EXPECT_TRUE(toasts.isEmpty());
}

}  // namespace
}  // namespace kavru::groups
