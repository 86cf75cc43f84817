#pragma once

// Removes everything this device keeps for an account: shown notifications,
// drafts, database rows, device keys and the owner marker. The session
// tokens are not touched (the session controller clears them itself).

#include "base/async/lifetime.h"
#include "base/async/single_flight.h"

#include <QString>

#include <QCoroTask>

#include <optional>

namespace kavru {
class DraftStore;
class TokenStorage;
}  // namespace kavru
namespace kavru::storage {
class AppDatabase;
}
namespace kavru::crypto {
class DeviceKeyManager;
}
namespace kavru::notification {
class ShownNotifications;
}

namespace kavru::auth {

struct EraseOptions {
    // Keep the stored invite code and add link that arrived before sign-in.
    bool keepHeldLinks = false;
    // Keep the device keys: an admission that just made them erases the
    // previous owner's data around them.
    bool keepDeviceKeys = false;
};

// What the session controller and the admitter need of the eraser (tests fake it).
class DataEraser {
public:
    virtual ~DataEraser() = default;
    // One wipe at a time: a call while a wipe of the same kind runs joins it.
    // A failure is passed on; the held links are cleared only after success.
    virtual QCoro::Task<> erase(EraseOptions options = {}) = 0;
    // "DEVICE_REVOKED" erases everything; any other code (or none) only
    // withdraws the shown notifications.
    virtual QCoro::Task<> applyRefreshDenial(std::optional<QString> code) = 0;
};

class LocalDataEraser final : public DataEraser {
public:
    LocalDataEraser(storage::AppDatabase& db, TokenStorage& tokens, crypto::DeviceKeyManager& keys,
                    notification::ShownNotifications& shown, DraftStore& drafts);

    QCoro::Task<> erase(EraseOptions options = {}) override;
    QCoro::Task<> applyRefreshDenial(std::optional<QString> code) override;

private:
    QCoro::Task<> wipe(bool keepDeviceKeys);

    storage::AppDatabase& db_;
    TokenStorage& tokens_;
    crypto::DeviceKeyManager& keys_;
    notification::ShownNotifications& shown_;
    DraftStore& drafts_;
    SingleFlight<void> wiping_;
    bool wipingKeepsKeys_ = false;
    Lifetime lifetime_;
};

}  // namespace kavru::auth
