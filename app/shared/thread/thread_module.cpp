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

// The program's link targets: the application's link door over the session
// and the system's browser.
class ProgramLinkTargets final : public LinkTargets {
public:
    ProgramLinkTargets(session::AuthSession& session, ThemeController& theme)
        : door_(session, AppConstants::webHost()), targets_(door_, opener_, theme, AppConstants::webHost()) {}
    QString webHost() const override { return targets_.webHost(); }
    void openExternally(const QUrl& url) override { targets_.openExternally(url); }
    void openAppLink(const QUrl& url, std::optional<QString> confirmedBy,
                     std::function<void(QString)> onFailed) override {
        targets_.openAppLink(url, std::move(confirmedBy), std::move(onFailed));
    }
    std::optional<QString> signedInAccount() const override { return targets_.signedInAccount(); }

private:
    AppLinkDoor door_;
    DesktopUrlOpener opener_;
    DoorLinkTargets targets_;
};

}  // namespace

void registerThread(ServiceRegistry& registry, std::function<ThemeController&()> theme) {
    addThreadQmlModule(registry);
    registry.registerLazySingleton<StoreAttachmentMedia>([](ServiceRegistry& r) {
        return std::make_unique<StoreAttachmentMedia>(r.get<media::MediaStore>(), r.get<media::AttachmentDownloader>(),
                                                      r.get<media::ThumbnailLoader>(), r.get<media::MediaPlatform>(),
                                                      r.get<AutoDownloadPolicyService>());
    });
    registry.registerAlias<AttachmentMedia, StoreAttachmentMedia>();
    registry.registerLazySingleton<ProgramLinkTargets>([theme = std::move(theme)](ServiceRegistry& r) {
        return std::make_unique<ProgramLinkTargets>(r.get<session::AuthSession>(), theme());
    });
    registry.registerAlias<LinkTargets, ProgramLinkTargets>();
}

void registerThreadQmlTypes(ServiceRegistry& registry, DesignRuntime& design) {
    static auto* services =
        new ThreadServices(registry.get<Clock>(), registry.get<AttachmentMedia>(), registry.get<LinkTargets>());
    registerThreadQmlTypes(design, *services);
}

void addThreadQmlModule(ServiceRegistry& registry) {
    registry.get<QmlModules>().add({QStringLiteral("Kavru.Thread"), [](DesignRuntime& design, ServiceRegistry& r) {
                                        registerThreadQmlTypes(r, design);
                                    }});
}

}  // namespace kavru::thread
