// The prekey top-up through the real key endpoints against the service: a
// weekly pair the service already holds is refused with "PREKEY_ID_IN_USE",
// and the top-up recovers from that refusal.
#include "core/crypto/device_key_manager.h"
#include "core/network/api_exception.h"
#include "net_rig.h"
#include "tests/unit/crypto/memory_crypto_store.h"

#include <gtest/gtest.h>

namespace kavru::nete2e {
namespace {

using crypto::test::FixedDevice;
using crypto::test::MemoryDatabase;
using crypto::test::MemorySecrets;

class PrekeyE2E : public NetE2E {};

TEST_F(PrekeyE2E, TheRefusalOfAHeldWeeklyIdCarriesItsCode) {
    auto rig = newClient();
    signUp(*rig, QStringLiteral("refused"));  // publishes weekly pair 1
    const WeeklyPrekeys again = fakeWeekly(1);
    try {
        runTask(rig->keys.uploadBundle({}, {}, again));
        ADD_FAILURE() << "the service accepted a weekly id it already holds";
    } catch (...) {
        const std::optional<ApiException> refusal = apiExceptionOf(std::current_exception());
        ASSERT_TRUE(refusal);
        EXPECT_TRUE(refusal->hasCode("PREKEY_ID_IN_USE")) << refusal->code().value_or(QString()).toStdString();
    }
}

TEST_F(PrekeyE2E, TopUpRecoversWhenTheServiceHoldsThePair) {
    auto rig = newClient();
    const Account a = signUp(*rig, QStringLiteral("topup"));  // weekly pair 1 is on the service
    MemoryDatabase db;
    MemorySecrets secrets;
    FixedDevice device(a.userId.toStdString(), a.deviceId);
    ManualClock clock;
    crypto::DeviceKeyManager keys(db, secrets, device, clock);
    runTask(keys.makeIdentity());
    crypto::PreKeyTopUp topUp(rig->keys, keys);

    // The local pair takes id 1 too: the service refuses it as in use, the
    // pair counts as accepted and the one-time prekeys go up alone.
    EXPECT_TRUE(runTask(topUp.topUpIfNeeded()));
    const PrekeyCounts stored = runTask(rig->keys.prekeyCounts());
    EXPECT_EQ(stored.classic, 100);
    EXPECT_EQ(stored.postQuantum, 100);
    const auto current = db.tables().currentWeeklyPrekey(crypto::kClassic);
    ASSERT_TRUE(current.has_value());
    EXPECT_EQ(current->id, 1u);
    EXPECT_EQ(rig->sentTo(QStringLiteral("/v1/keys/bundle"), "POST").size(), 2u);

    // The next top-up has nothing to do: no pair is offered again.
    EXPECT_FALSE(runTask(topUp.topUpIfNeeded()));
    EXPECT_EQ(rig->sentTo(QStringLiteral("/v1/keys/bundle"), "POST").size(), 2u);
}

}  // namespace
}  // namespace kavru::nete2e
