#pragma once

// The composition root: every service of the program is registered here,
// area by area in layer order. Nothing below app/ looks anything up; each
// area's `register<Area>` hands its classes their collaborators through
// their constructors.

#include "app/platform_module.h"
#include "core/media/file_dialogs.h"

#include <QString>

#include <memory>

namespace kavru {

class ServiceRegistry;

struct CompositionInputs {
    PlatformServices platform;
    // The service address; empty: the one the build configured.
    QString apiBaseUrl;
    // The window's file dialogs; none: nothing is picked or saved.
    std::shared_ptr<media::FileDialogs> fileDialogs;
};

// The program's inputs: the system platform services over the host's
// `window` and the configured address (in the development mode
// KAVRU_API_BASE_URL may replace it).
CompositionInputs programInputs(std::shared_ptr<WindowManager> window);

void composeServices(ServiceRegistry& registry, CompositionInputs inputs);

}  // namespace kavru
