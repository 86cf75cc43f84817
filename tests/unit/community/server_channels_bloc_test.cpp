#include "core/community/server_channels_bloc.h"

#include "core/community/channel_actions.h"

#include "base/async/completer.h"
#include "core/community/community_unread.h"
#include "core/community/role_ladder.h"
#include "core/network/api_exception.h"
#include "core/social/presence_stores.h"
#include "core/storage/queries.h"
#include "tests/support/db_loop_test.h"

#include <gtest/gtest.h>

#include <deque>

namespace kavru::community {
namespace {

ChannelSummary channelsFixtureChannel(const char* id, ChannelKind kind, int64_t position, bool reader = true) {
    ChannelSummary c;
    c.id = QString::fromUtf8(id);
    c.kind = kind;
    c.position = position;
    c.name = QStringLiteral("name-") + c.id;
    c.permissions = Permissions{Permission::viewChannel};
    if (kind == ChannelKind::secret) c.readers = ReaderList{{"owner", "me"}, 1, reader, {}};
    return c;
}

// A service whose listings the test may hold and answer in any order.
class ChannelsFixturePorts final : public ServerChannelsPorts {
public:
    struct HeldListing {
        ChannelListing snapshot;
        Completer<ChannelListing> answer;
    };

    std::vector<ChannelSummary> channels;
    bool complete = true;
    std::exception_ptr listFailure;
    std::exception_ptr changeFailure;
    bool holdListings = false;
    std::deque<HeldListing> held;
    std::map<QString, NotificationLevel> levels;
    std::exception_ptr levelFailure;
    bool holdLevels = false;
    std::deque<Completer<void>> heldLevels;
    std::vector<Role> roles;
    QStringList log;
    QStringList levelReads;
    QStringList clearedSecret;
    QStringList forgotten;
    std::vector<std::function<void()>> levelListeners;

    QCoro::Task<ChannelListing> listChannels(QString) override {
        log << "list";
        if (listFailure) std::rethrow_exception(listFailure);
        ChannelListing now{channels, complete};
        if (!holdListings) co_return now;
        HeldListing read{now, {}};
        auto future = read.answer.future();
        held.push_back(std::move(read));
        co_return co_await std::move(future);
    }
    QCoro::Task<void> createChannel(QString, ChannelKind kind, QString name, QStringList) override {
        log << "create " + toString(kind) + " " + name;
        if (changeFailure) std::rethrow_exception(changeFailure);
        co_return;
    }
    QCoro::Task<void> renameChannel(QString channelId, QString name) override {
        log << "rename " + channelId + " " + name;
        if (changeFailure) std::rethrow_exception(changeFailure);
        co_return;
    }
    QCoro::Task<void> deleteChannel(QString channelId) override {
        log << "delete " + channelId;
        if (changeFailure) std::rethrow_exception(changeFailure);
        std::erase_if(channels, [&](const ChannelSummary& c) { return c.id == channelId; });
        co_return;
    }
    QCoro::Task<void> reorderChannels(QString, QStringList channelIds) override {
        log << "reorder " + channelIds.join(",");
        co_return;
    }
    QCoro::Task<std::vector<Role>> listRoles(QString) override {
        log << "roles";
        const auto answer = roles;
        co_return answer;
    }
    QCoro::Task<NotificationLevelState> channelLevel(QString channelId) override {
        levelReads << channelId;
        if (holdLevels) {
            Completer<void> turn;
            heldLevels.push_back(turn);
            co_await turn.future();
        }
        if (levelFailure) std::rethrow_exception(levelFailure);
        const auto it = levels.find(channelId);
        co_return NotificationLevelState{it == levels.end() ? NotificationLevel::everyMessage : it->second, false};
    }
    Subscription watchLevels(std::function<void()> onChange) override {
        levelListeners.push_back(std::move(onChange));
        return {};
    }
    void pullUnread(const QString&) override { log << "pull"; }
    QCoro::Task<void> clearSecretChannels(QStringList channelIds) override {
        clearedSecret << channelIds;
        co_return;
    }
    QCoro::Task<void> pruneChannelMedia(QSet<QString>) override { co_return; }
    void forgetDraft(const QString& channelId) override { forgotten << channelId; }

