// The encryption layer's sightings reach the new-device watch.
#include "core/storage/app_database.h"
#include "core/storage/queries.h"
#include "core/sync/crypto_sightings.h"

#include "tests/support/loop_test.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kavru::sync {
namespace {

// Runs a sighting from the encryption layer's port through the adapter and the new-device watch
// into a real database, then reads the stored mark back.
class CryptoSightingsTest : public kavru::test::LoopTest {};

TEST_F(CryptoSightingsTest, OpenedCiphertextsRaiseTheHighWaterMark) {
    // Declared before the database, so the folder is removed only after the database is gone.
    QTemporaryDir dir;
    storage::AppDatabaseOptions o;
    o.folder = dir.filePath("data");
    o.clock = &clock;
    storage::AppDatabase db(o);
    runTask(db.open());
    NewDeviceWatch watch(
        db, []() -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(QString("me")); },
        [this] { return clock.nowMs(); });
    CryptoDeviceSightings sightings(watch);
    // The mark starts at 2, so the 5 read at the end must come from the sighting.
    runTask(db.run([](storage::Conn& c) { storage::q::bumpHighestDeviceSeen(c, "bob", 2); }));
    crypto::DeviceSightings& port = sightings;
    runTask(port.sawDevice("bob", 5));
    EXPECT_EQ(runTask(db.run([](storage::Conn& c) { return storage::q::highestDeviceSeen(c, "bob"); })), 5);
}

}  // namespace
}  // namespace kavru::sync
