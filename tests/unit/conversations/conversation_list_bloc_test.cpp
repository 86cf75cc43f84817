#include "core/network/api_exception.h"
#include "core/storage/queries.h"
#include "features/conversations/conversation_list_bloc.h"
#include "tests/fakes/conversations/conversation_fakes.h"
#include "tests/support/db_loop_test.h"

#include <QTimeZone>

#include <algorithm>
#include <functional>

namespace kavru::conversations::test {
namespace {

using storage::Conn;

const QDateTime kCreated = QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC);

class ConversationListBlocTest : public sync::test::DatabaseLoopTest {
protected:
    void SetUp() override {
        openDatabase();
        bloc = std::make_unique<ConversationListBloc>(directory, session, *db, faces, lifts);
        states = bloc->stream().listen([this](const ConversationListState& s) { seen.push_back(s); });
    }
    void TearDown() override {
        states.cancel();
        bloc->close();
        bloc.reset();
        drain();
    }

    // Waits for the first state published from now on (or the current one)
    // that passes `test`.
    ConversationListState awaitState(const std::function<bool(const ConversationListState&)>& test) {
        if (test(bloc->state())) return bloc->state();
        Completer<void> hit;
        std::optional<ConversationListState> matched;
        auto sub = bloc->stream().listen([&](const ConversationListState& s) {
            if (!matched && test(s)) {
                matched = s;
                hit.complete();
            }
        });
        runTask(hit.future());
        return *matched;
    }
    ConversationListReady awaitReady(const std::function<bool(const ConversationListReady&)>& test =
                                         [](const ConversationListReady&) { return true; }) {
        return std::get<ConversationListReady>(awaitState([&](const ConversationListState& s) {
            const auto* ready = std::get_if<ConversationListReady>(&s);
            return ready && test(*ready);
        }));
    }
    // Runs a load through to its settled state: Ready or Error.
    ConversationListState load() {
        bloc->add(ConversationListLoadRequested{});
        return awaitState([](const ConversationListState& s) {
            return std::holds_alternative<ConversationListReady>(s) || std::holds_alternative<ConversationListError>(s);
        });
    }
    // Lets the database worker and the loop run until `test` holds (the
    // worker takes jobs in order: a job of ours finishing means earlier
    // ones have).
    bool settleUntil(const std::function<bool()>& test) {
        for (int round = 0; round < 200 && !test(); ++round) {
            runTask(db->run([](Conn&) {}));
            drain();
        }
        return test();
    }
    std::optional<storage::Conversation> stored(const QString& id) {
        for (const auto& row : runTask(db->run(storage::q::orderedConversations)))
            if (row.id == id) return row;
        return std::nullopt;
    }
    void store(storage::ConversationsCompanion row) { runTask(db->insertConversationIfAbsent(std::move(row))); }
    void storeMessage(const QString& id, const QString& conversationId, const QString& content, int64_t type,
                      int64_t createdMs, std::optional<storage::MessageDeletedBy> deletedBy = std::nullopt) {
        auto m = storage::MessagesCompanion::insert(id, conversationId, "them", content, type, 2);
        m.createdAt = storage::fromEpochMs(createdMs);
        if (deletedBy) m.deletedBy = std::optional<storage::MessageDeletedBy>(*deletedBy);
        auto job = [m](Conn& c) { storage::q::insertMessage(c, m, 0); };
        runTask(db->run(std::move(job)));
    }
    // Conversations each with a peer member and the signed-in user.
    void listDirect(const QString& id, const QString& peer, std::optional<QString> username = std::nullopt) {
        directory.conversations.push_back(listed(id, "direct", kCreated));
        directory.members[id] = {member("me"), member(peer)};
        if (username) directory.profiles[peer] = profile(peer, username);
    }

