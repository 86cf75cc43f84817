/*
 * Connects a method channel to the global input engine in both directions: calls from the
 * application start and stop the watch, and the engine's callback sends its events back over the
 * same channel. One heap object holds the channel, input source, engine and release signals, whose
 * callbacks capture its address, so it must not be moved.
 */
#include "host/push_to_talk_channel.h"

#include "base/channels/channel_error.h"
#include "base/channels/method_channel.h"
#include "platform/global_input/release_signals.h"
#include "platform/global_input/x11_input_source.h"

#include <memory>

namespace kavru::host {

QVariant handlePushToTalkCall(global_input::GlobalInputEngine& engine, const MethodCall& call) {
    if (call.method == QLatin1String("watch")) return engine.watch(call.arguments);
    if (call.method == QLatin1String("unwatch")) {
        engine.unwatch();
        return {};
    }
    // Nothing to ask the system for: on X11 the watch needs no permission.
    if (call.method == QLatin1String("permission") || call.method == QLatin1String("requestPermission"))
        return engine.permission();
    throw ChannelNotImplemented();
}

namespace {

// Everything the channel needs, made once on the main thread.
struct PushToTalkHost {
    explicit PushToTalkHost(const KavruMessenger* messenger)
        : channel(QString::fromLatin1(kPushToTalkChannel), messenger),
          engine(
              source, Clock::system(),
              [this](const QString& method, const QString& name) { channel.invokeMethodWithoutReply(method, name); }),
          releases([this] { engine.releaseAll(); }) {
        // Source and engine need each other: the engine takes the source when built, so the source
        // learns of the engine only here.
        source.setEngine(&engine);
        channel.setMethodCallHandler([this](const MethodCall& call) { return handlePushToTalkCall(engine, call); });
    }

    // The order of these members matters: the engine is built from the source, and the release
    // callback uses the engine. Destruction runs in reverse, so the release signals go before the
    // engine they call.
    MethodChannel channel;
    global_input::X11InputSource source;
    global_input::GlobalInputEngine engine;
    global_input::ReleaseSignals releases;
};

}  // namespace

void registerPushToTalkChannel(const Registrar& registrar) {
    if (!registrar.messenger) return;
    static std::unique_ptr<PushToTalkHost> host;
    host = std::make_unique<PushToTalkHost>(registrar.messenger);
}

}  // namespace kavru::host
