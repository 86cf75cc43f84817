// The forward picker's rules: sections by source, the permission filter,
// titles, the folded search, the choice order and limit, and the channels
// offered from the database and the service.

#include "features/forwarding/forward_channel_source.h"
#include "features/forwarding/forward_flow.h"
#include "features/forwarding/forward_picker_model.h"
#include "shared/theme/theme_controller.h"
#include "tests/fakes/forwarding/forwarding_fakes.h"
#include "tests/support/loop_test.h"
#include "tests/unit/forwarding/forwarding_rows.h"

#include <gtest/gtest.h>

namespace kavru::forwarding {
namespace {

const QString kPost = QStringLiteral("send_messages");
const QString kPickerPostAndAttach = QStringLiteral("send_messages,attach_files");

QStringList describe(const std::vector<PickerEntry>& entries) {
    QStringList out;
    for (const PickerEntry& e : entries) {
        QString line = e.kind == PickerEntry::Kind::header ? QStringLiteral("== ") + e.title : e.title;
        if (!e.subtitle.isEmpty()) line += QStringLiteral(" / ") + e.subtitle;
        if (e.costLine) line += QStringLiteral(" [cost]");
        out << line;
    }
    return out;
}

ForwardPickerModel pickerOver(bool fromServer, bool hasAttachment) {
    ForwardPickerModel model(fromServer, hasAttachment);
    model.setConversations({test::directRow("c-bob", "u-bob", QStringLiteral(" Bob ")),
                            test::groupRow("c-trip", QStringLiteral("Trip"), 4)},
                           {});
    model.setChannels({test::channelDest("ch-gen", "s-1", "general", kPickerPostAndAttach),
                       test::channelDest("ch-news", "s-1", "news", kPost),
                       test::channelDest("ch-ro", "s-1", "rules", QStringLiteral("view_channel")),
                       test::channelDest("ch-none", "s-1", "unknown", std::nullopt),
                       test::channelDest("ch-plans", "s-1", "plans", std::nullopt, true)});
    return model;
}

TEST(ForwardPickerModelTest, SectionsFollowWhereTheMessageComesFrom) {
    struct Case {
        const char* name;
        bool fromServer;
        bool hasAttachment;
        QStringList rows;
    };
    const Case cases[] = {
        {"a text from a conversation",
         false,
         false,
         {"Bob", "Trip", "== Secret channels", "plans / Makers", "== Community channels", "general / Makers",
          "news / Makers"}},
        {"a photo from a conversation",
         false,
         true,
         {"Bob", "Trip", "== Secret channels", "plans / Makers", "== Community channels", "general / Makers [cost]"}},
        {"a text from a server channel",
         true,
         false,
         {"general / Makers", "news / Makers", "== Other chats", "Bob", "Trip", "== Secret channels",
          "plans / Makers"}},
        {"a photo from a server channel",
         true,
         true,
         {"general / Makers", "== Other chats", "Bob [cost]", "Trip [cost]", "== Secret channels", "plans / Makers"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ForwardPickerModel model = pickerOver(c.fromServer, c.hasAttachment);
        EXPECT_EQ(describe(model.entries()), c.rows);
        EXPECT_TRUE(model.showsServerNotice());
    }
}

TEST(ForwardPickerModelTest, DisplayOrderMatchesTheListForTheSelection) {
    EXPECT_EQ(pickerOver(false, false).ordered(), (QStringList{"c-bob", "c-trip", "ch-plans", "ch-gen", "ch-news"}));
    EXPECT_EQ(pickerOver(true, false).ordered(), (QStringList{"ch-gen", "ch-news", "c-bob", "c-trip", "ch-plans"}));
}

TEST(ForwardPickerModelTest, PermissionsDecideWhichTextChannelsAreOffered) {
    struct Case {
        std::optional<QString> permissions;
        bool text;
        bool photo;
    };
    const Case cases[] = {
        {kPickerPostAndAttach, true, true},
        {kPost, true, false},
        {QStringLiteral("attach_files"), false, false},
        {QStringLiteral(""), false, false},
        {std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.permissions.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(mayPost(c.permissions, false), c.text);
        EXPECT_EQ(mayPost(c.permissions, true), c.photo);
    }
    // Without any postable channel the notice stays away for a conversation's message.
    ForwardPickerModel model(false, true);
    model.setChannels({test::channelDest("ch-news", "s-1", "news", kPost)});
    EXPECT_FALSE(model.showsServerNotice());
}

TEST(ForwardPickerModelTest, TitlesFallBackToCountsAndIds) {
    ForwardPickerModel model(false, false);
    model.setConversations({test::groupRow("c-g", QStringLiteral("  "), 3), test::groupRow("c-h", std::nullopt, 5),
                            test::directRow("c-x", "u-xavier", std::nullopt)},
                           {});
    model.setChannels({test::channelDest("ch-1", "s", "", kPost)});
    EXPECT_EQ(describe(model.entries()),
              (QStringList{"Group (3)", "Group (5)", "u-xavier", "== Community channels", "ch-1 / Makers"}));
    model.setLanguage(QStringLiteral("tr"));
    EXPECT_EQ(describe(model.entries()).first(), QStringLiteral("Grup (3)"));
}

TEST(ForwardPickerModelTest, DeletedPeopleAreNotOffered) {
    ForwardPickerModel model(false, false);
    model.setConversations({test::directRow("c-gone", "u-gone", QStringLiteral("Gone")),
                            test::directRow("c-ann", "u-ann", QStringLiteral("Ann"))},
                           {QStringLiteral("u-gone")});
    EXPECT_EQ(model.ordered(), QStringList{"c-ann"});
}

TEST(ForwardPickerModelTest, SearchFoldsTheTurkishIs) {
    ForwardPickerModel model(false, false);
    model.setConversations({test::directRow("c-1", "u-1", QStringLiteral("İstanbul")),
                            test::directRow("c-2", "u-2", QStringLiteral("ıstakoz")),
                            test::directRow("c-3", "u-3", QStringLiteral("Ankara"))},
                           {});
    struct Case {
        const char* query;
        QStringList ids;
    };
    const Case cases[] = {
        {"ist", {"c-1", "c-2"}}, {"  IST ", {"c-1", "c-2"}}, {"İST", {"c-1", "c-2"}},
        {"ıs", {"c-1", "c-2"}},  {"ank", {"c-3"}},           {"", {"c-1", "c-2", "c-3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        model.setQuery(QString::fromUtf8(c.query));
        EXPECT_EQ(model.ordered(), c.ids);
    }
}

TEST(ForwardPickerModelTest, EmptyLinesSayWhatIsMissing) {
    ForwardPickerModel fromChat(false, false);
    EXPECT_EQ(fromChat.emptyLine(), QStringLiteral("No chats to forward to"));
    ForwardPickerModel fromServer(true, false);
    fromServer.setLanguage(QStringLiteral("tr"));
    EXPECT_EQ(fromServer.emptyLine(), QStringLiteral("İletilecek kanal yok"));
    ForwardPickerModel searched = pickerOver(false, false);
    searched.setQuery(QStringLiteral("zzz"));
    EXPECT_EQ(searched.emptyLine(), QStringLiteral("No match for “zzz”"));
    searched.setQuery(QString());
    EXPECT_TRUE(searched.emptyLine().isEmpty());
}

TEST(ForwardPickerModelTest, ChosenIdsBecomeTargetsInTheOrderChosen) {
    ForwardPickerModel model = pickerOver(false, true);
    model.setQuery(QStringLiteral("gen"));  // a hidden choice is still returned
    const auto targets = model.targetsFor({"ch-gen", "c-trip", "ch-plans", "c-bob", "c-unknown"});
    const std::vector<ForwardTarget> expected{
        {"ch-gen", "#general", true, QStringLiteral("s-1")}, {"c-trip", "Trip", false, std::nullopt},
        {"ch-plans", "#plans", false, std::nullopt},         {"c-bob", "Bob", false, std::nullopt},
        {"c-unknown", "c-unknown", false, std::nullopt},
    };
    EXPECT_EQ(targets, expected);
    // From a server channel with a photo, conversations are the cross-surface ones.
    const auto fromServer = pickerOver(true, true).targetsFor({"c-bob", "ch-gen"});
    EXPECT_TRUE(fromServer[0].crossSurface);
    EXPECT_FALSE(fromServer[1].crossSurface);
}

TEST(ForwardPickerSelectionTest, FiveAtMostInTheOrderChosen) {
    SelectionController selection(kForwardLimit);
    const QStringList rows{"a", "b", "c", "d", "e", "f", "g", "h"};
    selection.selectAll(rows);
    EXPECT_EQ(selection.selected(), (QStringList{"a", "b", "c", "d", "e"}));
    EXPECT_TRUE(selection.atLimit());
    selection.toggle(QStringLiteral("f"));
    EXPECT_EQ(selection.count(), 5);
    selection.toggle(QStringLiteral("b"));
    selection.toggle(QStringLiteral("h"));
    EXPECT_EQ(selection.selected(), (QStringList{"a", "c", "d", "e", "h"}));
}

class ForwardChannelSourceTest : public ::kavru::test::LoopTest {
protected:
    storage::CachedServer server(QString id, QString name) {
        storage::CachedServer s;
        s.id = std::move(id);
        s.name = std::move(name);
        return s;
    }
    test::FakeReads reads;
};

TEST_F(ForwardChannelSourceTest, EveryServerStoredMeansNoRequest) {
    reads.cachedServers = {server("s-1", "One")};
    reads.withChannels = {QStringLiteral("s-1")};
    reads.destinations = {test::channelDest("ch-1", "s-1", "general", kPost)};
    ForwardChannelSource source(reads);
    EXPECT_EQ(runTask(source.all()), reads.destinations);
    EXPECT_TRUE(reads.listed.isEmpty());
}

TEST_F(ForwardChannelSourceTest, ServersWithoutStoredChannelsAreAskedAndKeepTheServerOrder) {
    reads.cachedServers = {server("s-new", "New"), server("s-old", "Old"), server("s-down", "Down")};
    reads.withChannels = {QStringLiteral("s-old")};
    reads.destinations = {test::channelDest("ch-old", "s-old", "old-general", kPost)};
    reads.listings[QStringLiteral("s-new")] = {
        ListedChannel{"ch-b", "second", true, 2, kPost},
        ListedChannel{"ch-v", "voice", false, 0, kPost},
        ListedChannel{"ch-a", "first", true, 1, std::nullopt},
    };
    // "s-down" has no listing: its request fails and it adds nothing.
    ForwardChannelSource source(reads);
    const auto all = runTask(source.all());
    QStringList ids;
    for (const auto& d : all) ids << d.channelId;
    EXPECT_EQ(ids, (QStringList{"ch-a", "ch-b", "ch-old"}));
    EXPECT_EQ(all[0].serverName, QStringLiteral("New"));
    EXPECT_EQ(all[0].permissions, std::nullopt);
    EXPECT_EQ(all[1].permissions, kPost);
    EXPECT_EQ(reads.listed, (QStringList{"s-new", "s-down"}));
}

class ForwardPickerFacadeTest : public ::kavru::test::LoopTest {
protected:
    ThemeController theme{clock};
    test::FakeReads reads;
};

TEST_F(ForwardPickerFacadeTest, AFailedReadOffersTryAgainAndKeepsTheChoice) {
    reads.failConversations = true;
    ForwardPickerFacade picker(reads, theme, false, false, QStringLiteral("hello"));
    drain();
    EXPECT_TRUE(picker.loadFailed());
    EXPECT_FALSE(picker.loaded());
    picker.selection()->toggle(QStringLiteral("c-bob"));
    reads.failConversations = false;
    reads.stored = {test::directRow("c-bob", "u-bob", QStringLiteral("Bob"))};
    picker.load();
    drain();
    EXPECT_TRUE(picker.loaded());
    EXPECT_FALSE(picker.loadFailed());
    EXPECT_EQ(picker.entries()->rowCount(), 1);
    EXPECT_EQ(picker.count(), 1);
    EXPECT_EQ(picker.countLine(), QStringLiteral("1 of 5 chosen"));
    EXPECT_EQ(picker.sendLabel(), QStringLiteral("Send (1)"));
    picker.selection()->clear();
    EXPECT_EQ(picker.countLine(), QStringLiteral("Choose up to 5"));
    EXPECT_EQ(picker.sendLabel(), QStringLiteral("Send"));
}

TEST_F(ForwardPickerFacadeTest, ChannelsFetchedLaterJoinTheStoredOnes) {
    reads.stored = {test::directRow("c-bob", "u-bob", QStringLiteral("Bob"))};
    storage::CachedServer s;
    s.id = QStringLiteral("s-1");
    s.name = QStringLiteral("One");
    reads.cachedServers = {s};
    reads.listings[QStringLiteral("s-1")] = {ListedChannel{"ch-1", "general", true, 0, kPost}};
    ForwardPickerFacade picker(reads, theme, false, false, QStringLiteral("hello"));
    drain();
    EXPECT_EQ(picker.ordered(), (QStringList{"c-bob", "ch-1"}));
    EXPECT_TRUE(picker.showsNotice());
}

}  // namespace
}  // namespace kavru::forwarding
