#include "features/shell/command_menu.h"
#include "features/shell/command_search.h"
#include "tests/fakes/shell/fake_shell_sources.h"
#include "tests/support/loop_test.h"

namespace kavru::shell::test {
namespace {

CommandHit hit(CommandKind kind, const QString& id, const QString& title, std::optional<qint64> last = std::nullopt,
               const QString& conversationId = {}) {
    CommandHit h;
    h.kind = kind;
    h.id = id;
    h.title = title;
    h.lastActivityMs = last;
    h.conversationId = conversationId;
    return h;
}

std::vector<QString> titles(const CommandGroup& group) {
    std::vector<QString> out;
    for (const CommandHit& h : group.hits) out.push_back(h.title);
    return out;
}

std::vector<QString> captions(const std::vector<CommandGroup>& groups) {
    std::vector<QString> out;
    for (const CommandGroup& g : groups) out.push_back(g.title);
    return out;
}

TEST(CommandSearch, TurkishLettersFoldAlikeAndPrefixHitsComeFirst) {
    CommandIndex index;
    index.people = {hit(CommandKind::person, "1", "Kristal", 1, "c1"),
                    hit(CommandKind::person, "2", "İstanbul", 2, "c2"), hit(CommandKind::person, "3", "ıslak", 3, "c3"),
                    hit(CommandKind::person, "4", "Işık", 4, "c4")};
    const CommandSearch search(index, "en");
    for (const QString& q : {QString("ist"), QString("İST"), QString("ıst"), QString("Ist")}) {
        const auto groups = search.query(q);
        ASSERT_EQ(groups.size(), 1u) << q.toStdString();
        // İstanbul is a prefix hit, Kristal a substring hit listed before it.
        EXPECT_EQ(titles(groups[0]), (std::vector<QString>{"İstanbul", "Kristal"})) << q.toStdString();
    }
    EXPECT_EQ(titles(search.query("is")[0]), (std::vector<QString>{"İstanbul", "ıslak", "Kristal"}));
    EXPECT_EQ(titles(search.query("  isl ")[0]), (std::vector<QString>{"ıslak"}));
}

TEST(CommandSearch, GroupOrderCapAndTheStartRule) {
    CommandIndex index;
    for (int i = 0; i < 12; ++i)
        index.chats.push_back(hit(CommandKind::chat, QString::number(i), QString("x team %1").arg(i)));
    index.chats.push_back(hit(CommandKind::chat, "p", "team prefix"));
    index.servers = {hit(CommandKind::server, "s", "Team server")};
    index.channels = {hit(CommandKind::channel, "ch", "team-news")};
    index.people = {hit(CommandKind::person, "u", "Teammate", {}, "c")};
    const CommandSearch search(index, "en");
    const auto groups = search.query("team");
    EXPECT_EQ(captions(groups), (std::vector<QString>{"People", "Channels", "Chats", "Servers"}));
    ASSERT_EQ(groups[2].hits.size(), kHitsPerGroup);
    EXPECT_EQ(groups[2].hits[0].title, "team prefix");
    EXPECT_EQ(captions(CommandSearch(index, "tr").query("team")),
              (std::vector<QString>{"Kişiler", "Kanallar", "Sohbetler", "Sunucular"}));

    // No person or chat matches: Start, even beside channel and server hits.
    CommandIndex servers;
    servers.servers = {hit(CommandKind::server, "s", "deniz cafe")};
    const CommandSearch start(servers, "en");
    const auto withStart = start.query(" deniz ");
    EXPECT_EQ(captions(withStart), (std::vector<QString>{"Servers", "Start"}));
    EXPECT_EQ(withStart.back().hits[0].kind, CommandKind::startChat);
    EXPECT_EQ(withStart.back().hits[0].id, "deniz");
    EXPECT_EQ(withStart.back().hits[0].title, "Start a chat with deniz");
    EXPECT_EQ(CommandSearch(servers, "tr").query("deniz").back().hits[0].title, "deniz ile sohbet başlat");
    EXPECT_EQ(captions(start.query("d")), (std::vector<QString>{"Servers"}));
    EXPECT_TRUE(start.query(QString(33, 'a')).empty());
    EXPECT_EQ(start.query(QString(32, 'a')).size(), 1u);
    EXPECT_TRUE(start.query("de niz").empty());
    EXPECT_EQ(start.query("3F2504E0-4f89-11D3-9A0C-0305E82C3301").size(), 1u);
}

TEST(CommandSearch, LooksLikeUsername) {
    const std::pair<const char*, bool> cases[] = {
        {"ab", true},
        {"a", false},
        {"a.b_c9", true},
        {"a b", false},
        {"ç1", false},
        {"3f2504e0-4f89-11d3-9a0c-0305e82c3301", true},
        {"3F2504E0-4F89-11D3-9A0C-0305E82C3301", true},
        {"3f2504e0-4f89-11d3-9a0c-0305e82c330", false},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(CommandSearch::looksLikeUsername(QString::fromUtf8(text)), expected) << text;
    }
}

TEST(CommandSearch, RecentIsEightConversationsNewestFirst) {
    CommandIndex index;
    for (int i = 0; i < 6; ++i)
        index.people.push_back(
            hit(CommandKind::person, QString("p%1").arg(i), QString("P%1").arg(i), i * 10, QString("c%1").arg(i)));
    index.people.push_back(hit(CommandKind::person, "member", "Member"));  // a server member: never recent
    index.chats = {hit(CommandKind::chat, "g1", "G1", 25, "g1"), hit(CommandKind::chat, "g2", "G2", std::nullopt, "g2"),
                   hit(CommandKind::chat, "g3", "G3", 55, "g3")};
    const auto groups = CommandSearch(index, "en").query("   ");
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].title, "Recent");
    EXPECT_EQ(titles(groups[0]), (std::vector<QString>{"G3", "P5", "P4", "P3", "G1", "P2", "P1", "P0"}));
    EXPECT_TRUE(CommandSearch(CommandIndex{}, "en").query("").empty());
}