    FakeConversationDirectory directory;
    FakeSession session;
    FakeConversationFaces faces;
    Stream<QString> lifts;
    std::unique_ptr<ConversationListBloc> bloc;
    std::vector<ConversationListState> seen;
    Subscription states;
};

TEST_F(ConversationListBlocTest, DirectTitlesComeFromNamesOrShortenedIds) {
    listDirect("c16", "0123456789abcdef");            // no profile: the id stands in
    listDirect("c12", "0123456789ab");                // exactly 12: whole
    listDirect("cbob", "u-bob", QString("  bob  "));  // the profile's trimmed username
    const auto ready = std::get<ConversationListReady>(load());
    std::map<QString, QString> titles;
    for (const auto& row : ready.rows) titles[row.id] = row.title;
    EXPECT_EQ(titles["c16"], QStringLiteral("01234567…"));
    EXPECT_EQ(titles["c12"], "0123456789ab");
    EXPECT_EQ(titles["cbob"], "bob");
    EXPECT_EQ(stored("cbob")->participantName, QString("bob"));
    EXPECT_FALSE(stored("c16")->participantName.has_value());
}

TEST_F(ConversationListBlocTest, GroupsAreStoredWithTheirRosterAndEmptyGroupsAreSkipped) {
    auto group = listed("g1", "group", kCreated);
    group.groupNameEnc = QString::fromLatin1(QByteArray(" Hikers ").toBase64());
    group.groupAdminId = "me";
    group.icon = "stamp-1";
    directory.conversations = {group, listed("g-empty", "group", kCreated)};
    directory.members["g1"] = {member("me"), member("u-a"), member("u-b")};
    runTask(db->run(storage::q::setBootstrapPredatesPending, true));

    const auto ready = std::get<ConversationListReady>(load());
    ASSERT_EQ(ready.rows.size(), 1u);
    const auto row = stored("g1");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->groupName, QString("Hikers"));
    EXPECT_EQ(row->memberCount, 3);
    EXPECT_EQ(row->memberIdsJson, QString(R"(["me","u-a","u-b"])"));
    EXPECT_EQ(row->groupAdminId, QString("me"));
    EXPECT_EQ(row->participantId, "u-a");
    EXPECT_FALSE(stored("g-empty"));
    EXPECT_TRUE(directory.profileReads.isEmpty()) << "groups read no profile";
    EXPECT_EQ(faces.groupPictures,
              (std::map<QString, std::optional<QString>>{{"g1", QString("stamp-1")}, {"g-empty", std::nullopt}}));
    EXPECT_TRUE(runTask(db->run(storage::q::conversationPredatesDevice, "g1")));
    EXPECT_FALSE(runTask(db->run(storage::q::conversationPredatesDevice, "g-empty")));
    EXPECT_FALSE(runTask(db->run(storage::q::bootstrapPredatesPending)));
}

TEST_F(ConversationListBlocTest, DeletedPeersLoseTheirStoredNameAndAreNotLookedUp) {
    auto insertRow = storage::ConversationsCompanion::insert("flagged", "u-gone");
    insertRow.participantName = std::optional<QString>("old name");
    insertRow.convType = "direct";
    store(insertRow);
    auto flagged = listed("flagged", "direct", kCreated);
    flagged.peerDeleted = true;
    flagged.peerUserId = "u-gone";
    directory.conversations = {flagged, listed("roster", "direct", kCreated)};
    directory.members["flagged"] = {member("me"), member("u-gone")};
    directory.members["roster"] = {member("me"), member("u-left", std::nullopt, /*deleted*/ true)};
    directory.profiles["u-gone"] = profile("u-gone", QString("gone"));

    load();
    runTask(bloc->refresh());
    EXPECT_FALSE(stored("flagged")->participantName.has_value());
    EXPECT_FALSE(stored("roster")->participantName.has_value());
    EXPECT_TRUE(directory.profileReads.isEmpty());
    EXPECT_TRUE(faces.deleted.contains("u-gone"));
}

TEST_F(ConversationListBlocTest, LastMessageTimeOnlyMovesForward) {
    const QDateTime later = kCreated.addSecs(3600);
    auto ahead = storage::ConversationsCompanion::insert("ahead", "u-a");
    ahead.lastMessageAt = std::optional<QDateTime>(later);
    store(ahead);
    auto behind = storage::ConversationsCompanion::insert("behind", "u-b");
    behind.lastMessageAt = std::optional<QDateTime>(kCreated);
    store(behind);
    directory.conversations = {listed("ahead", "direct", kCreated, kCreated.addSecs(60)),
                               listed("behind", "direct", kCreated, later)};
    directory.members["ahead"] = {member("me"), member("u-a")};
    directory.members["behind"] = {member("me"), member("u-b")};

    load();
    runTask(bloc->refresh());
    EXPECT_EQ(stored("ahead")->lastMessageAt, later) << "an older activity leaves the stored time";
    EXPECT_EQ(stored("behind")->lastMessageAt, later) << "a newer activity moves it forward";
}

