// The media store over a real database and a folder of the test.

#include "media_support.h"

#include "core/media/media_store.h"
#include "core/media/private_files.h"
#include "core/storage/schema.h"
#include "proto/chat.pb.h"
#include "core/storage/typed.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kavru::media::test {
namespace {

// A storage key is a prefix and a UUID. The prefix has to match the kind of owner it is saved for,
// dm or com.
const QString kKeyA = QStringLiteral("dm/0f8fad5b-d9cb-469f-a165-70867728950e");
const QString kKeyB = QStringLiteral("dm/7c9e6679-7425-40de-944b-e07fc1f90ae7");
const QString kComKey = QStringLiteral("com/16fd2706-8baf-433b-82eb-8c7fada847da");

// Owner of a file in a direct conversation: the conversation and the message together decide where
// the file lies.
MediaOwner dm(const char* c, const char* m) {
    return {QStringLiteral("dm"), QString::fromUtf8(c), QString::fromUtf8(m)};
}
// Owner of a file in a channel. The message is recorded as a user of the file but does not decide
// its place, so messages of one channel can share it.
MediaOwner com(const char* channel, const char* m) {
    return {QStringLiteral("com"), QString::fromUtf8(channel), QString::fromUtf8(m)};
}

// Gives each test a store over an empty database and the fake platform's media folder. The helpers
// go around the store, to count its rows or to plant rows and files as an earlier run would have
// left them.
class MediaStoreTest : public MediaDbTest {
protected:
    void SetUp() override {
        MediaDbTest::SetUp();
        store = std::make_unique<MediaStore>(*db, platform, clock);
    }
    QString media() { return platform.mediaDirectoryPath(); }
    int rowCount() {
        const auto job = [](storage::Conn& c) {
            // The result can be dereferenced without a check, since COUNT returns a row even for
            // an empty table.
            return *c.scalarInt(QStringLiteral("SELECT COUNT(*) FROM media_files"));
        };
        return static_cast<int>(runTask(db->run(job)));
    }
    void insertRow(const storage::MediaFile& row) {
        const auto job = [row](storage::Conn& c) {
            storage::insertRow(c, storage::mediaFilesTable(), row.toColumns(), storage::InsertMode::UpdateOnConflict);
        };
        runTask(db->run(job));
    }
    // Creates missing parent folders first. A failed ASSERT leaves only this helper, not the
    // calling test. The file is flushed and closed when f goes out of scope.
    void writeFile(const QString& path, const QByteArray& content) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    std::unique_ptr<MediaStore> store;
};

TEST_F(MediaStoreTest, SavesPrivateFilesAndRefusesForeignKeys) {
    const QString path =
        runTask(store->save(bytesOf("hello"), std::nullopt, QStringLiteral("a.txt"), dm("c1", "m1"), kKeyA));
    // The path is spelled out so that a change in how the folder name is derived shows up here:
    // files saved earlier would no longer be found. The call to mid drops the leading dm/ from the
    // key, leaving the UUID as the file name.
    EXPECT_EQ(path, QDir(media()).filePath(QStringLiteral("dm/48d7731789cddd6935e7227d3779ae25/") + kKeyA.mid(3)));
    const auto others =
        QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFileInfo(path).permissions() & others, 0);
    EXPECT_TRUE(QFileInfo(path).permissions() & QFile::ReadOwner);
    for (const QString& folder : {media(), QFileInfo(path).absolutePath()})
        EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0)
            << folder.toStdString();
    EXPECT_EQ(platform.excluded, QStringList{media()});
    // No temporary sibling is left behind.
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    EXPECT_EQ(runTask(store->bytes(kKeyA, dm("c1", "m1"))), bytesOf("hello"));

    // Caught by hand instead of with EXPECT_THROW so that the message can be compared too. The key
    // itself is well formed; it is refused because it belongs to com while the owner is dm.
    try {
        runTask(store->save(bytesOf("x"), std::nullopt, QStringLiteral("a"), dm("c1", "m1"), kComKey));
        FAIL();
    } catch (const InvalidStorageKey& e) {
        EXPECT_STREQ(e.what(), "storageKey: not a storage key of dm/");
    }
    // Reading with a malformed key finds nothing and does not throw.
    EXPECT_FALSE(runTask(store->file(QStringLiteral("dm/NOT-A-UUID"), dm("c1", "m1"))));
}

