/*
 * Drives ServerListBloc against hand-written doubles and a real database, and checks what reaches
 * the published state, the cached rows, the secret data, the pictures and the channel media.
 * Requests go in as events or nudges and need settle() before anything is asserted, while tasks
 * such as refresh() are run to their end with runTask. The directory double can hold its reads, so
 * a test decides when and in which order answers arrive. The final table test checks how initials
 * are made from a name and needs no bloc.
 */
#include "core/community/server_list_bloc.h"

#include "base/async/completer.h"
#include "core/network/api_exception.h"
#include "core/storage/queries.h"
#include "tests/support/db_loop_test.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <deque>

namespace kavru::community {
namespace {

// The icon is derived from the id, so "a" gets "icon-a" and a test can tell whose picture was
// recorded. Permissions and the takedown stay unset unless the caller fills them in.
ServerSummary listedServer(const QString& id, const QString& name, int64_t createdMs = 0) {
    ServerSummary s;
    s.id = id;
    s.name = name;
    s.createdAt = QDateTime::fromMSecsSinceEpoch(createdMs, Qt::UTC);
    s.icon = QStringLiteral("icon-") + id;
    return s;
}

// A filled takenDown is what puts a server in the takenDown rows instead of the servers rows; the
// reason comes back in that row.
ServerSummary takenDownServer(const QString& id, const QString& name, const QString& reason) {
    ServerSummary s = listedServer(id, name);
    s.takenDown = TakenDown{QDateTime::fromMSecsSinceEpoch(1, Qt::UTC), reason};
    return s;
}

// A service whose answers the test releases, in any order. Each read
// answers the list the service held when the read was asked.
class HeldServerDirectory final : public ServerDirectory {
public:
    struct Read {
        std::vector<ServerSummary> snapshot;
        Completer<std::vector<ServerSummary>> answer;
    };

    std::vector<ServerSummary> servers;
    // Looked at only when a read is asked. Switching it off lets later reads through but does not
    // release those already in held.
    bool holdReads = false;
    // Oldest at the front, newest at the back.
    std::deque<Read> held;
    std::exception_ptr readFailure;
    std::exception_ptr leaveFailure;
    QStringList left, deleted;

    QCoro::Task<std::vector<ServerSummary>> listServers() override {
        // Thrown inside the coroutine, so the failure reaches whoever awaits the task. It comes
        // before the hold, so a failing read is never queued.
        if (readFailure) std::rethrow_exception(readFailure);
        // Copied before any suspension, so a later change to servers does not alter what this read
        // answers.
        const std::vector<ServerSummary> now = servers;
        if (!holdReads) co_return now;
        Read read{now, {}};
        // The future is taken before the read is moved into held, because afterwards the local one
        // no longer owns the completer.
        auto future = read.answer.future();
        held.push_back(std::move(read));
        co_return co_await std::move(future);
    }
    // The id is "new" for any name, so a second create in one test would list two servers with the
    // same id.
    QCoro::Task<ServerSummary> createServer(QString name) override {
        ServerSummary s = listedServer(QStringLiteral("new"), name);
        servers.push_back(s);
        co_return s;
    }
    QCoro::Task<void> leaveServer(QString serverId) override {
        // Comes before the id is noted, so left holds accepted leaves only and a refused leave
        // changes nothing.
        if (leaveFailure) std::rethrow_exception(leaveFailure);
        left << serverId;
        std::erase_if(servers, [&](const ServerSummary& s) { return s.id == serverId; });
        co_return;
    }
    QCoro::Task<void> deleteServer(QString serverId) override {
        deleted << serverId;
        std::erase_if(servers, [&](const ServerSummary& s) { return s.id == serverId; });
        co_return;
    }
    // Answers the newest held read first.
    void answerNewest() {
        // Needs at least one held read, since back() on an empty deque is undefined. The read
        // leaves the queue before it is completed, so a read asked as a result cannot be mixed up
        // with it.
        Read read = std::move(held.back());
        held.pop_back();
        read.answer.complete(read.snapshot);
    }
};

class RecordingSecretData final : public SecretServerData {
public:
    // One entry per call, in order. The sets name the servers to keep, not those to clear.
    std::vector<QSet<QString>> kept;
    QCoro::Task<void> clearServersOutside(QSet<QString> serverIds) override {
        kept.push_back(serverIds);
        co_return;
    }
};

class RecordingPictures final : public ServerPictures {
public:
    std::map<QString, std::optional<QString>> icons;
    // Like icons, this is overwritten by each call, so tests see the last set only.
    QSet<QString> keep;
    QCoro::Task<void> record(std::map<QString, std::optional<QString>> given) override {
        icons = std::move(given);
        co_return;
    }
    QCoro::Task<void> prune(QSet<QString> given) override {
        keep = std::move(given);
        co_return;
    }
};

class RecordingChannelMedia final : public ChannelMedia {
public:
    std::vector<QSet<QString>> pruned;
    bool fail = false;
    QCoro::Task<void> removeChannelMedia(QString) override { co_return; }
    QCoro::Task<void> pruneChannelMedia(QSet<QString> channelIds) override {
        // Noted before the failure is thrown, so failed prunes are in the list too.
        pruned.push_back(channelIds);
        if (fail) throw std::runtime_error("disk");
        co_return;
    }
};

class ServerListBlocTest : public sync::test::DatabaseLoopTest {
protected:
    void SetUp() override {
        // Must come first, because the bloc is built from *db.
        openDatabase();
        bloc = std::make_unique<ServerListBloc>(service, *db, pictures, media, nudge, secrets, unread);
    }