    void levelChanged() {
        for (auto& listener : levelListeners) listener();
    }
    void answerOldest() {
        HeldListing read = std::move(held.front());
        held.pop_front();
        read.answer.complete(read.snapshot);
    }
    void failOldest(std::exception_ptr failure) {
        HeldListing read = std::move(held.front());
        held.pop_front();
        read.answer.fail(std::move(failure));
    }
};

class ServerChannelsBlocTest : public sync::test::DatabaseLoopTest {
protected:
    void SetUp() override {
        openDatabase();
        bloc = std::make_unique<ServerChannelsBloc>(ports, *db, unread, nudge, "s1");
    }

    const ServerChannelsReady& ready() const {
        const auto* r = std::get_if<ServerChannelsReady>(&bloc->state());
        EXPECT_TRUE(r);
        static const ServerChannelsReady none;
        return r ? *r : none;
    }
    QStringList shownIds() const {
        QStringList ids;
        if (const auto* r = std::get_if<ServerChannelsReady>(&bloc->state())) {
            for (const auto& row : r->rows) ids << row.id;
        }
        return ids;
    }
    const ServerChannelRow* shownRow(const QString& id) const {
        for (const auto& row : ready().rows) {
            if (row.id == id) return &row;
        }
        return nullptr;
    }
    void cacheChannels(const std::vector<ChannelSummary>& channels) {
        std::vector<storage::CachedChannel> rows;
        for (const auto& c : channels) {
            storage::CachedChannel row;
            row.id = c.id;
            row.kind = QString::fromLatin1(wireName(c.kind));
            row.position = c.position;
            row.name = c.name;
            if (c.readers) {
                row.readers = c.readers->readerIds.join(',');
                row.readerRevision = c.readers->revision;
                row.isReader = c.readers->isReader;
                row.moderators = QString();
            }
            rows.push_back(row);
        }
        runTask(db->run(storage::q::replaceChannels, QStringLiteral("s1"), rows));
    }
    QString errorLine() const {
        return ready().error ? (*ready().error)(lookupAppLocalizations(u"en")) : QStringLiteral("-");
    }
    // Lets every step that is not held run to its end.
    void settle() {
        for (int i = 0; i < 24; ++i) {
            drain();
            runTask(db->run([](storage::Conn&) {}));
        }
        drain();
    }
    void loaded() {
        bloc->add(ServerChannelsLoadRequested{});
        settle();
        ports.log.clear();
        ports.levelReads.clear();
    }

