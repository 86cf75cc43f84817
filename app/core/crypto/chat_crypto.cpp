/*
 * Seals payloads for lists of devices and opens incoming deliveries on top of the ratchet
 * sessions. sealFor works only with the tables and bundles it is given: devices it cannot seal for
 * are reported by throwing BundlesNeeded, fetchMissing adds their bundles to the map, and a later
 * sealFor can start sessions from them. An identity key that conflicts with the pinned one
 * surfaces as KeyPinRefused both when sealing and when opening.
 */
#include "core/crypto/chat_crypto.h"

#include "core/network/account_api.h"

#include <QDebug>

namespace kavru::crypto {

CryptoLog defaultCryptoLog() {
    return [](const std::string& line) { qWarning().noquote() << "Crypto:" << QString::fromStdString(line); };
}

ChatCrypto::ChatCrypto(CryptoDatabase& db, KeyApi& keyApi, RatchetSessions& sessions, DeviceSightings* sightings,
                       CryptoLog log)
    : db_(db), keyApi_(keyApi), sessions_(sessions), sightings_(sightings), log_(std::move(log)) {}

// The own device matters only for starting sessions from bundles, so without bundles the lookup is
// skipped.
QCoro::Task<std::optional<OwnDevice>> ChatCrypto::ownIfNeeded(const BundleMap& bundles) {
    if (bundles.empty()) co_return std::nullopt;
    co_return co_await sessions_.keys().ownDevice();
}

std::vector<SealedFor> ChatCrypto::sealFor(CryptoTables& t, const OwnDevice* own, const BundleMap& bundles,
                                           const std::vector<SealTarget>& targets, PayloadKind kind, ByteView payload) {
    std::vector<SealedFor> out;
    std::vector<SealTarget> missing;
    for (const SealTarget& target : targets) {
        // An existing session is tried first; a bundle is used only when this gives nothing, and
        // sealing is then tried again.
        std::optional<Bytes> sealed = sessions_.sealIn(t, target.userId, target.deviceId, kind, payload);
        if (!sealed) {
            // The map key is device first, then user, the same order fetchMissing inserts with.
            auto it = bundles.find({target.deviceId, target.userId});
            if (it != bundles.end() && own) {
                const std::string who = target.userId + " device " + std::to_string(target.deviceId);
                try {
                    checkBundle(it->second);
                    sessions_.startToIn(t, *own, target.userId, target.deviceId, it->second);
                } catch (const BundleRefused& e) {
                    log_("key bundle of " + who + " refused: " + e.part() + " " + e.reason());
                    throw;
                } catch (const StrictCheckRefused& e) {
                    // Only a pin conflict is translated; other refusals pass unchanged. Either way
                    // the exception ends the loop, so no ciphertext is returned for the other
                    // targets.
                    if (e.reason() != "pin") throw;
                    log_("WARNING key pin: the key bundle of " + who +
                         " carries another identity key; refused, nothing sealed for anyone, the send fails");
                    throw KeyPinRefused(target.userId, target.deviceId);
                }
                sealed = sessions_.sealIn(t, target.userId, target.deviceId, kind, payload);
            }
        }
        // Carrying on after a miss gathers all missing devices in one pass, so they can be fetched
        // together before the next attempt.
        if (!sealed) {
            missing.push_back(target);
            continue;
        }
        // The ciphertext's first byte is its message type. It has to be read before the move below
        // empties sealed.
        const int type = (*sealed)[0];
        out.push_back(SealedFor{std::move(*sealed), target.deviceId, type, target.userId});
    }
    // The caller gets a ciphertext for every target or none: what was already sealed into out is
    // dropped here.
    if (!missing.empty()) throw BundlesNeeded{missing};
    return out;
}

QCoro::Task<void> ChatCrypto::fetchMissing(BundleMap& bundles, const std::vector<SealTarget>& missing) {
    for (const SealTarget& target : missing) {
        auto fetching = keyApi_.fetchBundle(QString::fromStdString(target.userId), target.deviceId);
        KeyBundle bundle = co_await std::move(fetching);
        // A bundle already held for the device is replaced by the fresh one.
        bundles.insert_or_assign({target.deviceId, target.userId}, std::move(bundle));
    }
}

// Never returns normally: it names each device still without a session in the error it throws.
void ChatCrypto::tooManyAttempts(const std::vector<SealTarget>& missing) {
    std::string list;
    for (const SealTarget& m : missing) {
        if (!list.empty()) list += ", ";
        list += m.userId + " device " + std::to_string(m.deviceId);
    }
    throw CryptoStateError("no ratchet session to seal for " + list);
}

// The arguments are taken by value so that they live in the coroutine's frame while it is
// suspended.
QCoro::Task<std::pair<Bytes, int>> ChatCrypto::encryptBytes(std::string userId, uint32_t deviceId, PayloadKind kind,
                                                            Bytes bytes) {
    std::vector<SealTarget> targets{SealTarget{deviceId, userId}};
    auto sealed = co_await sealing<std::vector<SealedFor>>(
        [&](CryptoTables&, const SealFn& sealFn) { return sealFn(targets, kind, bytes); });
    co_return std::make_pair(std::move(sealed.front().ciphertext), sealed.front().msgType);
}

QCoro::Task<Bytes> ChatCrypto::decryptToBytes(Delivery delivery, Bytes bytes) {
    Bytes plain;
    try {
        plain = co_await sessions_.open(delivery, bytes);
    } catch (const StrictCheckRefused& e) {
        if (e.reason() != "pin") throw;
        log_(std::string("key pin: a ") + (delivery.msgType == 13 ? "Bot seal" : "first message") + " from " +
             delivery.fromUser + " device " + std::to_string(delivery.fromDevice) +
             " carries another identity key; refused, nothing shown");
        throw KeyPinRefused(delivery.fromUser, delivery.fromDevice);
    }
    // Runs only after the delivery opened, so a refused one records no sighting. A failure to
    // record is just logged, since the plaintext is already in hand and must still reach the
    // caller.
    if (delivery.msgType != 13 && sightings_) {
        try {
            co_await sightings_->sawDevice(delivery.fromUser, delivery.fromDevice);
        } catch (const std::exception& e) {
            log_(std::string("device sighting not recorded: ") + e.what());
        }
    }
    co_return plain;
}

// Works on the caller's tables and, unlike decryptToBytes, neither logs a pin conflict nor records
// a sighting; a caller that wants these does them itself.
Bytes ChatCrypto::decryptToBytesIn(CryptoTables& t, const OwnDevice* own, const Delivery& delivery, ByteView bytes) {
    try {
        return sessions_.openIn(t, own, delivery, bytes);
    } catch (const StrictCheckRefused& e) {
        if (e.reason() != "pin") throw;
        throw KeyPinRefused(delivery.fromUser, delivery.fromDevice);
    }
}

QCoro::Task<void> ChatCrypto::retireSessionsOutside(std::string userId, std::vector<uint32_t> activeDevices) {
    co_await sessions_.retireDevicesNotIn(std::move(userId), std::move(activeDevices));
}

}  // namespace kavru::crypto
