/*
 * Checks the helpers behind channel deletion, naming and reordering. Each test is a table of
 * inputs run against one or two of these helpers, with rows from a shared fixture, and no state
 * passes from one test to the next. Texts are compared whole, in English or Turkish, so a changed
 * word or line break fails here.
 */
#include "core/community/channel_actions.h"

#include <gtest/gtest.h>

namespace kavru::community {
namespace {

// The name is the id with an n in front, so row v is called nv. Texts that quote the name can then
// be told apart from the id.
ServerChannelRow actionsFixtureRow(const char* id, ChannelKind kind) {
    ServerChannelRow row;
    row.id = QString::fromUtf8(id);
    row.kind = kind;
    row.name = QStringLiteral("n") + row.id;
    return row;
}

TEST(ChannelActionsTest, VoiceDeleteWarningByPeople) {
    struct Case {
        int64_t people;
        const char16_t* locale;
        QString expected;
    };
    // Zero and negative counts give an empty string. The other texts bring their own two leading
    // line breaks, so they can be appended to the dialog message as they are.
    const Case cases[] = {
        {0, u"en", ""},
        {-1, u"en", ""},
        {1, u"en", "\n\n1 person is in this voice channel right now and will be disconnected."},
        {3, u"en", "\n\n3 people are in this voice channel right now and will be disconnected."},
        {1, u"tr", "\n\nŞu anda bu ses kanalında 1 kişi var; bağlantısı kesilecek."},
        {3, u"tr", "\n\nŞu anda bu ses kanalında 3 kişi var; bağlantıları kesilecek."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.people);
        EXPECT_EQ(voiceDeleteWarning(lookupAppLocalizations(c.locale), c.people), c.expected);
    }
}

TEST(ChannelActionsTest, DeleteConfirmations) {
    const auto& en = lookupAppLocalizations(u"en");
    struct Case {
        const char* name;
        ServerChannelRow row;
        int64_t people;
        QString message;
        std::optional<QString> typedName;
    };
    // The voice warning depends on the kind as well as the count: the secret row is given 2 people
    // and still gets none. It is also the one row with a typed name, which is the channel's name
    // (ns) and not its id (s).
    const Case cases[] = {
        {"voice with 3", actionsFixtureRow("v", ChannelKind::voice), 3,
         "Delete “nv”? It disappears for everyone. Messages already sent are not removed.\n\n3 people are in this "
         "voice channel right now and will be disconnected.",
         std::nullopt},
        {"text", actionsFixtureRow("t", ChannelKind::text), 0,
         "Delete “nt”? It disappears for everyone. Messages already sent are not removed.", std::nullopt},
        {"secret never warns about voice", actionsFixtureRow("s", ChannelKind::secret), 2,
         "Delete ns? The channel and its messages are removed from every reader's devices. This cannot be undone. "
         "Type ns to confirm.",
         QString("ns")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChannelDeleteConfirm dialog = deleteChannelConfirm(en, c.row, c.people);
        EXPECT_EQ(dialog.title, "Delete channel");
        EXPECT_EQ(dialog.confirmLabel, "Delete");
        EXPECT_EQ(dialog.message, c.message);
        EXPECT_EQ(dialog.typedName, c.typedName);
    }
    const ChannelDeleteConfirm tr =
        deleteChannelConfirm(lookupAppLocalizations(u"tr"), actionsFixtureRow("s", ChannelKind::secret), 0);
    EXPECT_EQ(tr.message,
              "ns silinsin mi? Kanal ve mesajları tüm okuyucuların cihazlarından kaldırılır. Bu işlem geri "
              "alınamaz. Onaylamak için ns yaz.");
}

TEST(ChannelActionsTest, TypedNameAndNameRules) {
    struct Case {
        QString typed;
        bool confirms;
        bool savable;
    };
    // Spaces around the typed name are ignored but case is not, so NS does not confirm ns. Three
    // spaces leave nothing after trimming and can't be saved.
    const Case cases[] = {
        {"ns", true, true}, {"  ns ", true, true}, {"n", false, true}, {"NS", false, true}, {"   ", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        EXPECT_EQ(typedNameConfirms(c.typed, "ns"), c.confirms);
        EXPECT_EQ(channelNameSavable(c.typed), c.savable);
    }
}

TEST(ChannelActionsTest, ReorderedChannelIdsMovesWithinAKind) {
    const std::vector<ServerChannelRow> rows{
        actionsFixtureRow("v1", ChannelKind::voice),  actionsFixtureRow("t1", ChannelKind::text),
        actionsFixtureRow("s1", ChannelKind::secret), actionsFixtureRow("t2", ChannelKind::text),
        actionsFixtureRow("v2", ChannelKind::voice),  actionsFixtureRow("t3", ChannelKind::text),
    };
    struct Case {
        const char* name;
        ServerChannelRow moved;
        int step;
        std::optional<QStringList> ids;
    };
    // The result groups the ids as text, secret, voice although the rows are mixed. Moving t1 down
    // swaps it with its next text neighbour t2, giving t2 t1 t3 before s1 v1 v2. A step past
    // either end of the kind, or a row that is not in the list, gives no value.
    const Case cases[] = {
        {"first text up", rows[1], -1, std::nullopt},
        {"last text down", rows[5], 1, std::nullopt},
        {"text down", rows[1], 1, QStringList{"t2", "t1", "t3", "s1", "v1", "v2"}},
        {"text up", rows[5], -1, QStringList{"t1", "t3", "t2", "s1", "v1", "v2"}},
        {"voice up", rows[4], -1, QStringList{"t1", "t2", "t3", "s1", "v2", "v1"}},
        {"lone secret", rows[2], 1, std::nullopt},
        {"unknown row", actionsFixtureRow("x", ChannelKind::text), -1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reorderedChannelIds(rows, c.moved, c.step), c.ids);
    }
}

TEST(ChannelActionsTest, LinesOfLostChannels) {
    EXPECT_EQ(lostChannelLine(lookupAppLocalizations(u"tr")), "Bu kanal artık yok ya da artık onu göremiyorsun.");
    EXPECT_EQ(noSendMessagesLine(lookupAppLocalizations(u"en")), "You can't send messages here");
}

}  // namespace
}  // namespace kavru::community
