#include "core/settings/draft_store.h"

#include <gtest/gtest.h>

namespace kavru {

// The composer's own types, as the draft store sees them: opaque values.
struct MentionPick {
    int start = 0;
    QString userId;
};
class CommandDraft {
public:
    QString name;
};

namespace {

Draft draft(const QString& text, int mentions = 0, bool command = false) {
    Draft d;
    d.text = text;
    if (mentions > 0) {
        auto list = std::make_shared<std::vector<MentionPick>>();
        for (int i = 0; i < mentions; ++i) list->push_back(MentionPick{i, QStringLiteral("u%1").arg(i)});
        d.mentions = list;
    }
    if (command) d.command = std::make_shared<CommandDraft>(CommandDraft{QStringLiteral("roll")});
    return d;
}

TEST(DraftStore, KeepDecidesByTextAndCommandOnly) {
    struct Case {
        const char* name;
        Draft kept;
        bool stays;
    };
    const Case cases[] = {
        {"text", draft(QStringLiteral("hi")), true},
        {"text with mentions", draft(QStringLiteral("@a hi"), 1), true},
        {"empty text with a command", draft(QString(), 0, true), true},
        {"empty text", draft(QString()), false},
        {"empty text with mentions only", draft(QString(), 2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DraftStore store;
        DraftSlot slot = store.open(QStringLiteral("conv"));
        slot.keep(draft(QStringLiteral("earlier")));
        slot.keep(c.kept);
        EXPECT_EQ(slot.draft().has_value(), c.stays);
        EXPECT_EQ(store.size(), c.stays ? 1u : 0u);
        if (c.stays) {
            EXPECT_EQ(slot.draft()->text, c.kept.text);
            EXPECT_EQ(slot.draft()->mentions, c.kept.mentions);
            EXPECT_EQ(slot.draft()->command, c.kept.command);
        }
    }
}

TEST(DraftStore, ForgetClosesOnlyThatKeysEarlierSlots) {
    DraftStore store;
    DraftSlot a = store.open(QStringLiteral("a"));
    DraftSlot b = store.open(QStringLiteral("b"));
    a.keep(draft(QStringLiteral("draft a")));
    b.keep(draft(QStringLiteral("draft b")));

    store.forget(QStringLiteral("a"));
    EXPECT_FALSE(a.isOpen());
    EXPECT_FALSE(a.draft());
    a.keep(draft(QStringLiteral("resurrected")));
    EXPECT_FALSE(a.draft());

    DraftSlot a2 = store.open(QStringLiteral("a"));
    EXPECT_TRUE(a2.isOpen());
    EXPECT_FALSE(a2.draft()) << "the forgotten draft is gone";
    a2.keep(draft(QStringLiteral("fresh")));
    EXPECT_EQ(a2.draft()->text, QStringLiteral("fresh"));
    EXPECT_FALSE(a.draft()) << "a closed slot stays closed";

    EXPECT_TRUE(b.isOpen());
    EXPECT_EQ(b.draft()->text, QStringLiteral("draft b"));
}

TEST(DraftStore, ForgettingAKeyWithoutADraftStillClosesItsSlots) {
    DraftStore store;
    DraftSlot slot = store.open(QStringLiteral("k"));
    store.forget(QStringLiteral("k"));
    slot.keep(draft(QStringLiteral("late")));
    EXPECT_EQ(store.size(), 0u);
}

TEST(DraftStore, ClearClosesEverySlotOpenedBefore) {
    DraftStore store;
    DraftSlot never = store.open(QStringLiteral("never-forgotten"));
    DraftSlot forgotten = store.open(QStringLiteral("f"));
    store.forget(QStringLiteral("f"));
    DraftSlot reopened = store.open(QStringLiteral("f"));
    never.keep(draft(QStringLiteral("x")));
    reopened.keep(draft(QStringLiteral("y")));

    store.clear();
    EXPECT_EQ(store.size(), 0u);
    for (const DraftSlot* slot : {&never, &forgotten, &reopened}) {
        EXPECT_FALSE(slot->isOpen());
        slot->keep(draft(QStringLiteral("late")));
        EXPECT_FALSE(slot->draft());
    }
    EXPECT_EQ(store.size(), 0u);

    DraftSlot after = store.open(QStringLiteral("f"));
    after.keep(draft(QStringLiteral("new")));
    EXPECT_EQ(after.draft()->text, QStringLiteral("new"));
}

}  // namespace
}  // namespace kavru
