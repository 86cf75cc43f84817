#include "core/conversation/user_lookup.h"

#include "core/sync/picture_directory.h"

namespace kavru::conversation {

QCoro::Task<UserProfile> ApiUserLookup::findByUsername(QString name) {
    auto finding = users_.findByUsername(name);
    co_return co_await std::move(finding);
}

QCoro::Task<void> ApiUserLookup::recordUserStamp(QString userId, std::optional<QString> stamp) {
    auto recording = faces_.upsertStamped(FaceKind::user, std::move(userId), std::move(stamp));
    co_await std::move(recording);
}

}  // namespace kavru::conversation
