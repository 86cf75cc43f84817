#include "core/storage/storage_module.h"

#include "base/registry/service_registry.h"
#include "base/time/clock.h"
#include "core/storage/app_database.h"
#include "core/storage/storage_paths.h"
#include "platform/keychain/keychain_store.h"

namespace kavru::storage {

namespace {

// A coroutine of its own, so the wipe's deleter keeps no lambda state alive.
QCoro::Task<void> removeKeychainItem(KeychainStore& keychain, QString key) {
    co_await keychain.remove(std::move(key));
}

}  // namespace

void registerStorage(ServiceRegistry& registry) {
    registry.registerLazySingleton<AppDatabase>([](ServiceRegistry& r) {
        KeychainStore& keychain = r.get<KeychainStore>();
        AppDatabaseOptions options;
        options.excludeFromBackup = excludeFromBackupStub;
        options.deleteKeychainItem = [&keychain](QString key) { return removeKeychainItem(keychain, std::move(key)); };
        options.wipeFolders = upgradeWipeFolders();
        options.clock = &r.get<Clock>();
        return std::make_unique<AppDatabase>(std::move(options));
    });
}

}  // namespace kavru::storage
