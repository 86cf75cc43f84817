#pragma once

// Fetching, decrypting, verifying and keeping received attachments, and
// the guard that pauses downloads when the disk is nearly full.

#include "core/media/attachment_service.h"
#include "core/media/blob_transport.h"
#include "core/media/media_owner.h"
#include "core/media/media_platform.h"
#include "core/media/media_store.h"

#include "base/async/lifetime.h"
#include "base/async/shared_task.h"
#include "base/time/clock.h"
#include "proto/chat.pb.h"

#include <QCoroTask>
#include <QDateTime>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kavru::media {

inline constexpr int64_t kDownloadReserveBytes = 209715200;  // 200 MiB stay free
inline constexpr int64_t kThumbnailMaxBytes = 131072;

// Downloads wait: the disk is nearly full.
class DownloadPausedException : public std::runtime_error {
public:
    DownloadPausedException() : std::runtime_error("DownloadPausedException") {}
};

// The length of the encrypted blob of a plaintext of `size` bytes.
int64_t sealedBlobLength(int64_t size);

// The attachment's window: `expiresAt` in whole seconds, 0 or less for none.
bool isPastWindow(const chat::v1::Attachment& attachment, int64_t nowMs);
std::optional<QDateTime> windowCloses(const chat::v1::Attachment& attachment);

// Whether two byte strings are equal, in time that depends only on their
// lengths.
bool constantTimeEquals(std::span<const uint8_t> a, std::span<const uint8_t> b);

// One transfer in flight, shared by every caller that asked for it: each
// caller's progress callback hears it, and one that joins late first hears
// how far it already got.
struct RunningTransfer {
    struct Listeners {
        std::vector<BlobProgress> callbacks;
        std::optional<std::pair<int64_t, int64_t>> last;
        void add(BlobProgress onProgress);
        void tell(int64_t received, int64_t total);
    };
    std::shared_ptr<Listeners> listeners = std::make_shared<Listeners>();
    std::shared_ptr<SharedTask<QString>> task;
};
using RunningTransfers = std::map<QString, RunningTransfer>;

class DownloadPauseGuard {
public:
    explicit DownloadPauseGuard(MediaPlatform& platform) : platform_(platform) {}
    // Throws DownloadPausedException unless 200 MiB stay free after `size`.
    QCoro::Task<void> ensureRoomFor(int64_t size);

private:
    MediaPlatform& platform_;
};

class AttachmentDownloader {
public:
    AttachmentDownloader(AttachmentService& api, BlobTransport& transport, MediaStore& store, DownloadPauseGuard& guard,
                         Clock& clock)
        : api_(api), transport_(transport), store_(store), guard_(guard), clock_(clock) {}

    // The plaintext, from the store or the bucket (then verified and kept).
    // One transfer per storage key and owner: a second call while one runs
    // waits for it.
    // For pictures: the bytes of the stored file.
    QCoro::Task<Bytes> download(chat::v1::Attachment attachment, MediaOwner owner, BlobProgress onProgress = {});
    // The stored file. The blob is opened, cut and hashed while it arrives,
    // into a private scratch file that is checked and moved into place:
    // nothing is held whole in memory, and nothing is kept of a blob that
    // fails to open or to match its digest.
    QCoro::Task<QString> downloadToStore(chat::v1::Attachment attachment, MediaOwner owner,
                                         BlobProgress onProgress = {});

private:
    QCoro::Task<QString> fetch(chat::v1::Attachment attachment, MediaOwner owner, BlobProgress onProgress);
    RunningTransfers inflight_;
    AttachmentService& api_;
    BlobTransport& transport_;
    MediaStore& store_;
    DownloadPauseGuard& guard_;
    Clock& clock_;
    Lifetime lifetime_;
};

class ChannelAttachmentDownloader {
public:
    ChannelAttachmentDownloader(ChannelAttachmentService& api, BlobTransport& transport, MediaStore& store,
                                DownloadPauseGuard& guard)
        : api_(api), transport_(transport), store_(store), guard_(guard) {}

    QCoro::Task<Bytes> download(QString channelId, QString fileName, QString messageId, int64_t size,
                                QString storageKey, std::optional<QDateTime> expiresAt = std::nullopt,
                                BlobProgress onProgress = {});
    // The stored file, streamed as AttachmentDownloader::downloadToStore.
    QCoro::Task<QString> downloadToStore(QString channelId, QString fileName, QString messageId, int64_t size,
                                         QString storageKey, std::optional<QDateTime> expiresAt = std::nullopt,
                                         BlobProgress onProgress = {});

private:
    QCoro::Task<QString> fetch(QString channelId, QString fileName, QString messageId, int64_t size, QString storageKey,
                               std::optional<QDateTime> expiresAt, BlobProgress onProgress);
    RunningTransfers inflight_;
    ChannelAttachmentService& api_;
    BlobTransport& transport_;
    MediaStore& store_;
    DownloadPauseGuard& guard_;
    Lifetime lifetime_;
};

}  // namespace kavru::media
