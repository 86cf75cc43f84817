/*
 * Registers the media platform so that it is built on first request, with the clock from the
 * registry and the first media store folder, and serves the same instance under its interface.
 */
#include "platform/media/device_media_module.h"

#include "platform/media/device_media_platform.h"

#include "base/registry/service_registry.h"
#include "base/time/clock.h"
#include "core/storage/storage_paths.h"

#include <QDir>
#include <QStandardPaths>

namespace kavru::media {

QString posterFolder() {
    const QDir support(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    return support.filePath(QStringLiteral("posters"));
}

void registerDeviceMediaPlatform(ServiceRegistry& registry, const KavruMessenger* messenger,
                                 std::shared_ptr<FileDialogs> dialogs) {
    // The platform receives a bare pointer to the dialogs; the shared_ptr captured here is what
    // holds them, for as long as the registry keeps this factory.
    registry.registerLazySingleton<DeviceMediaPlatform>([messenger, dialogs](ServiceRegistry& r) {
        return std::make_unique<DeviceMediaPlatform>(messenger, r.get<Clock>(), storage::mediaStoreFolders().first(),
                                                     posterFolder(), dialogs.get());
    });
    registry.registerAlias<MediaPlatform, DeviceMediaPlatform>();
}

}  // namespace kavru::media
