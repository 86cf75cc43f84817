#include "features/account/picture_cropper.h"

#include "base/async/spawn.h"
#include "core/media/avatar_cache.h"
#include "core/media/bounded_image.h"
#include "features/account/profile_texts.h"
#include "shared/theme/theme_controller.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QFuture>
#include <QImage>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace kavru::account {

namespace {

constexpr int kPreviewMaxSide = 1600;

struct Decoded {
    std::optional<media::ImageRaster> raster;
    QByteArray preview;
};

Decoded decodeWithPreview(const Bytes& picked) {
    Decoded out;
    out.raster = media::decodeBoundedImage(picked);
    if (!out.raster) return out;
    const QImage image(out.raster->rgba.data(), out.raster->width, out.raster->height, out.raster->width * 4,
                       QImage::Format_RGBA8888);
    const QImage shown =
        std::max(image.width(), image.height()) > kPreviewMaxSide
            ? image.scaled(kPreviewMaxSide, kPreviewMaxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            : image;
    QBuffer buffer(&out.preview);
    buffer.open(QIODevice::WriteOnly);
    shown.convertToFormat(QImage::Format_RGB888).save(&buffer, "JPEG", 90);
    return out;
}

}  // namespace

PictureCropperFacade::PictureCropperFacade(Bytes picked, ThemeController& theme, QObject* parent)
    : StateFacade(parent), theme_(theme) {
    spawn(decode(std::move(picked)), "cropper decode");
}

PictureCropperFacade::~PictureCropperFacade() {
    result_.complete(std::nullopt);
}

QCoro::Task<> PictureCropperFacade::decode(Bytes picked) {
    const LifetimeGuard alive = lifetime_.guard();
    auto shared = std::make_shared<Bytes>(std::move(picked));
    QFuture<Decoded> future = QtConcurrent::run([shared] { return decodeWithPreview(*shared); });
    Decoded decoded;
    try {
        decoded = co_await future;
    } catch (...) {
        decoded = Decoded{};
    }
    if (!alive) co_return;
    if (decoded.raster) raster_ = std::make_shared<const media::ImageRaster>(std::move(*decoded.raster));
    preview_ = std::move(decoded.preview);
    failed_ = !raster_;
    decoding_ = false;
    if (raster_ && side_ > 0 && !centred_) {
        view_ = centredCropView(raster_->width, raster_->height, side_);
        centred_ = true;
    }
    Q_EMIT stateChanged();
}

double PictureCropperFacade::displayWidth() const {
    return raster_ ? cropDisplaySize(raster_->width, raster_->height, side_).width() : 0;
}

double PictureCropperFacade::displayHeight() const {
    return raster_ ? cropDisplaySize(raster_->width, raster_->height, side_).height() : 0;
}

void PictureCropperFacade::setSide(double side) {
    if (side <= 0 || side == side_) return;
    const double previous = side_;
    side_ = side;
    if (raster_) {
        if (!centred_) {
            view_ = centredCropView(raster_->width, raster_->height, side_);
            centred_ = true;
        } else {
            // The same part of the picture stays in the square.
            const double ratio = side_ / previous;
            view_.tx *= ratio;
            view_.ty *= ratio;
            view_ = clampCropView(view_, raster_->width, raster_->height, side_);
        }
    }
    Q_EMIT stateChanged();
}

void PictureCropperFacade::pan(double dx, double dy) {
    if (!raster_ || side_ <= 0) return;
    view_ = panCropView(view_, dx, dy, raster_->width, raster_->height, side_);
    Q_EMIT stateChanged();
}

void PictureCropperFacade::zoom(double factor, double x, double y) {
    if (!raster_ || side_ <= 0) return;
    view_ = zoomCropView(view_, factor, QPointF(x, y), raster_->width, raster_->height, side_);
    Q_EMIT stateChanged();
}

media::AvatarCrop PictureCropperFacade::currentCrop() const {
    if (!raster_) return {};
    return cropFor(view_, raster_->width, raster_->height, side_);
}

void PictureCropperFacade::use() {
    if (!raster_ || encoding_ || side_ <= 0 || finished()) return;
    encoding_ = true;
    Q_EMIT stateChanged();
    spawn(encode(currentCrop()), "cropper encode");
}

void PictureCropperFacade::cancel() {
    if (finished()) return;
    result_.complete(std::nullopt);
    Q_EMIT stateChanged();
}

QCoro::Task<> PictureCropperFacade::encode(media::AvatarCrop crop) {
    const LifetimeGuard alive = lifetime_.guard();
    std::shared_ptr<const media::ImageRaster> raster = raster_;
    QFuture<std::optional<QByteArray>> future = QtConcurrent::run(
        [raster, crop] { return media::encodeAvatarJpeg(crop, raster->height, raster->rgba, raster->width); });
    std::optional<QByteArray> jpeg;
    try {
        jpeg = co_await future;
    } catch (...) {
        jpeg.reset();
    }
    if (!alive) co_return;
    if (!jpeg || jpeg->isEmpty()) {
        encoding_ = false;
        Q_EMIT stateChanged();
        Q_EMIT toast(texts::kCannotCrop.pick(theme_.language()), true);
        co_return;
    }
    result_.complete(std::move(jpeg));
    Q_EMIT stateChanged();
}

QCoro::Task<std::optional<QByteArray>> PictureCropperFacade::result() {
    auto waiting = result_.future();
    co_return co_await std::move(waiting);
}

}  // namespace kavru::account
