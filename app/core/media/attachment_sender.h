#pragma once

// Describing a picked file before it is staged: size limit, digest, and
// for pictures and videos the preview facts (blurhash, width, height,
// duration).

#include "core/media/media_platform.h"

#include "base/bytes/bytes.h"
#include "proto/chat.pb.h"

#include <QCoroTask>
#include <QString>

namespace kavru::media {

class AttachmentSender {
public:
    explicit AttachmentSender(MediaPlatform& platform) : platform_(platform) {}

    // Throws AttachmentTransferFailure tooLarge or unreadableImage.
    QCoro::Task<chat::v1::Attachment> describe(QString fileName, Bytes bytes);
    // The same for a file on disk, read in pieces for its digest; only a
    // picture (at most its 25 MiB limit) is read whole. A file that is not
    // there or cannot be read fails with uploadFailed.
    QCoro::Task<chat::v1::Attachment> describeFile(QString path, QString fileName);

private:
    // What a preview is drawn from: the picture, or a video's poster frame.
    struct PreviewSource {
        Bytes bytes;
        std::optional<int64_t> durationMs;
    };
    static std::optional<PreviewSource> sourceOf(std::optional<VideoPoster> poster);
    QCoro::Task<void> addPreview(chat::v1::Attachment& a, std::optional<PreviewSource> source);

    MediaPlatform& platform_;
};

Bytes sha256Of(std::span<const uint8_t> bytes);

}  // namespace kavru::media