TEST(MenuKeys, Table) {
    const auto ctrl = Qt::ControlModifier;
    EXPECT_EQ(menuKeyOf(Qt::Key_Down, {}, false), MenuKey::down);
    EXPECT_EQ(menuKeyOf(Qt::Key_Up, {}, false), MenuKey::up);
    EXPECT_EQ(menuKeyOf(Qt::Key_Return, {}, false), MenuKey::choose);
    EXPECT_EQ(menuKeyOf(Qt::Key_Enter, Qt::KeypadModifier, false), MenuKey::choose);
    EXPECT_EQ(menuKeyOf(Qt::Key_Escape, {}, false), MenuKey::dismiss);
    EXPECT_EQ(menuKeyOf(Qt::Key_K, ctrl, false), MenuKey::dismiss);
    EXPECT_EQ(menuKeyOf(Qt::Key_K, ctrl | Qt::ShiftModifier, false), MenuKey::pass);
    EXPECT_EQ(menuKeyOf(Qt::Key_Tab, {}, false), MenuKey::swallow);
    EXPECT_EQ(menuKeyOf(Qt::Key_A, {}, false), MenuKey::pass);
    EXPECT_EQ(menuKeyOf(Qt::Key_PageDown, {}, false), MenuKey::pass);
}

TEST(HitOpening, CompactTable) {
    CommandHit person = hit(CommandKind::person, "u", "U", {}, "c1");
    EXPECT_EQ(openingOf(person).location, "/chat/c1");
    CommandHit member = hit(CommandKind::person, "u", "U");
    member.server = ShellServer{"s1", "S"};
    EXPECT_EQ(openingOf(member).location, "/servers/s1/members");
    CommandHit channel = hit(CommandKind::channel, "ch", "C");
    EXPECT_EQ(openingOf(channel).kind, HitOpening::nothing);  // no channel arguments
    channel.server = ShellServer{"s1", "S"};
    channel.channel = ShellChannel{"ch", "C", "text", {}};
    EXPECT_EQ(openingOf(channel).location, "/servers/s1/channels/ch");
    CommandHit server = hit(CommandKind::server, "s1", "S");
    server.server = ShellServer{"s1", "S"};
    EXPECT_EQ(openingOf(server).kind, HitOpening::go);
    EXPECT_EQ(openingOf(hit(CommandKind::startChat, "deniz", "x")).kind, HitOpening::startChat);
}

