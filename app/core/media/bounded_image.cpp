#include "core/media/bounded_image.h"

#include <QBuffer>
#include <QByteArray>
#include <QCoroFuture>
#include <QFuture>
#include <QImage>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <memory>

namespace kavru::media {

QSize boundedImageSize(QSize natural) {
    const int longer = std::max(natural.width(), natural.height());
    if (longer <= kBoundedImageMaxSide) return natural;
    const double scale = static_cast<double>(kBoundedImageMaxSide) / longer;
    const auto side = [scale](int s) {
        return std::clamp(static_cast<int>(std::lround(s * scale)), 1, kBoundedImageMaxSide);
    };
    return {side(natural.width()), side(natural.height())};
}

std::optional<ImageRaster> decodeBoundedImage(std::span<const uint8_t> bytes) {
    if (bytes.empty() || static_cast<int64_t>(bytes.size()) > kBoundedImageMaxBytes) return std::nullopt;
    QByteArray data =
        QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize raw = reader.size();
    if (!raw.isValid() || raw.width() <= 0 || raw.height() <= 0) return std::nullopt;
    if (static_cast<int64_t>(raw.width()) * raw.height() > kBoundedImageMaxPixels) return std::nullopt;
    // The reader scales before it turns the picture, so the scaled size is
    // given in the file's own orientation.
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const QSize shown = turned ? raw.transposed() : raw;
    const QSize target = boundedImageSize(shown);
    if (target != shown) reader.setScaledSize(turned ? target.transposed() : target);
    const QImage decoded = reader.read();
    if (decoded.isNull()) return std::nullopt;
    const QImage image = decoded.convertToFormat(QImage::Format_RGBA8888);
    ImageRaster out;
    out.width = image.width();
    out.height = image.height();
    const std::size_t row = static_cast<std::size_t>(out.width) * 4;
    out.rgba.resize(row * static_cast<std::size_t>(out.height));
    for (int y = 0; y < out.height; ++y)
        std::copy_n(image.constScanLine(y), row, out.rgba.data() + row * static_cast<std::size_t>(y));
    if (out.rgba.empty()) return std::nullopt;
    return out;
}

QCoro::Task<std::optional<ImageRaster>> decodeBoundedImageOffLoop(Bytes bytes) {
    auto shared = std::make_shared<Bytes>(std::move(bytes));
    QFuture<std::optional<ImageRaster>> future = QtConcurrent::run([shared] { return decodeBoundedImage(*shared); });
    co_return co_await future;
}

}  // namespace kavru::media
