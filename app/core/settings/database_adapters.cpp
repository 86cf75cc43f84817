#include "core/settings/database_adapters.h"

#include <utility>

namespace kavru {

QCoro::Task<std::vector<UserAudioPrefRows::Row>> DatabaseAudioRows::allUserAudioPrefs() {
    auto read = db_.run(storage::q::allUserAudioPrefs);
    const std::vector<storage::UserAudioPref> stored = co_await std::move(read);
    std::vector<Row> rows;
    rows.reserve(stored.size());
    for (const auto& pref : stored) rows.push_back(Row{pref.userId, pref.volume, pref.muted});
    co_return rows;
}

QCoro::Task<> DatabaseAudioRows::upsertUserAudioPref(Row row) {
    auto companion = storage::UserAudioPrefsCompanion::insert(row.userId);
    companion.volume = row.volume;
    companion.muted = row.muted;
    auto write = db_.run(storage::q::upsertUserAudioPref, std::move(companion));
    co_await std::move(write);
}

}  // namespace kavru
