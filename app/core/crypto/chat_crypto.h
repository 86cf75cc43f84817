#pragma once

// The one entry point for pairwise ciphertexts: seals one payload for many
// devices in one transaction (fetching bundles where a device has no session
// yet) and opens inbound ciphertexts through their door.

#include "core/crypto/delivery.h"
#include "core/crypto/ratchet_sessions.h"

#include <QCoroTask>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kavru {
class KeyApi;
}  // namespace kavru

namespace kavru::crypto {

using SealFn = std::function<std::vector<SealedFor>(const std::vector<SealTarget>&, PayloadKind, ByteView)>;
using CryptoLog = std::function<void(const std::string&)>;
CryptoLog defaultCryptoLog();

class ChatCrypto {
public:
    ChatCrypto(CryptoDatabase& db, KeyApi& keyApi, RatchetSessions& sessions, DeviceSightings* sightings,
               CryptoLog log = defaultCryptoLog());

    // Runs work in one rerunnable transaction with a seal function (grouped
    // with the seals submitted next to it); what work writes commits
    // together with the seals, or nothing does. Like every
    // transaction closure, work runs on the database worker and may run again
    // when SQLite reports busy: it keeps no effects outside the database.
    template <class T>
    QCoro::Task<T> sealing(std::function<T(CryptoTables&, const SealFn&)> work);

    template <class T>
    QCoro::Task<T> seal(std::vector<SealTarget> targets, PayloadKind kind, Bytes payload,
                        std::function<T(CryptoTables&, std::vector<SealedFor>)> then) {
        co_return co_await sealing<T>(
            [&](CryptoTables& t, const SealFn& sealFn) { return then(t, sealFn(targets, kind, payload)); });
    }

    QCoro::Task<std::pair<Bytes, int>> encryptBytes(std::string userId, uint32_t deviceId, PayloadKind kind,
                                                    Bytes bytes);
    QCoro::Task<Bytes> decryptToBytes(Delivery delivery, Bytes bytes);
    // The same inside a caller's transaction (sender-key hand-outs); the
    // sighting is the caller's to report after commit.
    Bytes decryptToBytesIn(CryptoTables& t, const OwnDevice* own, const Delivery& delivery, ByteView bytes);
    QCoro::Task<void> retireSessionsOutside(std::string userId, std::vector<uint32_t> activeDevices);

    RatchetSessions& sessions() { return sessions_; }
    DeviceSightings* sightings() { return sightings_; }

private:
    struct BundlesNeeded {
        std::vector<SealTarget> missing;
    };
    using BundleMap = std::map<std::pair<uint32_t, std::string>, KeyBundle>;

    std::vector<SealedFor> sealFor(CryptoTables& t, const OwnDevice* own, const BundleMap& bundles,
                                   const std::vector<SealTarget>& targets, PayloadKind kind, ByteView payload);
    QCoro::Task<void> fetchMissing(BundleMap& bundles, const std::vector<SealTarget>& missing);
    [[noreturn]] void tooManyAttempts(const std::vector<SealTarget>& missing);
    QCoro::Task<std::optional<OwnDevice>> ownIfNeeded(const BundleMap& bundles);

    CryptoDatabase& db_;
    KeyApi& keyApi_;
    RatchetSessions& sessions_;
    DeviceSightings* sightings_;
    CryptoLog log_;
};

template <class T>
QCoro::Task<T> ChatCrypto::sealing(std::function<T(CryptoTables&, const SealFn&)> work) {
    BundleMap bundles;
    for (int attempt = 1;; ++attempt) {
        std::optional<OwnDevice> own = co_await ownIfNeeded(bundles);
        std::optional<T> result;
        std::optional<BundlesNeeded> needed;
        try {
            co_await db_.grouped([&](CryptoTables& t) {
                result.reset();
                SealFn sealFn = [&](const std::vector<SealTarget>& targets, PayloadKind kind, ByteView payload) {
                    return sealFor(t, own ? &*own : nullptr, bundles, targets, kind, payload);
                };
                result.emplace(work(t, sealFn));
            });
        } catch (const BundlesNeeded& e) {
            needed = e;
        }
        if (!needed) co_return std::move(*result);
        if (attempt == 3) tooManyAttempts(needed->missing);
        co_await fetchMissing(bundles, needed->missing);
    }
}

}  // namespace kavru::crypto
