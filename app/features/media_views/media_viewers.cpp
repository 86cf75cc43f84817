#include "features/media_views/media_viewers.h"

#include "base/async/spawn.h"
#include "features/shell/router.h"
#include "platform/screen_awake/screen_awake.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QQuickWindow>

#include <mpv/client.h>
#include <mpv/render.h>

#include <cmath>

namespace kavru::media_views {

std::optional<QString> localVideoPath(const QString& pathOrUrl) {
    QString path;
    if (pathOrUrl.startsWith(u'/')) {
        path = pathOrUrl;
    } else {
        const QUrl url(pathOrUrl, QUrl::StrictMode);
        if (!url.isValid() || url.scheme() != QLatin1String("file") || !url.isLocalFile() || url.hasQuery() ||
            url.hasFragment() || !url.host().isEmpty())
            return std::nullopt;
        path = url.toLocalFile();
    }
    if (!QDir::isAbsolutePath(path)) return std::nullopt;
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile() || !info.isReadable()) return std::nullopt;
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty() || !canonical.startsWith(u'/')) return std::nullopt;
    return canonical;
}

MediaViewerFacade::MediaViewerFacade(media::MediaPlatform& platform, QString path, QString name,
                                     std::function<void()> close, QObject* parent)
    : QObject(parent), platform_(platform), path_(std::move(path)), name_(std::move(name)), close_(std::move(close)) {}

void MediaViewerFacade::saveAs() {
    spawn(platform_.saveAs(path_, name_), "save a copy");
}

void MediaViewerFacade::showInFolder() {
    spawn(platform_.showInFolder(path_), "show in folder");
}

void MediaViewerFacade::openWithSystem() {
    spawn(platform_.openWithOs(path_), "open with the system");
}

void MediaViewerFacade::close() {
    if (closed_) return;
    closed_ = true;
    if (close_) close_();
}

PhotoViewerFacade::PhotoViewerFacade(media::MediaPlatform& platform, QString path, QString name,
                                     std::optional<double> aspectRatio, std::function<void()> close, QObject* parent)
    : MediaViewerFacade(platform, std::move(path), std::move(name), std::move(close), parent),
      aspectRatio_(aspectRatio && std::isfinite(*aspectRatio) && *aspectRatio > 0 ? *aspectRatio : 0) {}

namespace {

void wakeUp(void* facade) {
    QMetaObject::invokeMethod(static_cast<QObject*>(facade), "drainEvents", Qt::QueuedConnection);
}

void frameReady(void* facade) {
    QMetaObject::invokeMethod(static_cast<QObject*>(facade), "renderFrame", Qt::QueuedConnection);
}

}  // namespace

VideoViewerFacade::VideoViewerFacade(media::MediaPlatform& platform, QString path, QString name,
                                     std::function<void()> close, ScreenAwake& awake, QObject* parent)
    : MediaViewerFacade(platform, std::move(path), std::move(name), std::move(close), parent), awake_(awake) {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &VideoViewerFacade::applicationStateChanged);
}

VideoViewerFacade::~VideoViewerFacade() {
    retire();
}

void VideoViewerFacade::start() {
    if (started_) return;
    started_ = true;
    open();
}

void VideoViewerFacade::open() {
    if (attempt_ >= kConfigurations) {
        emit playerChanged();
        return;
    }
    const auto file = localVideoPath(path());
    try {
        if (!file) throw std::runtime_error("not a local file");
        player_ = media::MpvPlayer::create(false);
        if (!player_) throw std::runtime_error("libmpv did not start");
        // Frames are drawn by us through the software renderer; never a
        // window of libmpv's own.
        if (!player_->setText("vo", QStringLiteral("libmpv")) || player_->text("vo") != QStringLiteral("libmpv"))
            throw std::runtime_error("the player would draw on its own");
        player_->setText("hwdec", QStringLiteral("auto-copy-safe"));
        // The end of the video stays on screen, paused, so it can be sought back.
        player_->setText("keep-open", QStringLiteral("yes"));
        mpv_handle* handle = player_->handle();
        mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        if (mpv_render_context_create(&render_, handle, params) < 0) {
            render_ = nullptr;
            throw std::runtime_error("no software renderer");
        }
        mpv_render_context_set_update_callback(render_, frameReady, this);
        mpv_observe_property(handle, 1, "time-pos", MPV_FORMAT_DOUBLE);
        mpv_observe_property(handle, 2, "duration", MPV_FORMAT_DOUBLE);
        mpv_observe_property(handle, 3, "pause", MPV_FORMAT_FLAG);
        mpv_set_wakeup_callback(handle, wakeUp, this);
    } catch (...) {
        retire();
        attempt_ = kConfigurations;
        emit playerChanged();
        return;
    }
    emit playerChanged();
    // The player confines itself to the file before anything is loaded.
    if (!media::openAttachment(*player_, *file, true)) onOpenFailed();
}

void VideoViewerFacade::onOpenFailed() {
    if (!player_) return;
    retire();
    attempt_ = kConfigurations;
    emit playerChanged();
}

void VideoViewerFacade::onLog(const media::PlayerLogLine& line) {
    if (!media::isVideoOutputFailure(line)) return;
    retire();
    ++attempt_;
    open();
}

void VideoViewerFacade::followPlaying() {
    const bool playing = player_ && !paused_;
    if (playing == holdingAwake_) return;
    holdingAwake_ = playing;
    if (playing)
        awake_.hold(QStringLiteral("Playing a video"));
    else
        awake_.release();
}

