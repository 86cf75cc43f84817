/*
 * Drives CreateGroupForm, as the multi-step page and as the dialog, against a fake creator that
 * records each request and can be told to fail or to hold its answer. A test fills in members and
 * a name, submits, and then drains the loop so that the answer reaches the form before anything is
 * checked. The number of recorded requests tells a refusal made by the form itself from one that
 * came back from the creator. The created stream and the busy flag show how an attempt ended.
 */
#include "features/groups/create_group.h"
#include "tests/fakes/groups/groups_fakes.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

namespace kavru::groups {
namespace {

// Builds picks that carry an id and no username, which is enough for the member checks.
std::vector<PickedUser> people(std::initializer_list<const char*> ids) {
    std::vector<PickedUser> out;
    for (const char* id : ids) out.push_back(PickedUser{QString::fromLatin1(id), std::nullopt});
    return out;
}

class CreateGroupTest : public kavru::test::LoopTest {
protected:
    // Turns no error into an empty string, so a table row can expect success with "" and compare
    // it like any other line.
    QString errorEn(const CreateGroupForm& form) {
        return form.state().error ? createGroupErrorLine(*form.state().error, u"en") : QString();
    }
    test::FakeGroupCreator creator;
};

// The page form checks the members before moving on and the name before
// asking the service; the dialog leaves both to the sync engine, which
// tests the member count before the name.
TEST_F(CreateGroupTest, ChecksMembersBeforeNameInBothForms) {
    struct Case {
        const char* what;
        bool inDialog;
        std::vector<PickedUser> picked;
        const char* name;
        const char* error;  // "" for created
        // 0 means the form stopped the attempt itself; 1 means the request went out, even if it
        // was then refused. With "a" and "me" the page sees two different ids and asks, and the
        // refusal comes back with the same words as its own member check.
        int requests;
    };
    // In the row with the same person twice the usernames differ, so the picks must be counted by
    // id: two entries, one member.
    const Case cases[] = {
        {"page, one person", false, people({"a"}), "Trip", "Pick at least two other members", 0},
        {"page, the same person twice",
         false,
         {PickedUser{"a", std::nullopt}, PickedUser{"a", QStringLiteral("a")}},
         "Trip",
         "Pick at least two other members",
         0},
        {"page, blank name", false, people({"a", "b"}), "   ", "Name required", 0},
        {"page, self added by username", false, people({"a", "me"}), "Trip", "Pick at least two other members", 1},
        {"page, created", false, people({"a", "b"}), "Trip", "", 1},
        {"dialog, blank name", true, people({"a", "b"}), "  ", "Group name required", 1},
        {"dialog, too few and no name", true, people({"a"}), "", "Pick at least two other members", 1},
        {"dialog, created", true, people({"a", "b"}), "Trip", "", 1},
    };
    for (const Case& c : cases) {
        // The creator is shared by all rows, so its record is emptied to make the request count
        // belong to this row alone.
        creator.calls.clear();
        CreateGroupForm form(creator, c.inDialog);
        std::optional<QString> created;
        auto sub = form.created().listen([&](const QString& id) { created = id; });
        form.setPicked(c.picked);
        form.setName(QString::fromUtf8(c.name));
        // Only the page has a step to pass. When next refuses the members, the create call below
        // must still send nothing and leave that error showing.
        if (!c.inDialog) form.next();
        form.create();
        drain();
        EXPECT_EQ(errorEn(form), QString::fromUtf8(c.error)) << c.what;
        EXPECT_EQ(static_cast<int>(creator.calls.size()), c.requests) << c.what;
        EXPECT_EQ(created.has_value(), QString::fromUtf8(c.error).isEmpty()) << c.what;
        if (created) {
            EXPECT_EQ(*created, QStringLiteral("g-new"));
            EXPECT_TRUE(form.state().busy) << c.what << ": stays busy until its owner closes it";
        }
    }
}

// The ids must not be sorted on the way, and the spaces around the name must reach the creator
// untouched, although a name made only of spaces is refused.
TEST_F(CreateGroupTest, SendsIdsInPickerOrderAndTheNameAsTyped) {
    CreateGroupForm form(creator, true);
    form.setPicked(people({"c", "a", "b"}));
    form.setName(QStringLiteral(" Trip "));
    form.submitFromKeyboard();
    drain();
    // Asserted rather than expected, since the lines below index the first call.
    ASSERT_EQ(creator.calls.size(), 1u);
    EXPECT_EQ(creator.calls[0].first, (QStringList{"c", "a", "b"}));
    EXPECT_EQ(creator.calls[0].second, QStringLiteral(" Trip "));
}

TEST_F(CreateGroupTest, RefusalsShowTheirTextOrTheFallbackAndKeepTheForm) {
    struct Case {
        std::exception_ptr failure;
        const char* en;
        const char* tr;
    };
    // A refusal with a known code has its own text, while an exception without one, here a
    // runtime_error, falls back to the general line; its own message "disk" is not shown.
    const Case cases[] = {
        {test::refusal("FORBIDDEN"), "You can't do that here.", "Burada bunu yapamazsın."},
        {std::make_exception_ptr(std::runtime_error("disk")), "Couldn't create the group.", "Grup oluşturulamadı."},
    };
    for (const Case& c : cases) {
        creator.failure = c.failure;
        CreateGroupForm form(creator, true);
        form.setPicked(people({"a", "b"}));
        form.setName(QStringLiteral("Trip"));
        form.create();
        drain();
        ASSERT_TRUE(form.state().error);
        EXPECT_EQ(createGroupErrorLine(*form.state().error, u"en"), QString::fromUtf8(c.en));
        EXPECT_EQ(createGroupErrorLine(*form.state().error, u"tr"), QString::fromUtf8(c.tr));
        EXPECT_FALSE(form.state().busy) << "Create is enabled again";
        EXPECT_EQ(form.state().name, QStringLiteral("Trip"));
        EXPECT_EQ(form.state().picked.size(), 2u);
    }
}

TEST_F(CreateGroupTest, BusyBlocksASecondSubmitAndAClosedFormOpensNothing) {
    // With the gate closed the first request stays unanswered, which keeps the form busy while the
    // next two submits are tried.
    creator.gate.close();
    CreateGroupForm form(creator, true);
    bool created = false;
    auto sub = form.created().listen([&](const QString&) { created = true; });
    form.setPicked(people({"a", "b"}));
    form.setName(QStringLiteral("Trip"));
    form.create();
    form.submitFromKeyboard();
    form.create();
    drain();
    EXPECT_EQ(creator.calls.size(), 1u);
    // Closed before the gate opens, so the successful answer arrives at a form that has already
    // been dismissed.
    form.close();
    creator.gate.open();
    drain();
    EXPECT_FALSE(created) << "the group is made, but a closed dialog opens nothing";
}

TEST_F(CreateGroupTest, PageStepsKeepPicksAndNameAcrossBack) {
    CreateGroupForm other(creator, false);
    other.setPicked(people({"a", "b"}));
    other.next();
    other.setName(QStringLiteral("Trip"));
    other.back();
    EXPECT_EQ(other.state().step, 0);
    EXPECT_EQ(other.state().name, QStringLiteral("Trip"));
    EXPECT_EQ(other.state().picked.size(), 2u);
    // One pick is too few, so next must stay on step 0 and show the error, even though the same
    // form moved on earlier with two.
    other.setPicked(people({"a"}));
    other.next();
    EXPECT_EQ(other.state().step, 0);
    EXPECT_EQ(errorEn(other), QStringLiteral("Pick at least two other members"));
}

}  // namespace
}  // namespace kavru::groups
