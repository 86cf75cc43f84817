// The face directory and the avatar cache over a real database, with the
// service's user and picture endpoints faked.

#include "media_support.h"
#include "test_pictures.h"

#include "core/media/avatar_cache.h"
#include "core/media/face_directory.h"

#include "base/async/completer.h"

#include <QFileInfo>
#include <QImage>
#include <gtest/gtest.h>

namespace kavru::media::test {
namespace {

// Profile fetches wait until the test answers them.
class FakeUsers : public FaceLookups {
public:
    // Records the id before suspending, so asked counts lookups that were begun, answered or not.
    // The completer is copied into waiting, and completing that copy is what resumes this
    // coroutine through the local future.
    QCoro::Task<UserProfile> getUserById(QString userId) override {
        asked.push_back(userId);
        Completer<UserProfile> answer;
        waiting.emplace_back(userId, answer);
        auto waitingFor = answer.future();
        co_return co_await std::move(waitingFor);
    }
    // Answers the oldest waiting lookup of this id with a profile built from the arguments. If
    // none waits, the test fails here, with the id, instead of later on a missing value.
    void answer(const QString& userId, std::optional<QString> avatar, std::optional<QString> name,
                bool deleted = false) {
        for (auto it = waiting.begin(); it != waiting.end(); ++it) {
            if (it->first != userId) continue;
            UserProfile p;
            p.userId = userId;
            p.avatar = avatar;
            p.displayName = name;
            p.deleted = deleted;
            // The completer is copied out and its entry erased before it completes: a resumed
            // waiter may start another lookup, which appends to waiting and would invalidate the
            // iterator.
            auto c = it->second;
            waiting.erase(it);
            c.complete(p);
            return;
        }
        ADD_FAILURE() << "nobody asked for " << userId.toStdString();
    }
    // Ends the oldest waiting lookup of this id with an exception, which getUserById rethrows to
    // its caller. The entry is erased first, as in answer. When nobody waits for the id, nothing
    // happens and no failure is reported.
    void refuse(const QString& userId, ApiException e) {
        for (auto it = waiting.begin(); it != waiting.end(); ++it) {
            if (it->first != userId) continue;
            auto c = it->second;
            waiting.erase(it);
            c.fail(std::make_exception_ptr(e));
            return;
        }
    }
    std::vector<QString> asked;
    std::vector<std::pair<QString, Completer<UserProfile>>> waiting;
};

class FakePictures : public AvatarPictures {
public:
    // Keeps every request with the hash the cache sent along; nullopt there means the cache asked
    // unconditionally. The tests read both the number of requests and these hashes.
    QCoro::Task<AvatarFetch> fetchPicture(FaceKind, QString id, std::optional<QString> knownHash) override {
        requests.push_back({id, knownHash});
        // The hook runs after the request is recorded and before fail, status and body are read,
        // so a test can hold a fetch in flight and its outcome is settled only on release.
        if (onFetch) {
            auto hook = onFetch();
            co_await std::move(hook);
        }
        // Thrown inside a coroutine, this reaches the cache when it awaits the fetch, not when it
        // calls fetchPicture.
        if (fail) throw std::runtime_error("offline");
        AvatarFetch f;
        f.status = status;
        f.bytes = body;
        co_return f;
    }
    std::vector<std::pair<QString, std::optional<QString>>> requests;
    AvatarFetchStatus status = AvatarFetchStatus::found;
    QByteArray body = "JPEGDATA";
    bool fail = false;
    std::function<QCoro::Task<void>()> onFetch;  // may hold the answer back
};

// Wires one avatar cache and one face directory to the test database and the two fakes. Tests that
// need a later run build a second FaceDirectory or AvatarCache on the same database: it starts
// with empty memory but sees the same rows and files.
class FacesTest : public MediaDbTest {
protected:
    void SetUp() override {
        MediaDbTest::SetUp();
        // The cache comes first because the directory is constructed from it. Its folder lies
        // inside the test's own directory.
        avatars = std::make_unique<AvatarCache>(*db, pictures, dir.filePath("avatars"));
        faces = std::make_unique<FaceDirectory>(*db, users, *avatars, clock);
    }
    // Lets work that hops between the event loop and the database come to rest. Each round drains
    // the loop and then waits for an empty database job, and the last drain delivers what the
    // final job set off. Five rounds bound the wait, so a lookup that is still unanswered simply
    // stays waiting.
    void settle() {
        for (int i = 0; i < 5; ++i) {
            drain();
            runTask(db->run([](storage::Conn&) {}));
        }
        drain();
    }
    // The fakes are declared before the cache and the directory, so they are destroyed after them.
    // Likewise faces goes before avatars, on which it was built.
    FakeUsers users;
    FakePictures pictures;
    std::unique_ptr<AvatarCache> avatars;
    std::unique_ptr<FaceDirectory> faces;
};

TEST_F(FacesTest, AtMostFourLookupsAtOnceAndOncePerRun) {
    std::vector<Subscription> subs;
    std::map<QString, std::vector<std::optional<QString>>> seen;
    // Five users are watched with four places for lookups. user-5 has to wait until an answer
    // frees a place, which is why asked holds 4 entries at first and 5 once user-1 is answered.
    for (int i = 1; i <= 5; ++i) {
        const QString id = QStringLiteral("user-%1").arg(i);
        subs.push_back(
            faces->watchStamp(FaceKind::user, id, [&seen, id](std::optional<QString> s) { seen[id].push_back(s); }));
    }
    settle();
    EXPECT_EQ(users.asked.size(), 4u);
    users.answer(QStringLiteral("user-1"), QStringLiteral("stamp-1"), QStringLiteral("One"));
    settle();
    EXPECT_EQ(users.asked.size(), 5u);
    EXPECT_EQ(seen[QStringLiteral("user-1")].back(), QStringLiteral("stamp-1"));
    EXPECT_EQ(faces->knownName(QStringLiteral("user-1")), QStringLiteral("One"));

    // Watching again in the same run fetches nothing.
    subs.clear();
    // The padded id must count as user-1. If it were not trimmed, it would be a user of its own
    // and a sixth lookup would follow.
    auto again = faces->watchStamp(FaceKind::user, QStringLiteral(" user-1 "), [](std::optional<QString>) {});
    settle();
    EXPECT_EQ(users.asked.size(), 5u);
    // Answers the four lookups still open, so that none is left suspended when the fixture is torn
    // down. Profiles without picture or name are valid answers too.
    for (const char* id : {"user-2", "user-3", "user-4", "user-5"})
        users.answer(QString::fromLatin1(id), std::nullopt, std::nullopt);
    settle();
}

TEST_F(FacesTest, WritesWinOverSlowFetches) {
    // The mark is taken before the first write and handed to the batch below, as a fetch would do
    // that began before the write and returned after it.
    const int64_t before = faces->written();
    runTask(faces->upsertStamped(FaceKind::user, QStringLiteral("u1"), QStringLiteral("new")));
    // Only u1 was written after the mark, so its older stamp from the batch is dropped. The check
    // is made per user: u2 had no later write and gets s2 from the same batch.
    runTask(faces->upsertManyStamped(
        FaceKind::user, {{QStringLiteral("u1"), QStringLiteral("old")}, {QStringLiteral("u2"), QStringLiteral("s2")}},
        {}, before));
    EXPECT_EQ(faces->knownStamp(FaceKind::user, QStringLiteral("u1")), QStringLiteral("new"));
    EXPECT_EQ(faces->knownStamp(FaceKind::user, QStringLiteral("u2")), QStringLiteral("s2"));
}

TEST_F(FacesTest, NotFoundWithACodeIsAnAnswerForThisRun) {
    // A name watcher and a stamp watcher of one user, plus a second user whose refusal will carry
    // no code.
    auto a = faces->watchName(QStringLiteral("abcdefghijk"), [](QString) {});
    auto b = faces->watchStamp(FaceKind::user, QStringLiteral("abcdefghijk"), [](std::optional<QString>) {});
    auto c = faces->watchStamp(FaceKind::user, QStringLiteral("nocode"), [](std::optional<QString>) {});
    settle();
    users.refuse(QStringLiteral("abcdefghijk"), refusal(404, "USER_NOT_FOUND"));
    // The status is 404 in both refusals and only the error code differs. Without a code the
    // answer is not believed to be about the user, and no row may be written for it.
    users.refuse(QStringLiteral("nocode"), ApiException(QStringLiteral("gone"), 404));
    settle();
    const auto answered =
        runTask(db->run(storage::q::faceDirectoryRow, QStringLiteral("user"), QStringLiteral("abcdefghijk")));
    // The refused user gets a row with the source lookup and no username, which records that the
    // question was answered. The row for nocode stays absent.
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->source, QStringLiteral("lookup"));
    EXPECT_FALSE(answered->username);
    EXPECT_FALSE(runTask(db->run(storage::q::faceDirectoryRow, QStringLiteral("user"), QStringLiteral("nocode"))));

