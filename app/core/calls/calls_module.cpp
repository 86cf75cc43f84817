#include "core/calls/calls_module.h"

#include "base/registry/service_registry.h"
#include "core/calls/high_preparation.h"
#include "core/calls/noise_suppression_engine.h"
#include "core/settings/audio_prefs.h"

namespace kavru::calls {

void registerCalls(ServiceRegistry& registry, const KavruMessenger* host) {
    registry.registerLazySingleton<NoiseSuppressionEngine>(
        [host] { return std::make_unique<NoiseSuppressionEngine>(host); });
    registry.registerLazySingleton<HighPreparation>([](ServiceRegistry& r) {
        return std::make_unique<HighPreparation>(r.get<NoiseSuppressionEngine>(), r.get<NoiseSuppressionService>());
    });
}

}  // namespace kavru::calls
