#pragma once

// Makes the media views' facades over a fake media platform for the Qt
// Quick tests and the gallery ("MediaViewsFixture"): previews of files of
// chosen names and sizes (pictures are real PNGs), what each preview handed
// back, the paste door's clipboard, and viewers of files written to a
// temporary folder.

#include "features/media_views/clipboard_paste_door.h"
#include "features/media_views/media_preview_screen.h"
#include "features/media_views/media_viewers.h"
#include "tests/fakes/media_views/fake_media_platform.h"
#include "tests/fakes/media/test_video.h"

#include "base/async/spawn.h"

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QObject>
#include <QPainter>
#include <QPointer>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QVariantList>

#include <map>
#include <memory>
#include <vector>

namespace kavru::media_views::test {

class MediaViewsFixture final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int clipboardReads READ clipboardReads NOTIFY changed)
    Q_PROPERTY(int closed READ closed NOTIFY changed)
    Q_PROPERTY(QString actions READ actions NOTIFY changed)

public:
    explicit MediaViewsFixture(QObject* parent = nullptr) : QObject(parent), clipboard_(platform_) {}
    // The previews go first: each completes its outcome, which is written here.
    ~MediaViewsFixture() override { previews_.clear(); }

    int clipboardReads() const { return platform_.clipboardReads; }
    int closed() const { return closed_; }
    QString actions() const { return platform_.actions.join(QStringLiteral("; ")); }

    // A PNG of `width` × `height`: a coloured field with a lighter corner.
    static Bytes picture(int width, int height, QColor colour) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(colour);
        QPainter painter(&image);
        painter.fillRect(QRect(0, 0, width / 3, height / 3), colour.lighter(160));
        painter.end();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return Bytes(png.begin(), png.end());
    }

    // Files named `names`; a size of 0 means a small real file (a PNG for a
    // picture name), any other size a file of exactly that many bytes.
    Q_INVOKABLE kavru::media_views::MediaPreviewFacade* preview(const QStringList& names, const QVariantList& sizes,
                                                                const QString& caption, bool community) {
        std::vector<media::PickedFile> files;
        static const QColor colours[] = {QColor(0x3b, 0x82, 0xf6), QColor(0x10, 0xb9, 0x81), QColor(0xf5, 0x9e, 0x0b)};
        for (int i = 0; i < names.size(); ++i) {
            const qint64 size = i < sizes.size() ? sizes[i].toLongLong() : 0;
            const bool picture = names[i].endsWith(QLatin1String(".png")) || names[i].endsWith(QLatin1String(".jpg"));
            Bytes bytes = size > 0  ? Bytes(static_cast<size_t>(size), 1)
                          : picture ? MediaViewsFixture::picture(640, 420, colours[i % 3])
                                    : Bytes(2345, 1);
            files.push_back({std::move(bytes), names[i]});
        }
        auto facade = std::make_unique<MediaPreviewFacade>(PreviewItems(std::move(files), caption), community, [this] {
            ++closed_;
            emit changed();
        });
        return keptPreview(std::move(facade));
    }

    // A preview held by the fixture, its outcome watched from "pending".
    MediaPreviewFacade* keptPreview(std::unique_ptr<MediaPreviewFacade> facade) {
        MediaPreviewFacade* raw = kept(facade.get());
        outcomes_[raw] = QStringLiteral("pending");
        spawn(watch(raw), "preview outcome");
        previews_.push_back(std::move(facade));
        return raw;
    }

    // The files at `paths` as the pickers hand them back: where they lie.
    Q_INVOKABLE kavru::media_views::MediaPreviewFacade* previewOfFiles(const QStringList& paths) {
        std::vector<media::PickedFile> files;
        for (const QString& path : paths)
            if (auto picked = media::pickedFileAt(path)) files.push_back(std::move(*picked));
        auto facade = std::make_unique<MediaPreviewFacade>(PreviewItems(std::move(files), QString()), false, [this] {
            ++closed_;
            emit changed();
        });
        return keptPreview(std::move(facade));
    }

    // "pending", "none", or each sent file as "name:caption" joined by "|"
    // (a file sent from disk as "name:caption@path").
    Q_INVOKABLE QString outcome(QObject* preview) const {
        const auto it = outcomes_.find(preview);
        return it == outcomes_.end() ? QString() : it->second;
    }

    Q_INVOKABLE kavru::media_views::ClipboardImages* clipboard() { return kept(&clipboard_); }
    Q_INVOKABLE void setClipboardPicture(bool present) {
        if (present)
            platform_.clipboard = media::PickedFile{picture(64, 48, Qt::red), QStringLiteral("pasted.png")};
        else
            platform_.clipboard.reset();
    }
    Q_INVOKABLE QString pastedName(const QVariant& file) const {
        return file.canConvert<media::PickedFile>() ? file.value<media::PickedFile>().name : QString();
    }
    Q_INVOKABLE int pastedSize(const QVariant& file) const {
        return file.canConvert<media::PickedFile>() ? static_cast<int>(file.value<media::PickedFile>().bytes.size())
                                                    : -1;
    }

    // A picture file (or, when `broken`, a file that does not decode).
    Q_INVOKABLE QString writePicture(const QString& name, int width, int height, bool broken) {
        const QString path = dir_.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        if (broken) {
            file.write("this is not a picture");
        } else {
            const Bytes bytes = picture(width, height, QColor(0x63, 0x66, 0xf1));
            file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        }
        return path;
    }

    // A two-second test video.
    Q_INVOKABLE QString writeVideo(const QString& name) {
        const QString path = dir_.filePath(name);
        media::test::writeTestVideo(path);
        return path;
    }

    Q_INVOKABLE kavru::media_views::PhotoViewerFacade* photoViewer(const QString& path, const QString& name,
                                                                   double ratio) {
        auto facade = std::make_unique<PhotoViewerFacade>(
            platform_, path, name, ratio > 0 ? std::optional<double>(ratio) : std::nullopt, [this] {
                ++closed_;
                emit changed();
            });
        PhotoViewerFacade* raw = kept(facade.get());
        viewers_.push_back(std::move(facade));
        return raw;
    }

    Q_INVOKABLE kavru::media_views::VideoViewerFacade* videoViewer(const QString& path, const QString& name) {
        auto facade = std::make_unique<VideoViewerFacade>(
            platform_, path, name,
            [this] {
                ++closed_;
                emit changed();
            },
            awake_);
        VideoViewerFacade* raw = kept(facade.get());
        viewers_.push_back(std::move(facade));
        return raw;
    }

    // A video viewer already showing its first frame (for still pictures).
    Q_INVOKABLE kavru::media_views::VideoViewerFacade* videoViewerOnFirstFrame(const QString& path,
                                                                               const QString& name) {
        VideoViewerFacade* video = videoViewer(path, name);
        video->setViewport(640, 360);
        video->start();
        QElapsedTimer cap;
        cap.start();
        while (video->hasPlayer() && video->frame().isNull() && cap.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (video->hasPlayer()) video->togglePause();
        return video;
    }

    Q_INVOKABLE void reset() {
        platform_.clipboardReads = 0;
        platform_.actions.clear();
        closed_ = 0;
        emit changed();
    }

signals:
    void changed();

private:
    // Objects handed to QML stay ours: its collector must not delete them.
    template <class T>
    static T* kept(T* object) {
        QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
        return object;
    }

    QCoro::Task<void> watch(MediaPreviewFacade* preview) {
        QPointer<MediaPreviewFacade> alive = preview;
        auto waiting = preview->outcome();
        const PreviewOutcome got = co_await std::move(waiting);
        QString text = QStringLiteral("none");
        if (got) {
            QStringList parts;
            for (const auto& each : *got)
                parts << each.name + u':' + each.caption + (each.path.isEmpty() ? QString() : u'@' + each.path);
            text = parts.join(u'|');
        }
        outcomes_[preview] = text;
        emit changed();
    }

    FakeMediaPlatform platform_;
    FakeScreenAwake awake_;
    ClipboardImages clipboard_;
    QTemporaryDir dir_;
    int closed_ = 0;
    std::vector<std::unique_ptr<MediaPreviewFacade>> previews_;
    std::vector<std::unique_ptr<MediaViewerFacade>> viewers_;
    std::map<const QObject*, QString> outcomes_;
};

}  // namespace kavru::media_views::test
