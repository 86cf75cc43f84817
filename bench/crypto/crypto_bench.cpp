// Benchmarks of the encryption layer. The instruction count of one
// steady-state seal + open pair is measured with callgrind on
// steadyStatePair (see the comment there).

#include "core/crypto/attachment_blob.h"
#include "core/crypto/chat_crypto.h"
#include "core/crypto/device_key_manager.h"
#include "core/crypto/ratchet_session.h"
#include "core/crypto/sender_key_crypto.h"

#include "crypto_world.h"

#include <QCoreApplication>
#include "bench/support/bench_support.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

using namespace kavru;
using namespace kavru::crypto;
using namespace kavru::crypto::test;

namespace {

// Two sessions that have exchanged a first message and a reply, so both have
// their chains: what every later direct message meets.
struct Established {
    RatchetSession alice, bob;
    Established() {
        Bytes ad = sodiumRandomBytes(204);
        Bytes base = encodeKey(KeyKind::x25519, sodiumRandomBytes(32));
        SecureBytes shared = randomSecret(32);
        Bytes weekly = sodiumRandomBytes(32);
        alice = RatchetSession::startSending(ad, base, Bytes(1266, 10), 2, kBobId,
                                             encodeKey(KeyKind::x25519, x25519PublicKey(weekly)), randomSecret(32),
                                             shared.span());
        bob = RatchetSession::startReceiving(ad, base, 1, kAliceId, shared.span(), weekly);
        Bytes m = alice.seal(Bytes{1});
        bob.open(m, RatchetHeader::read(m, 1266));
        Bytes r = bob.seal(Bytes{1});
        alice.open(r, RatchetHeader::read(r, 1));
    }
};

// One direct message of 100 bytes sealed and opened, each on a copy of the
// stored session as the session store does it.
//   valgrind --tool=callgrind --toggle-collect='*steadyStatePair*'
//     bench/crypto_bench --benchmark_filter=SteadyState --benchmark_min_time=0.01
// then divide the collected instructions by the calls.
[[gnu::noinline]] Bytes steadyStatePair(Established& s, const Bytes& payload) {
    RatchetSession sender = s.alice.copy();
    Bytes sealed = sender.seal(payload);
    RatchetSession receiver = s.bob.copy();
    Bytes plain = receiver.open(sealed, RatchetHeader::read(sealed, 1));
    s.alice = std::move(sender);
    s.bob = std::move(receiver);
    return plain;
}

void SteadyStateSealOpen100(benchmark::State& state) {
    Established s;
    Bytes payload(100, 7);
    for (auto _ : state) benchmark::DoNotOptimize(steadyStatePair(s, payload));
}
BENCHMARK(SteadyStateSealOpen100);

struct HandshakeWorld {
    FakeKeyApi api;
    Device alice{kAliceId, 1, api};
    Device bob{kBobId, 2, api};
    OwnDevice aliceOwn, bobOwn;
    KeyBundle bundle;
    HandshakeWorld() {
        alice.publish(api);
        bob.publish(api);
        aliceOwn = sync(alice.keys.ownDevice());
        bobOwn = sync(bob.keys.ownDevice());
        api.giveOneTime = true;
        bundle = api.bundleOf(api.devices[{kBobId, 2}]);
        // Keep the one-time prekeys in Bob's table for every iteration.
    }
};

void FirstMessageSeal(benchmark::State& state) {
    HandshakeWorld w;
    for (auto _ : state) {
        SentHandshake hs = w.alice.keys.sendHandshake(w.aliceOwn, kBobId, 2, w.bundle);
        RatchetSession s =
            RatchetSession::startSending(hs.associatedData, hs.firstMessage.ephemeralKey, hs.firstMessage.prefix(), 2,
                                         kBobId, hs.peerWeeklyPrekey, randomSecret(32), hs.sharedSecret.span());
        benchmark::DoNotOptimize(s.seal(Bytes(101, 1)));
    }
}
BENCHMARK(FirstMessageSeal)->Unit(benchmark::kMicrosecond);

void FirstMessageOpen(benchmark::State& state) {
    HandshakeWorld w;
    SentHandshake hs = w.alice.keys.sendHandshake(w.aliceOwn, kBobId, 2, w.bundle);
    RatchetSession s =
        RatchetSession::startSending(hs.associatedData, hs.firstMessage.ephemeralKey, hs.firstMessage.prefix(), 2,
                                     kBobId, hs.peerWeeklyPrekey, randomSecret(32), hs.sharedSecret.span());
    Bytes first = s.seal(Bytes(101, 1));
    MemoryTables tables(w.bob.db.state);
    for (auto _ : state) {
        FirstMessage m = FirstMessage::read(first);
        ReceivedHandshake r = DeviceKeyManager::receiveHandshake(tables, w.bobOwn, kAliceId, 1, m);
        RatchetSession b = RatchetSession::startReceiving(r.associatedData, m.ephemeralKey, 1, kAliceId,
                                                          r.sharedSecret.span(), r.weeklyPrekeyPrivateKey.span());
        benchmark::DoNotOptimize(b.open(first, RatchetHeader::read(first, 1266)));
    }
}
BENCHMARK(FirstMessageOpen)->Unit(benchmark::kMicrosecond);

constexpr std::size_t kHundredMiB = 100u << 20;

const Bytes& hundredMiB() {
    static const Bytes data = [] {
        Bytes b(kHundredMiB);
        for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 131);
        return b;
    }();
    return data;
}

