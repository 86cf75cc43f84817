#pragma once

// What the thread's pieces need of the media layer and of the link
// handlers, as narrow faces: the program binds them to the media store,
// the downloader, the thumbnail loader, the platform and the auto-download
// policy (thread_media.h); tests bind fakes.

#include "core/media/media_owner.h"
#include "shared/thread/thread_row.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>

namespace kavru::thread {

class AttachmentMedia {
public:
    using Progress = std::function<void(int64_t received, int64_t total)>;
    virtual ~AttachmentMedia() = default;

    // The stored copy of a key for an owner, at once; none when not stored.
    virtual std::optional<QString> storedFile(const QString& storageKey, const MediaOwner& owner) = 0;
    // A copy under a readable name for handing to other programs, made off
    // the event loop; none when there is no stored file or no copy.
    virtual QCoro::Task<std::optional<QString>> openableFile(QString filename, MediaOwner owner,
                                                             QString storageKey) = 0;
    // The thumbnail file, or none; never fails.
    virtual QCoro::Task<std::optional<QString>> thumbnail(ThreadAttachment attachment, MediaOwner owner) = 0;
    // Fetches, verifies and stores the attachment. Throws
    // media::DownloadPausedException when the disk is nearly full and
    // media::AttachmentTransferFailure with its kind; anything else is a
    // plain failure.
    virtual QCoro::Task<void> download(ThreadAttachment attachment, MediaOwner owner, Progress onProgress) = 0;
    // Whether the user's policy has downloads start by themselves; none
    // when there is no policy.
    virtual bool hasAutoDownload() const = 0;
    virtual QCoro::Task<bool> shouldAutoDownload() = 0;

    virtual QCoro::Task<void> openWithOs(QString path) = 0;
    virtual QCoro::Task<void> saveAs(QString path, QString suggestedName) = 0;
    virtual QCoro::Task<void> showInFolder(QString path) = 0;
};

// Where a link of a message text goes once the user agreed.
class LinkTargets {
public:
    virtual ~LinkTargets() = default;
    // The service's web host ("kavru.app"): its invite links are app links.
    virtual QString webHost() const = 0;
    // Hands an ordinary link to the system's browser.
    virtual void openExternally(const QUrl& url) = 0;
    // Opens an application link (invite or bot); `confirmedBy` is the
    // account that agreed to join, none for links that only open a screen.
    // `onFailed` gets the failure text of a join that failed.
    virtual void openAppLink(const QUrl& url, std::optional<QString> confirmedBy,
                             std::function<void(QString)> onFailed) = 0;
    // The signed-in account while signed in.
    virtual std::optional<QString> signedInAccount() const = 0;
};

}  // namespace kavru::thread
