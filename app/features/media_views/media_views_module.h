#pragma once

// The media views: the preview of files before they are sent, the
// clipboard paste door, and the photo and video viewers.
//
// Other areas open them through two services:
//   - `MediaPreviews::present(caption, files, community)` pushes the
//     preview page and completes with the `OutgoingAttachment`s to send, or
//     with nothing;
//   - `MediaViewers::openPhoto` / `openVideo` push a viewer for a local file.
// A surface that takes pasted pictures places `ClipboardPasteDoor` (QML,
// Kavru.MediaViews) with the registry's `ClipboardImages`, handed out by
// its facade.

namespace kavru {
class ServiceRegistry;
class ThemeController;
}  // namespace kavru

namespace kavru::media_views {

// `MediaPreviews`, `MediaViewers` and `ClipboardImages` (they need the
// router and the media platform, `media::MediaPlatform`, when first used) and the three route
// screens: "media-preview", "photo-viewer", "video-viewer".
void registerMediaViews(ServiceRegistry& registry);

// The QML module Kavru.MediaViews: the facades, the items and
// "MediaViewsTexts".
void registerMediaViewsQmlTypes(ThemeController& theme);

// Adds the area's QML module (Kavru.MediaViews) to the registry's `QmlModules`; its
// `registerMediaViews` does.
void addMediaViewsQmlModule(ServiceRegistry& registry);

}  // namespace kavru::media_views