    QString name;
    auto watch = faces->watchName(QStringLiteral("abcdefghijk"), [&name](QString n) { name = n; });
    settle();
    // A user without a name is shown as the word user and the first eight characters of the id:
    // abcdefghijk becomes abcdefgh.
    EXPECT_EQ(name, QStringLiteral("user abcdefgh"));
}

TEST_F(FacesTest, DeletedAccountsAreNeverRevivedAndAWipeForgetsThem) {
    std::vector<bool> deletedSeen;
    std::vector<std::optional<QString>> stamps;
    // This watch starts before anything is known of the user and first reports false. The stamped
    // write that follows does not change that, so it may not add a second false to the list.
    auto d = faces->watchDeleted(QStringLiteral("gone"), [&](bool v) { deletedSeen.push_back(v); });
    runTask(
        faces->upsertStamped(FaceKind::user, QStringLiteral("gone"), QStringLiteral("pic"), QStringLiteral("Gone")));
    auto s = faces->watchStamp(FaceKind::user, QStringLiteral("gone"),
                               [&](std::optional<QString> v) { stamps.push_back(v); });
    settle();
    // The mark lands between the first write and two later ones. Both later writes, one with a
    // stamp and one with names only, must leave the deleted user as it is.
    runTask(faces->markDeleted(QStringLiteral("gone")));
    runTask(
        faces->upsertStamped(FaceKind::user, QStringLiteral("gone"), QStringLiteral("pic2"), QStringLiteral("Back")));
    runTask(faces->upsertNames(QStringLiteral("gone"), QStringLiteral("Again"), QStringLiteral("again")));
    settle();
    // The exact list matters: a further false after the true would mean that one of the late
    // writes had revived the account, even if only for a moment.
    EXPECT_EQ(deletedSeen, (std::vector<bool>{false, true}));
    EXPECT_EQ(stamps.back(), std::nullopt);
    EXPECT_FALSE(faces->knownName(QStringLiteral("gone")));
    // The row is kept rather than removed, with the flag set and the stamp and name cleared. It is
    // what lets later writes be recognised as being about a deleted account.
    const auto row = runTask(db->run(storage::q::faceDirectoryRow, QStringLiteral("user"), QStringLiteral("gone")));
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->deleted);
    EXPECT_FALSE(row->stamp);
    EXPECT_FALSE(row->displayName);
    EXPECT_TRUE(runTask(faces->isDeleted(QStringLiteral(" gone "))));

