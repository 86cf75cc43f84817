#include "core/media/attachment_sender.h"

#include "core/media/blurhash.h"
#include "core/media/file_kinds.h"
#include "core/media/images.h"
#include "core/media/transfer_failure.h"

#include <sodium.h>

namespace kavru::media {

Bytes sha256Of(std::span<const uint8_t> bytes) {
    Bytes digest(crypto_hash_sha256_BYTES);
    crypto_hash_sha256(digest.data(), bytes.data(), bytes.size());
    return digest;
}

QCoro::Task<chat::v1::Attachment> AttachmentSender::describe(QString fileName, Bytes bytes) {
    const auto kind = kindForFilename(fileName);
    const int64_t limit = sizeLimitFor(kind);
    const auto size = static_cast<int64_t>(bytes.size());
    if (size > limit) throw AttachmentTransferFailure::tooLarge(fileName, limit);

    chat::v1::Attachment a;
    a.set_filename(fileName.toStdString());
    a.set_kind(kind);
    a.set_size(static_cast<uint64_t>(size));
    const Bytes digest = sha256Of(bytes);
    a.set_digest(std::string(digest.begin(), digest.end()));

    Bytes source;
    std::optional<int64_t> durationMs;
    if (kind == chat::v1::ATTACHMENT_KIND_IMAGE) {
        source = std::move(bytes);
    } else if (kind == chat::v1::ATTACHMENT_KIND_VIDEO) {
        auto posterTask = platform_.posterFrame(std::move(bytes), fileName);
        auto poster = co_await std::move(posterTask);
        if (!poster) co_return a;
        source = std::move(poster->jpeg);
        durationMs = poster->durationMs;
    } else {
        co_return a;
    }

    auto rasterTask = rasterizeWithEngine(std::move(source));
    const auto raster = co_await std::move(rasterTask);
    if (raster) {
        const ImageRaster small = downsampleForBlurHash(*raster);
        a.set_blurhash(encodeBlurHash(small.rgba, small.width, small.height).toStdString());
        a.set_width(static_cast<uint32_t>(raster->width));
        a.set_height(static_cast<uint32_t>(raster->height));
    } else if (kind == chat::v1::ATTACHMENT_KIND_IMAGE) {
        throw AttachmentTransferFailure::of(AttachmentProblem::unreadableImage);
    }
    if (durationMs) a.set_duration(static_cast<uint64_t>(*durationMs));
    co_return a;
}

}  // namespace kavru::media
