#pragma once

// The media area's registrations: the media store over the application's
// data folders, the blob transport, uploads, both downloaders and the guard
// that pauses them, the describer, the thumbnail loader, the avatar cache
// and the face directory, each by its own type. They use the `MediaPlatform`
// registered beside them (the desktop's, in platform/media). The sync
// engine's ports that the media area answers (`sync_ports.h`) come with them.

namespace kavru {
class ServiceRegistry;
}

namespace kavru::media {

void registerMedia(ServiceRegistry& registry);

}  // namespace kavru::media