TEST_F(MediaStoreTest, ChannelFilesAreSharedAndDmFilesAreNot) {
    runTask(store->save(bytesOf("one"), std::nullopt, QStringLiteral("p.png"), com("42", "m1"), kComKey));
    runTask(store->save(bytesOf("one"), std::nullopt, QStringLiteral("p.png"), com("42", "m2"), kComKey));
    // The message named here never saved the file, yet the lookup finds it: for a channel the key
    // and the channel are enough.
    const auto shared = store->fileSync(kComKey, com("42", "other"));
    ASSERT_TRUE(shared);
    EXPECT_EQ(runTask(store->allFiles()).size(), 1u);

    // Two messages use the file. Removing it for m1 leaves the file and its row, and removing it
    // for m2, the last user, deletes both along with the emptied folder.
    runTask(store->remove(kComKey, com("42", "m1")));
    EXPECT_TRUE(QFileInfo::exists(*shared));
    EXPECT_EQ(rowCount(), 1);
    runTask(store->remove(kComKey, com("42", "m2")));
    EXPECT_FALSE(QFileInfo::exists(*shared));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(*shared).absolutePath()));
    EXPECT_EQ(rowCount(), 0);

    // The same key under two messages of one conversation gives two separate files and two rows.
    // The entry of 2 bytes, bb, is listed first; it is both the later and the larger one.
    runTask(store->save(bytesOf("a"), std::nullopt, QStringLiteral("f"), dm("c1", "m1"), kKeyA));
    runTask(store->save(bytesOf("bb"), std::nullopt, QStringLiteral("f"), dm("c1", "m2"), kKeyA));
    EXPECT_NE(*store->fileSync(kKeyA, dm("c1", "m1")), *store->fileSync(kKeyA, dm("c1", "m2")));
    EXPECT_EQ(runTask(store->allFiles()).size(), 2u);
    EXPECT_EQ(runTask(store->allFiles()).front().sizeBytes, 2);
}

TEST_F(MediaStoreTest, FileGoneByHandDropsItsRow) {
    const QString path = runTask(store->save(bytesOf("x"), std::nullopt, QStringLiteral("f"), dm("c1", "m1"), kKeyA));
    QFile::remove(path);
    // The synchronous lookup reports the missing file but leaves the row alone. Only the
    // asynchronous one cleans up, which is why the row count is checked after each.
    EXPECT_FALSE(store->fileSync(kKeyA, dm("c1", "m1")));
    EXPECT_EQ(rowCount(), 1);
    EXPECT_FALSE(runTask(store->file(kKeyA, dm("c1", "m1"))));
    EXPECT_EQ(rowCount(), 0);
}