TEST_F(ConversationListBlocTest, RowsTellDeletedAndSystemNewestMessages) {
    listDirect("deleted", "u-a");
    listDirect("notice", "u-b");
    listDirect("quiet", "u-c");
    load();
    storeMessage("m1", "deleted", "first", 0, 1000);
    storeMessage("m2", "deleted", "gone text", 0, 2000, storage::MessageDeletedBy::moderator);
    storeMessage("m3", "notice", "plain", 0, 1000);
    storeMessage("m4", "notice", R"({"kind":"device_added","args":{}})", 100, 3000);
    const auto ready = awaitReady([](const ConversationListReady& r) {
        int withPreview = 0;
        for (const auto& row : r.rows) withPreview += row.preview.isEmpty() ? 0 : 1;
        return withPreview == 2 && std::any_of(r.rows.begin(), r.rows.end(),
                                               [](const auto& row) { return row.id == "notice" && row.isNotice; });
    });
    for (const auto& row : ready.rows) {
        if (row.id == "deleted") {
            EXPECT_EQ(row.deletedBy, storage::MessageDeletedBy::moderator);
            EXPECT_EQ(row.preview, "gone text");
            EXPECT_FALSE(row.isNotice);
        } else if (row.id == "notice") {
            EXPECT_TRUE(row.isNotice);
            EXPECT_FALSE(row.deletedBy.has_value());
        } else {
            EXPECT_EQ(row.preview, "");
        }
    }
}

TEST_F(ConversationListBlocTest, AFirstLoadWithoutNetworkFailsOnlyWhenNothingIsStored) {
    directory.listFailure = std::make_exception_ptr(std::runtime_error("offline"));
    const auto empty = load();
    const auto* error = std::get_if<ConversationListError>(&empty);
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->notSignedIn);
    EXPECT_TRUE(error->error);
}

// A keychain that cannot be read fails the load like a pull: Error (which
// offers Retry) when nothing is stored, else the stored rows with the
// failure; never the loading placeholders for ever.
TEST_F(ConversationListBlocTest, AnUnreadableKeychainWithNothingStoredIsAnErrorToRetry) {
    listDirect("c1", "u-1");
    session.readFailure = std::make_exception_ptr(std::runtime_error("keychain locked"));
    bloc->add(ConversationListLoadRequested{});
    ASSERT_TRUE(settleUntil([&] { return std::holds_alternative<ConversationListError>(bloc->state()); }));
    const auto* error = std::get_if<ConversationListError>(&bloc->state());
    EXPECT_FALSE(error->notSignedIn);
    EXPECT_TRUE(error->error);
    EXPECT_EQ(directory.listCalls, 0);
    // Retry once the keychain answers again.
    session.readFailure = nullptr;
    runTask(bloc->refresh());
    const auto* ready = std::get_if<ConversationListReady>(&bloc->state());
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->rows.size(), 1u);
}

TEST_F(ConversationListBlocTest, AnUnreadableKeychainShowsStoredRowsWithTheFailure) {
    store(storage::ConversationsCompanion::insert("kept", "u-k"));
    session.readFailure = std::make_exception_ptr(std::runtime_error("keychain locked"));
    bloc->add(ConversationListLoadRequested{});
    ASSERT_TRUE(settleUntil([&] {
        return std::any_of(seen.begin(), seen.end(), [](const ConversationListState& s) {
            const auto* ready = std::get_if<ConversationListReady>(&s);
            return ready && ready->failure && ready->rows.size() == 1;
        });
    })) << "the stored row with the failure";
    EXPECT_EQ(directory.listCalls, 0);
}

TEST_F(ConversationListBlocTest, StoredRowsShowBeforeThePullAndTheFailureComesOnce) {
    auto row = storage::ConversationsCompanion::insert("kept", "u-k");
    row.participantName = std::optional<QString>("Kim");
    store(row);
    directory.hold = true;
    directory.listFailure = std::make_exception_ptr(std::runtime_error("offline"));

    bloc->add(ConversationListLoadRequested{});
    const auto first = awaitReady();
    ASSERT_EQ(first.rows.size(), 1u);
    EXPECT_EQ(first.rows[0].title, "Kim");
    EXPECT_FALSE(first.failure);
    EXPECT_TRUE(settleUntil([&] { return directory.heldCount() == 1; }))
        << "the pull is still running behind the stored rows";

    directory.release();
    const auto failed = awaitReady([](const ConversationListReady& r) { return r.failure != nullptr; });
    EXPECT_EQ(failed.rows.size(), 1u);
    storeMessage("m1", "kept", "hello", 0, 1000);
    const auto next = awaitReady([](const ConversationListReady& r) { return !r.rows[0].preview.isEmpty(); });
    EXPECT_FALSE(next.failure) << "a failure is delivered once";
}

