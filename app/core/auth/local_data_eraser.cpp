#include "core/auth/local_data_eraser.h"

#include "base/async/guarded.h"
#include "core/crypto/device_key_manager.h"
#include "core/notification/notification_service.h"
#include "core/settings/draft_store.h"
#include "core/settings/token_storage.h"
#include "core/storage/app_database.h"

namespace kavru::auth {

LocalDataEraser::LocalDataEraser(storage::AppDatabase& db, TokenStorage& tokens, crypto::DeviceKeyManager& keys,
                                 notification::ShownNotifications& shown, DraftStore& drafts)
    : db_(db), tokens_(tokens), keys_(keys), shown_(shown), drafts_(drafts) {}

QCoro::Task<> LocalDataEraser::erase(EraseOptions options) {
    const LifetimeGuard guard = lifetime_.guard();
    // A wipe of the other kind finishes first; then this one starts (or
    // joins one of its own kind).
    while (wiping_.inFlight() && wipingKeepsKeys_ != options.keepDeviceKeys) {
        try {
            auto running = wiping_.run([]() -> QCoro::Task<> { co_return; });
            co_await guarded(guard, std::move(running));
        } catch (const OwnerGone&) {
            throw;
        } catch (...) {}
    }
    if (!wiping_.inFlight()) wipingKeepsKeys_ = options.keepDeviceKeys;
    const bool keepKeys = options.keepDeviceKeys;
    auto wiped = wiping_.run([this, keepKeys] { return wipe(keepKeys); });
    co_await guarded(guard, std::move(wiped));
    if (options.keepHeldLinks) co_return;
    auto invite = tokens_.setPendingInviteToken(std::nullopt);
    co_await std::move(invite);
    auto addLink = tokens_.setPendingAddLink(std::nullopt);
    co_await std::move(addLink);
}

QCoro::Task<> LocalDataEraser::wipe(bool keepDeviceKeys) {
    const LifetimeGuard guard = lifetime_.guard();
    auto shown = shown_.clearAll();
    co_await guarded(guard, std::move(shown));
    drafts_.clear();
    auto rows = db_.wipeLocalData(keepDeviceKeys ? storage::AppDatabase::WipeScope::sparingDeviceKeys
                                                 : storage::AppDatabase::WipeScope::everything);
    co_await guarded(guard, std::move(rows));
    if (!keepDeviceKeys) {
        auto keys = keys_.erase();
        co_await guarded(guard, std::move(keys));
    }
    auto marker = tokens_.clearOwnerMarker();
    co_await std::move(marker);
}

QCoro::Task<> LocalDataEraser::applyRefreshDenial(std::optional<QString> code) {
    if (code && *code == QLatin1String("DEVICE_REVOKED")) {
        auto erasing = erase();
        co_await std::move(erasing);
        co_return;
    }
    auto shown = shown_.clearAll();
    co_await std::move(shown);
}

}  // namespace kavru::auth