    // Gives an empty list in any state but ready, so an empty result does not prove that a ready
    // list has no rows. Taken-down servers are not included.
    QStringList shownIds() const {
        QStringList ids;
        if (const auto* ready = std::get_if<ServerListReady>(&bloc->state())) {
            for (const auto& row : ready->servers) ids << row.id;
        }
        return ids;
    }
    // Reads the database itself and not the bloc, so a test can tell a stored list from one that
    // is merely shown.
    QStringList cachedIds() {
        QStringList ids;
        for (const auto& c : runTask(db->run(storage::q::cachedServers))) ids << c.id;
        return ids;
    }
    void cacheChannel(const QString& id, const QString& serverId) {
        runTask(db->run([id, serverId](storage::Conn& c) {
            c.execute("INSERT INTO server_channels (id, server_id, kind, name, position) VALUES (?, ?, 'text', ?, 0)",
                      {id, serverId, id});
        }));
    }
    // Lets every step that is not held run to its end.
    void settle() {
        // Each round drains the loop and then waits for an empty database job, so work that passes
        // back and forth between the two moves on every time. The count is fixed: a chain that
        // needs more rounds would be asserted on too early.
        for (int i = 0; i < 8; ++i) {
            drain();
            runTask(db->run([](storage::Conn&) {}));
        }
        // Runs what the last database job left for the loop.
        drain();
    }