TEST_F(MediaStoreTest, OpenableCopiesAreMadeOnceAndSweptWhenTheirFileIsGone) {
    runTask(store->save(bytesOf("data"), std::nullopt, QStringLiteral("a.txt"), dm("c1", "m1"), kKeyA));
    // Only the last part of the requested name is used, so the copy is called a.txt and stays
    // under the open folder whatever path the name contains.
    const auto copy = runTask(store->openableFile(QStringLiteral("../evil/a.txt"), dm("c1", "m1"), kKeyA));
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->endsWith(QLatin1String("/a.txt")));
    EXPECT_TRUE(copy->contains(QLatin1String("/open/dm/")));
    const auto birth = QFileInfo(*copy).lastModified();
    // An unchanged modification time shows that the second call reused the copy instead of writing
    // it again.
    EXPECT_EQ(runTask(store->openableFile(QStringLiteral("a.txt"), dm("c1", "m1"), kKeyA)), copy);
    EXPECT_EQ(QFileInfo(*copy).lastModified(), birth);
    // Saving again under the same key makes the existing copy outdated. The stored file grows from
    // 4 to 11 bytes, so a copy that was not renewed would be caught by its size.
    runTask(store->save(bytesOf("longer data"), std::nullopt, QStringLiteral("a.txt"), dm("c1", "m1"), kKeyA));
    runTask(store->openableFile(QStringLiteral("a.txt"), dm("c1", "m1"), kKeyA));
    EXPECT_EQ(QFileInfo(*copy).size(), 11);

    // At the next start: a copy of a gone file goes, a kept one stays, a loose one goes.
    const QString open = MediaStore::folders(platform).at(2);
    // No row matches this conversation folder or key, so nothing stored stands behind the copy.
    // The sweep has to remove the emptied folder ffff above it as well.
    const QString orphan = QDir(open).filePath(QStringLiteral("dm/ffff/0f8fad5b-d9cb-469f-a165-000000000000/b.txt"));
    writeFile(orphan, "b");
    writeFile(QDir(open).filePath(QStringLiteral("loose.txt")), "l");
    // A partial download of the earlier run goes too.
    const QString partial = runTask(store->scratchPath(QStringLiteral("blob")));
    writeFile(partial, "half");
    // A second store on the same database and folders plays the next start of the program; its
    // first ensureReady does the sweep.
    MediaStore next(*db, platform, clock);
    runTask(next.ensureReady());
    EXPECT_FALSE(QFileInfo::exists(partial));
    EXPECT_TRUE(QFileInfo::exists(*copy));
    EXPECT_FALSE(QFileInfo::exists(orphan));
    EXPECT_FALSE(QFileInfo::exists(QDir(open).filePath(QStringLiteral("dm/ffff"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(open).filePath(QStringLiteral("loose.txt"))));
}

TEST_F(MediaStoreTest, ReconcileAndPruneChannels) {
    runTask(store->save(bytesOf("1"), std::nullopt, QStringLiteral("f"), com("42", "m1"), kComKey));
    const QString other = QStringLiteral("com/9a3f0e9e-2b6e-4c0a-9d1e-1f2a3b4c5d6e");
    runTask(store->save(bytesOf("2"), std::nullopt, QStringLiteral("f"), com("42", "m2"), other));
    // The list leaves out the second file. With false that is not taken as a reason to delete, and
    // both rows stay; with true, files of channel 42 missing from the list are removed.
    runTask(store->reconcileChannel({kComKey}, QStringLiteral("42"), false));
    EXPECT_EQ(rowCount(), 2);
    runTask(store->reconcileChannel({kComKey}, QStringLiteral("42"), true));
    EXPECT_EQ(rowCount(), 1);
    EXPECT_FALSE(store->fileSync(other, com("42", "m2")));

    // The file follows its message from the id m1 to 1001, without being saved again.
    runTask(store->channelMessageStored(QStringLiteral("42"), QStringLiteral("m1"), QStringLiteral("1001")));
    EXPECT_EQ(runTask(store->allFiles()).front().messageId, QStringLiteral("1001"));
    // The set names the channels to drop, not those to keep. An empty set therefore removes
    // nothing, and naming 42 removes its last file.
    runTask(store->pruneMediaOfChannels({}));
    EXPECT_EQ(rowCount(), 1);
    runTask(store->pruneMediaOfChannels({QStringLiteral("42")}));
    EXPECT_EQ(rowCount(), 0);
}

TEST_F(MediaStoreTest, StagingHoldsBlobsByIdOnly) {
    runTask(store->stage(QStringLiteral("b1"), bytesOf("cipher")));
    EXPECT_EQ(runTask(store->stagedBytes(QStringLiteral("b1"))), bytesOf("cipher"));
    EXPECT_EQ(runTask(store->stagedIds()), QStringList{QStringLiteral("b1")});
    runTask(store->discardStaged(QStringLiteral("b1")));
    EXPECT_FALSE(runTask(store->stagedBytes(QStringLiteral("b1"))));
    EXPECT_TRUE(runTask(store->stagedIds()).isEmpty());
}

TEST_F(MediaStoreTest, ExclusionFailureIsRetriedByTheNextOperation) {
    // The failure has to reach the caller and must not be remembered as done. The fake records the
    // failed attempt too, so the retry makes 2, and a third call adds nothing because the
    // exclusion has succeeded by then.
    platform.failExclude = true;
    EXPECT_THROW(runTask(store->ensureReady()), std::runtime_error);
    platform.failExclude = false;
    runTask(store->ensureReady());
    EXPECT_EQ(platform.excluded.size(), 2);
    runTask(store->ensureReady());
    EXPECT_EQ(platform.excluded.size(), 2);
}

TEST_F(MediaStoreTest, AdoptsFlatFilesIntoTheEarliestNamingMessage) {
    // Stores a message whose attachment is the serialized protobuf naming the key. Adoption has to
    // read these to learn which message a file without an owner belongs to.
    const auto insertMessage = [this](const char* id, const char* conversation, int64_t createdAt, const QString& key) {
        chat::v1::Attachment a;
        a.set_storagekey(key.toStdString());
        const std::string bytes = a.SerializeAsString();
        storage::Blob blob(bytes.begin(), bytes.end());
        const QString mid = QString::fromUtf8(id), cid = QString::fromUtf8(conversation);
        const auto job = [=](storage::Conn& c) {
            c.execute(QStringLiteral("INSERT INTO messages (id, conversation_id, sender_id, content, msg_type, status, "
                                     "created_at, attachment) VALUES (?, ?, 'u', '', 0, 0, ?, ?)"),
                      {mid, cid, createdAt, blob});
        };
        runTask(db->run(job));
    };
    // The later message is inserted first, so picking by order of insertion would give the wrong
    // owner. The creation times, 1000 against 2000, decide for m-early.
    insertMessage("m-late", "c-late", 2000, kKeyA);
    insertMessage("m-early", "c-early", 1000, kKeyA);
    // In the older layout a file lies directly in the media folder under the UUID alone, without
    // the prefix of its key.
    const auto uuidOf = [](const QString& key) { return key.mid(key.indexOf(u'/') + 1); };
    writeFile(QDir(media()).filePath(uuidOf(kKeyA)), "dm file");
    writeFile(QDir(media()).filePath(uuidOf(kComKey)), "com file");
    writeFile(QDir(media()).filePath(QStringLiteral("stray")), "stray");
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
    // This row knows neither conversation nor message, so its owner can come only from the
    // messages. The channel row below already carries channel 42 and keeps its empty message id.
    insertRow({kKeyA, QString(), QString(), QStringLiteral("a"), 7, at, std::nullopt, std::nullopt});
    insertRow(
        {kComKey, QStringLiteral("42"), QString(), QStringLiteral("b"), 8, at, QStringLiteral("42"), std::nullopt});
    // A second row naming the dm file: its place differs, and the file has moved on.
    insertRow({kKeyA, QStringLiteral("other"), QString(), QStringLiteral("a"), 7, at, std::nullopt, std::nullopt});

    runTask(store->ensureReady());
    EXPECT_EQ(runTask(store->bytes(kKeyA, dm("c-early", "m-early"))), bytesOf("dm file"));
    EXPECT_EQ(runTask(store->bytes(kComKey, com("42", ""))), bytesOf("com file"));
    // No row names this file, so adoption leaves it where it is.
    EXPECT_TRUE(QFileInfo::exists(QDir(media()).filePath(QStringLiteral("stray"))));
    const auto rows = runTask(store->allFiles());
    // Three rows went in and two remain: the second row for the dm file is dropped, as its file
    // has already moved to m-early.
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows) {
        if (row.storageKey == kKeyA) {
            EXPECT_EQ(row.conversationId, QStringLiteral("c-early"));
            EXPECT_EQ(row.messageId, QStringLiteral("m-early"));
        } else {
            EXPECT_EQ(row.messageId, QString());
        }
    }
}

