#include "features/media_views/media_views_module.h"

#include "features/media_views/clipboard_paste_door.h"
#include "features/media_views/encoded_image.h"
#include "features/media_views/media_preview_screen.h"
#include "features/media_views/media_viewers.h"
#include "features/media_views/media_views_texts.h"
#include "features/media_views/viewer_rules.h"

#include "base/registry/service_registry.h"
#include "shared/design/design_qml_types.h"
#include "shared/design/qml_modules.h"
#include "features/shell/route_screens.h"
#include "features/shell/router.h"
#include "platform/screen_awake/screen_awake.h"

#include <QQmlEngine>

namespace kavru::media_views {

namespace {

constexpr char kUri[] = "Kavru.MediaViews";

// The preview's page: the facade lives as long as the page or the caller
// awaiting it; leaving the page completes it with nothing.
class PreviewScreen final : public shell::RouteScreen {
public:
    explicit PreviewScreen(std::shared_ptr<MediaPreviewFacade> facade) : facade_(std::move(facade)) {}
    ~PreviewScreen() override { facade_->dismissed(); }
    QObject* facade() override { return facade_.get(); }
    void close() override { facade_->dismissed(); }

private:
    std::shared_ptr<MediaPreviewFacade> facade_;
};

// A viewer's page; closing releases its player at once.
template <class Facade>
class ViewerScreen final : public shell::RouteScreen {
public:
    explicit ViewerScreen(std::unique_ptr<Facade> facade) : facade_(std::move(facade)) {}
    QObject* facade() override { return facade_.get(); }
    void close() override {
        if constexpr (std::is_same_v<Facade, VideoViewerFacade>) facade_->retire();
    }

private:
    std::unique_ptr<Facade> facade_;
};

template <class T>
const T* extraOf(const std::any& extra) {
    return std::any_cast<T>(&extra);
}

}  // namespace

void registerMediaViews(ServiceRegistry& registry) {
    addMediaViewsQmlModule(registry);
    registry.registerLazySingleton<MediaPreviews>(
        [](ServiceRegistry& r) { return std::make_unique<MediaPreviews>(r.get<shell::Router>()); });
    registry.registerLazySingleton<MediaViewers>(
        [](ServiceRegistry& r) { return std::make_unique<MediaViewers>(r.get<shell::Router>()); });
    // The one source of pasted pictures, over the media platform (which
    // must be registered before it is first used).
    registry.registerLazySingleton<ClipboardImages>(
        [](ServiceRegistry& r) { return std::make_unique<ClipboardImages>(r.get<media::MediaPlatform>()); });

    registry.registerLazySingleton<ScreenAwake>(
        [] { return std::make_unique<ScreenSaverInhibitor>(QStringLiteral("Kavru")); });

    auto& screens = registry.get<shell::RouteScreens>();
    screens.add(shell::RouteScreenEntry{
        QStringLiteral("media-preview"), QStringLiteral("qrc:/qt/qml/Kavru/MediaViews/MediaPreviewPage.qml"),
        [](const shell::RouteContext& context) -> std::unique_ptr<shell::RouteScreen> {
            return std::make_unique<PreviewScreen>(extraOf<PreviewRequest>(context.extra)->facade);
        },
        [](const std::any& extra) {
            const auto* request = extraOf<PreviewRequest>(extra);
            return request && request->facade;
        }});
    screens.add(shell::RouteScreenEntry{
        QStringLiteral("photo-viewer"), QStringLiteral("qrc:/qt/qml/Kavru/MediaViews/PhotoViewerPage.qml"),
        [&registry](const shell::RouteContext& context) -> std::unique_ptr<shell::RouteScreen> {
            const auto& request = *extraOf<PhotoViewerRequest>(context.extra);
            shell::Router& router = context.router;
            return std::make_unique<ViewerScreen<PhotoViewerFacade>>(
                std::make_unique<PhotoViewerFacade>(registry.get<media::MediaPlatform>(), request.path, request.name,
                                                    request.aspectRatio, [&router] { router.pop(); }));
        },
        [](const std::any& extra) { return extraOf<PhotoViewerRequest>(extra) != nullptr; }});
    screens.add(shell::RouteScreenEntry{
        QStringLiteral("video-viewer"), QStringLiteral("qrc:/qt/qml/Kavru/MediaViews/VideoViewerPage.qml"),
        [&registry](const shell::RouteContext& context) -> std::unique_ptr<shell::RouteScreen> {
            const auto& request = *extraOf<VideoViewerRequest>(context.extra);
            shell::Router& router = context.router;
            return std::make_unique<ViewerScreen<VideoViewerFacade>>(std::make_unique<VideoViewerFacade>(
                registry.get<media::MediaPlatform>(), request.path, request.name, [&router] { router.pop(); },
                registry.get<ScreenAwake>()));
        },
        [](const std::any& extra) { return extraOf<VideoViewerRequest>(extra) != nullptr; }});
}

void registerMediaViewsQmlTypes(ThemeController& theme) {
    static TextMap* texts = new TextMap(kMediaViewsTexts, theme);
    qmlRegisterSingletonInstance(kUri, 1, 0, "MediaViewsTexts", texts);
    const QString byScreens = QStringLiteral("made by its screen");
    qmlRegisterUncreatableType<MediaPreviewFacade>(kUri, 1, 0, "MediaPreviewFacade", byScreens);
    qmlRegisterUncreatableType<MediaViewerFacade>(kUri, 1, 0, "MediaViewerFacade", byScreens);
    qmlRegisterUncreatableType<PhotoViewerFacade>(kUri, 1, 0, "PhotoViewerFacade", byScreens);
    qmlRegisterUncreatableType<VideoViewerFacade>(kUri, 1, 0, "VideoViewerFacade", byScreens);
    qmlRegisterUncreatableType<ClipboardImages>(kUri, 1, 0, "ClipboardImages", byScreens);
    qmlRegisterType<ClipboardPasteDoor>(kUri, 1, 0, "ClipboardPasteDoor");
    qmlRegisterType<EncodedImage>(kUri, 1, 0, "EncodedImage");
    qmlRegisterType<VideoSurface>(kUri, 1, 0, "VideoSurface");
    qmlRegisterType<DragDismiss>(kUri, 1, 0, "DragDismiss");
}

void addMediaViewsQmlModule(ServiceRegistry& registry) {
    registry.get<QmlModules>().add({QStringLiteral("Kavru.MediaViews"), [](DesignRuntime& design, ServiceRegistry&) {
                                        registerMediaViewsQmlTypes(design.theme());
                                    }});
}

}  // namespace kavru::media_views
