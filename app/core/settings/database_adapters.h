#pragma once

// The preferences' links to the local database: the per-user audio rows
// over AppDatabase, and the keychain deletion the database's upgrade wipe
// runs, made from the keychain store.

#include "core/settings/local_audio_prefs.h"
#include "core/storage/app_database.h"
#include "platform/keychain/keychain_store.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <vector>

namespace kavru {

// The rows of "user_audio_prefs" read and written through the database's
// worker. Failures of the database reach the caller unchanged.
class DatabaseAudioRows final : public UserAudioPrefRows {
public:
    explicit DatabaseAudioRows(storage::AppDatabase& db) : db_(db) {}

    QCoro::Task<std::vector<Row>> allUserAudioPrefs() override;
    // Creates the user's row or replaces its volume and mute.
    QCoro::Task<> upsertUserAudioPref(Row row) override;

private:
    storage::AppDatabase& db_;
};

// `AppDatabaseOptions::deleteKeychainItem` over `store`: deletes one item
// and awaits it; a missing item is fine, any other failure is thrown (and so
// fails the opening). `store` must outlive the database.
std::function<QCoro::Task<void>(QString key)> keychainItemDeleter(KeychainStore& store);

}  // namespace kavru