// Two "com" rows of the older layout name one loose file under two channels:
// the first row's channel takes the file, and the later row, whose place
// differs, finds no file there and is deleted.
TEST_F(MediaStoreTest, AdoptionGivesALooseFileToTheFirstRowAndDropsALaterOneWithoutIt) {
    const QString uuid = kComKey.mid(kComKey.indexOf(u'/') + 1);
    writeFile(QDir(media()).filePath(uuid), "com file");
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
    insertRow(
        {kComKey, QStringLiteral("42"), QString(), QStringLiteral("b"), 8, at, QStringLiteral("42"), std::nullopt});
    insertRow(
        {kComKey, QStringLiteral("43"), QString(), QStringLiteral("b"), 8, at, QStringLiteral("43"), std::nullopt});

    runTask(store->ensureReady());
    EXPECT_FALSE(QFileInfo::exists(QDir(media()).filePath(uuid))) << "the loose file moved";
    EXPECT_EQ(runTask(store->bytes(kComKey, com("42", ""))), bytesOf("com file"));
    // Channel 43 may not be answered with the file of channel 42, although both rows named the
    // same key.
    EXPECT_FALSE(store->fileSync(kComKey, com("43", "")));
    const auto rows = runTask(store->allFiles());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].channelId, QStringLiteral("42"));
    EXPECT_EQ(rows[0].messageId, QString());
}

