#include "features/account/picture_flow.h"

#include "base/async/guarded.h"
#include "core/network/api_exception.h"
#include "core/network/refusal_texts.h"
#include "features/account/profile_texts.h"

#include <algorithm>
#include <cmath>

namespace kavru::account {

namespace {

struct SurfaceTexts {
    TextPair generic;
    TextPair tooLarge;
};

SurfaceTexts textsOf(PictureSurface surface) {
    switch (surface) {
    case PictureSurface::photo:
        return {texts::kPhotoGeneric, texts::kPhotoTooLarge};
    case PictureSurface::groupPicture:
        return {texts::kGroupPictureGeneric, texts::kGroupPictureTooLarge};
    case PictureSurface::serverPicture:
        return {texts::kServerPictureGeneric, texts::kServerPictureTooLarge};
    case PictureSurface::botPicture:
        break;
    }
    return {texts::kBotPictureGeneric, texts::kBotPictureTooLarge};
}

}  // namespace

Worded wordedOf(const TextPair& text) {
    return Worded{QString::fromUtf8(text.en), QString::fromUtf8(text.tr)};
}

Worded refusalCopy(const std::exception_ptr& error, PictureSurface surface) {
    const SurfaceTexts surfaceTexts = textsOf(surface);
    const std::optional<ApiException> api = apiExceptionOf(error);
    if (!api || !api->code()) return wordedOf(surfaceTexts.generic);
    if (api->hasCode("AVATAR_RATE_LIMITED")) return wordedOf(texts::kPicturesTooOften);
    if (api->hasCode("AVATAR_TOO_LARGE")) return wordedOf(surfaceTexts.tooLarge);
    if (api->hasCode("AVATAR_BAD_FORMAT")) return wordedOf(texts::kPictureBadFormat);
    return Worded{refusalLine(TextLanguage::english, *api), refusalLine(TextLanguage::turkish, *api)};
}

QCoro::Task<PictureOutcome> PictureFlow::pickAndUpload(std::function<QCoro::Task<>(QByteArray)> upload) {
    const LifetimeGuard guard = lifetime_.guard();
    std::optional<media::PickedFile> picked;
    try {
        auto picking = picker_.pickImage();
        picked = co_await guarded(guard, std::move(picking));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        picked.reset();
    }
    if (!picked || picked->bytes.empty()) co_return PictureOutcome{};
    std::optional<QByteArray> jpeg;
    try {
        auto cropping = cropper_.crop(std::move(picked->bytes));
        jpeg = co_await guarded(guard, std::move(cropping));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        jpeg.reset();
    }
    if (!jpeg) co_return PictureOutcome{};
    std::function<QCoro::Task<>()> action = [upload = std::move(upload), bytes = *jpeg]() { return upload(bytes); };
    auto running = run(std::move(action));
    co_return co_await std::move(running);
}

QCoro::Task<PictureOutcome> PictureFlow::run(std::function<QCoro::Task<>()> action) {
    const PictureSurface surface = surface_;
    try {
        auto acting = action();
        co_await std::move(acting);
    } catch (...) {
        co_return PictureOutcome{false, refusalCopy(std::current_exception(), surface)};
    }
    co_return PictureOutcome{true, std::nullopt};
}

QSizeF cropDisplaySize(int width, int height, double side) {
    const int shorter = std::min(width, height);
    if (shorter <= 0 || side <= 0) return {};
    return {width * side / shorter, height * side / shorter};
}

CropView centredCropView(int width, int height, double side) {
    const QSizeF shown = cropDisplaySize(width, height, side);
    return CropView{1, -(shown.width() - side) / 2, -(shown.height() - side) / 2};
}

CropView clampCropView(CropView view, int width, int height, double side) {
    const QSizeF shown = cropDisplaySize(width, height, side);
    if (shown.isEmpty() || !std::isfinite(view.scale)) return centredCropView(width, height, side);
    view.scale = std::clamp(view.scale, 1.0, kCropMaxScale);
    const auto keep = [side, &view](double t, double drawn) {
        if (!std::isfinite(t)) return 0.0;
        return std::clamp(t, side - drawn * view.scale, 0.0);
    };
    view.tx = keep(view.tx, shown.width());
    view.ty = keep(view.ty, shown.height());
    return view;
}

CropView panCropView(CropView view, double dx, double dy, int width, int height, double side) {
    view.tx += dx;
    view.ty += dy;
    return clampCropView(view, width, height, side);
}

CropView zoomCropView(CropView view, double factor, QPointF at, int width, int height, double side) {
    if (!(factor > 0) || !std::isfinite(factor)) return view;
    const double scale = std::clamp(view.scale * factor, 1.0, kCropMaxScale);
    const double applied = scale / view.scale;
    // The picture point under `at` stays under it.
    view.tx = at.x() - (at.x() - view.tx) * applied;
    view.ty = at.y() - (at.y() - view.ty) * applied;
    view.scale = scale;
    return clampCropView(view, width, height, side);
}

media::AvatarCrop cropFor(CropView view, int width, int height, double side) {
    const int shorter = std::min(width, height);
    if (shorter <= 0 || side <= 0 || view.scale <= 0) return {};
    const double factor = shorter / side;
    return media::AvatarCrop{static_cast<int>(std::lround(-view.tx / view.scale * factor)),
                             static_cast<int>(std::lround(-view.ty / view.scale * factor)),
                             static_cast<int>(std::lround(side / view.scale * factor))};
}

}  // namespace kavru::account