TEST_F(ConversationListBlocTest, AnEmptyTableStaysLoadingUntilThePullAnswers) {
    listDirect("c1", "u-1", QString("ann"));
    directory.hold = true;
    bloc->add(ConversationListLoadRequested{});
    ASSERT_TRUE(settleUntil([&] { return directory.heldCount() == 1; }));
    EXPECT_TRUE(std::holds_alternative<ConversationListLoading>(bloc->state()));
    directory.release();
    const auto ready = awaitReady();
    ASSERT_EQ(ready.rows.size(), 1u);
    EXPECT_EQ(ready.rows[0].title, "ann");
}

TEST_F(ConversationListBlocTest, PullsAskedForDuringAPullFoldIntoOneMore) {
    listDirect("c1", "u-1");
    load();
    const int before = bloc->pullsStarted();
    directory.hold = true;
    auto first = bloc->refresh();
    auto second = bloc->refresh();
    auto third = bloc->refresh();
    ASSERT_TRUE(settleUntil([&] { return directory.heldCount() == 1; }));
    directory.release();
    ASSERT_TRUE(settleUntil([&] { return directory.heldCount() == 1; }))
        << "one more pull for the two that came meanwhile";
    directory.release();
    runTask(std::move(first));
    runTask(std::move(second));
    runTask(std::move(third));
    EXPECT_EQ(bloc->pullsStarted() - before, 2);
}

TEST_F(ConversationListBlocTest, OneChangeOfBothTablesIsOneReRead) {
    listDirect("c1", "u-1");
    load();
    drain();
    awaitReady();
    const std::size_t before = seen.size();
    auto m = storage::MessagesCompanion::insert("m1", "c1", "u-1", "hi", 0, 2);
    m.createdAt = storage::fromEpochMs(5000);
    auto job = [m](Conn& c) {
        c.transaction([&](Conn& tx) {
            storage::q::insertMessage(tx, m, 0);
            storage::q::updateConversationOnNewMessage(tx, "c1", storage::fromEpochMs(5000), true);
        });
    };
    runTask(db->run(std::move(job)));
    awaitReady([](const ConversationListReady& r) { return r.rows[0].unreadCount == 1; });
    drain();
    EXPECT_EQ(seen.size() - before, 1u);
}

TEST_F(ConversationListBlocTest, DismissingTheBannerClearsTheFlagAndTheReadyState) {
    runTask(db->run(storage::q::setPendingDeviceBanner, true));
    bloc->add(ConversationListDeviceBannerDismissed{});
    drain();
    EXPECT_TRUE(std::holds_alternative<ConversationListInitial>(bloc->state())) << "only the flag changes";
    EXPECT_TRUE(settleUntil([&] { return !runTask(db->run(storage::q::pendingDeviceBanner)); }));

    runTask(db->run(storage::q::setPendingDeviceBanner, true));
    listDirect("c1", "u-1");
    ASSERT_TRUE(std::get<ConversationListReady>(load()).showDeviceBanner);
    bloc->add(ConversationListDeviceBannerDismissed{});
    const auto ready = awaitReady([](const ConversationListReady& r) { return !r.showDeviceBanner; });
    EXPECT_EQ(ready.rows.size(), 1u);
}

TEST_F(ConversationListBlocTest, LiftingABlockPullsAgain) {
    listDirect("c1", "u-1");
    load();
    const int before = directory.listCalls;
    lifts.add("u-1");
    EXPECT_TRUE(settleUntil([&] { return directory.listCalls == before + 1; }));
}

TEST_F(ConversationListBlocTest, NoSignedInUserIsAnErrorAndStoresNothing) {
    session.userId.reset();
    listDirect("c1", "u-1");
    const auto state = load();
    ASSERT_TRUE(std::holds_alternative<ConversationListError>(state));
    EXPECT_TRUE(std::get<ConversationListError>(state).notSignedIn);
    EXPECT_FALSE(stored("c1"));
    EXPECT_EQ(directory.listCalls, 0);
}

}  // namespace
}  // namespace kavru::conversations::test
