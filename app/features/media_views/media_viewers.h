#pragma once

// The photo and video viewers: a received or sent file shown full window
// over the conversation, with the three file actions of their title bar
// (save a copy, show in folder, open with the system). `MediaViewers`
// pushes them as routes of their own.

#include "platform/media/attachment_player.h"
#include "core/media/media_platform.h"

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

struct mpv_render_context;

namespace kavru {
class ScreenAwake;
}

namespace kavru::shell {
class Router;
}

namespace kavru::media_views {

inline constexpr char kPhotoViewerLocation[] = "/media/photo";
inline constexpr char kVideoViewerLocation[] = "/media/video";

// The local file a viewer may hand to the player: an absolute path or a
// "file:" address on this machine naming an existing regular file, as an
// absolute path. Anything else (another protocol, a relative path, a
// remote host, a folder, a missing file) is refused.
std::optional<QString> localVideoPath(const QString& pathOrUrl);

// What both viewers share: the file, its name and the title bar's actions.
// The actions wait for nothing and report nothing.
class MediaViewerFacade : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString path READ path CONSTANT)
    Q_PROPERTY(QUrl fileUrl READ fileUrl CONSTANT)

public:
    MediaViewerFacade(media::MediaPlatform& platform, QString path, QString name, std::function<void()> close,
                      QObject* parent = nullptr);

    QString name() const { return name_; }
    QString path() const { return path_; }
    QUrl fileUrl() const { return QUrl::fromLocalFile(path_); }

    Q_INVOKABLE void saveAs();
    Q_INVOKABLE void showInFolder();
    Q_INVOKABLE void openWithSystem();
    // Escape, the back button or a dismissing drag.
    Q_INVOKABLE void close();

private:
    media::MediaPlatform& platform_;
    QString path_;
    QString name_;
    std::function<void()> close_;
    bool closed_ = false;
};

class PhotoViewerFacade final : public MediaViewerFacade {
    Q_OBJECT
    // Width ÷ height when known and above 0, else 0.
    Q_PROPERTY(double aspectRatio READ aspectRatio CONSTANT)
public:
    PhotoViewerFacade(media::MediaPlatform& platform, QString path, QString name, std::optional<double> aspectRatio,
                      std::function<void()> close, QObject* parent = nullptr);
    double aspectRatio() const { return aspectRatio_; }

private:
    double aspectRatio_ = 0;
};

// The player of one video viewer: libmpv confined to the one local file,
// drawn through its software renderer (works without a GPU, offscreen
// too). One configuration is tried (the player's default, hardware
// decoding on); when the file cannot be opened or the video output fails
// the viewer shows that the video can't be played, for good.
class VideoViewerFacade final : public MediaViewerFacade {
    Q_OBJECT
    Q_PROPERTY(bool unplayable READ unplayable NOTIFY playerChanged)
    Q_PROPERTY(bool hasPlayer READ hasPlayer NOTIFY playerChanged)
    Q_PROPERTY(bool paused READ paused NOTIFY progressChanged)
    Q_PROPERTY(double position READ position NOTIFY progressChanged)
    Q_PROPERTY(double duration READ duration NOTIFY progressChanged)

public:
    // Player configurations tried in order.
    static constexpr int kConfigurations = 1;

    // `awake` keeps the display on while the video plays.
    VideoViewerFacade(media::MediaPlatform& platform, QString path, QString name, std::function<void()> close,
                      ScreenAwake& awake, QObject* parent = nullptr);
    ~VideoViewerFacade() override;

    bool unplayable() const { return attempt_ >= kConfigurations; }
    bool hasPlayer() const { return player_ != nullptr; }
    bool paused() const { return paused_; }
    double position() const { return position_; }
    double duration() const { return duration_; }
    int attempt() const { return attempt_; }
    const QImage& frame() const { return frame_; }

    // Opens the player on the file (when the viewer is first shown).
    Q_INVOKABLE void start();
    Q_INVOKABLE void togglePause();
    Q_INVOKABLE void seek(double seconds);
    // The surface's size in device pixels: frames are drawn at it.
    Q_INVOKABLE void setViewport(int width, int height);
    // Releases the player (the viewer closes).
    void retire();

    // A log line of the player: a failed video output retires the player
    // and tries the next configuration.
    void onLog(const media::PlayerLogLine& line);
    // Opening the file failed.
    void onOpenFailed();

signals:
    void playerChanged();
    void progressChanged();
    void frameChanged();

private:
    void open();
    Q_INVOKABLE void drainEvents();
    Q_INVOKABLE void renderFrame();
    void drawFrame();
    void applicationStateChanged(Qt::ApplicationState state);
    void followPlaying();

    ScreenAwake& awake_;
    bool holdingAwake_ = false;
    int attempt_ = 0;
    std::unique_ptr<media::MpvPlayer> player_;
    mpv_render_context* render_ = nullptr;
    bool started_ = false;
    bool paused_ = true;
    double position_ = 0;
    double duration_ = 0;
    QSize viewport_{640, 360};
    QImage frame_;
};

// The picture of a video viewer's player.
class VideoSurface : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(kavru::media_views::VideoViewerFacade* player READ player WRITE setPlayer NOTIFY playerChanged)
    Q_PROPERTY(bool hasFrame READ hasFrame NOTIFY frameChanged)
public:
    explicit VideoSurface(QQuickItem* parent = nullptr);
    VideoViewerFacade* player() const { return player_; }
    void setPlayer(VideoViewerFacade* player);
    bool hasFrame() const { return player_ && !player_->frame().isNull(); }
    void paint(QPainter* painter) override;

signals:
    void playerChanged();
    void frameChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void tellViewport();
    QPointer<VideoViewerFacade> player_;
    QMetaObject::Connection frames_;
};

struct PhotoViewerRequest {
    QString path;
    QString name;
    std::optional<double> aspectRatio;
};

struct VideoViewerRequest {
    QString path;
    QString name;
};

// Opens the viewers as routes over the window.
class MediaViewers {
public:
    explicit MediaViewers(shell::Router& router) : router_(router) {}
    virtual ~MediaViewers() = default;
    virtual void openPhoto(const QString& path, const QString& name, std::optional<double> aspectRatio);
    virtual void openVideo(const QString& path, const QString& name);

private:
    shell::Router& router_;
};

}  // namespace kavru::media_views
