#pragma once

// The media area's registrations: the media platform of the desktop
// program over the host's "mavrel/media" channel, the media store over the
// application's data folders, the blob transport, uploads, both
// downloaders and the guard that pauses them, the thumbnail loader, the
// avatar cache and the face directory. Every service is registered by its
// own type; the media platform also as `MediaPlatform`.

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
void registerMedia(ServiceRegistry& registry, const KavruMessenger* messenger = nullptr,
                   std::shared_ptr<FileDialogs> dialogs = nullptr);

}  // namespace kavru::media