void VideoViewerFacade::retire() {
    if (render_) {
        mpv_render_context_set_update_callback(render_, nullptr, nullptr);
        mpv_render_context_free(render_);
        render_ = nullptr;
    }
    if (player_) {
        mpv_set_wakeup_callback(player_->handle(), nullptr, nullptr);
        player_.reset();
    }
    paused_ = true;
    followPlaying();
    frame_ = QImage();
}

void VideoViewerFacade::drainEvents() {
    while (player_) {
        mpv_event* event = mpv_wait_event(player_->handle(), 0);
        if (!event || event->event_id == MPV_EVENT_NONE) break;
        switch (event->event_id) {
        case MPV_EVENT_LOG_MESSAGE: {
            const auto* log = static_cast<mpv_event_log_message*>(event->data);
            onLog({QString::fromUtf8(log->prefix), QString::fromUtf8(log->level), QString::fromUtf8(log->text)});
            break;
        }
        case MPV_EVENT_END_FILE: {
            const auto* end = static_cast<mpv_event_end_file*>(event->data);
            if (end->reason == MPV_END_FILE_REASON_ERROR) onOpenFailed();
            break;
        }
        case MPV_EVENT_PROPERTY_CHANGE: {
            const auto* change = static_cast<mpv_event_property*>(event->data);
            if (change->format == MPV_FORMAT_DOUBLE && event->reply_userdata == 1)
                position_ = *static_cast<double*>(change->data);
            else if (change->format == MPV_FORMAT_DOUBLE && event->reply_userdata == 2)
                duration_ = *static_cast<double*>(change->data);
            else if (change->format == MPV_FORMAT_FLAG && event->reply_userdata == 3)
                paused_ = *static_cast<int*>(change->data) != 0;
            followPlaying();
            emit progressChanged();
            break;
        }
        default:
            break;
        }
    }
}

void VideoViewerFacade::renderFrame() {
    if (!render_) return;
    if (!(mpv_render_context_update(render_) & MPV_RENDER_UPDATE_FRAME)) return;
    drawFrame();
}

void VideoViewerFacade::drawFrame() {
    if (!render_) return;
    QImage image(viewport_, QImage::Format_RGB32);
    int size[2] = {image.width(), image.height()};
    char format[] = "bgr0";
    size_t stride = static_cast<size_t>(image.bytesPerLine());
    mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                                 {MPV_RENDER_PARAM_SW_FORMAT, format},
                                 {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                 {MPV_RENDER_PARAM_SW_POINTER, image.bits()},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (mpv_render_context_render(render_, params) < 0) return;
    frame_ = std::move(image);
    emit frameChanged();
}

void VideoViewerFacade::togglePause() {
    if (player_) player_->setText("pause", paused_ ? QStringLiteral("no") : QStringLiteral("yes"));
}

void VideoViewerFacade::seek(double seconds) {
    if (!player_ || !std::isfinite(seconds)) return;
    const QByteArray at = QByteArray::number(std::max(0.0, seconds));
    const char* command[] = {"seek", at.constData(), "absolute", nullptr};
    mpv_command_async(player_->handle(), 0, command);
}

void VideoViewerFacade::setViewport(int width, int height) {
    if (width <= 0 || height <= 0) return;
    // Bounded: a frame never costs more than a 4K picture.
    const QSize viewport(std::min(width, 3840), std::min(height, 2160));
    if (viewport == viewport_) return;
    viewport_ = viewport;
    // A paused picture is drawn again at the new size.
    if (!frame_.isNull()) drawFrame();
}

void VideoViewerFacade::applicationStateChanged(Qt::ApplicationState state) {
    if ((state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended) && player_ && !paused_)
        player_->setText("pause", QStringLiteral("yes"));
}

VideoSurface::VideoSurface(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setFillColor(Qt::black);
}

void VideoSurface::setPlayer(VideoViewerFacade* player) {
    if (player_ == player) return;
    disconnect(frames_);
    player_ = player;
    if (player_)
        frames_ = connect(player_, &VideoViewerFacade::frameChanged, this, [this] {
            update();
            emit frameChanged();
        });
    tellViewport();
    update();
    emit playerChanged();
    emit frameChanged();
}

void VideoSurface::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    tellViewport();
    update();
}

void VideoSurface::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickPaintedItem::itemChange(change, value);
    // A picture that came before the surface had its window is drawn now.
    if (change == ItemSceneChange || change == ItemVisibleHasChanged) {
        tellViewport();
        update();
    }
}

void VideoSurface::tellViewport() {
    if (!player_) return;
    const double ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    player_->setViewport(static_cast<int>(std::ceil(width() * ratio)), static_cast<int>(std::ceil(height() * ratio)));
}

void VideoSurface::paint(QPainter* painter) {
    if (!player_ || player_->frame().isNull()) return;
    const QImage& frame = player_->frame();
    const QSizeF shown = QSizeF(frame.size()).scaled(size(), Qt::KeepAspectRatio);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(
        QRectF((width() - shown.width()) / 2, (height() - shown.height()) / 2, shown.width(), shown.height()), frame);
}

void MediaViewers::openPhoto(const QString& path, const QString& name, std::optional<double> aspectRatio) {
    router_.push(QString::fromLatin1(kPhotoViewerLocation), PhotoViewerRequest{path, name, aspectRatio});
}

void MediaViewers::openVideo(const QString& path, const QString& name) {
    router_.push(QString::fromLatin1(kVideoViewerLocation), VideoViewerRequest{path, name});
}

}  // namespace kavru::media_views