class CommandIndexTest : public kavru::test::LoopTest {
protected:
    FakeShellSources sources;
};

TEST_F(CommandIndexTest, LoadsEverySourceListsAUserOnceAndSurvivesFailures) {
    sources.conversationRows = std::vector<ShellConversation>{{"c1", "Ada", false, "u1", {}, 5, 0},
                                                              {"g1", "Team", true, {}, std::nullopt, 7, 0}};
    sources.serverRows = std::vector<ShellServer>{{"s1", "One"}, {"s2", "Two"}};
    sources.channels["s1"] = {{"ch1", "general", "text", {}}, {"ch2", "future", "stage", {}}};
    sources.failingChannels = {"s2"};
    sources.selected = "s1";
    sources.memberRows["s1"] = {{"u1", "ada"}, {"u3", ""}};
    ShellCommandIndexLoader loader(sources);
    const CommandIndex index = runTask(loader.load("en"));
    ASSERT_EQ(index.people.size(), 2u);
    EXPECT_EQ(index.people[0].subtitle, "Direct chat");
    EXPECT_EQ(index.people[1].title, "u3");
    EXPECT_EQ(index.people[1].subtitle, "One");
    ASSERT_EQ(index.chats.size(), 1u);
    EXPECT_EQ(index.chats[0].subtitle, "0 members");
    ASSERT_EQ(index.channels.size(), 1u);
    EXPECT_EQ(index.channels[0].subtitle, "One");
    EXPECT_EQ(index.servers.size(), 2u);

    sources.failingMembers = true;
    const CommandIndex turkish = runTask(loader.load("tr"));
    EXPECT_EQ(turkish.people.size(), 1u);
    EXPECT_EQ(turkish.people[0].subtitle, "Birebir sohbet");
    EXPECT_EQ(turkish.chats[0].subtitle, "0 üye");
}

TEST_F(CommandIndexTest, MenuKeysMoveWithoutWrappingAndEnterNeedsAHit) {
    sources.conversationRows =
        std::vector<ShellConversation>{{"c1", "Ada", false, "u1", {}, 5, 0}, {"c2", "Aden", false, "u2", {}, 4, 0}};
    ShellCommandIndexLoader loader(sources);
    CommandMenuFacade menu(loader, "en", false);
    int finished = -2;
    QObject::connect(&menu, &CommandMenuFacade::finished, [&](int index) { finished = index; });
    drain();
    ASSERT_TRUE(menu.loaded());
    EXPECT_EQ(menu.hitCount(), 2);  // recent
    menu.setText("zzz zzz");
    EXPECT_EQ(menu.hitCount(), 0);
    EXPECT_TRUE(menu.handleKey(Qt::Key_Return, 0));
    EXPECT_EQ(finished, -2);  // nothing to open: the menu stays
    menu.setText("ad");
    EXPECT_TRUE(menu.handleKey(Qt::Key_Down, 0));
    EXPECT_TRUE(menu.handleKey(Qt::Key_Down, 0));
    EXPECT_EQ(menu.selection(), 1);
    EXPECT_TRUE(menu.handleKey(Qt::Key_Up, 0));
    EXPECT_TRUE(menu.handleKey(Qt::Key_Up, 0));
    EXPECT_EQ(menu.selection(), 0);
    EXPECT_TRUE(menu.handleKey(Qt::Key_Tab, 0));
    EXPECT_FALSE(menu.handleKey(Qt::Key_A, 0));
    menu.handleKey(Qt::Key_Down, 0);
    EXPECT_TRUE(menu.handleKey(Qt::Key_Enter, Qt::KeypadModifier));
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(menu.hits()[1].title, "Aden");
}

}  // namespace
}  // namespace kavru::shell::test
