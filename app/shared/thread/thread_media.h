#pragma once

// The program's bindings of the thread's faces: attachments through the
// media store, the downloader, the thumbnail loader, the platform and the
// auto-download policy; links through the application's link door and the
// system's browser.

#include "shared/thread/thread_ports.h"

#include <memory>

namespace kavru {
class AppLinkDoor;
class AutoDownloadPolicyService;
class ThemeController;
class UrlOpener;
}  // namespace kavru

namespace kavru::media {
class AttachmentDownloader;
class MediaPlatform;
class MediaStore;
class ThumbnailLoader;
}  // namespace kavru::media

namespace kavru::thread {

class StoreAttachmentMedia final : public AttachmentMedia {
public:
    StoreAttachmentMedia(media::MediaStore& store, media::AttachmentDownloader& downloader,
                         media::ThumbnailLoader& thumbnails, media::MediaPlatform& platform,
                         AutoDownloadPolicyService& policy)
        : store_(store), downloader_(downloader), thumbnails_(thumbnails), platform_(platform), policy_(policy) {}

    std::optional<QString> storedFile(const QString& storageKey, const MediaOwner& owner) override;
    QCoro::Task<std::optional<QString>> openableFile(QString filename, MediaOwner owner, QString storageKey) override;
    QCoro::Task<std::optional<QString>> thumbnail(ThreadAttachment attachment, MediaOwner owner) override;
    QCoro::Task<void> download(ThreadAttachment attachment, MediaOwner owner, Progress onProgress) override;
    bool hasAutoDownload() const override { return true; }
    QCoro::Task<bool> shouldAutoDownload() override;
    QCoro::Task<void> openWithOs(QString path) override;
    QCoro::Task<void> saveAs(QString path, QString suggestedName) override;
    QCoro::Task<void> showInFolder(QString path) override;

private:
    media::MediaStore& store_;
    media::AttachmentDownloader& downloader_;
    media::ThumbnailLoader& thumbnails_;
    media::MediaPlatform& platform_;
    AutoDownloadPolicyService& policy_;
};

class DoorLinkTargets final : public LinkTargets {
public:
    DoorLinkTargets(AppLinkDoor& door, UrlOpener& opener, ThemeController& theme, QString webHost)
        : door_(door), opener_(opener), theme_(theme), webHost_(std::move(webHost)) {}

    QString webHost() const override { return webHost_; }
    void openExternally(const QUrl& url) override;
    void openAppLink(const QUrl& url, std::optional<QString> confirmedBy,
                     std::function<void(QString)> onFailed) override;
    std::optional<QString> signedInAccount() const override;

private:
    AppLinkDoor& door_;
    UrlOpener& opener_;
    ThemeController& theme_;
    QString webHost_;
};

}  // namespace kavru::thread
