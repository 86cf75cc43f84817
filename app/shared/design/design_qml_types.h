#pragma once

// The design's process-wide objects and their registration with QML. The
// program's start makes one DesignRuntime (with its clock and, once the
// media area supplies them, the face directory and avatar cache), keeps it
// for the life of the process and hands it to registerDesignQmlTypes; the
// QML components themselves come from the module's resources. The design's
// services and theme go into the engines' carrier (engine_services.h), where
// the helper items made in QML take them from; other areas add theirs to
// the same carrier when their QML types are registered.

#include "shared/design/design_services.h"
#include "shared/design/design_support.h"
#include "shared/design/engine_services.h"
#include "shared/design/toast_queue.h"
#include "shared/theme/platform_preferences.h"
#include "shared/theme/text_map.h"
#include "shared/theme/theme_controller.h"

namespace kavru {

class DesignRuntime {
public:
    // `faces` and `avatars` may be null: avatars then show initials, and
    // names are the callers'.
    DesignRuntime(Clock& clock, media::FaceReads* faces, media::AvatarReads* avatars, EngineServices& carrier);

    DesignServices& services() { return services_; }
    ThemeController& theme() { return theme_; }
    ToastMessenger& toasts() { return toasts_; }
    DesignSupport& support() { return support_; }
    PlatformPreferences& preferences() { return preferences_; }
    TextMap& texts() { return texts_; }
    // What the views' helper items take from their engine.
    EngineServices& carrier() { return carrier_; }

private:
    DesignServices services_;
    ThemeController theme_;
    ToastMessenger toasts_;
    DesignSupport support_;
    PlatformPreferences preferences_;
    TextMap texts_;
    EngineServices& carrier_;
};

// Registers the Kavru.Design module's C++ types and singletons. Called once,
// at start; `design` outlives every engine.
void registerDesignQmlTypes(DesignRuntime& design);

}  // namespace kavru
