#pragma once

// The desktop media platform in the registry: `DeviceMediaPlatform` over
// the host's "mavrel/media" channel, the application's media folder and a
// private poster folder, served as `MediaPlatform`.

#include "base/channels/messenger.h"
#include "core/media/file_dialogs.h"

#include <QString>

#include <memory>

namespace kavru {
class ServiceRegistry;
}

namespace kavru::media {

// The folder poster players read their private copies from, beside the
// media folder; creates nothing.
QString posterFolder();

// `messenger` is the host's (null without a host: nothing is excluded from
// back-up and free space is unknown); `dialogs` the window's file dialogs
// (none: nothing is picked or saved).
void registerDeviceMediaPlatform(ServiceRegistry& registry, const KavruMessenger* messenger = nullptr,
                                 std::shared_ptr<FileDialogs> dialogs = nullptr);

}  // namespace kavru::media
