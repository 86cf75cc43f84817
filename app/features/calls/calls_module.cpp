#include "features/calls/calls_module.h"

#include "base/random/random_source.h"
#include "base/registry/service_registry.h"
#include "base/time/clock.h"
#include "core/calls/call_crypto.h"
#include "core/calls/call_tones.h"
#include "core/notification/call_notices.h"
#include "core/settings/token_storage.h"
#include "features/calls/call_bloc_bindings.h"
#include "features/shell/shell_bindings.h"

namespace kavru::calls {

// The ringing notice and the call sounds, bound to the controller's sessions
// for the life of the program.
class CallFollowers {
public:
    // The ringing notice is asked for only to be made.
    CallFollowers(shell::CallWatch& calls, shell::IncomingCallRinging& ringing, CallTones& tones) : sounds_(tones) {
        sounds_.bind(calls.sessions(), calls.session());
    }

private:
    notification::CallSounds sounds_;
};

void registerCallController(ServiceRegistry& registry) {
    registry.registerLazySingleton<CallBloc>([](ServiceRegistry& r) {
        return std::make_unique<CallBloc>(
            r.get<CallSignals>(), r.get<CallRooms>(), r.get<SignedInDevice>(), r.get<Clock>(), RandomSource::system(),
            r.get<conversations::FrameEncryption>().here(), [] { return CallCrypto::generateSeed(); });
    });
    registry.registerLazySingleton<ActiveCallProbe>(
        [](ServiceRegistry& r) { return std::make_unique<CallBlocActiveCallProbe>(r.get<CallBloc>()); });
    registry.registerLazySingleton<shell::CallWatch>(
        [](ServiceRegistry& r) { return std::make_unique<CallBlocSessions>(r.get<CallBloc>()); });
    registry.registerLazySingleton<CallToggles>(
        [](ServiceRegistry& r) { return std::make_unique<CallBlocToggles>(r.get<CallBloc>()); });
    registry.registerLazySingleton<conversations::CallBloc>(
        [](ServiceRegistry& r) { return std::make_unique<ConversationCallDoor>(r.get<CallBloc>()); });
    registry.registerEagerSingleton<CallFollowers>([](ServiceRegistry& r) {
        return std::make_unique<CallFollowers>(r.get<shell::CallWatch>(), r.get<shell::IncomingCallRinging>(),
                                               r.get<CallTones>());
    });
}

}  // namespace kavru::calls
