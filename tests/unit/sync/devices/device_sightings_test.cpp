// Device sightings over the database: what is recorded, what is announced.
#include "core/sync/devices/device_sightings.h"
#include "tests/support/sync_db.h"

#include <gtest/gtest.h>

namespace kavru::sync {
namespace {

int64_t noticeRows(test::MemoryDb& db) {
    return *db.c().scalarInt("SELECT COUNT(*) FROM messages WHERE msg_type = 100");
}

TEST(DeviceSightings, FirstSightingsRecordSilently) {
    test::MemoryDb db;
    db.addDirect("d1", "bob");
    EXPECT_TRUE(recordSighting(db.c(), "bob", {3}, messages::SightingKind::opened, QString("me"), 10).empty());
    EXPECT_TRUE(storage::q::knownDevices(db.c(), "bob").isEmpty())
        << "an opening records nothing without known devices";
    EXPECT_TRUE(recordSighting(db.c(), "bob", {1, 2}, messages::SightingKind::fetched, QString("me"), 10).empty());
    EXPECT_EQ(storage::q::knownDevices(db.c(), "bob"), (QSet<int64_t>{1, 2}));
    EXPECT_EQ(noticeRows(db), 0);
}

TEST(DeviceSightings, AnnouncedNewDeviceWritesOneNoticePerDirectConversationOnce) {
    test::MemoryDb db;
    db.addDirect("d1", "bob");
    db.addDirect("d2", "bob");
    db.addGroup("g1", R"(["me","bob"])");
    storage::q::upsertFaceDirectoryNames(db.c(), "user", "bob", QString("Bobby"), QString("bob1"));
    recordSighting(db.c(), "bob", {1, 2}, messages::SightingKind::fetched, QString("me"), 10);
    EXPECT_EQ(recordSighting(db.c(), "bob", {1, 2, 3}, messages::SightingKind::announced, QString("me"), 500),
              std::vector<int64_t>{3});
    EXPECT_EQ(noticeRows(db), 2) << "one per direct conversation, none in the group";
    const auto row = db.message("sys-dc-d1-500");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->senderId, "");
    EXPECT_EQ(row->status, 2);
    EXPECT_EQ(messages::SystemNotice::decode(row->content), messages::deviceAddedNotice(QString("Bobby")));
    EXPECT_TRUE(
        recordSighting(db.c(), "bob", {1, 2, 3}, messages::SightingKind::announced, QString("me"), 600).empty());
    EXPECT_EQ(noticeRows(db), 2);
}

TEST(DeviceSightings, HighWaterDecidesForOpenedMessages) {
    test::MemoryDb db;
    db.addDirect("d1", "eve");
    storage::q::bumpHighestDeviceSeen(db.c(), "eve", 4);
    EXPECT_TRUE(recordSighting(db.c(), "eve", {3}, messages::SightingKind::opened, QString("me"), 10).empty());
    EXPECT_EQ(recordSighting(db.c(), "eve", {6}, messages::SightingKind::opened, QString("me"), 20),
              std::vector<int64_t>{6});
    EXPECT_EQ(storage::q::highestDeviceSeen(db.c(), "eve"), 6);
    EXPECT_EQ(noticeRows(db), 1);
    EXPECT_FALSE(noticeNameOf(db.c(), "eve")) << "no directory entry: a notice without a name";
}

TEST(DeviceSightings, OwnNewDeviceRaisesTheBanner) {
    test::MemoryDb db;
    db.addDirect("d1", "me");
    recordSighting(db.c(), "me", {1}, messages::SightingKind::fetched, QString("me"), 10);
    EXPECT_EQ(recordSighting(db.c(), "me", {1, 2}, messages::SightingKind::announced, QString("me"), 20),
              std::vector<int64_t>{2});
    EXPECT_TRUE(storage::q::pendingDeviceBanner(db.c()));
    EXPECT_EQ(noticeRows(db), 0);
}

}  // namespace
}  // namespace kavru::sync
