#include "shared/thread/thread_module.h"

#include "base/registry/service_registry.h"
#include "shared/design/design_qml_types.h"
#include "shared/design/qml_modules.h"
#include "core/constants/app_constants.h"
#include "core/links/app_link_door.h"
#include "core/media/attachment_download.h"
#include "core/media/media_platform.h"
#include "core/media/media_store.h"
#include "core/media/thumbnail_loader.h"
#include "core/session/auth_state.h"
#include "core/settings/other_prefs.h"
#include "platform/url/url_opener.h"
#include "shared/theme/theme_controller.h"
#include "shared/thread/thread_media.h"
#include "shared/thread/thread_qml_types.h"
#include "shared/thread/thread_services.h"

namespace kavru::thread {

namespace {

// The link door and browser the thread's links go through.
struct ThreadLinks {
    explicit ThreadLinks(ServiceRegistry& r, ThemeController& theme)
        : door(r.isRegistered<session::AuthSession>()
                   ? std::make_unique<AppLinkDoor>(r.get<session::AuthSession>(), AppConstants::webHost())
                   : nullptr),
          targets(door.get(), opener, theme, AppConstants::webHost()) {}
    std::unique_ptr<AppLinkDoor> door;
    DesktopUrlOpener opener;
    DoorLinkTargets targets;
};

}  // namespace

void registerThread(ServiceRegistry& registry) {
    addThreadQmlModule(registry);
    if (registry.isRegistered<media::MediaStore>() && registry.isRegistered<media::AttachmentDownloader>() &&
        registry.isRegistered<media::ThumbnailLoader>() && registry.isRegistered<media::MediaPlatform>()) {
        registry.registerLazySingleton<StoreAttachmentMedia>([](ServiceRegistry& r) {
            return std::make_unique<StoreAttachmentMedia>(
                r.get<media::MediaStore>(), r.get<media::AttachmentDownloader>(), r.get<media::ThumbnailLoader>(),
                r.get<media::MediaPlatform>(),
                r.isRegistered<AutoDownloadPolicyService>() ? &r.get<AutoDownloadPolicyService>() : nullptr);
        });
        registry.registerAlias<AttachmentMedia, StoreAttachmentMedia>();
    }
}

void registerThreadQmlTypes(ServiceRegistry& registry, DesignRuntime& design) {
    ThemeController& theme = design.theme();
    AttachmentMedia* media = registry.isRegistered<AttachmentMedia>() ? &registry.get<AttachmentMedia>() : nullptr;
    LinkTargets* links = nullptr;
    if (registry.isRegistered<LinkTargets>()) {
        links = &registry.get<LinkTargets>();
    } else {
        static auto* ours = new ThreadLinks(registry, theme);
        links = &ours->targets;
    }
    static auto* services =
        new ThreadServices(registry.isRegistered<Clock>() ? registry.get<Clock>() : Clock::system(), media, links);
    registerThreadQmlTypes(design, *services);
}

void addThreadQmlModule(ServiceRegistry& registry) {
    registry.get<QmlModules>().add({QStringLiteral("Kavru.Thread"), [](DesignRuntime& design, ServiceRegistry& r) {
                                        registerThreadQmlTypes(r, design);
                                    }});
}

}  // namespace kavru::thread
