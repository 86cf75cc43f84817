#include "core/storage/storage_module.h"

#include "base/registry/service_registry.h"
#include "base/time/clock.h"
#include "core/storage/app_database.h"
#include "core/storage/storage_paths.h"
#include "platform/keychain/keychain_store.h"

namespace kavru::storage {

void registerStorage(ServiceRegistry& registry) {
    registry.registerLazySingleton<AppDatabase>([](ServiceRegistry& r) {
        AppDatabaseOptions options;
        BackupExclusion& exclusion = r.get<BackupExclusion>();
        options.excludeFromBackup = [&exclusion](QString path) { return exclusion.excludeFromBackup(std::move(path)); };
        return std::make_unique<AppDatabase>(r.get<Clock>(), r.get<KeychainStore>(), upgradeWipeFolders(),
                                             std::move(options));
    });
}

}  // namespace kavru::storage