    runTask(faces->upsertStamped(FaceKind::user, QStringLiteral("kept"), std::nullopt, QStringLiteral("Kept")));
    // The name is checked right after the wipe with no settle between, so the directory's memory
    // must already be cleared when the wipe completes. The open watcher hears about it later,
    // after the settle, and goes back to false.
    runTask(db->wipeLocalData());
    EXPECT_FALSE(faces->knownName(QStringLiteral("kept")));
    settle();
    EXPECT_EQ(deletedSeen.back(), false);
}

// Asking whether an account is deleted: only a deleted person (not a bot)
// answers true and is marked; a live account, a deleted bot or a failed
// lookup answers false and marks nothing.
TEST_F(FacesTest, AskDeletedMarksOnlyADeletedPerson) {
    // The fields deleted and bot shape the profile, while fails replaces it by a refusal. The last
    // field is expected from three places: the call's own result, the directory's memory and the
    // stored row.
    struct Row {
        const char* id;
        bool deleted;
        bool bot;
        bool fails;
        bool answer;
    };
    const Row rows[] = {
        {"person-gone", true, false, false, true},
        {"bot-gone", true, true, false, false},
        {"person-here", false, false, false, false},
        {"unreachable", false, false, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        const QString id = QString::fromLatin1(row.id);
        std::optional<bool> answer;
        // The closure is kept in a named variable because a coroutine made from a lambda reads its
        // captures through the closure object, which must live until the coroutine ends.
        auto ask = [&]() -> QCoro::Task<void> {
            auto asking = faces->askDeleted(QStringLiteral(" ") + id);
            answer = co_await std::move(asking);
        };
        // A QCoro task starts running when it is called, so this reaches the lookup while the test
        // goes on to answer it. Passing the call to runTask directly would wait for an answer
        // nobody gives.
        auto asking = ask();
        settle();
        ASSERT_FALSE(users.asked.empty());
        EXPECT_EQ(users.asked.back(), id) << "asked by its trimmed id";
        if (row.fails) {
            users.refuse(id, refusal(503, "UNAVAILABLE"));
        } else {
            UserProfile p;
            // The profile is completed by hand because users.answer has no way to set the bot
            // flag, which is what separates bot-gone from person-gone here.
            users.waiting.back().second.complete([&] {
                p.userId = id;
                p.deleted = row.deleted;
                p.isBot = row.bot;
                return p;
            }());
            users.waiting.pop_back();
        }
        settle();
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, row.answer);
        EXPECT_EQ(faces->knownDeleted(id), row.answer);
        EXPECT_EQ(runTask(faces->isDeleted(id)), row.answer);
    }
    // Nobody answers lookups at this point, so a blank id has to be answered false without asking
    // for a profile.
    EXPECT_FALSE(runTask(faces->askDeleted(QStringLiteral("  "))));
}

