/*
 * Turns a picked file, held in memory or on disk, into the Attachment message that is staged
 * later. Both entry points take the kind and its size limit from the file name, record size and
 * SHA-256 first, and then choose a preview source by kind: the picture itself, or a poster frame
 * for a video. addPreview draws the preview facts from that source and writes them into the same
 * message. Other kinds have no source and keep only name, kind, size and digest.
 */
#include "core/media/attachment_sender.h"

#include "core/media/blurhash.h"
#include "core/media/file_kinds.h"
#include "core/media/images.h"
#include "core/media/streamed_blobs.h"
#include "core/media/transfer_failure.h"

#include "core/crypto/attachment_blob.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

namespace kavru::media {

Bytes sha256Of(std::span<const uint8_t> bytes) {
    return crypto::attachmentSha256(bytes);
}

// Reads the whole file into memory and hands it to posterFrame. A file that cannot be opened gives
// the same empty result as a video without a usable frame.
QCoro::Task<std::optional<VideoPoster>> MediaPlatform::posterFrameOfFile(QString path, QString fileName) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) co_return std::nullopt;
    const QByteArray data = file.readAll();
    auto taking = posterFrame(Bytes(data.begin(), data.end()), std::move(fileName));
    co_return co_await std::move(taking);
}

namespace {

chat::v1::Attachment describedAs(const QString& fileName, chat::v1::AttachmentKind kind, int64_t size,
                                 const Bytes& digest) {
    chat::v1::Attachment a;
    a.set_filename(fileName.toStdString());
    a.set_kind(kind);
    a.set_size(static_cast<uint64_t>(size));
    a.set_digest(std::string(digest.begin(), digest.end()));
    return a;
}

}  // namespace

QCoro::Task<chat::v1::Attachment> AttachmentSender::describe(QString fileName, Bytes bytes) {
    const auto kind = kindForFilename(fileName);
    const int64_t limit = sizeLimitFor(kind);
    const auto size = static_cast<int64_t>(bytes.size());
    // The limit is inclusive: a file of exactly that size passes. The check comes before the
    // digest, so an oversized file is not hashed.
    if (size > limit) throw AttachmentTransferFailure::tooLarge(fileName, limit);
    // The digest has to be taken here, because the branches below move the bytes away.
    chat::v1::Attachment a = describedAs(fileName, kind, size, sha256Of(bytes));

    std::optional<PreviewSource> source;
    if (kind == chat::v1::ATTACHMENT_KIND_IMAGE) {
        source = PreviewSource{std::move(bytes), std::nullopt};
    } else if (kind == chat::v1::ATTACHMENT_KIND_VIDEO) {
        auto posterTask = platform_.posterFrame(std::move(bytes), fileName);
        auto poster = co_await std::move(posterTask);
        source = sourceOf(std::move(poster));
    }
    auto previewing = addPreview(a, std::move(source));
    co_await std::move(previewing);
    co_return a;
}

QCoro::Task<chat::v1::Attachment> AttachmentSender::describeFile(QString path, QString fileName) {
    const auto kind = kindForFilename(fileName);
    const int64_t limit = sizeLimitFor(kind);
    // A file gone or unreadable since it was picked cannot start an upload.
    const QFileInfo info(path);
    if (!info.isFile()) throw AttachmentTransferFailure::of(AttachmentProblem::uploadFailed);
    // A cheap check on the size the file system reports, made before the whole file is read for
    // its digest.
    if (info.size() > limit) throw AttachmentTransferFailure::tooLarge(fileName, limit);
    FileDigest digest;
    try {
        auto digesting = digestOfFile(path);
        digest = co_await std::move(digesting);
    } catch (const SourceUnreadable&) {
        throw AttachmentTransferFailure::of(AttachmentProblem::uploadFailed);
    }
    // Checked again on the length actually digested, as the file may have grown since the check
    // above. That length is also the one recorded, so size and digest describe the same bytes.
    if (digest.length > limit) throw AttachmentTransferFailure::tooLarge(fileName, limit);
    chat::v1::Attachment a = describedAs(fileName, kind, digest.length, digest.sha256);

    std::optional<PreviewSource> source;
    if (kind == chat::v1::ATTACHMENT_KIND_IMAGE) {
        // Read on a worker: a picture may be 25 MiB.
        QFuture<std::optional<Bytes>> reading = QtConcurrent::run([path, limit]() -> std::optional<Bytes> {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
            // Reading stops at the limit even if the file has grown since it was digested.
            const QByteArray data = file.read(limit);
            return Bytes(data.begin(), data.end());
        });
        std::optional<Bytes> picture = co_await reading;
        if (!picture) throw AttachmentTransferFailure::of(AttachmentProblem::unreadableImage);
        source = PreviewSource{std::move(*picture), std::nullopt};
    } else if (kind == chat::v1::ATTACHMENT_KIND_VIDEO) {
        auto posterTask = platform_.posterFrameOfFile(path, fileName);
        auto poster = co_await std::move(posterTask);
        source = sourceOf(std::move(poster));
    }
    auto previewing = addPreview(a, std::move(source));
    co_await std::move(previewing);
    co_return a;
}

// Joins the frame and the video's duration, so that addPreview can treat both kinds alike; a
// picture's source has no duration.
std::optional<AttachmentSender::PreviewSource> AttachmentSender::sourceOf(std::optional<VideoPoster> poster) {
    if (!poster) return std::nullopt;
    return PreviewSource{std::move(poster->jpeg), poster->durationMs};
}

QCoro::Task<void> AttachmentSender::addPreview(chat::v1::Attachment& a, std::optional<PreviewSource> source) {
    if (!source) co_return;  // a file, or a video without a poster frame
    const auto kind = a.kind();
    // Only the blurhash's small raster is decoded: a large photo is never
    // held at full size for it.
    auto previewTask = previewWithEngine(std::move(source->bytes));
    const auto preview = co_await std::move(previewTask);
    if (preview) {
        a.set_blurhash(encodeBlurHash(preview->small.rgba, preview->small.width, preview->small.height).toStdString());
        a.set_width(static_cast<uint32_t>(preview->width));
        // Width and height are those of the full picture, while the blurhash is computed from the
        // small raster.
        a.set_height(static_cast<uint32_t>(preview->height));
    } else if (kind == chat::v1::ATTACHMENT_KIND_IMAGE) {
        // Only a picture must be decodable. A video whose poster does not decode goes on without
        // blurhash and dimensions.
        throw AttachmentTransferFailure::of(AttachmentProblem::unreadableImage);
    }
    // Stands outside the branch above, so a video keeps its duration even when its poster gave no
    // preview.
    if (source->durationMs) a.set_duration(static_cast<uint64_t>(*source->durationMs));
}

}  // namespace kavru::media
