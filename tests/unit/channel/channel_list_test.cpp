/*
 * Checks how channelListItems turns a server's channels into one flat list of section headers and
 * rows. Each test builds the rows and a ChannelListInputs by hand, calls the function with a
 * localization and the voice presence store, and compares the item keys or single fields looked up
 * by name. No event loop takes part, so results can be read at once. The inputs hold a pointer to
 * the rows, which therefore have to outlive the call.
 */
#include "features/channel/channel_list.h"

#include "base/json/json.h"

#include <gtest/gtest.h>

namespace kavru::channel {
namespace {

// The id doubles as the name. Unread, mentions, silenced and readers keep their defaults until a
// test sets them.
community::ServerChannelRow listTestRow(const char* id, ChannelKind kind) {
    community::ServerChannelRow row;
    row.id = QString::fromUtf8(id);
    row.name = row.id;
    row.kind = kind;
    return row;
}

// Headers have keys too, such as channel-section-text, so one comparison covers the sections,
// their order and the hidden rows.
QStringList listTestKeys(const std::vector<ChannelListItem>& items) {
    QStringList keys;
    for (const ChannelListItem& item : items) keys << item.key;
    return keys;
}

// Returns a reference into items. The tests pass a temporary list, so the result must be read or
// copied within the same statement.
const QVariantMap& listTestFields(const std::vector<ChannelListItem>& items, const QString& key) {
    for (const ChannelListItem& item : items)
        if (item.key == key) return item.fields;
    // Gives a missing key something to refer to. ADD_FAILURE fails the test but lets it go on,
    // with empty fields.
    static const QVariantMap none;
    ADD_FAILURE() << "no item " << key.toStdString();
    return none;
}

class ChannelListItemsTest : public ::testing::Test {
protected:
    const AppLocalizations& en = lookupAppLocalizations(u"en");
    const AppLocalizations& tr = lookupAppLocalizations(u"tr");
    social::VoicePresenceStore presence;
    // Listed in the server's order, kinds mixed.
    std::vector<community::ServerChannelRow> rows{
        listTestRow("v1", ChannelKind::voice), listTestRow("t1", ChannelKind::text),
        listTestRow("s1", ChannelKind::secret), listTestRow("t2", ChannelKind::text)};
};

TEST_F(ChannelListItemsTest, SectionsComeTextSecretVoiceAndCollapsedOnesKeepOnlyTheSelectedRow) {
    struct Case {
        QStringList collapsed;
        QString selected;
        QStringList keys;
    };
    // In the second case text is collapsed with t2 selected: t1 goes, t2 stays under its header.
    // In the third the selected s1 sits in an open section, so text and voice shrink to their
    // headers.
    const Case cases[] = {
        {{}, {}, {"channel-section-text", "t1", "t2", "channel-section-secret", "s1", "channel-section-voice", "v1"}},
        {{"text"}, "t2", {"channel-section-text", "t2", "channel-section-secret", "s1", "channel-section-voice", "v1"}},
        {{"text", "voice"}, "s1", {"channel-section-text", "channel-section-secret", "s1", "channel-section-voice"}},
    };
    for (const Case& c : cases) {
        // The true asks for the wide layout, the input that the voice test varies.
        ChannelListInputs inputs{&rows, "srv", c.selected, true, c.collapsed};
        EXPECT_EQ(listTestKeys(channelListItems(en, inputs, presence)), c.keys) << c.collapsed.join(",").toStdString();
    }
}

TEST_F(ChannelListItemsTest, TheMarkOfARow) {
    struct Case {
        const char* what;
        int64_t unread;
        int64_t mentions;
        bool silenced;
        ChannelKind kind;
        const char* badge;
    };
    // Silencing hides the dot but not the mention count, and mentions win over plain unread: 1
    // unread with 2 mentions gives count. A voice row shows no badge even with both numbers set.
    const Case cases[] = {
        {"nothing unread", 0, 0, false, ChannelKind::text, "none"},
        {"unread", 1, 0, false, ChannelKind::text, "dot"},
        {"unread, silenced", 1, 0, true, ChannelKind::text, "none"},
        {"mentions, silenced", 1, 2, true, ChannelKind::text, "count"},
        {"secret mentions", 4, 1, false, ChannelKind::secret, "count"},
        {"voice", 1, 1, false, ChannelKind::voice, "none"},
    };
    for (const Case& c : cases) {
        community::ServerChannelRow row = listTestRow("x", c.kind);
        row.unread = c.unread;
        row.mentions = c.mentions;
        row.silenced = c.silenced;
        // The true says that the user is among the readers; with false, as in the next test, a
        // secret row loses its badge.
        if (c.kind == ChannelKind::secret) row.readers = ReaderList{{"owner", "me"}, 1, true, {}};
        std::vector<community::ServerChannelRow> one{row};
        ChannelListInputs inputs{&one, "srv", {}, true, {}};
        EXPECT_EQ(listTestFields(channelListItems(en, inputs, presence), "x").value("badge").toString(),
                  QString::fromLatin1(c.badge))
            << c.what;
    }
}

TEST_F(ChannelListItemsTest, ASecretChannelNotReadShowsItsChosenReaders) {
    struct Case {
        QStringList readers;
        const char* shown;
        const char* en;
        const char* tr;
    };
    // The owner is listed but not counted: owner, a and b show as 2, the owner alone as 0. English
    // needs a singular for 1, while the Turkish word stays the same.
    const Case cases[] = {
        {{"owner", "a", "b"}, "2", "2 readers", "2 okuyucu"},
        {{"owner", "a"}, "1", "1 reader", "1 okuyucu"},
        {{"owner"}, "0", "0 readers", "0 okuyucu"},
    };
    for (const Case& c : cases) {
        community::ServerChannelRow row = listTestRow("x", ChannelKind::secret);
        row.readers = ReaderList{c.readers, 1, false, {}};
        // Both numbers are set so that the missing badge below comes from not being a reader, not
        // from having nothing to show.
        row.unread = 3;
        row.mentions = 1;
        std::vector<community::ServerChannelRow> one{row};
        ChannelListInputs inputs{&one, "srv", {}, true, {}};
        const QVariantMap fields = listTestFields(channelListItems(en, inputs, presence), "x");
        EXPECT_TRUE(fields.value("notReader").toBool());
        EXPECT_EQ(fields.value("badge").toString(), "none");
        EXPECT_EQ(fields.value("readerCount").toString(), QString::fromUtf8(c.shown));
        EXPECT_EQ(fields.value("readerLabel").toString(), QString::fromUtf8(c.en));
        EXPECT_EQ(listTestFields(channelListItems(tr, inputs, presence), "x").value("readerLabel").toString(),
                  QString::fromUtf8(c.tr));
    }
}

TEST_F(ChannelListItemsTest, VoiceRowsCountWhoIsInsideAndGrowInTheCompactLayout) {
    // Only v1 gets occupants. Two of the three have no display name and still count, and one who
    // shares is enough to mark the row as sharing.
    presence.apply(
        Json{{"channel_id", "v1"},
             {"occupants", Json::array({Json{{"user_id", "a"}, {"display_name", "Ada"}, {"is_sharing", true}},
                                        Json{{"user_id", "b"}}, Json{{"user_id", "c"}}})}});
    struct Case {
        bool wide;
        const char* id;
        int height;
        const char* count;
    };
    std::vector<community::ServerChannelRow> voice{listTestRow("v1", ChannelKind::voice),
                                                   listTestRow("v2", ChannelKind::voice)};
    // Wide rows stay at 28 whoever is inside; compact ones are 40 when empty and 56 with
    // occupants. An empty channel shows no count instead of 0.
    const Case cases[] = {{true, "v1", 28, "3"}, {false, "v1", 56, "3"}, {true, "v2", 28, ""}, {false, "v2", 40, ""}};
    for (const Case& c : cases) {
        ChannelListInputs inputs{&voice, "srv", {}, c.wide, {}};
        const QVariantMap fields = listTestFields(channelListItems(en, inputs, presence), QString::fromUtf8(c.id));
        EXPECT_EQ(fields.value("rowHeight").toInt(), c.height) << c.id << c.wide;
        EXPECT_EQ(fields.value("occupantCount").toString(), QString::fromUtf8(c.count));
    }
    ChannelListInputs inputs{&voice, "srv", {}, true, {}};
    const QVariantMap lounge = listTestFields(channelListItems(tr, inputs, presence), "v1");
    EXPECT_TRUE(lounge.value("sharing").toBool());
    EXPECT_EQ(lounge.value("occupantLabel").toString(), "Kanalda 3 kişi");
    EXPECT_EQ(voiceCountLabel(en, 0), QString());
    EXPECT_EQ(voiceCountLabel(en, 3), "3 in channel");
}

}  // namespace
}  // namespace kavru::channel
