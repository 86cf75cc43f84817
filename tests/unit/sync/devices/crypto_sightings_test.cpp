// The encryption layer's sightings reach the new-device watch.
#include "core/storage/app_database.h"
#include "core/storage/queries.h"
#include "core/sync/devices/crypto_sightings.h"
#include "platform/keychain/memory_keychain_store.h"

#include "tests/support/loop_test.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kavru::sync {
namespace {

class CryptoSightingsTest : public kavru::test::LoopTest {};

TEST_F(CryptoSightingsTest, OpenedCiphertextsRaiseTheHighWaterMark) {
    QTemporaryDir dir;
    storage::AppDatabaseOptions o;
    o.folder = dir.filePath("data");
    MemoryKeychainStore keychain;
    storage::AppDatabase db(clock, keychain, {}, o);
    runTask(db.open());
    NewDeviceWatch watch(
        db, []() -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(QString("me")); }, clock);
    CryptoDeviceSightings sightings(watch);
    runTask(db.run([](storage::Conn& c) { storage::q::bumpHighestDeviceSeen(c, "bob", 2); }));
    crypto::DeviceSightings& port = sightings;
    runTask(port.sawDevice("bob", 5));
    EXPECT_EQ(runTask(db.run([](storage::Conn& c) { return storage::q::highestDeviceSeen(c, "bob"); })), 5);
}

// Openings from devices the watch already knows change nothing, and after a
// wipe of the local data nothing is taken as known any more.
TEST_F(CryptoSightingsTest, KnownDevicesStayKnownUntilTheLocalDataIsWiped) {
    QTemporaryDir dir;
    storage::AppDatabaseOptions o;
    o.folder = dir.filePath("data");
    MemoryKeychainStore keychain;
    storage::AppDatabase db(clock, keychain, {}, o);
    runTask(db.open());
    NewDeviceWatch watch(
        db, []() -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(QString("me")); }, clock);
    const auto known = [&] {
        return runTask(db.run([](storage::Conn& c) { return storage::q::knownDevices(c, "bob"); }));
    };
    const auto high = [&] {
        return runTask(db.run([](storage::Conn& c) { return storage::q::highestDeviceSeen(c, "bob"); }));
    };

    runTask(watch.sawDeviceList("bob", {1, 2}));
    runTask(watch.sawDevice("bob", 2));
    runTask(watch.sawDevice(" bob ", 1));
    EXPECT_EQ(known(), (QSet<int64_t>{1, 2}));
    EXPECT_EQ(high(), 2);
    runTask(watch.sawDevice("bob", 7));
    runTask(watch.sawDevice("bob", 7));
    EXPECT_EQ(known(), (QSet<int64_t>{1, 2, 7})) << "a new device among known ones is learned";
    EXPECT_EQ(high(), 7);

    runTask(db.wipeLocalData());
    runTask(db.run([](storage::Conn& c) { storage::q::bumpHighestDeviceSeen(c, "bob", 1); }));
    runTask(watch.sawDevice("bob", 2));
    EXPECT_EQ(high(), 2) << "after the wipe device 2 is new again";
    EXPECT_TRUE(known().isEmpty()) << "an opening records nothing without known devices";
}

}  // namespace
}  // namespace kavru::sync