// Members of a conversation: the live ones (bots included, deleted or not)
// are written with their pictures and names; deleted people are left out of
// that write and then marked deleted.
TEST_F(FacesTest, MembersAreWrittenAndDeletedPeopleMarked) {
    // Builds a member as the conversation lists it. By default it is a live person; the two flags
    // are given only where they differ.
    const auto member = [](const char* id, const char* name, const char* avatar, bool deleted = false,
                           bool bot = false) {
        ConversationMember m;
        m.userId = QString::fromLatin1(id);
        m.displayName = QString::fromLatin1(name);
        m.avatar = QString::fromLatin1(avatar);
        m.deleted = deleted;
        m.isBot = bot;
        return m;
    };
    std::vector<bool> goneSeen;
    auto watch = faces->watchDeleted(QStringLiteral("m-gone"), [&](bool v) { goneSeen.push_back(v); });
    // m-gone and m-bot both carry the deleted flag, and only the bot flag tells them apart: the
    // person is marked and loses its picture, the bot keeps pic-b and is not known as deleted.
    runTask(faces->upsertMembers({member("m-alive", "Alive", "pic-a"), member("m-gone", "Gone", "pic-g", true),
                                  member("m-bot", "Botty", "pic-b", true, true)}));
    settle();
    EXPECT_EQ(faces->knownStamp(FaceKind::user, QStringLiteral("m-alive")), QStringLiteral("pic-a"));
    EXPECT_EQ(faces->knownName(QStringLiteral("m-alive")), QStringLiteral("Alive"));
    EXPECT_EQ(faces->knownStamp(FaceKind::user, QStringLiteral("m-bot")), QStringLiteral("pic-b"));
    EXPECT_FALSE(faces->knownDeleted(QStringLiteral("m-bot")));
    EXPECT_TRUE(faces->knownDeleted(QStringLiteral("m-gone")));
    EXPECT_EQ(faces->knownStamp(FaceKind::user, QStringLiteral("m-gone")), std::nullopt);
    EXPECT_EQ(goneSeen.back(), true);
    const auto row = runTask(db->run(storage::q::faceDirectoryRow, QStringLiteral("user"), QStringLiteral("m-gone")));
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->deleted);
    EXPECT_FALSE(row->stamp) << "the deleted person's picture is never written";
    EXPECT_TRUE(users.asked.empty()) << "members are known without asking";
}

// A watch that reads the database while a write of the same user lands
// ends with what was written: the slow read does not publish over it.
TEST_F(FacesTest, AWatchersSlowReadLosesToAConcurrentWrite) {
    runTask(faces->upsertStamped(FaceKind::user, QStringLiteral("u1"), QStringLiteral("old"), QStringLiteral("U")));
    // A later run: nothing in memory, so the watch reads the row.
    FaceDirectory later(*db, users, *avatars, clock);
    std::vector<std::optional<QString>> seen;
    auto watch =
        later.watchStamp(FaceKind::user, QStringLiteral("u1"), [&](std::optional<QString> v) { seen.push_back(v); });
    // The write starts while the watch is still reading, with no settle in between. Both tasks are
    // then in flight, and the read may come back with the value from before the write.
    auto writing = later.upsertStamped(FaceKind::user, QStringLiteral("u1"), QStringLiteral("new"));
    settle();
    // Awaiting the write to its end also brings out an exception from it, which a task merely
    // dropped would hide.
    runTask(std::move(writing));
    settle();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), QStringLiteral("new"));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), std::optional<QString>(QStringLiteral("old"))), 0)
        << "the read that began before the write is dropped";
    EXPECT_EQ(later.knownStamp(FaceKind::user, QStringLiteral("u1")), QStringLiteral("new"));
}

