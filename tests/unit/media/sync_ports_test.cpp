// The sync engine's hand-offs to the media area, over a real database, the
// real face directory, avatar cache and media store, with the service
// faked.

#include "core/media/sync_ports.h"
#include "core/media/avatar_cache.h"
#include "core/media/face_directory.h"
#include "core/media/media_store.h"
#include "core/storage/app_database.h"
#include "tests/unit/media/media_support.h"

#include <QFile>
#include <gtest/gtest.h>

namespace kavru {
namespace {

using media::test::MediaDbTest;

// Every user the directory looks up has no names and no picture.
class NamelessUsers final : public media::FaceLookups {
public:
    QCoro::Task<UserProfile> getUserById(QString userId) override {
        UserProfile profile;
        profile.userId = userId;
        co_return profile;
    }
};

class SomePicture final : public media::AvatarPictures {
public:
    QCoro::Task<AvatarFetch> fetchPicture(FaceKind, QString, std::optional<QString>) override {
        AvatarFetch fetch;
        fetch.status = AvatarFetchStatus::found;
        fetch.bytes = "JPEG";
        co_return fetch;
    }
};

class SyncPortsTest : public MediaDbTest {
protected:
    void SetUp() override {
        MediaDbTest::SetUp();
        avatars = std::make_unique<media::AvatarCache>(*db, pictures, dir.filePath("avatars"));
        faces = std::make_unique<media::FaceDirectory>(*db, users, *avatars, clock);
        handOffs = std::make_unique<media::DirectoryFaceHandOffs>(*faces, *avatars, *db);
    }
    void cachePicture(const QString& userId) {
        ASSERT_TRUE(runTask(avatars->bytesFor(FaceKind::user, userId, QStringLiteral("s-") + userId)));
    }
    bool pictureCached(const QString& userId) {
        return QFile::exists(media::avatarCacheFile(avatars->root(), FaceKind::user, userId));
    }

    NamelessUsers users;
    SomePicture pictures;
    std::unique_ptr<media::AvatarCache> avatars;
    std::unique_ptr<media::FaceDirectory> faces;
    std::unique_ptr<media::DirectoryFaceHandOffs> handOffs;
};

social::FriendEntry person(const char* id, const char* avatar, const char* name) {
    return {QString::fromUtf8(id), std::nullopt, QString::fromUtf8(name), QString::fromUtf8(avatar), std::nullopt};
}

// A friends refresh writes the people it listed (a later entry of a user
// wins), keeps what the directory wrote after the refresh began, and prunes
// the cached pictures of users nobody names any more.
TEST_F(SyncPortsTest, AFriendsRefreshWritesThePeopleAndPrunesForgottenPictures) {
    for (const char* id : {"friend", "in-directory", "in-conversation", "forgotten"}) cachePicture(id);
    runTask(handOffs->upsertStamped(FaceKind::user, QStringLiteral("in-directory"), QStringLiteral("d1")));
    runTask(db->insertConversationIfAbsent(
        storage::ConversationsCompanion::insert(QStringLiteral("c1"), QStringLiteral("in-conversation"))));

    const int64_t noted = handOffs->directoryWriteCount();
    // Written by a lookup while the refresh was fetching: it keeps its value.
    runTask(
        faces->upsertStamped(FaceKind::user, QStringLiteral("newer"), QStringLiteral("n2"), QStringLiteral("Newer")));
    runTask(handOffs->recordPeople(
        {person("friend", "a1", "Ann"), person("newer", "n1", "Old"), person("friend", "a2", "Anna")}, noted));

    EXPECT_EQ(faces->knownStamp(FaceKind::user, QStringLiteral("friend")), QStringLiteral("a2"));
    EXPECT_EQ(faces->knownName(QStringLiteral("friend")), QStringLiteral("Anna"));
    EXPECT_EQ(faces->knownStamp(FaceKind::user, QStringLiteral("newer")), QStringLiteral("n2"));
    EXPECT_TRUE(pictureCached("friend"));
    EXPECT_TRUE(pictureCached("in-directory"));
    EXPECT_TRUE(pictureCached("in-conversation"));
    EXPECT_FALSE(pictureCached("forgotten"));
}

TEST_F(SyncPortsTest, TheOwnProfileGivesTheOwnPictureAndNames) {
    UserProfile me;
    me.userId = QStringLiteral("me");
    me.username = QStringLiteral("ayse");
    me.displayName = QStringLiteral("Ayşe");
    me.avatar = QStringLiteral("m1");
    runTask(handOffs->ownProfileRead(me));
    EXPECT_EQ(faces->knownStamp(FaceKind::user, QStringLiteral("me")), QStringLiteral("m1"));
    EXPECT_EQ(faces->knownName(QStringLiteral("me")), QStringLiteral("Ayşe"));
    EXPECT_EQ(faces->knownHandle(QStringLiteral("me")), QStringLiteral("ayse"));
}

TEST_F(SyncPortsTest, DeletedAccountsAreKnownWithoutAsking) {
    EXPECT_FALSE(runTask(handOffs->knownDeleted(QStringLiteral("gone"))));
    runTask(handOffs->markDeleted(QStringLiteral("gone")));
    // A fresh directory over the same database reads it from the row.
    media::FaceDirectory reread(*db, users, *avatars, clock);
    media::DirectoryFaceHandOffs again(reread, *avatars, *db);
    EXPECT_TRUE(runTask(again.knownDeleted(QStringLiteral("gone"))));
}

// Removals reach the stored files of the owner the sync engine names, and
// only those.
TEST_F(SyncPortsTest, RemovalsReachTheFilesOfTheNamedOwnerOrChannel) {
    media::MediaStore store(*db, platform, clock);
    media::StoreMediaRemoval removal(store);
    const QString dmKey = QStringLiteral("dm/0f8fad5b-d9cb-469f-a165-70867728950e");
    const QString comKey = QStringLiteral("com/16fd2706-8baf-433b-82eb-8c7fada847da");
    const auto save = [&](const QString& key, MediaOwner owner) {
        return runTask(store.save(bytesOf("x"), std::nullopt, QStringLiteral("f.txt"), owner, key));
    };
    const QString kept = save(dmKey, {QStringLiteral("dm"), QStringLiteral("c1"), QStringLiteral("m2")});
    const QString removed = save(dmKey, {QStringLiteral("dm"), QStringLiteral("c1"), QStringLiteral("m1")});
    ASSERT_NE(kept, removed);
    const QString left = save(comKey, {QStringLiteral("com"), QStringLiteral("ch1"), QStringLiteral("m3")});
    const QString pruned = save(comKey, {QStringLiteral("com"), QStringLiteral("ch2"), QStringLiteral("m4")});
    const QString other = save(QStringLiteral("com/7c9e6679-7425-40de-944b-e07fc1f90ae7"),
                               {QStringLiteral("com"), QStringLiteral("ch3"), QStringLiteral("m5")});

    runTask(removal.removeFile(dmKey, MediaOwner{QStringLiteral("dm"), QStringLiteral("c1"), QStringLiteral("m1")}));
    runTask(removal.removeChannelMedia(QStringLiteral("ch1")));
    runTask(removal.pruneChannelMedia({QStringLiteral("ch2"), QStringLiteral("nowhere")}));

    EXPECT_TRUE(QFile::exists(kept));
    EXPECT_FALSE(QFile::exists(removed));
    EXPECT_FALSE(QFile::exists(left));
    EXPECT_FALSE(QFile::exists(pruned));
    EXPECT_TRUE(QFile::exists(other));
}

}  // namespace
}  // namespace kavru
