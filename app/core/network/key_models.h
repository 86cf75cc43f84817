#pragma once

// The service's key and device models as every layer above the network
// speaks them: a device's published identity and prekeys, a fetched key
// bundle, the stock of one-time prekeys and a listed device.

#include "base/bytes/bytes.h"
#include "base/json/json.h"

#include <cstdint>
#include <optional>

namespace kavru {

// A device's identity: encoded signing key (Ed25519, 33 bytes), encoded
// agreement key (X25519, 33 bytes), self-signature (64 bytes).
struct IdentityKey {
    Bytes signingKey;
    Bytes agreementKey;
    Bytes signature;
};

struct Prekey {
    uint32_t id = 0;
    Bytes publicKey;  // encoded
    std::optional<Bytes> signature;
    Json toJson() const;
    static Prekey fromJson(const Json& obj, const char* name);
};

struct WeeklyPrekeys {
    Prekey classic;
    Prekey postQuantum;
};

struct KeyBundle {
    IdentityKey identity;
    std::optional<Prekey> weeklyPrekey;
    std::optional<Prekey> pqWeeklyPrekey;
    std::optional<Prekey> oneTimePrekey;
    std::optional<Prekey> pqOneTimePrekey;
    static KeyBundle fromJson(const Json& obj);
};

struct PrekeyCounts {
    int64_t classic = 0;
    int64_t postQuantum = 0;
};

struct DeviceEntry {
    uint32_t deviceId = 0;
};

}  // namespace kavru