// A lookup of an earlier run does not answer this run: the watcher first
// sees the cached picture's stamp, the user is looked up once, and the
// fresh stamp follows; watching again fetches nothing.
TEST_F(FacesTest, ALookupOfAnEarlierRunIsRefreshedOnce) {
    const int64_t earlier = clock.nowMs() - 60'000;
    // Plants a row looked up a minute ago, with the stamp stale, while the avatar cache holds the
    // hash cached. The two differ so that the first value a watcher sees tells which source it
    // came from.
    runTask(db->run(storage::q::upsertFaceDirectoryRow, QStringLiteral("user"), QStringLiteral("u9"),
                    QStringLiteral("Nine"), QStringLiteral("lookup"), QStringLiteral("stale"), std::nullopt, earlier));
    runTask(db->run(storage::q::setAvatarCacheHash, QStringLiteral("user"), QStringLiteral("u9"),
                    QStringLiteral("cached")));
    FaceDirectory thisRun(*db, users, *avatars, clock);
    std::vector<std::optional<QString>> seen;
    auto watch =
        thisRun.watchStamp(FaceKind::user, QStringLiteral("u9"), [&](std::optional<QString> v) { seen.push_back(v); });
    settle();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), QStringLiteral("cached"));
    ASSERT_EQ(users.asked, std::vector<QString>{QStringLiteral("u9")});
    // The clock moves on between the question and the answer. The stored lookup time then matches
    // only if it is taken when the answer is written, not when the watch began.
    clock.advance(1000);
    users.answer(QStringLiteral("u9"), QStringLiteral("fresh"), QStringLiteral("Nine"));
    settle();
    EXPECT_EQ(seen.back(), QStringLiteral("fresh"));
    const auto row = runTask(db->run(storage::q::faceDirectoryRow, QStringLiteral("user"), QStringLiteral("u9")));
    ASSERT_TRUE(row && row->lookedUpAt);
    EXPECT_EQ(*row->lookedUpAt, clock.nowMs()) << "stamped with this run's lookup";

    // Drops the first subscription, so the second watch cannot live on it: its value has to come
    // from what the directory remembers of this run.
    watch = {};
    std::optional<QString> again;
    auto second =
        thisRun.watchStamp(FaceKind::user, QStringLiteral("u9"), [&](std::optional<QString> v) { again = v; });
    settle();
    EXPECT_EQ(again, QStringLiteral("fresh"));
    EXPECT_EQ(users.asked.size(), 1u) << "once per user per run";
}

// Looking names up now: users already named or deleted are skipped; a
// stamped user without names gets them from the profile; a user nothing is
// known of is looked up; a failure moves on to the next.
TEST_F(FacesTest, LookUpNowFillsInMissingNamesOnly) {
    // Sets up one user for each case: named has a name, gone is deleted, bare and failing have
    // only a stamp. The user unknown gets no row at all.
    runTask(faces->upsertStamped(FaceKind::user, QStringLiteral("named"), QStringLiteral("p1"), QStringLiteral("N")));
    runTask(faces->upsertStamped(FaceKind::user, QStringLiteral("gone"), QStringLiteral("p2"), QStringLiteral("G")));
    runTask(faces->markDeleted(QStringLiteral("gone")));
    runTask(faces->upsertStamped(FaceKind::user, QStringLiteral("bare"), QStringLiteral("p3")));
    runTask(faces->upsertStamped(FaceKind::user, QStringLiteral("failing"), QStringLiteral("p4")));
    // Maps each id that may be asked to the way it is answered. An id missing here, such as named
    // or gone, fails the assertion in the loop below as soon as it is looked up.
    std::map<QString, std::function<void()>> answers{
        {QStringLiteral("bare"),
         [&] { users.answer(QStringLiteral("bare"), QStringLiteral("p3"), QStringLiteral("Bare")); }},
        {QStringLiteral("unknown"),
         [&] { users.answer(QStringLiteral("unknown"), QStringLiteral("p5"), QStringLiteral("Unknown")); }},
        {QStringLiteral("failing"), [&] { users.refuse(QStringLiteral("failing"), refusal(503, "DOWN")); }},
    };
    bool done = false;
    auto look = [&]() -> QCoro::Task<void> {
        // The padded gone checks that ids are trimmed before the deleted ones are skipped, and the
        // empty string checks that a blank id is passed over.
        auto looking = faces->lookUpNow({QStringLiteral("named"), QStringLiteral(" gone "), QStringLiteral("bare"),
                                         QStringLiteral("unknown"), QStringLiteral("failing"), QString()});
        co_await std::move(looking);
        done = true;
    };
    auto running = look();
    // Lookups may come all at once or one after another, so each round answers whatever waits and
    // settles again. The limit of 20 rounds turns a call that never ends into a failed assertion
    // on done instead of an endless loop.
    for (int round = 0; round < 20 && !done; ++round) {
        settle();
        while (!users.waiting.empty()) {
            // The id is copied, since answering erases the entry it comes from.
            const QString id = users.waiting.front().first;
            ASSERT_TRUE(answers.count(id)) << id.toStdString() << " was not to be asked";
            answers.at(id)();
            settle();
        }
    }
    ASSERT_TRUE(done);
    // Collected in a set because the order of the lookups is not part of what is promised.
    std::set<QString> asked(users.asked.begin(), users.asked.end());
    EXPECT_EQ(asked, (std::set<QString>{QStringLiteral("bare"), QStringLiteral("unknown"), QStringLiteral("failing")}));
    EXPECT_EQ(faces->knownName(QStringLiteral("bare")), QStringLiteral("Bare"));
    EXPECT_EQ(faces->knownName(QStringLiteral("unknown")), QStringLiteral("Unknown"));
    EXPECT_EQ(faces->knownName(QStringLiteral("named")), QStringLiteral("N"));
    EXPECT_EQ(faces->knownStamp(FaceKind::user, QStringLiteral("bare")), QStringLiteral("p3"));
    EXPECT_TRUE(faces->knownDeleted(QStringLiteral("gone")));
}

