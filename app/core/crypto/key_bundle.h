#pragma once

// Published keys of a device, the checks every fetched bundle and every
// received identity goes through, the byte strings that identities and
// prekeys sign, and trust-on-first-use pins.

#include "base/bytes/bytes.h"
#include "core/crypto/ports/crypto_tables.h"
#include "core/crypto/primitives.h"
#include "core/network/key_models.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace kavru::crypto {

enum class PrekeySlot { weeklyPrekey, pqWeeklyPrekey, oneTimePrekey, pqOneTimePrekey };
const char* nameOf(PrekeySlot slot) noexcept;
KeyKind kindOf(PrekeySlot slot) noexcept;

// A refused bundle: the part that failed and why. Not a StrictCheckRefused.
class BundleRefused : public std::runtime_error {
public:
    BundleRefused(std::string part, std::string reason)
        : std::runtime_error("BundleRefused(" + part + ", " + reason + ")"),
          part_(std::move(part)),
          reason_(std::move(reason)) {}
    const std::string& part() const noexcept { return part_; }
    const std::string& reason() const noexcept { return reason_; }

private:
    std::string part_;
    std::string reason_;
};

Bytes identitySigned(ByteView signingKey, ByteView agreementKey);
std::optional<Bytes> prekeySigned(PrekeySlot slot, uint32_t id, ByteView publicKey);

void checkIdentity(const IdentityKey& identity);
void checkPrekey(ByteView identitySigningKey, PrekeySlot slot, const Prekey& prekey);
void checkBundle(const KeyBundle& bundle);

// Pins of one kind of peer ("device" or "bot"), inside a transaction.
class KeyPins {
public:
    explicit KeyPins(std::string kind) : kind_(std::move(kind)) {}
    const std::string& kind() const noexcept { return kind_; }
    void check(CryptoTables& tables, const std::string& userId, uint32_t deviceId, const IdentityKey& identity) const;
    void pinOnFirstSight(CryptoTables& tables, const std::string& userId, uint32_t deviceId,
                         const IdentityKey& identity) const;

private:
    std::string kind_;
};

}  // namespace kavru::crypto
