// Qt Quick Test runner of the design components. Besides the program's
// engine set-up it offers the tests a loopback server that counts every
// connection, so a test can prove that views never reach the network, and
// a manual clock ("TestClock") that drives the design's timers (toasts,
// theme blend, popover reopen guard) without waiting on the wall clock.

#include "app/qml_engine_setup.h"
#ifndef Q_MOC_RUN  // moc cannot parse the concepts in these headers
#include "base/async/completer.h"
#include "tests/fakes/design/settable_faces.h"
#endif
#include "base/registry/service_registry.h"
#include "base/stream/stream.h"
#include "base/time/manual_clock.h"
#include "core/media/face_reads.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtEndian>

#include <map>
#include <memory>

#include <QQmlEngine>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtQuickTest>

class LoopbackRecorder : public QObject {
    Q_OBJECT
    Q_PROPERTY(int port READ port CONSTANT)
    Q_PROPERTY(int connections READ connections NOTIFY connectionsChanged)
public:
    LoopbackRecorder() {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                ++connections_;
                socket->close();
                socket->deleteLater();
            }
            emit connectionsChanged();
        });
    }
    int port() const { return server_.serverPort(); }
    int connections() const { return connections_; }

signals:
    void connectionsChanged();

private:
    QTcpServer server_;
    int connections_ = 0;
};

// The face directory and avatar cache at the shape the avatars use,
// registered in the service registry and driven by the tests ("TestFaces").
class TestFaces : public QObject, public kavru::test::SettableFaces, public kavru::media::AvatarReads {
    Q_OBJECT
public:
    Q_INVOKABLE void setDeleted(const QString& id, bool deleted) { SettableFaces::setDeleted(id, deleted); }
    Q_INVOKABLE void setName(const QString& id, const QString& name) { SettableFaces::setName(id, name); }
    Q_INVOKABLE void setStamp(const QString& id, const QString& stamp) { SettableFaces::setStamp(id, stamp); }
    // Answers the load of `stamp` with a small picture (or nothing).
    Q_INVOKABLE void answer(const QString& stamp, bool withPicture) {
        auto it = pending_.find(stamp);
        if (it == pending_.end()) return;
        auto completer = it->second;
        pending_.erase(it);
        if (!withPicture) {
            completer.complete(std::nullopt);
            return;
        }
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        completer.complete(bytes);
    }
    Q_INVOKABLE int pendingLoads() const { return static_cast<int>(pending_.size()); }

    std::optional<QByteArray> peekBytes(kavru::FaceKind, const QString&, const std::optional<QString>&) const override {
        return std::nullopt;
    }
    QCoro::Task<std::optional<QByteArray>> bytesFor(kavru::FaceKind, QString, std::optional<QString> stamp) override {
        auto completer = pending_[stamp.value_or(QString())];
        co_return co_await completer.future();
    }

private:
    std::map<QString, kavru::Completer<std::optional<QByteArray>>> pending_;
};

class TestClock : public QObject {
    Q_OBJECT
public:
    kavru::ManualClock clock;

    Q_INVOKABLE void advance(int ms) { clock.advance(ms); }
    Q_INVOKABLE double now() const { return static_cast<double>(clock.nowMs()); }
};

// Picture files written for a test: pictures of a size (stored turned a
// quarter when asked, with the orientation noted), a header claiming a
// huge picture, bytes that are no picture; files can be removed.
class TestPictures : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE QString picture(const QString& name, int width, int height, bool turned) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(QColor(0x63, 0x66, 0xf1));
        const QString path = dir_.filePath(name);
        QImageWriter writer(path, turned ? "jpeg" : "png");
        if (turned) writer.setTransformation(QImageIOHandler::TransformationRotate90);
        writer.write(image);
        return path;
    }
    // A BMP header claiming width × height, without its pixels.
    Q_INVOKABLE QString hugeHeader(const QString& name, int width, int height) {
        QByteArray b(54, 0);
        auto* d = reinterpret_cast<uchar*>(b.data());
        b[0] = 'B';
        b[1] = 'M';
        qToLittleEndian<quint32>(54, d + 2);
        qToLittleEndian<quint32>(54, d + 10);
        qToLittleEndian<quint32>(40, d + 14);
        qToLittleEndian<quint32>(static_cast<quint32>(width), d + 18);
        qToLittleEndian<quint32>(static_cast<quint32>(height), d + 22);
        qToLittleEndian<quint16>(1, d + 26);
        qToLittleEndian<quint16>(24, d + 28);
        return write(name, b);
    }
    Q_INVOKABLE QString text(const QString& name) { return write(name, "this is not a picture"); }
    Q_INVOKABLE QString pathOf(const QString& name) const { return dir_.filePath(name); }
    Q_INVOKABLE void remove(const QString& path) { QFile::remove(path); }

private:
    QString write(const QString& name, const QByteArray& bytes) {
        QFile file(dir_.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return file.fileName();
    }
    QTemporaryDir dir_;
};

class DesignTestSetup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        if (!faces_) {
            // Before the design's objects are made: the start hands them
            // the manual clock and the test faces. The registry owns the
            // faces for the rest of the process.
            auto faces = std::make_unique<TestFaces>();
            faces_ = faces.get();
            kavru::ServiceRegistry& registry = kavru::serviceRegistry();
            registry.registerInstance<TestFaces>(std::move(faces));
            registry.registerAlias<kavru::media::FaceReads, TestFaces>();
            registry.registerAlias<kavru::media::AvatarReads, TestFaces>();
            registry.registerLazySingleton<kavru::Clock>(
                [this] { return std::shared_ptr<kavru::Clock>(&clock_.clock, [](kavru::Clock*) {}); });
        }
        kavru::configureQmlEngine(*engine);
        qmlRegisterSingletonInstance("KavruTest", 1, 0, "Loopback", &recorder_);
        qmlRegisterSingletonInstance("KavruTest", 1, 0, "TestClock", &clock_);
        qmlRegisterSingletonInstance("KavruTest", 1, 0, "TestFaces", faces_);
        qmlRegisterSingletonInstance("KavruTest", 1, 0, "TestPictures", &pictures_);
    }

private:
    LoopbackRecorder recorder_;
    TestClock clock_;
    TestPictures pictures_;
    TestFaces* faces_ = nullptr;
};

QUICK_TEST_MAIN_WITH_SETUP(kavru_design, DesignTestSetup)

#include "main.moc"
