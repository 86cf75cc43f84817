#pragma once

#include <QString>

namespace kavru {
class ServiceRegistry;
}

namespace kavru::storage {

// The local database (one per process). The upgrade wipe deletes the
// session's keychain items through the registered `KeychainStore` and empties
// the folders of `upgradeWipeFolders()`; its folder is kept out of back-ups
// through the registered `BackupExclusion`.
void registerStorage(ServiceRegistry& registry);

}  // namespace kavru::storage
