#include "core/media/media_module.h"

#include "core/media/attachment_download.h"
#include "core/media/attachment_sender.h"
#include "core/media/attachment_service.h"
#include "core/media/attachment_uploads.h"
#include "core/media/avatar_cache.h"
#include "core/media/blob_transport.h"
#include "core/media/face_directory.h"
#include "core/media/media_store.h"
#include "core/media/sync_ports.h"
#include "core/media/thumbnail_loader.h"

#include "base/random/random_source.h"
#include "base/registry/service_registry.h"
#include "base/time/clock.h"
#include "core/network/api_client.h"
#include "core/storage/app_database.h"
#include "core/storage/storage_paths.h"

namespace kavru::media {

void registerMedia(ServiceRegistry& registry) {
    using storage::AppDatabase;

    registry.registerLazySingleton<AttachmentService>(
        [](ServiceRegistry& r) { return std::make_unique<ApiAttachmentService>(r.shared<ApiClient>()); });
    registry.registerLazySingleton<ChannelAttachmentService>(
        [](ServiceRegistry& r) { return std::make_unique<ApiChannelAttachmentService>(r.shared<ApiClient>()); });
    registry.registerLazySingleton<BlobTransport>(
        [](ServiceRegistry& r) { return std::make_unique<HttpBlobTransport>(r.get<Clock>()); });

    registry.registerLazySingleton<MediaStore>([](ServiceRegistry& r) {
        return std::make_unique<MediaStore>(r.get<AppDatabase>(), r.get<MediaPlatform>(), r.get<Clock>());
    });
    registry.registerLazySingleton<AttachmentUploadManager>([](ServiceRegistry& r) {
        return std::make_unique<AttachmentUploadManager>(
            r.get<AppDatabase>(), r.get<AttachmentService>(), r.get<BlobTransport>(), r.get<MediaStore>(),
            r.get<MediaPlatform>(), r.get<Clock>(), RandomSource::system());
    });
    registry.registerLazySingleton<AttachmentSender>(
        [](ServiceRegistry& r) { return std::make_unique<AttachmentSender>(r.get<MediaPlatform>()); });
    registry.registerLazySingleton<DownloadPauseGuard>(
        [](ServiceRegistry& r) { return std::make_unique<DownloadPauseGuard>(r.get<MediaPlatform>()); });
    registry.registerLazySingleton<AttachmentDownloader>([](ServiceRegistry& r) {
        return std::make_unique<AttachmentDownloader>(r.get<AttachmentService>(), r.get<BlobTransport>(),
                                                      r.get<MediaStore>(), r.get<DownloadPauseGuard>(), r.get<Clock>());
    });
    registry.registerLazySingleton<ChannelAttachmentDownloader>([](ServiceRegistry& r) {
        return std::make_unique<ChannelAttachmentDownloader>(r.get<ChannelAttachmentService>(), r.get<BlobTransport>(),
                                                             r.get<MediaStore>(), r.get<DownloadPauseGuard>());
    });
    registry.registerLazySingleton<ThumbnailLoader>([](ServiceRegistry& r) {
        return std::make_unique<ThumbnailLoader>(r.get<AttachmentService>(), r.get<BlobTransport>(),
                                                 r.get<MediaStore>());
    });

    registry.registerLazySingleton<AvatarPictures>(
        [](ServiceRegistry& r) { return std::make_unique<ApiAvatarPictures>(r.shared<ApiClient>()); });
    registry.registerLazySingleton<AvatarCache>([](ServiceRegistry& r) {
        return std::make_unique<AvatarCache>(r.get<AppDatabase>(), r.get<AvatarPictures>(), storage::avatarCacheRoot());
    });
    registry.registerLazySingleton<FaceLookups>(
        [](ServiceRegistry& r) { return std::make_unique<ApiFaceLookups>(r.shared<ApiClient>()); });
    registry.registerLazySingleton<FaceDirectory>([](ServiceRegistry& r) {
        return std::make_unique<FaceDirectory>(r.get<AppDatabase>(), r.get<FaceLookups>(), r.get<AvatarCache>(),
                                               r.get<Clock>());
    });
    // The sync engine's ports on the services above.
    registerSyncPorts(registry);
}

}  // namespace kavru::media
