/*
 * Wires the call area into the service registry and the QML engine. One CallBloc sits at the
 * centre, and thin adapters around it serve the shell, the conversations, the toggles and the call
 * screens, so they all act on the same call. Services are mostly made when first asked for, while
 * the followers are registered as eager and so pull the controller into being with them. Opening a
 * call route builds a CallRouteScreen, whose holders feed the facade that its page binds.
 * RouteScreens and QmlModules are fetched during registration itself and must already be in the
 * registry by then.
 */
#include "features/calls/calls_module.h"

#include "base/random/random_source.h"
#include "base/registry/service_registry.h"
#include "base/time/clock.h"
#include "core/calls/call_crypto.h"
#include "core/calls/call_tones.h"
#include "core/notification/call_notices.h"
#include "core/settings/audio_prefs.h"
#include "core/settings/local_audio_prefs.h"
#include "core/settings/token_storage.h"
#include "features/calls/call_bloc_bindings.h"
#include "features/calls/call_routes.h"
#include "features/calls/call_screens.h"
#include "features/calls/call_share_runners.h"
#include "features/calls/call_strip.h"
#include "features/calls/stored_caller_names.h"
#include "features/calls/calls_texts.h"
#include "features/calls/share_box_screen.h"
#include "features/calls/share_sound.h"
#include "features/calls/share_stage.h"
#include "features/calls/share_thumbnail.h"
#include "features/shell/route_screens.h"
#include "features/shell/router.h"
#include "features/shell/shell_bindings.h"
#include "features/shell/view_doors.h"
#include "shared/design/design_qml_types.h"
#include "shared/design/qml_modules.h"
#include "shared/theme/text_map.h"
#include "shared/theme/theme_controller.h"
#include "core/calls/room_video.h"
#include "platform/media_room/video_track_item.h"

#include <QQmlEngine>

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

namespace {

// The page addresses in addCallRoutes spell this same name as folders (Kavru/Calls), so the two
// have to change together.
constexpr char kUri[] = "Kavru.Calls";

// One call screen: its place, its holders and the facade the page binds.
class CallRouteScreen final : public shell::RouteScreen {
public:
    // The members are built in the order they are declared, and each needs the ones before it: the
    // cubit takes the place, and the facade takes both cubits. The video is looked up once, by the
    // call id the session has at this moment, with an empty string passed when there is none; a
    // later change of id does not reach this screen.
    CallRouteScreen(CallScreenKind kind, CallScreenCall& call, CallShare& share, RoomVideos& video,
                    shell::Router& router, const QString& location, CallerNames& names, Clock& clock,
                    shell::LockScreen& lock, ThemeController& theme)
        : place_(router, location),
          cubit_(kind, call, place_, names, clock, lock),
          chrome_(clock),
          facade_(
              std::make_unique<CallScreenFacade>(cubit_, chrome_, theme, clock, call.stackCorner(), share,
                                                 video.videoOf(call.callState().session.callId.value_or(QString())))) {}
    // The facade holds on to the cubits, so it has to go first. The reverse order of declaration
    // gives the same result, and the reset keeps that true if the members are ever moved.
    ~CallRouteScreen() override { facade_.reset(); }
    QObject* facade() override { return facade_.get(); }
    // Closes the holders but leaves the facade standing, so a page still bound to it has a live
    // object until the screen itself is destroyed.
    void close() override {
        cubit_.close();
        chrome_.close();
    }

private:
    // This order is part of the design: a member may refer only to those above it, both while
    // being built and while being torn down.
    RouterCallScreenPlace place_;
    CallScreenCubit cubit_;
    CallChromeCubit chrome_;
    std::unique_ptr<CallScreenFacade> facade_;
};

// Adds one entry for each row of the table. The theme comes as a function because it is called
// only when a screen is made, not while the routes are being registered. The entries keep a
// reference to the registry, which must therefore outlive them.
void addCallRoutes(ServiceRegistry& registry, std::function<ThemeController&()> theme) {
    struct Route {
        const char* screen;
        const char* file;
        const char* location;
        CallScreenKind kind;
    };
    // Each row joins a screen's name, its page file, its location and the kind its cubit runs as.
    // The first row, for instance, gives the page qrc:/qt/qml/Kavru/Calls/IncomingCallPage.qml.
    static constexpr Route kRoutes[] = {
        {"incoming-call", "IncomingCallPage", "/calls/incoming", CallScreenKind::incoming},
        {"outgoing-call", "OutgoingCallPage", "/calls/outgoing", CallScreenKind::outgoing},
        {"active-call", "ActiveCallPage", kActiveCallLocation, CallScreenKind::active},
    };
    auto& screens = registry.get<shell::RouteScreens>();
    for (const Route& route : kRoutes) {
        screens.add(shell::RouteScreenEntry{
            QString::fromLatin1(route.screen),
            QStringLiteral("qrc:/qt/qml/Kavru/Calls/%1.qml").arg(QLatin1String(route.file)),
            [&registry, theme, route](const shell::RouteContext& context) -> std::unique_ptr<shell::RouteScreen> {
                // Runs on each opening, so every visit gets fresh cubits and a fresh facade, while
                // the call, its share and the caller names come from the registry. The row was
                // copied into the lambda, since the loop's reference ends with its turn.
                return std::make_unique<CallRouteScreen>(
                    route.kind, registry.get<CallScreenCall>(), registry.get<CallShare>(), registry.get<RoomVideos>(),
                    context.router, QString::fromLatin1(route.location), registry.get<CallerNames>(),
                    registry.get<Clock>(), registry.get<shell::LockScreen>(), theme());
            }});
    }
}

}  // namespace

