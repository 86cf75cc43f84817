#pragma once

// Thumbnails of received attachments: every bubble that asks during one
// turn of the event loop shares one grant request; the blobs are fetched
// at once, decrypted on a worker thread and kept in the media store.

#include "core/media/attachment_service.h"
#include "core/media/blob_transport.h"
#include "core/media/media_owner.h"
#include "core/media/media_store.h"

#include "base/async/completer.h"
#include "base/async/lifetime.h"
#include "proto/chat.pb.h"

#include <QCoroTask>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace kavru::media {

class ThumbnailLoader {
public:
    ThumbnailLoader(AttachmentService& api, BlobTransport& transport, MediaStore& store)
        : api_(api), transport_(transport), store_(store) {}

    // The stored thumbnail file, or none; never fails.
    QCoro::Task<std::optional<QString>> load(chat::v1::Attachment attachment, MediaOwner owner);

private:
    struct Waiter {
        MediaOwner owner;
        chat::v1::Attachment attachment;
        Completer<std::optional<QString>> done;
    };
    using Batch = std::map<QString, std::vector<std::shared_ptr<Waiter>>>;

    void flush();
    QCoro::Task<void> fetchBatch(Batch batch);
    QCoro::Task<void> fetchKey(QString key, std::optional<QString> url, std::vector<std::shared_ptr<Waiter>> waiters);

    AttachmentService& api_;
    BlobTransport& transport_;
    MediaStore& store_;
    Batch pending_;
    bool scheduled_ = false;
    Lifetime lifetime_;
};

}  // namespace kavru::media
