#pragma once

// Finding someone by their full username, and recording their picture
// stamp: the user service and the picture directory as the start-chat form
// and the friends picker use them.

#include "core/network/user_api.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace kavru::sync {
class FaceUpdates;
}

namespace kavru::conversation {

class UserLookup {
public:
    virtual ~UserLookup() = default;
    // GET "/v1/users/by-username/" + the name trimmed and lower-cased.
    virtual QCoro::Task<UserProfile> findByUsername(QString name) = 0;
    virtual QCoro::Task<void> recordUserStamp(QString userId, std::optional<QString> stamp) = 0;
};

class ApiUserLookup final : public UserLookup {
public:
    // Both must outlive this object.
    ApiUserLookup(const UserApi& users, sync::FaceUpdates& faces) : users_(users), faces_(faces) {}
    QCoro::Task<UserProfile> findByUsername(QString name) override;
    QCoro::Task<void> recordUserStamp(QString userId, std::optional<QString> stamp) override;

private:
    const UserApi& users_;
    sync::FaceUpdates& faces_;
};

}  // namespace kavru::conversation
