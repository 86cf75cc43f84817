#pragma once

// The preferences' link to the local database: the per-user audio rows
// over AppDatabase.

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

}  // namespace kavru