void registerCallController(ServiceRegistry& registry, std::function<ThemeController&()> theme) {
    // The own screen share: the voice channel's runner over the device's
    // room, for as long as the call's lease holds it.
    registry.registerLazySingleton<CallShareRunners>([](ServiceRegistry& r) {
        // The share's screens and frame are passed as functions, so making the runners does not
        // make them; they are looked up when a runner calls for them.
        return std::make_unique<RoomCallShareRunners>(
            r.get<rooms::RoomShareControl>(), r.get<CallRoomHolding>(),
            [&r]() -> voice::ShareScreens& { return r.get<voice::ShareScreens>(); },
            [&r]() -> voice::ShareFrame& { return r.get<voice::ShareFrame>(); }, r.get<Clock>());
    });
    registry.registerLazySingleton<CallSignals>([](ServiceRegistry& r) {
        return std::make_unique<SignalingServiceCallSignals>(r.get<CallSignalingService>());
    });
    registry.registerLazySingleton<CallBloc>([](ServiceRegistry& r) {
        // Playback bundles the output volume as an observable with the local audio preferences.
        // Whether frame encryption is here is asked anew at each call of the function, so the
        // controller does not depend on an answer taken at construction. The seed is likewise
        // drawn when the controller asks for one.
        return std::make_unique<CallBloc>(
            r.get<CallSignals>(), r.get<CallRooms>(), r.get<CallShareRunners>(),
            CallPlayback{r.get<OutputVolumeService>().observable(), r.get<LocalAudioPrefs>()}, r.get<SignedInDevice>(),
            r.get<Clock>(), RandomSource::system(),
            std::function<bool()>([&r] { return r.get<conversations::FrameEncryption>().here(); }),
            [] { return CallCrypto::generateSeed(); });
    });
    registry.registerLazySingleton<ActiveCallProbe>(
        [](ServiceRegistry& r) { return std::make_unique<CallBlocActiveCallProbe>(r.get<CallBloc>()); });
    registry.registerLazySingleton<shell::CallWatch>(
        [](ServiceRegistry& r) { return std::make_unique<CallBlocSessions>(r.get<CallBloc>()); });
    registry.registerLazySingleton<CallToggles>(
        [](ServiceRegistry& r) { return std::make_unique<CallBlocToggles>(r.get<CallBloc>()); });
    // Not the CallBloc registered above but the conversations' type of the same name, served here
    // by a door over this area's controller.
    registry.registerLazySingleton<conversations::CallBloc>(
        [](ServiceRegistry& r) { return std::make_unique<ConversationCallDoor>(r.get<CallBloc>()); });
    // Making the followers resolves CallWatch, then CallBloc, and with it the signals, rooms,
    // share runners, playback and device. All of those must be resolvable by the time eager
    // singletons are made, even if no call is ever placed.
    registry.registerEagerSingleton<CallFollowers>([](ServiceRegistry& r) {
        return std::make_unique<CallFollowers>(r.get<shell::CallWatch>(), r.get<shell::IncomingCallRinging>(),
                                               r.get<CallTones>());
    });
    registry.registerLazySingleton<CallScreenCall>(
        [](ServiceRegistry& r) { return std::make_unique<CallBlocScreenCall>(r.get<CallBloc>()); });
    registry.registerLazySingleton<CallShare>(
        [](ServiceRegistry& r) { return std::make_unique<CallBlocShare>(r.get<CallBloc>()); });
    registry.registerLazySingleton<CallerNames>(
        [](ServiceRegistry& r) { return std::make_unique<StoredCallerNames>(r.get<storage::AppDatabase>()); });
    registry.registerLazySingleton<CallStripRoutes>(
        [](ServiceRegistry& r) { return std::make_unique<RouterCallStripRoutes>(r.get<shell::Router>()); });
    // The voice session's share box, over the whole window.
    registry.registerLazySingleton<voice::ShareBoxWindow>(
        [theme](ServiceRegistry& r) { return std::make_unique<DoorShareBoxWindow>(r.get<shell::ViewDoors>(), theme); });
    addCallsQmlModule(registry);
    // Moves the theme function away, so any registration that needs it has to stand above this
    // line.
    addCallRoutes(registry, std::move(theme));
}