// The open folder is excluded from back-up the first time a copy is made in
// a run and never again; a failed exclusion is not retried, and the copy is
// made all the same.
// The readable copy is made by a worker in pieces: a file of several
// pieces arrives whole, and a file no longer stored gets none.
TEST_F(MediaStoreTest, AReadableCopyOfSeveralPiecesArrivesWhole) {
    // That is 2,621,443 bytes, two and a half MiB and 3 more. The odd tail makes the last piece a
    // short one for any piece size that is a power of two from 4 up, so a lost or padded end would
    // show.
    const Bytes content = patterned((5 << 19) + 3);
    runTask(store->save(content, std::nullopt, QStringLiteral("film.mkv"), dm("c1", "m1"), kKeyA));
    const auto copy = runTask(store->openableFile(QStringLiteral("film.mkv"), dm("c1", "m1"), kKeyA));
    ASSERT_TRUE(copy);
    QFile file(*copy);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray back = file.readAll();
    EXPECT_EQ(Bytes(back.begin(), back.end()), content);
    // The key is stored for m1 only. For m2 there is no file, and so no copy either.
    EXPECT_FALSE(runTask(store->openableFile(QStringLiteral("film.mkv"), dm("c1", "m2"), kKeyA)));
}

TEST_F(MediaStoreTest, TheOpenFolderIsExcludedOncePerRun) {
    const QString open = MediaStore::folders(platform).at(2);
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the exclusion fails" : "the exclusion works");
        // What has been excluded is remembered by each store, so every case needs a new one to
        // count as a run of its own.
        MediaStore run(*db, platform, clock);
        runTask(run.ensureReady());
        runTask(run.save(bytesOf("data"), std::nullopt, QStringLiteral("a.txt"), dm("c1", "m1"), kKeyA));
        // Readying the store excludes the media folder as well. Clearing the list after that
        // leaves only the exclusions made by opening copies.
        platform.excluded.clear();
        platform.failExclude = fails;
        EXPECT_TRUE(runTask(run.openableFile(QStringLiteral("a.txt"), dm("c1", "m1"), kKeyA)));
        drain();
        // Another name calls for a second copy, which gives the store a fresh occasion to exclude
        // the folder. The list must still hold a single entry, also when the first attempt failed.
        EXPECT_TRUE(runTask(run.openableFile(QStringLiteral("b.txt"), dm("c1", "m1"), kKeyA)));
        drain();
        EXPECT_EQ(platform.excluded, QStringList{open});
        platform.failExclude = false;
    }
}

// Everything the store writes is this user's alone: folders 0700 (the ones
// it makes on the way included) and files 0600, in staging and among the
// opened copies as well as in the media folder.
TEST_F(MediaStoreTest, StagedBlobsAndOpenedCopiesAreThisUsersAlone) {
    runTask(store->ensureReady());
    runTask(store->stage(QStringLiteral("b1"), bytesOf("cipher")));
    const QString staged = runTask(store->stagingPath(QStringLiteral("b1")));
    runTask(store->save(bytesOf("data"), std::nullopt, QStringLiteral("a.txt"), dm("c1", "m1"), kKeyA));
    const auto copy = runTask(store->openableFile(QStringLiteral("a.txt"), dm("c1", "m1"), kKeyA));
    ASSERT_TRUE(copy);
    const QString open = MediaStore::folders(platform).at(2);
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    struct Row {
        QString path;
        QFileDevice::Permissions expected;
    };
    // Covers the folders between the copy and the open folder too: its parent and the one above
    // are created on the way and could easily be left with default permissions.
    const Row rows[] = {
        {staged, owner},
        {QFileInfo(staged).absolutePath(), owner | QFileDevice::ExeOwner},
        {*copy, owner},
        {QFileInfo(*copy).absolutePath(), owner | QFileDevice::ExeOwner},
        {QFileInfo(QFileInfo(*copy).absolutePath()).absolutePath(), owner | QFileDevice::ExeOwner},
        {open, owner | QFileDevice::ExeOwner},
    };
    // Leaves out the bits Qt adds for the current user, so that the permissions can be compared
    // exactly.
    const auto mask = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                      QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                      QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    for (const Row& row : rows) {
        ASSERT_TRUE(QFileInfo::exists(row.path)) << row.path.toStdString();
        EXPECT_EQ(QFileInfo(row.path).permissions() & mask, row.expected) << row.path.toStdString();
    }
}

