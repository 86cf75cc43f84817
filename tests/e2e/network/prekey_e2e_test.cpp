// The prekey top-up through the encryption layer's real key adapter against
// the service: a weekly pair the service already holds is refused with
// "PREKEY_ID_IN_USE", and the top-up recovers from that refusal.
#include "core/crypto/adapters/service_adapters.h"
#include "core/crypto/device_key_manager.h"
#include "net_rig.h"
#include "tests/unit/crypto/memory_crypto_store.h"

#include <gtest/gtest.h>

namespace kavru::nete2e {
namespace {

using crypto::test::FixedDevice;
using crypto::test::MemoryDatabase;
using crypto::test::MemorySecrets;

class PrekeyE2E : public NetE2E {};

TEST_F(PrekeyE2E, AdapterTurnsTheServiceRefusalIntoItsCode) {
    auto rig = newClient();
    signUp(*rig, QStringLiteral("refused"));  // publishes weekly pair 1
    crypto::KeyApiPort port(rig->keys);
    const WeeklyPrekeys again = fakeWeekly(1);
    const crypto::Prekey classic{1, again.classic.publicKey, again.classic.signature};
    const crypto::Prekey pq{1, again.postQuantum.publicKey, again.postQuantum.signature};
    try {
        runTask(port.uploadBundle(std::make_pair(classic, pq), {}, {}));
        ADD_FAILURE() << "the service accepted a weekly id it already holds";
    } catch (const crypto::KeyApiError& e) {
        EXPECT_EQ(e.code(), "PREKEY_ID_IN_USE");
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
    crypto::KeyApiPort port(rig->keys);
    crypto::PreKeyTopUp topUp(port, keys);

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
