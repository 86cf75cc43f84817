/*
 * Connects the sharing-frame channel to the X11 frame that marks a shared display. A call arrives
 * at the handler, is parsed here and is passed on to the frame, which reports where it draws
 * through an area object shared by the whole process.
 */
#include "host/sharing_frame_channel.h"

#include "base/channels/channel_error.h"
#include "base/channels/method_channel.h"
#include "platform/screen_share/x11_sharing_frame.h"

#include <memory>

namespace kavru::host {

QVariant handleSharingFrameCall(screen_share::SharingFrame& frame, const MethodCall& call) {
    if (call.method == QLatin1String("show")) {
        // Arguments that name no display leave a frame already shown as it is.
        const std::optional<screen_share::SharingFrameRequest> request =
            screen_share::parseSharingFrameShow(call.arguments);
        // False therefore covers both unusable arguments and a frame that reports it could not be
        // shown.
        return request ? frame.show(*request) : false;
    }
    if (call.method == QLatin1String("hide")) {
        frame.hide();
        return {};
    }
    throw ChannelNotImplemented();
}

std::shared_ptr<screen_share::SharingFrameArea> sharingFrameArea() {
    static const auto area = std::make_shared<screen_share::SharingFrameArea>();
    return area;
}

namespace {

struct SharingFrameHost {
    explicit SharingFrameHost(const KavruMessenger* messenger)
        : channel(QString::fromLatin1(kSharingFrameChannel), messenger), frame(QString(), sharingFrameArea()) {
        // Installed once channel and frame both exist, because the handler reaches the frame
        // through this object; the object must not move afterwards.
        channel.setMethodCallHandler([this](const MethodCall& call) { return handleSharingFrameCall(frame, call); });
    }

    MethodChannel channel;
    screen_share::X11SharingFrame frame;
};

}  // namespace

void registerSharingFrameChannel(const Registrar& registrar) {
    if (!registrar.messenger) return;
    static std::unique_ptr<SharingFrameHost> host;
    host = std::make_unique<SharingFrameHost>(registrar.messenger);
}

}  // namespace kavru::host