    HeldServerDirectory service;
    RecordingPictures pictures;
    RecordingChannelMedia media;
    social::ServerPermissionsNudge nudge;
    RecordingSecretData secrets;
    CommunityUnreadStore unread;
    // Declared last and so destroyed first, while the doubles it was built with still exist.
    std::unique_ptr<ServerListBloc> bloc;
};

TEST_F(ServerListBlocTest, LoadShowsTheCopyFirstThenTheServiceList) {
    // Stored with b first, yet a must be shown first; a is the older one, created at 10 ms against
    // 20.
    runTask(db->run(storage::q::replaceServers,
                    std::vector<storage::CachedServer>{
                        {"b", "member", QDateTime::fromMSecsSinceEpoch(20), "B", {}},
                        {"a", "owner", QDateTime::fromMSecsSinceEpoch(10), "A", QString("manage_server")}}));
    service.servers = {listedServer("c", "C"), takenDownServer("t", "T", "spam")};
    std::vector<ServerListState> seen;
    // Listening starts before the event is added, or the loading state would be missed.
    auto sub = bloc->stream().listen([&](const ServerListState& s) { seen.push_back(s); });
    bloc->add(ServerListLoadRequested{});
    settle();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<ServerListLoading>(seen[0]));
    const auto& cached = std::get<ServerListReady>(seen[1]);
    ASSERT_EQ(cached.servers.size(), 2u);
    // The stored text "manage_server" has to come back as a permission set.
    EXPECT_EQ(cached.servers[0], (ServerRow{"a", ServerRole::owner, "A", Permissions{Permission::manageServer}}));
    EXPECT_EQ(cached.servers[1].id, "b");
    const auto& fresh = std::get<ServerListReady>(seen[2]);
    EXPECT_EQ(fresh.servers, (std::vector<ServerRow>{{"c", ServerRole::member, "C", std::nullopt}}));
    EXPECT_EQ(fresh.takenDown, (std::vector<TakenDownServerRow>{{"t", "T", "spam"}}));
    EXPECT_FALSE(fresh.failure);
    EXPECT_EQ(cachedIds(), QStringList{"c"});
    // One clear in the whole load: showing the cached copy must not clear anything, only the
    // service's answer may.
    ASSERT_EQ(secrets.kept.size(), 1u);
    EXPECT_EQ(secrets.kept[0], QSet<QString>{"c"});
    // The taken-down server keeps its picture.
    EXPECT_EQ(pictures.keep, (QSet<QString>{"c", "t"}));
    EXPECT_EQ(pictures.icons.at("t"), QString("icon-t"));
}

TEST_F(ServerListBlocTest, AFailedReadKeepsTheRowsWithTheFailureUntilTheNextRead) {
    service.servers = {listedServer("a", "A"), takenDownServer("t", "T", "")};
    // A good read first, so that the failing one has both a shown and a taken-down row to keep.
    runTask(bloc->refresh());
    service.readFailure = std::make_exception_ptr(ApiException("down", 503));
    runTask(bloc->refresh());
    // Refers into the bloc's state, so it is used up before the next refresh changes that state.
    // std::get also throws if the failure had replaced the ready state.
    const auto& failed = std::get<ServerListReady>(bloc->state());
    EXPECT_EQ(shownIds(), QStringList{"a"});
    EXPECT_EQ(failed.takenDown.size(), 1u);
    EXPECT_EQ(failed.failureLine(TextLanguage::english),
              QString("Kavru isn't answering right now. Try again in a moment."));
    service.readFailure = nullptr;
    runTask(bloc->refresh());
    EXPECT_FALSE(std::get<ServerListReady>(bloc->state()).failure);
}

TEST_F(ServerListBlocTest, LeavingAndDeletingAskTheServiceThenDropTheServerAndItsChannels) {
    service.servers = {listedServer("a", "A"), listedServer("b", "B"), listedServer("c", "C")};
    runTask(bloc->refresh());
    // Gives b a cached channel, whose id the last expectation looks for.
    cacheChannel("ch-b", "b");
    service.leaveFailure = std::make_exception_ptr(ApiException("no", 403, QString("FORBIDDEN")));
    // The refused leave must keep all three rows and show the failure beside them.
    bloc->add(ServerListLeaveRequested{"b"});
    settle();
    EXPECT_EQ(shownIds(), (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(std::get<ServerListReady>(bloc->state()).failure);
    service.leaveFailure = nullptr;
    bloc->add(ServerListLeaveRequested{"b"});
    settle();
    bloc->add(ServerListDeleteRequested{"c"});
    settle();
    // Asked twice but listed once, as the refused call was not recorded.
    EXPECT_EQ(service.left, QStringList{"b"});
    EXPECT_EQ(service.deleted, QStringList{"c"});
    EXPECT_EQ(shownIds(), QStringList{"a"});
    EXPECT_EQ(cachedIds(), QStringList{"a"});
    EXPECT_TRUE(media.pruned.size() >= 1 && media.pruned[media.pruned.size() - 2] == QSet<QString>{"ch-b"});
}

TEST_F(ServerListBlocTest, AFailedMediaPruneStillShowsTheList) {
    service.servers = {listedServer("a", "A")};
    // The prune throws a plain runtime_error after the read has succeeded; it must neither hide
    // the rows nor show up as the list's failure.
    media.fail = true;
    runTask(bloc->refresh());
    EXPECT_EQ(shownIds(), QStringList{"a"});
    EXPECT_FALSE(std::get<ServerListReady>(bloc->state()).failure);
}

// The service's list changes between two reads, and the older read is
// answered last: its list must not clear or restore anything.
TEST_F(ServerListBlocTest, AnOlderAnswerNeverReachesTheLocalDataAfterANewerOne) {
    service.servers = {listedServer("a", "A"), listedServer("b", "B")};
    service.holdReads = true;
    bloc->add(ServerListRefreshRequested{});
    settle();
    service.servers = {listedServer("a", "A")};
    bloc->add(ServerListRefreshRequested{});
    settle();
    // Holding stays on, so a read that starts only after an answer is held as well and answered on
    // a later pass.
    while (!service.held.empty()) {
        service.answerNewest();
        settle();
    }
    // The older list may have been applied earlier, but the last clear must come from the newer
    // one.
    EXPECT_EQ(secrets.kept.back(), QSet<QString>{"a"});
    EXPECT_EQ(cachedIds(), QStringList{"a"});
    EXPECT_EQ(shownIds(), QStringList{"a"});
    EXPECT_EQ(pictures.keep, QSet<QString>{"a"});
}

TEST_F(ServerListBlocTest, RequestsDuringAReadFoldIntoOneMoreRead) {
    service.servers = {listedServer("a", "A")};
    service.holdReads = true;
    bloc->add(ServerListRefreshRequested{});
    settle();
    // Three nudges and a refresh while the first read runs.
    nudge.apply(Json{{"server_id", "a"}});
    nudge.reconnected();
    nudge.apply(Json{{"server_id", "b"}});
    bloc->add(ServerListRefreshRequested{});
    settle();
    // The four requests made meanwhile have not started a read of their own.
    EXPECT_EQ(bloc->readsStarted(), 1);
    // Switched off before the answer, so the follow-up read completes by itself; the first one is
    // already held and still has to be answered.
    service.holdReads = false;
    service.answerNewest();
    settle();
    // One held read plus one for all four requests, not five.
    EXPECT_EQ(bloc->readsStarted(), 2);
    EXPECT_EQ(shownIds(), QStringList{"a"});
}

TEST_F(ServerListBlocTest, LivePermissionsComeFromTheShownRow) {
    ServerSummary managed = listedServer("a", "A");
    managed.permissions = Permissions{Permission::banMembers};
    service.servers = {managed, listedServer("b", "B")};
    // The outer optional tells whether the server is shown, the inner one whether its permissions
    // are known. Before the first read a is not shown; afterwards b is shown without permissions,
    // and zz stays unknown.
    EXPECT_FALSE(bloc->permissionsOf("a").has_value());
    runTask(bloc->refresh());
    EXPECT_EQ(bloc->permissionsOf("a"), std::optional<std::optional<Permissions>>(Permissions{Permission::banMembers}));
    ASSERT_TRUE(bloc->permissionsOf("b").has_value());
    EXPECT_FALSE(bloc->permissionsOf("b")->has_value());
    EXPECT_FALSE(bloc->permissionsOf("zz").has_value());
}

TEST_F(ServerListBlocTest, MemberOfAndCreate) {
    service.servers = {listedServer("a", "A"), takenDownServer("t", "T", "x")};
    EXPECT_EQ(runTask(bloc->memberOf("a"))->id, "a");
    EXPECT_FALSE(runTask(bloc->memberOf("t")).has_value());
    EXPECT_FALSE(runTask(bloc->memberOf("zz")).has_value());
    // The memberOf calls got their answers without publishing a state.
    EXPECT_TRUE(std::holds_alternative<ServerListInitial>(bloc->state()));
    const ServerSummary created = runTask(bloc->createServer("Kavru Lab"));
    EXPECT_EQ(created.name, "Kavru Lab");
    // No refresh is asked for, yet the list must show the new server once the work started by the
    // create has settled.
    settle();
    EXPECT_EQ(shownIds(), (QStringList{"a", "new"}));
}

struct InitialsCase {
    const char* name;
    const char* locale;
    const char* initials;
};

TEST(ServerRowInitials, Table) {
    // Initials are the upper-cased first characters of the first two words: "one two three" gives
    // OT, and extra spaces count for nothing. A blank name gives "?". The locale matters, since a
    // Turkish i becomes İ and an English one I. The escaped four-byte UTF-8 characters take two
    // units each in a QString, so cutting after one QChar would break them.
    const InitialsCase cases[] = {
        {"  kavru   lab  ", "en", "KL"},
        {"one two three", "en", "OT"},
        {"x", "en", "X"},
        {"   ", "en", "?"},
        {"", "en", "?"},
        {"istanbul ekibi", "tr", "İE"},
        {"istanbul ekibi", "en", "IE"},
        {"\xF0\x9F\x8E\xAE gamers", "en", "\xF0\x9F\x8E\xAEG"},
        {"\xF0\x90\x90\xA8lder", "en", "\xF0\x90\x90\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ServerRow::initialsFor(QString::fromUtf8(c.name), QString::fromLatin1(c.locale)),
                  QString::fromUtf8(c.initials))
            << c.name << " " << c.locale;
    }
}

}  // namespace
}  // namespace kavru::community
