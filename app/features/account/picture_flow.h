#pragma once

// The one way a picture is set: pick an image, crop it to a square, encode
// it small, hand the bytes to the caller's upload, and word any refusal for
// the kind of picture. The same wording serves actions that pick nothing
// (removing a picture). Also the cropper's pan-and-zoom maths.

#include "base/async/lifetime.h"
#include "base/bytes/bytes.h"
#include "core/media/avatar_cache.h"
#include "core/media/bounded_image.h"

#include <QByteArray>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>

#include "core/media/media_platform.h"
#include "l10n/app_localizations.h"

namespace kavru::account {

// Which picture a flow changes; it only chooses the texts.
enum class PictureSurface { photo, groupPicture, serverPicture, botPicture };

// A text worded in both languages; the view picks one.
struct Worded {
    QString en;
    QString tr;
    QString pick(const QString& language) const { return language == QLatin1String("tr") ? tr : en; }
    bool operator==(const Worded&) const = default;
};

// Both languages of a text of the table.
Worded wordedOf(const TextPair& text);

// The toast of a failed picture action for `surface`.
Worded refusalCopy(const std::exception_ptr& error, PictureSurface surface);

// The system's image picker (photo-library source): the picked file, or
// none when the user cancels.
class ImagePicker {
public:
    virtual ~ImagePicker() = default;
    virtual QCoro::Task<std::optional<media::PickedFile>> pickImage() = 0;
    // False where the system offers no picker: nothing can be picked.
    virtual bool available() const { return true; }
};

// Over the media platform.
class PlatformImagePicker final : public ImagePicker {
public:
    explicit PlatformImagePicker(media::MediaPlatform& platform) : platform_(platform) {}
    QCoro::Task<std::optional<media::PickedFile>> pickImage() override {
        return media::pickImageInMemory(platform_, media::kBoundedImageMaxBytes);
    }

private:
    media::MediaPlatform& platform_;
};

// Shows the cropper for the picked bytes; the cropped JPEG, or none when
// closed without using a picture.
class CropperDoor {
public:
    virtual ~CropperDoor() = default;
    virtual QCoro::Task<std::optional<QByteArray>> crop(Bytes picked) = 0;
};

// What a flow ended with: done, given up quietly, or failed with its toast.
struct PictureOutcome {
    bool ok = false;
    std::optional<Worded> failure;
};

class PictureFlow {
public:
    PictureFlow(ImagePicker& picker, CropperDoor& cropper, PictureSurface surface)
        : picker_(picker), cropper_(cropper), surface_(surface) {}

    // Picks, crops and hands the JPEG to `upload`. Giving up at any step ends
    // quietly; a failed upload ends with the surface's toast.
    QCoro::Task<PictureOutcome> pickAndUpload(std::function<QCoro::Task<>(QByteArray)> upload);
    // Runs an action that picks nothing, worded the same way.
    QCoro::Task<PictureOutcome> run(std::function<QCoro::Task<>()> action);

private:
    ImagePicker& picker_;
    CropperDoor& cropper_;
    PictureSurface surface_;
    Lifetime lifetime_;
};

// The cropper's view of a w × h picture in a square viewport of `side`
// logical pixels: the picture drawn so its shorter side fills the square,
// then scaled by `scale` (1 to 5) and moved by (tx, ty).
struct CropView {
    double scale = 1;
    double tx = 0;
    double ty = 0;
    bool operator==(const CropView&) const = default;
};

inline constexpr double kCropMaxScale = 5;

// The picture's drawn size at scale 1: w·side/m by h·side/m, m = min(w, h).
QSizeF cropDisplaySize(int width, int height, double side);
// The view that centres the picture in the square.
CropView centredCropView(int width, int height, double side);
// The view kept within scale 1..5 and with the square always covered.
CropView clampCropView(CropView view, int width, int height, double side);
// The view moved by (dx, dy), kept covering the square.
CropView panCropView(CropView view, double dx, double dy, int width, int height, double side);
// The view zoomed by `factor` about `at` (a point of the square), kept.
CropView zoomCropView(CropView view, double factor, QPointF at, int width, int height, double side);
// The square of source pixels the view shows.
media::AvatarCrop cropFor(CropView view, int width, int height, double side);

}  // namespace kavru::account