    ChannelsFixturePorts ports;
    CommunityUnreadStore unread;
    social::ServerPermissionsNudge nudge;
    std::unique_ptr<ServerChannelsBloc> bloc;
};

TEST_F(ServerChannelsBlocTest, ShowsTheLocalCopyFirstThenTheServersList) {
    cacheChannels({channelsFixtureChannel("old", ChannelKind::text, 0)});
    ports.channels = {channelsFixtureChannel("b", ChannelKind::text, 1),
                      channelsFixtureChannel("a", ChannelKind::voice, 0)};
    ports.holdListings = true;
    bloc->add(ServerChannelsLoadRequested{});
    settle();
    EXPECT_EQ(shownIds(), QStringList{"old"});
    ports.answerOldest();
    settle();
    EXPECT_EQ(shownIds(), (QStringList{"b", "a"}));  // the server's order
    EXPECT_EQ(ready().dropped, QSet<QString>{"old"});
    EXPECT_EQ(ports.log, (QStringList{"pull", "list", "roles"}));
}

TEST_F(ServerChannelsBlocTest, AnEmptyLocalCopyWaitsForTheFirstSync) {
    struct Case {
        const char* name;
        std::exception_ptr failure;
        QStringList shown;
    };
    const Case cases[] = {
        {"listed", nullptr, {"a"}},
        {"refused", std::make_exception_ptr(ApiException("down", 503)), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runTask(db->run(storage::q::replaceChannels, QStringLiteral("s1"), std::vector<storage::CachedChannel>{}));
        bloc = std::make_unique<ServerChannelsBloc>(ports, *db, unread, nudge, "s1");
        ports.channels = {channelsFixtureChannel("a", ChannelKind::text, 0)};
        ports.holdListings = true;
        bloc->add(ServerChannelsLoadRequested{});
        settle();
        EXPECT_TRUE(std::holds_alternative<ServerChannelsLoading>(bloc->state()));
        if (c.failure) {
            ports.failOldest(c.failure);
        } else {
            ports.answerOldest();
        }
        settle();
        EXPECT_EQ(shownIds(), c.shown);
        EXPECT_EQ(ready().error.has_value(), c.failure != nullptr);
    }
}

TEST_F(ServerChannelsBlocTest, DroppedHoldsChannelsThatLeftButNeverOwnDeletions) {
    const auto a = channelsFixtureChannel("a", ChannelKind::text, 0);
    const auto b = channelsFixtureChannel("b", ChannelKind::text, 1);
    const auto c = channelsFixtureChannel("c", ChannelKind::voice, 2);
    struct Case {
        const char* name;
        std::function<void(ChannelsFixturePorts&, ServerChannelsBloc&)> act;
        QStringList shown;
        QSet<QString> dropped;
        QStringList forgotten;
    };
    const Case cases[] = {
        {"deleted by someone else",
         [](ChannelsFixturePorts& p, ServerChannelsBloc& bl) {
             std::erase_if(p.channels, [](const ChannelSummary& s) { return s.id == "b"; });
             bl.add(ServerChannelsRefreshRequested{});
         },
         {"a", "c"},
         {"b"},
         {"b"}},
        {"lost from view after a nudge",
         [](ChannelsFixturePorts& p, ServerChannelsBloc& bl) {
             std::erase_if(p.channels, [](const ChannelSummary& s) { return s.id == "c"; });
             bl.add(ServerChannelsPermissionsNudged{});
         },
         {"a", "b"},
         {"c"},
         {"c"}},
        {"deleted by the user",
         [](ChannelsFixturePorts&, ServerChannelsBloc& bl) { bl.add(ServerChannelDeleteRequested{"b"}); },
         {"a", "c"},
         {},
         {}},
    };
    int64_t nextMessageId = 10;
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        ports.channels = {a, b, c};
        ports.forgotten.clear();
        bloc = std::make_unique<ServerChannelsBloc>(ports, *db, unread, nudge, "s1");
        loaded();
        cs.act(ports, *bloc);
        settle();
        EXPECT_EQ(shownIds(), cs.shown);
        EXPECT_EQ(ready().dropped, cs.dropped);
        EXPECT_EQ(ports.forgotten, cs.forgotten);
        // The next state reports nothing dropped again.
        unread.arrived("a", ++nextMessageId, false);
        settle();
        EXPECT_TRUE(ready().dropped.isEmpty());
    }
}

TEST_F(ServerChannelsBlocTest, ARefusedDeleteKeepsTheListAndLaterCountsAsDropped) {
    ports.channels = {channelsFixtureChannel("a", ChannelKind::text, 0),
                      channelsFixtureChannel("b", ChannelKind::text, 1)};
    loaded();
    ports.changeFailure = std::make_exception_ptr(ApiException("no", 403));
    bloc->add(ServerChannelDeleteRequested{"b"});
    settle();
    EXPECT_EQ(shownIds(), (QStringList{"a", "b"}));
    EXPECT_NE(errorLine(), "-");
    ports.changeFailure = nullptr;
    ports.channels.pop_back();
    bloc->add(ServerChannelsRefreshRequested{});
    settle();
    EXPECT_EQ(ready().dropped, QSet<QString>{"b"});
    EXPECT_EQ(errorLine(), "-");
}

TEST_F(ServerChannelsBlocTest, ChangesAreSentThenTheListIsReadAgain) {
    ports.channels = {channelsFixtureChannel("a", ChannelKind::text, 0)};
    struct Case {
        const char* name;
        ServerChannelsEvent event;
        QString sent;
    };
    const Case cases[] = {
        {"create", ServerChannelCreateRequested{ChannelKind::voice, "Lounge", {}}, "create ChannelKind.voice Lounge"},
        {"rename unchanged", ServerChannelRenameRequested{"a", "name-a"}, "rename a name-a"},
        {"reorder", ServerChannelsReorderRequested{{"a"}}, "reorder a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bloc = std::make_unique<ServerChannelsBloc>(ports, *db, unread, nudge, "s1");
        loaded();
        std::visit([&](const auto& e) { bloc->add(e); }, c.event);
        settle();
        EXPECT_EQ(ports.log, (QStringList{c.sent, "pull", "list"}));
    }
}

TEST_F(ServerChannelsBlocTest, UnreadFactsAreJoinedIntoTheRows) {
    ports.channels = {channelsFixtureChannel("read", ChannelKind::text, 0),
                      channelsFixtureChannel("fresh", ChannelKind::text, 1),
                      channelsFixtureChannel("quiet", ChannelKind::text, 2),
                      channelsFixtureChannel("room", ChannelKind::voice, 3),
                      channelsFixtureChannel("secret", ChannelKind::secret, 4),
                      channelsFixtureChannel("outsider", ChannelKind::secret, 5, false)};
    unread.arrived("read", 5, true);
    unread.markRead("read", 5);
    unread.arrived("fresh", 7, true);
    unread.arrived("fresh", 8, true);
    unread.arrived("room", 3, true);
    runTask(db->run(storage::q::bumpSecretChannelUnread, QStringLiteral("secret"), true));
    runTask(db->run(storage::q::bumpSecretChannelUnread, QStringLiteral("secret"), false));
    runTask(db->run(storage::q::bumpSecretChannelUnread, QStringLiteral("outsider"), true));
    loaded();
    struct Case {
        const char* id;
        int64_t unread;
        int64_t mentions;
    };
    const Case cases[] = {
        {"read", 0, 0}, {"fresh", 1, 2}, {"quiet", 0, 0}, {"room", 0, 0}, {"secret", 2, 1}, {"outsider", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const ServerChannelRow* row = shownRow(c.id);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->unread, c.unread);
        EXPECT_EQ(row->mentions, c.mentions);
    }
    // A change of the store redraws the rows.
    unread.markRead("fresh", 8);
    settle();
    EXPECT_EQ(shownRow("fresh")->unread, 0);
}

TEST_F(ServerChannelsBlocTest, AMutedChannelWithUnreadMessagesIsSilencedAndLevelChangesAskAgain) {
    ports.channels = {channelsFixtureChannel("muted", ChannelKind::text, 0),
                      channelsFixtureChannel("idle", ChannelKind::text, 1)};
    ports.levels = {{"muted", NotificationLevel::never}, {"idle", NotificationLevel::never}};
    unread.arrived("muted", 2, false);
    loaded();
    EXPECT_TRUE(shownRow("muted")->silenced);
    EXPECT_FALSE(shownRow("idle")->silenced);  // nothing unread: not looked up
    ports.levels["muted"] = NotificationLevel::everyMessage;
    ports.levelChanged();
    settle();
    EXPECT_FALSE(shownRow("muted")->silenced);
    EXPECT_EQ(ports.levelReads, QStringList{"muted"});
}

TEST_F(ServerChannelsBlocTest, AFailedLevelReadIsNotRetriedOnEveryRedraw) {
    ports.channels = {channelsFixtureChannel("a", ChannelKind::text, 0)};
    ports.levelFailure = std::make_exception_ptr(ApiException("down", 503));
    unread.arrived("a", 2, false);
    loaded();
    ports.levelReads.clear();
    struct Step {
        const char* name;
        std::function<void()> act;
        QStringList reads;
    };
    const Step steps[] = {
        {"redraws",
         [&] {
             unread.arrived("a", 3, false);
             unread.arrived("a", 4, true);
         },
         {}},
        {"a level change", [&] { ports.levelChanged(); }, {"a"}},
        {"another redraw", [&] { unread.arrived("a", 5, false); }, {}},
        {"a sync", [&] { bloc->add(ServerChannelsRefreshRequested{}); }, {"a"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        settle();
        EXPECT_EQ(ports.levelReads, s.reads);
        EXPECT_FALSE(shownRow("a")->silenced);
        ports.levelReads.clear();
    }
}

TEST_F(ServerChannelsBlocTest, OneLevelReadRunsPerChannelAtATime) {
    ports.channels = {channelsFixtureChannel("a", ChannelKind::text, 0)};
    ports.levels = {{"a", NotificationLevel::never}};
    loaded();
    ports.holdLevels = true;
    unread.arrived("a", 2, false);
    settle();
    bloc->add(ServerChannelsUnreadChanged{});
    unread.arrived("a", 3, false);
    settle();
    EXPECT_EQ(ports.levelReads, QStringList{"a"});
    while (!ports.heldLevels.empty()) {
        Completer<void> turn = ports.heldLevels.front();
        ports.heldLevels.pop_front();
        turn.complete();
        settle();
    }
    EXPECT_EQ(ports.levelReads, QStringList{"a"});
    EXPECT_TRUE(shownRow("a")->silenced);
    EXPECT_EQ(shownRow("a")->unread, 1);
}

TEST_F(ServerChannelsBlocTest, SecretHistoryIsClearedOnlyAfterACompleteStoredListing) {
    const auto kept = channelsFixtureChannel("kept", ChannelKind::secret, 0);
    const auto gone = channelsFixtureChannel("gone", ChannelKind::secret, 1);
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QStringList cleared;
        bool error;
    };
    const Case cases[] = {
        {"complete listing", [] {}, {"gone"}, false},
        {"no channels list", [this] { ports.complete = false; }, {}, true},
        {"unreadable listing",
         [this] { ports.listFailure = std::make_exception_ptr(JsonReadError("id", "bad")); },
         {},
         true},
        {"store refused",
         [this] {
             runTask(db->run([](storage::Conn& c) {
                 c.execute(
                     "CREATE TRIGGER refuse_channels BEFORE INSERT ON server_channels "
                     "BEGIN SELECT RAISE(ABORT, 'full'); END");
             }));
         },
         {},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ports = ChannelsFixturePorts{};
        runTask(db->run([](storage::Conn& conn) { conn.execute("DROP TRIGGER IF EXISTS refuse_channels"); }));
        cacheChannels({kept, gone});
        ports.channels = {kept};
        c.arrange();
        bloc = std::make_unique<ServerChannelsBloc>(ports, *db, unread, nudge, "s1");
        bloc->add(ServerChannelsLoadRequested{});
        settle();
        EXPECT_EQ(ports.clearedSecret, c.cleared);
        EXPECT_EQ(ready().error.has_value(), c.error);
        if (c.error) {
            EXPECT_EQ(shownIds(), (QStringList{"kept", "gone"}));
        }
    }
    runTask(db->run([](storage::Conn& conn) { conn.execute("DROP TRIGGER IF EXISTS refuse_channels"); }));
}

TEST_F(ServerChannelsBlocTest, AnOvertakenSyncKeepsSecretHistory) {
    const auto kept = channelsFixtureChannel("kept", ChannelKind::secret, 0);
    const auto gone = channelsFixtureChannel("gone", ChannelKind::secret, 1);
    cacheChannels({kept, gone});
    ports.channels = {kept, gone};
    loaded();
    ports.channels = {kept};
    ports.holdListings = true;
    bloc->add(ServerChannelsRefreshRequested{});
    settle();
    ports.channels = {kept, gone};  // the newer sync lists it again
    bloc->add(ServerChannelsRefreshRequested{});
    settle();
    ports.answerOldest();
    settle();
    EXPECT_TRUE(ports.clearedSecret.isEmpty());
    ports.answerOldest();
    settle();
    EXPECT_TRUE(ports.clearedSecret.isEmpty());
    EXPECT_EQ(shownIds(), (QStringList{"kept", "gone"}));
}

TEST_F(ServerChannelsBlocTest, OnlyTheFirstListingOnTheDeviceMarksSecretChannelsAsPredating) {
    const auto predates = [&](const char* id) {
        return runTask(db->run(storage::q::conversationPredatesDevice, QString::fromUtf8(id)));
    };
    ports.channels = {channelsFixtureChannel("early", ChannelKind::secret, 0),
                      channelsFixtureChannel("outside", ChannelKind::secret, 1, false)};
    loaded();
    ports.channels.push_back(channelsFixtureChannel("later", ChannelKind::secret, 2));
    bloc->add(ServerChannelsRefreshRequested{});
    settle();
    EXPECT_TRUE(predates("early"));
    EXPECT_FALSE(predates("outside"));
    EXPECT_FALSE(predates("later"));
}

TEST_F(ServerChannelsBlocTest, AStoredRowOfAnUnknownKindIsNotShown) {
    cacheChannels({channelsFixtureChannel("a", ChannelKind::text, 0)});
    runTask(db->run([](storage::Conn& c) {
        c.execute(
            "INSERT INTO server_channels (id, server_id, kind, name, position) VALUES ('x', 's1', 'stage', 'x', 1)");
    }));
    ports.holdListings = true;
    bloc->add(ServerChannelsLoadRequested{});
    settle();
    EXPECT_EQ(shownIds(), QStringList{"a"});
    EXPECT_EQ(bloc->channelNameOf("a"), std::optional<QString>("name-a"));
    EXPECT_EQ(bloc->channelNameOf("x"), std::nullopt);
}

// Dialogs that answer what the test set and keep what they were shown.
class ScriptedChannelDialogs final : public ChannelDialogs {
public:
    std::optional<QString> name;
    bool confirmed = false;
    std::vector<ChannelNameForm> forms;
    std::vector<ChannelDeleteConfirm> confirms;

    QCoro::Task<std::optional<QString>> askName(ChannelNameForm form) override {
        forms.push_back(std::move(form));
        const auto answer = name;
        co_return answer;
    }
    QCoro::Task<bool> confirm(ChannelDeleteConfirm dialog) override {
        confirms.push_back(std::move(dialog));
        co_return confirmed;
    }
};

TEST_F(ServerChannelsBlocTest, ChannelActionsSendWhatTheDialogsGave) {
    const auto& en = lookupAppLocalizations(u"en");
    ports.channels = {channelsFixtureChannel("a", ChannelKind::text, 0)};
    const ServerChannelRow row{"a", ChannelKind::text, "general", std::nullopt, std::nullopt, 0, 0, false};
    struct Case {
        const char* name;
        std::optional<QString> typed;
        bool confirmed;
        std::function<QCoro::Task<void>(ScriptedChannelDialogs&)> action;
        QStringList sent;
    };
    const Case cases[] = {
        {"create trims",
         QString("  Lounge "),
         false,
         [&](ScriptedChannelDialogs& d) { return createChannel(d, en, *bloc, ChannelKind::voice); },
         {"create ChannelKind.voice Lounge"}},
        {"create dismissed",
         std::nullopt,
         false,
         [&](ScriptedChannelDialogs& d) { return createChannel(d, en, *bloc, ChannelKind::text); },
         {}},
        {"create of spaces",
         QString("   "),
         false,
         [&](ScriptedChannelDialogs& d) { return createChannel(d, en, *bloc, ChannelKind::text); },
         {}},
        {"rename unchanged",
         QString("general"),
         false,
         [&](ScriptedChannelDialogs& d) { return renameChannel(d, en, *bloc, row); },
         {"rename a general"}},
        {"delete confirmed",
         std::nullopt,
         true,
         [&](ScriptedChannelDialogs& d) { return deleteChannel(d, en, *bloc, row, 0); },
         {"delete a"}},
        {"delete cancelled",
         std::nullopt,
         false,
         [&](ScriptedChannelDialogs& d) { return deleteChannel(d, en, *bloc, row, 0); },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ports.channels = {channelsFixtureChannel("a", ChannelKind::text, 0)};
        loaded();
        ScriptedChannelDialogs dialogs;
        dialogs.name = c.typed;
        dialogs.confirmed = c.confirmed;
        runTask(c.action(dialogs));
        settle();
        QStringList sent = ports.log;
        sent.removeAll("pull");
        sent.removeAll("list");
        EXPECT_EQ(sent, c.sent);
    }
}

TEST_F(ServerChannelsBlocTest, TheRenameFormStartsWithTheCurrentName) {
    const auto& tr = lookupAppLocalizations(u"tr");
    ScriptedChannelDialogs dialogs;
    const ServerChannelRow row{"a", ChannelKind::text, "genel", std::nullopt, std::nullopt, 0, 0, false};
    runTask(renameChannel(dialogs, tr, *bloc, row));
    runTask(createChannel(dialogs, tr, *bloc, ChannelKind::text));
    const std::vector<ChannelNameForm> expected{{"Kanalı yeniden adlandır", "Kanal adı", "Kaydet", "genel"},
                                                {"Yeni metin kanalı", "Kanal adı", "Kaydet", ""}};
    EXPECT_EQ(dialogs.forms, expected);
}

TEST_F(ServerChannelsBlocTest, RefreshCompletesWithTheNextReadyStateAlsoOnFailure) {
    ports.channels = {channelsFixtureChannel("a", ChannelKind::text, 0)};
    loaded();
    ports.channels.push_back(channelsFixtureChannel("b", ChannelKind::voice, 1));
    const ServerChannelsReady next = runTask(bloc->refresh());
    QStringList ids;
    for (const auto& row : next.rows) ids << row.id;
    EXPECT_EQ(ids, (QStringList{"a", "b"}));
    ports.listFailure = std::make_exception_ptr(ApiException("down", 503));
    const ServerChannelsReady failed = runTask(bloc->refresh());
    EXPECT_TRUE(failed.error.has_value());
    EXPECT_EQ(shownIds(), (QStringList{"a", "b"}));
}

TEST_F(ServerChannelsBlocTest, ARedrawOvertakenByANewerStateJoinsThatStateInstead) {
    ports.channels = {channelsFixtureChannel("a", ChannelKind::text, 0)};
    ports.levels = {{"a", NotificationLevel::everyMessage}};
    unread.arrived("a", 2, false);
    loaded();
    ports.holdLevels = true;
    ports.levels["a"] = NotificationLevel::never;
    ports.levelChanged();  // the redraw waits for the level of "a"
    settle();
    ports.changeFailure = std::make_exception_ptr(ApiException("no", 403));
    bloc->add(ServerChannelRenameRequested{"a", "b"});
    settle();
    ASSERT_NE(errorLine(), "-");
    while (!ports.heldLevels.empty()) {
        Completer<void> turn = ports.heldLevels.front();
        ports.heldLevels.pop_front();
        turn.complete();
        settle();
    }
    EXPECT_NE(errorLine(), "-");
    EXPECT_TRUE(shownRow("a")->silenced);
}

TEST_F(ServerChannelsBlocTest, RolesComeFromTheCacheThenTheServer) {
    const auto roleNames = [](const std::vector<Role>& roles) {
        QStringList names;
        for (const Role& r : roles) names << r.name;
        return names;
    };
    Role cachedRole;
    cachedRole.id = "r1";
    cachedRole.name = "old";
    runTask(writeCachedRoles(*db, "s1", {cachedRole}));
    cacheChannels({channelsFixtureChannel("a", ChannelKind::text, 0)});
    ports.channels = {channelsFixtureChannel("a", ChannelKind::text, 0)};
    Role fresh = cachedRole;
    fresh.name = "new";
    ports.roles = {fresh};
    ports.holdListings = true;
    bloc->add(ServerChannelsLoadRequested{});
    settle();
    EXPECT_EQ(roleNames(ready().roles), QStringList{"old"});
    ports.answerOldest();
    settle();
    EXPECT_EQ(roleNames(ready().roles), QStringList{"new"});
    EXPECT_EQ(roleNames(runTask(readCachedRoles(*db, "s1"))), QStringList{"new"});
}

TEST_F(ServerChannelsBlocTest, AHolderClosedDuringASyncOrALevelReadIsNotTouched) {
    ports.channels = {channelsFixtureChannel("a", ChannelKind::text, 0)};
    unread.arrived("a", 2, false);
    ports.holdListings = true;
    bloc->add(ServerChannelsLoadRequested{});
    settle();
    bloc.reset();
    ports.answerOldest();
    settle();
    bloc = std::make_unique<ServerChannelsBloc>(ports, *db, unread, nudge, "s1");
    ports.holdListings = false;
    ports.holdLevels = true;
    bloc->add(ServerChannelsLoadRequested{});
    settle();
    bloc.reset();
    while (!ports.heldLevels.empty()) {
        Completer<void> turn = ports.heldLevels.front();
        ports.heldLevels.pop_front();
        turn.complete();
        settle();
    }
    EXPECT_EQ(ports.levelReads, QStringList{"a"});  // the read the closed holder waited for
}

}  // namespace
}  // namespace kavru::community
