#pragma once

// The cropper as QML sees it: decodes the picked bytes within bounds on a
// worker thread, holds the pan-and-zoom view of the square viewport, and
// encodes the chosen square on a worker thread. It ends once with the JPEG
// bytes or with nothing (closed without a picture).

#include "base/state/state_facade.h"
#include "features/account/picture_flow.h"

#include <QByteArray>
#include <QString>

#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "base/async/completer.h"
#include "base/async/lifetime.h"
#include "core/media/images.h"
#endif

#include <memory>
#include <optional>

namespace kavru {
class ThemeController;
}

namespace kavru::account {

class PictureCropperFacade final : public StateFacade {
    Q_OBJECT
    Q_PROPERTY(bool decoding READ decoding NOTIFY stateChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    Q_PROPERTY(bool encoding READ encoding NOTIFY stateChanged)
    Q_PROPERTY(bool finished READ finished NOTIFY stateChanged)
    // A smaller copy of the picture for the viewport.
    Q_PROPERTY(QByteArray preview READ preview NOTIFY stateChanged)
    Q_PROPERTY(double side READ side NOTIFY stateChanged)
    Q_PROPERTY(double displayWidth READ displayWidth NOTIFY stateChanged)
    Q_PROPERTY(double displayHeight READ displayHeight NOTIFY stateChanged)
    Q_PROPERTY(double scale READ scale NOTIFY stateChanged)
    Q_PROPERTY(double tx READ tx NOTIFY stateChanged)
    Q_PROPERTY(double ty READ ty NOTIFY stateChanged)

public:
    PictureCropperFacade(Bytes picked, ThemeController& theme, QObject* parent = nullptr);
    ~PictureCropperFacade() override;

    bool decoding() const { return decoding_; }
    bool failed() const { return failed_; }
    bool encoding() const { return encoding_; }
    bool finished() const { return result_.isCompleted(); }
    QByteArray preview() const { return preview_; }
    double side() const { return side_; }
    double displayWidth() const;
    double displayHeight() const;
    double scale() const { return view_.scale; }
    double tx() const { return view_.tx; }
    double ty() const { return view_.ty; }

    // The viewport's side after each layout; the first one centres.
    Q_INVOKABLE void setSide(double side);
    Q_INVOKABLE void pan(double dx, double dy);
    // Zooms by `factor` about (x, y) of the viewport.
    Q_INVOKABLE void zoom(double factor, double x, double y);
    // Encodes the square shown and ends with it.
    Q_INVOKABLE void use();
    // Ends without a picture.
    Q_INVOKABLE void cancel();

    // The cropped JPEG, or nothing.
    QCoro::Task<std::optional<QByteArray>> result();
    // The square the view shows now (for tests).
    media::AvatarCrop currentCrop() const;

signals:
    void toast(const QString& text, bool failure);

private:
    QCoro::Task<> decode(Bytes picked);
    QCoro::Task<> encode(media::AvatarCrop crop);

    ThemeController& theme_;
    // Shared with the encoding worker, which may outlive this object.
    std::shared_ptr<const media::ImageRaster> raster_;
    QByteArray preview_;
    bool decoding_ = true;
    bool failed_ = false;
    bool encoding_ = false;
    bool centred_ = false;
    double side_ = 0;
    CropView view_;
    Completer<std::optional<QByteArray>> result_;
    Lifetime lifetime_;
};

}  // namespace kavru::account