void AttachmentSeal100MiB(benchmark::State& state) {
    const Bytes& data = hundredMiB();
    Bytes key(32, 3);
    for (auto _ : state) benchmark::DoNotOptimize(sealAttachmentBlob(data, key));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kHundredMiB));
}
BENCHMARK(AttachmentSeal100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: OpenSSL's AES-256-GCM over the same bytes in one call.
void RawOpenSslAesGcm100MiB(benchmark::State& state) {
    const Bytes& data = hundredMiB();
    Bytes key(32, 3), nonce(12, 0), out(kHundredMiB + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    for (auto _ : state) {
        int len = 0;
        EVP_EncryptInit_ex2(ctx, cipher, key.data(), nonce.data(), nullptr);
        EVP_EncryptUpdate(ctx, out.data(), &len, data.data(), static_cast<int>(data.size()));
        EVP_EncryptFinal_ex(ctx, out.data() + len, &len);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + kHundredMiB);
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_free(cipher);
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kHundredMiB));
}
BENCHMARK(RawOpenSslAesGcm100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void AttachmentOpen100MiB(benchmark::State& state) {
    Bytes key(32, 3);
    AttachmentBlob blob = sealAttachmentBlob(hundredMiB(), key);
    for (auto _ : state) benchmark::DoNotOptimize(openAttachmentBlob(blob, key));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kHundredMiB));
}
BENCHMARK(AttachmentOpen100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// A group send that renews the sender key: the payload is locked once and the
// 103-byte hand-out sealed on 768 established pairwise sessions (256 members
// with 3 devices each), all in one transaction.
struct GroupWorld {
    FakeKeyApi api;
    Device alice{kAliceId, 1, api};
    struct Scopes : ScopeResolver {
        std::optional<ScopeKind> kindOf(const std::string&) override { return ScopeKind::group; }
    } scopes;
    SenderKeyCrypto keys{alice.db, alice.signedIn, scopes, alice.chat, alice.clock};
    std::vector<SealTarget> recipients;
    GroupWorld() {
        alice.publish(api);
        char id[40];
        for (int m = 0; m < 256; ++m) {
            std::snprintf(id, sizeof id, "%08x-0000-4000-8000-000000000000", m + 16);
            for (uint32_t d = 1; d <= 3; ++d) {
                Bytes weekly = sodiumRandomBytes(32);
                RatchetSession s = RatchetSession::startSending(
                    sodiumRandomBytes(204), encodeKey(KeyKind::x25519, sodiumRandomBytes(32)), Bytes(1266, 10), d, id,
                    encodeKey(KeyKind::x25519, x25519PublicKey(weekly)), randomSecret(32), sodiumRandomBytes(32));
                s.firstMessagePrefix.reset();
                MemoryTables(alice.db.state).insertSession(s, true, 0);
                recipients.push_back(SealTarget{d, id});
            }
        }
    }
};

void GroupSendRenewing768Devices(benchmark::State& state) {
    GroupWorld w;
    OwnIds own{kAliceId, 1};
    const std::string scope = "11111111-2222-4333-8444-555555555555";
    MemoryTables t(w.alice.db.state);
    Bytes payload(200, 5);
    for (auto _ : state) {
        t.setMustRenew(scope);
        SenderKeyLock lock = w.keys.lockForSendIn(t, own, ScopeKind::group, scope, payload, w.recipients);
        std::size_t sealed = 0;
        for (const SealTarget& r : lock.handOutTo) {
            sealed +=
                w.alice.sessions.sealIn(t, r.userId, r.deviceId, PayloadKind::keyHandOut, lock.keyHandOut)->size();
        }
        benchmark::DoNotOptimize(sealed);
    }
}
BENCHMARK(GroupSendRenewing768Devices)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    return kavru::bench::runBenchmarks(argc, argv, kavru::bench::QtApp::core);
}
