#include "core/rooms/screen_sources.h"

namespace kavru::rooms {

ScreenSources systemScreenSources(std::function<screen_share::ScreenShare&()> screens) {
    return [screens = std::move(screens)](const QString& sourceId, int frameRate) -> media_room::VideoSourceFactory {
        const auto plan = screens().planCapture(sourceId, frameRate);
        const auto* capture = std::get_if<screen_share::CapturePlan>(&plan);
        if (!capture) return {};
        return [capture = *capture] { return screen_share::makeScreenCaptureBin(capture); };
    };
}

}  // namespace kavru::rooms
