#include "shared/thread/thread_media.h"

#include "core/links/app_link_door.h"
#include "core/media/attachment_download.h"
#include "core/media/media_store.h"
#include "core/media/thumbnail_loader.h"
#include "core/network/refusal_texts.h"
#include "core/settings/other_prefs.h"
#include "platform/url/url_opener.h"
#include "shared/theme/theme_controller.h"

namespace kavru::thread {

std::optional<QString> StoreAttachmentMedia::storedFile(const QString& storageKey, const MediaOwner& owner) {
    return store_.fileSync(storageKey, owner);
}

QCoro::Task<std::optional<QString>> StoreAttachmentMedia::openableFile(QString filename, MediaOwner owner,
                                                                       QString storageKey) {
    auto copying = store_.openableFile(std::move(filename), std::move(owner), std::move(storageKey));
    co_return co_await std::move(copying);
}

QCoro::Task<std::optional<QString>> StoreAttachmentMedia::thumbnail(ThreadAttachment attachment, MediaOwner owner) {
    auto loading = thumbnails_.load(attachment.toProto(), std::move(owner));
    co_return co_await std::move(loading);
}

QCoro::Task<void> StoreAttachmentMedia::download(ThreadAttachment attachment, MediaOwner owner, Progress onProgress) {
    // Kept in the store without being held whole: the tile reads the file.
    auto fetching = downloader_.downloadToStore(attachment.toProto(), std::move(owner), std::move(onProgress));
    co_await std::move(fetching);
}

QCoro::Task<bool> StoreAttachmentMedia::shouldAutoDownload() {
    auto asking = policy_.shouldAutoDownloadOriginal();
    co_return co_await std::move(asking);
}

QCoro::Task<void> StoreAttachmentMedia::openWithOs(QString path) {
    auto opening = platform_.openWithOs(std::move(path));
    co_await std::move(opening);
}

QCoro::Task<void> StoreAttachmentMedia::saveAs(QString path, QString suggestedName) {
    auto saving = platform_.saveAs(std::move(path), std::move(suggestedName));
    co_await std::move(saving);
}

QCoro::Task<void> StoreAttachmentMedia::showInFolder(QString path) {
    auto showing = platform_.showInFolder(std::move(path));
    co_await std::move(showing);
}

void DoorLinkTargets::openExternally(const QUrl& url) {
    opener_.open(url);
}

void DoorLinkTargets::openAppLink(const QUrl& url, std::optional<QString> confirmedBy,
                                  std::function<void(QString)> onFailed) {
    ThemeController* theme = &theme_;
    door_.open(url, nullptr, std::move(confirmedBy), [theme, onFailed](std::exception_ptr error) {
        if (!onFailed) return;
        const auto lang = theme->language() == QLatin1String("tr") ? TextLanguage::turkish : TextLanguage::english;
        onFailed(apiFailureLine(lang, error));
    });
}

std::optional<QString> DoorLinkTargets::signedInAccount() const {
    return door_.signedInAccount();
}

}  // namespace kavru::thread