// Files written piece by piece appear whole under their name only once
// committed, 0600, whether they wait for the disk or are scratch; one
// never committed leaves nothing in the folder.
TEST(PrivateFiles, WrittenFilesAppearWholeOnlyWhenCommitted) {
    using Durability = PrivateFileWriter::Durability;
    for (const Durability durability : {Durability::synced, Durability::scratch}) {
        SCOPED_TRACE(durability == Durability::synced ? "synced" : "scratch");
        QTemporaryDir dir;
        const QString path = dir.filePath("blob");
        {
            // The inner scope ends the writer's life before the folder is inspected. Until commit
            // the target name must not exist, even though both pieces have been written.
            PrivateFileWriter writer(path, durability);
            const Bytes piece(1000, 7);
            writer.write(piece.data(), piece.size());
            writer.write(piece.data(), piece.size());
            EXPECT_FALSE(QFileInfo::exists(path));
            writer.commit();
        }
        EXPECT_EQ(QFileInfo(path).size(), 2000);
        EXPECT_EQ(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
        // Hidden files are listed too, so a temporary file left behind by the writer would appear
        // here.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"blob"});
        {
            // Destroyed without a commit, the writer has to remove its own temporary file. The
            // folder then still holds nothing but the first file.
            PrivateFileWriter abandoned(dir.filePath("other"), durability);
            const Bytes piece(10, 1);
            abandoned.write(piece.data(), piece.size());
        }
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"blob"});
    }
}

// A store destroyed while it waits (here for its folder's back-up
// exclusion) ends the read or write there with OwnerGone: nothing is read
// or written after the wait.
TEST_F(MediaStoreTest, AStoreDestroyedMidWaitEndsTheCallThere) {
    // Wraps each operation as a call on a given store, so that all of them go through the same
    // sequence of waiting, destruction and release.
    struct Case {
        const char* what;
        std::function<QCoro::Task<void>(MediaStore&)> call;
    };
    const Case cases[] = {
        {"a file",
         [](MediaStore& s) -> QCoro::Task<void> {
             auto reading = s.file(kKeyA, dm("c1", "m1"));
             co_await std::move(reading);
         }},
        {"the bytes of a file",
         [](MediaStore& s) -> QCoro::Task<void> {
             auto reading = s.bytes(kKeyA, dm("c1", "m1"));
             co_await std::move(reading);
         }},
        {"a save",
         [](MediaStore& s) -> QCoro::Task<void> {
             auto saving = s.save(bytesOf("kept"), std::nullopt, QStringLiteral("a.txt"), dm("c1", "m1"), kKeyA);
             co_await std::move(saving);
         }},
        {"a staging",
         [](MediaStore& s) -> QCoro::Task<void> {
             auto staging = s.stage(QStringLiteral("b1"), bytesOf("cipher"));
             co_await std::move(staging);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a new store: the previous one was destroyed, and only a store that has
        // not yet excluded its folder stops at the hook.
        store = std::make_unique<MediaStore>(*db, platform, clock);
        HeldWait held;
        platform.onExclude = [held] { return holdMediaWait(held); };
        // The call is started and runs until the exclusion is held, then the store is destroyed
        // and the exclusion released. Resuming, the call has to notice that its store is gone
        // before it touches any member.
        auto destroying = [&]() -> QCoro::Task<void> {
            auto calling = c.call(*store);
            auto reaching = held.reached.future();
            co_await std::move(reaching);
            store.reset();
            held.release.complete();
            co_await std::move(calling);
        };
        EXPECT_THROW(runTask(destroying()), OwnerGone);
        platform.onExclude = {};
        // For the reads these checks hold trivially; for the save and the staging they show that
        // no row, file or folder was made after the wait.
        EXPECT_EQ(rowCount(), 0);
        EXPECT_TRUE(QDir(media()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(MediaStore::folders(platform).at(1) + QStringLiteral("/b1")));
    }
}

}  // namespace
}  // namespace kavru::media::test