// The objects made here are static and stay until the program ends, because QML keeps pointers to
// registered singleton instances. They are built on the first call and hold the theme and registry
// given then.
void registerCallsQmlTypes(DesignRuntime& design, ServiceRegistry& registry) {
    ThemeController& theme = design.theme();
    static TextMap* texts = new TextMap(kCallsTexts, theme);
    // The strips are made over the call and the router, which are asked for
    // when the first strip is made.
    static auto* strips = new CallStripServices(
        [&registry] {
            return std::make_unique<CallStripCubit>(registry.get<CallScreenCall>(), registry.get<CallStripRoutes>(),
                                                    registry.get<Clock>());
        },
        theme);
    design.carrier().provide(*strips);
    qmlRegisterType<CallStripLink>(kUri, 1, 0, "CallStripLink");
    qmlRegisterType<ShareThumbnail>(kUri, 1, 0, "ShareThumbnail");
    media_room::VideoTrackItem::registerIn(kUri);
    // The engine takes no ownership of an instance registered this way, and the object must
    // outlive the engine, which the static pointer sees to.
    qmlRegisterSingletonInstance(kUri, 1, 0, "CallsTexts", texts);
    // QML reports this text as the error when a page tries to create one of the types below.
    // Registering them still lets pages name the types, while the instances come from C++ with
    // their cubits already attached.
    const QString byScreens = QStringLiteral("made by its screen");
    qmlRegisterUncreatableType<CallScreenFacade>(kUri, 1, 0, "CallScreenFacade", byScreens);
    qmlRegisterUncreatableType<CallStripFacade>(kUri, 1, 0, "CallStripFacade", byScreens);
    qmlRegisterUncreatableType<CornerStackFacade>(kUri, 1, 0, "CornerStackFacade", byScreens);
    qmlRegisterUncreatableType<ShareBoxFacade>(kUri, 1, 0, "ShareBoxFacade", byScreens);
    qmlRegisterUncreatableType<ShareFullScreenFacade>(kUri, 1, 0, "ShareFullScreenFacade", byScreens);
    qmlRegisterUncreatableType<ShareSoundVolumeFacade>(kUri, 1, 0, "ShareSoundVolumeFacade", byScreens);
    static auto* stageWords = new StageWordsFacade(theme);
    qmlRegisterSingletonInstance(kUri, 1, 0, "StageWords", stageWords);
}

// Only puts the module down by name with a function; the types are registered when that function
// is called with a design runtime. It captures nothing, as both arguments are handed in then.
void addCallsQmlModule(ServiceRegistry& registry) {
    registry.get<QmlModules>().add({QString::fromLatin1(kUri), [](DesignRuntime& design, ServiceRegistry& r) {
                                        registerCallsQmlTypes(design, r);
                                    }});
}

}  // namespace kavru::calls