TEST_F(FacesTest, EmptyIdsAndExpiry) {
    // Each variable starts at a value the callback must overwrite. With true as the start, for
    // example, deleted can only be false at the end if the watch of a blank id really reported
    // something.
    std::optional<QString> stamp = QStringLiteral("x");
    QString name = QStringLiteral("x");
    bool deleted = true;
    auto a = faces->watchStamp(FaceKind::user, QStringLiteral("  "), [&](std::optional<QString> v) { stamp = v; });
    auto b = faces->watchName(QString(), [&](QString v) { name = v; });
    auto c = faces->watchDeleted(QStringLiteral(" "), [&](bool v) { deleted = v; });
    settle();
    EXPECT_EQ(stamp, std::nullopt);
    EXPECT_EQ(name, QString());
    EXPECT_FALSE(deleted);

    const int64_t now = clock.nowMs();
    // Two lookups on either side of the limit: edge is exactly kFaceLookupKeepMs old and is kept,
    // older is one millisecond beyond it and is removed. The comparison is therefore strict.
    runTask(db->run(storage::q::upsertFaceDirectoryRow, QStringLiteral("user"), QStringLiteral("edge"), std::nullopt,
                    QStringLiteral("lookup"), std::nullopt, std::nullopt, now - kFaceLookupKeepMs));
    runTask(db->run(storage::q::upsertFaceDirectoryRow, QStringLiteral("user"), QStringLiteral("older"), std::nullopt,
                    QStringLiteral("lookup"), std::nullopt, std::nullopt, now - kFaceLookupKeepMs - 1));
    runTask(faces->expireStaleLookups());
    EXPECT_TRUE(runTask(db->run(storage::q::faceDirectoryRow, QStringLiteral("user"), QStringLiteral("edge"))));
    EXPECT_FALSE(runTask(db->run(storage::q::faceDirectoryRow, QStringLiteral("user"), QStringLiteral("older"))));
}

TEST_F(FacesTest, AvatarCacheAsksOnlyWhenTheStampDiffers) {
    // Nothing is stored yet, so this first ask goes out without a known hash. It leaves the
    // picture in memory, in its file and, as the later steps show, its stamp as the stored hash.
    const auto first = runTask(avatars->bytesFor(FaceKind::user, QStringLiteral("u1"), QStringLiteral("s1")));
    ASSERT_TRUE(first);
    EXPECT_EQ(pictures.requests.size(), 1u);
    EXPECT_FALSE(pictures.requests[0].second);
    const QString file = avatarCacheFile(avatars->root(), FaceKind::user, QStringLiteral("u1"));
    EXPECT_TRUE(QFileInfo::exists(file));
    // Comparing the data pointers shows that the peek hands out the same shared buffer rather than
    // an equal copy.
    EXPECT_EQ(avatars->peekBytes(FaceKind::user, QStringLiteral("u1"), QStringLiteral("s1"))->constData(),
              first->constData());

    // An unchanged stamp answers from disk without a request, with the same bytes object.
    AvatarCache fresh(*db, pictures, avatars->root());
    const auto a = runTask(fresh.bytesFor(FaceKind::user, QStringLiteral("u1"), QStringLiteral("s1")));
    const auto b = runTask(fresh.bytesFor(FaceKind::user, QStringLiteral("u1"), QStringLiteral("s1")));
    EXPECT_EQ(pictures.requests.size(), 1u);
    EXPECT_EQ(a->constData(), b->constData());

    // The hash matches but the file is gone: ask without If-None-Match.
    QFile::remove(file);
    // By now this cache also holds the bytes in memory, yet it asks again: a picture whose file is
    // gone does not count as cached.
    runTask(fresh.bytesFor(FaceKind::user, QStringLiteral("u1"), QStringLiteral("s1")));
    ASSERT_EQ(pictures.requests.size(), 2u);
    EXPECT_FALSE(pictures.requests[1].second);
    // A new stamp asks with the stored hash; a failure answers the file as it is.
    pictures.fail = true;
    // The bytes returned here belong to s1, although s2 was asked for. An outdated picture is
    // preferred to none while the service cannot be reached.
    EXPECT_EQ(runTask(fresh.bytesFor(FaceKind::user, QStringLiteral("u1"), QStringLiteral("s2"))),
              QByteArray("JPEGDATA"));
    EXPECT_EQ(pictures.requests[2].second, QStringLiteral("s1"));
    pictures.fail = false;

    // No stamp removes everything.
    EXPECT_FALSE(runTask(fresh.bytesFor(FaceKind::user, QStringLiteral("u1"), std::nullopt)));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(runTask(db->run(storage::q::avatarCacheHash, QStringLiteral("user"), QStringLiteral("u1"))));

    // Ids that are not one plain segment never reach the disk.
    for (const char* bad : {"../x", "a.b", "a/b", ""}) {
        EXPECT_FALSE(runTask(fresh.bytesFor(FaceKind::user, QString::fromLatin1(bad), QStringLiteral("s")))) << bad;
        EXPECT_FALSE(isAvatarCacheId(QString::fromLatin1(bad)));
    }
    // The longest id allowed has 64 characters. The path builder below refuses a bad id by
    // throwing, independently of the check in bytesFor.
    EXPECT_FALSE(isAvatarCacheId(QString(65, u'a')));
    EXPECT_TRUE(isAvatarCacheId(QString(64, u'a')));
    EXPECT_THROW(avatarCacheFile(avatars->root(), FaceKind::user, QStringLiteral("..")), std::invalid_argument);
}

