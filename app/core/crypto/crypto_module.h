#pragma once

// The encryption layer's registrations: one of each service, over the local
// database, the keychain, the signed-in device and the key and device
// endpoints. The scope kinds and the device sightings it reads are
// registered by the sync engine (crypto::ScopeResolver, crypto::DeviceSightings).

namespace kavru {
class ServiceRegistry;
}

namespace kavru::crypto {

void registerCrypto(ServiceRegistry& registry);

}  // namespace kavru::crypto