// A cached picture and its folders are this user's alone.
TEST_F(FacesTest, AvatarFilesAreThisUsersAlone) {
    ASSERT_TRUE(runTask(avatars->bytesFor(FaceKind::user, QStringLiteral("u1"), QStringLiteral("s1"))));
    const QString file = avatarCacheFile(avatars->root(), FaceKind::user, QStringLiteral("u1"));
    // Qt also reports what the current user may do as separate bits. The mask removes those, so
    // the comparison is exact for owner, group and others.
    const auto mask = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                      QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                      QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFileInfo(file).permissions() & mask, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Walks from the picture's folder up to the cache root, checking each level because the cache
    // may create several on the way. The break stops it at the root, whose parents belong to the
    // test.
    for (QString folder = QFileInfo(file).absolutePath(); folder.startsWith(avatars->root());
         folder = QFileInfo(folder).absolutePath()) {
        EXPECT_EQ(QFileInfo(folder).permissions() & mask,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)
            << folder.toStdString();
        if (folder == avatars->root()) break;
    }
}

TEST_F(FacesTest, AvatarMemoryKeepsTwoHundredAndFlatFilesMove) {
    // Memory holds 200 pictures. The 201st, s200, pushes out s0, the first one in, while s1 is
    // still there. A peek must also name the stamp the picture is held under.
    for (int i = 0; i < 201; ++i)
        runTask(avatars->bytesFor(FaceKind::server, QStringLiteral("s%1").arg(i), QStringLiteral("v")));
    EXPECT_FALSE(avatars->peekBytes(FaceKind::server, QStringLiteral("s0"), QStringLiteral("v")));
    EXPECT_TRUE(avatars->peekBytes(FaceKind::server, QStringLiteral("s1"), QStringLiteral("v")));
    EXPECT_FALSE(avatars->peekBytes(FaceKind::server, QStringLiteral("s1"), QStringLiteral("")));

    // A user's picture in the older flat layout moves into place on the first read.
    runTask(
        db->run(storage::q::setAvatarCacheHash, QStringLiteral("user"), QStringLiteral("flat"), QStringLiteral("h")));
    QDir().mkpath(avatars->root());
    QFile flat(QDir(avatars->root()).filePath(QStringLiteral("flat")));
    ASSERT_TRUE(flat.open(QIODevice::WriteOnly));
    flat.write("OLD");
    flat.close();
    const auto requests = pictures.requests.size();
    EXPECT_EQ(runTask(avatars->bytesFor(FaceKind::user, QStringLiteral("flat"), QStringLiteral("h"))),
              QByteArray("OLD"));
    EXPECT_EQ(pictures.requests.size(), requests);
    EXPECT_FALSE(QFileInfo::exists(flat.fileName()));
    EXPECT_TRUE(QFileInfo::exists(avatarCacheFile(avatars->root(), FaceKind::user, QStringLiteral("flat"))));

    // The set names the pictures to keep. Of the 201 servers only s200 is left.
    runTask(avatars->prune(FaceKind::server, {QStringLiteral("s200")}));
    EXPECT_EQ(runTask(db->run(storage::q::avatarCacheIds, QStringLiteral("server"))),
              QSet<QString>{QStringLiteral("s200")});
}

// The avatar is the first of qualities 85, 75, 65, 50 and 35 whose JPEG
// takes at most 204,800 bytes: pictures that compress worse land on lower
// rungs, each the plain JPEG of its quality.
TEST(AvatarJpeg, TheFirstQualityWithinTwoHundredKiBWins) {
    // Works out the expected quality independently by trying the same steps with the plain
    // encoder. If no step fits, the last one, 35, is the answer.
    const auto rungOf = [](const QImage& img) {
        for (int quality : {85, 75, 65, 50, 35})
            if (plainJpeg(img, quality).size() <= kAvatarMaxBytes) return quality;
        return 35;
    };
    QImage smooth(512, 512, QImage::Format_RGBA8888);
    smooth.fill(QColor(90, 140, 60));
    const std::pair<const char*, QImage> pictures[] = {
        {"smooth", smooth},
        {"colour noise", colourNoise(512)},
        {"black and primaries", binaryNoise(512)},
        {"hard to compress", hardToCompress(512)},
    };
    std::set<int> rungs;
    for (const auto& [name, img] : pictures) {
        SCOPED_TRACE(name);
        const auto jpeg = encodeAvatarJpeg({0, 0, 512}, 512, rgbaBytesOf(img), 512);
        ASSERT_TRUE(jpeg);
        const int rung = rungOf(img);
        rungs.insert(rung);
        EXPECT_EQ(*jpeg, plainJpeg(img, rung)) << "quality " << rung;
        EXPECT_LE(jpeg->size(), kAvatarMaxBytes);
    }
    // Guards the test itself: if the pictures all landed on the same quality, the comparison above
    // would no longer show that the encoder steps down.
    EXPECT_EQ(rungs, (std::set<int>{85, 75, 65})) << "the pictures reach three rungs";
}

TEST(AvatarJpeg, CropsClampsAndShrinks) {
    const auto rgba = [](int w, int h) { return Bytes(static_cast<std::size_t>(w) * h * 4, 128); };
    const auto sizeOf = [](const QByteArray& jpeg) {
        QImage i;
        i.loadFromData(jpeg, "JPEG");
        return i.size();
    };
    // The height is passed before the bytes and the width after them. A side of 0 is raised to 1,
    // so there is always a pixel to encode.
    EXPECT_EQ(sizeOf(*encodeAvatarJpeg({0, 0, 0}, 10, rgba(10, 10), 10)), QSize(1, 1));
    // The picture is 40 wide and 30 high. A side of 999 is cut to 30, the shorter edge, and a crop
    // that high leaves no room for a top of 5, so the corner has to give way as well.
    EXPECT_EQ(sizeOf(*encodeAvatarJpeg({5, 5, 999}, 30, rgba(40, 30), 40)), QSize(30, 30));
    EXPECT_EQ(sizeOf(*encodeAvatarJpeg({0, 0, 2000}, 2000, rgba(2000, 2000), 2000)), QSize(512, 512));
    // A 4 by 4 picture needs 64 bytes and gets 63. The result is empty instead of a read past the
    // end of the buffer.
    EXPECT_FALSE(encodeAvatarJpeg({0, 0, 4}, 4, Bytes(4 * 4 * 4 - 1), 4));
    EXPECT_EQ((AvatarCrop{1, 2, 3}).toString(), QStringLiteral("AvatarCrop(left: 1, top: 2, side: 3)"));
}

// An avatar cache destroyed while a picture is fetched ends the ask with
// OwnerGone, whether the fetch answers or fails: it neither answers the
// stored file nor keeps the picture.
TEST_F(FacesTest, AnAvatarCacheDestroyedMidFetchEndsTheAsk) {
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the fetch fails" : "the fetch answers");
        // The directory was built on the cache, so it has to go before the cache is replaced. On
        // the second pass avatars is already null from the reset below.
        faces.reset();
        avatars = std::make_unique<AvatarCache>(*db, pictures, dir.filePath("avatars"));
        pictures.fail = fails;
        HeldWait held;
        pictures.onFetch = [held] { return holdMediaWait(held); };
        // The order is the point of the test: the ask runs until the fetch is held, the cache is
        // destroyed, and only then is the fetch released. Released earlier, it would find its
        // cache alive and finish normally.
        auto destroying = [&]() -> QCoro::Task<void> {
            auto asking = avatars->bytesFor(FaceKind::user, QStringLiteral("u1"), QStringLiteral("s1"));
            auto reaching = held.reached.future();
            co_await std::move(reaching);
            avatars.reset();
            held.release.complete();
            co_await std::move(asking);
        };
        EXPECT_THROW(runTask(destroying()), OwnerGone);
        pictures.onFetch = {};
        // The path is built from the test's directory because the cache is gone. With neither a
        // file nor a hash left behind, the second pass starts from the same state as the first.
        EXPECT_FALSE(QFileInfo::exists(avatarCacheFile(dir.filePath("avatars"), FaceKind::user, QStringLiteral("u1"))));
        EXPECT_FALSE(runTask(db->run(storage::q::avatarCacheHash, QStringLiteral("user"), QStringLiteral("u1"))));
    }
}

}  // namespace
}  // namespace kavru::media::test
