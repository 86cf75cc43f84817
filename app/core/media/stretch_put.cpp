/*
 * Sends one stretch of an open file as the body of an HTTP/1.1 PUT over a plain or TLS socket, and
 * hands progress and the answer back to the thread that called start. StretchPut owns the sending
 * thread and posts begin and stop to the worker, which keeps all socket and file work on that
 * thread. Once connected, the worker writes the head, then refills the socket from the file as
 * earlier bytes leave, while arriving bytes are parsed as the answer. Every end, good or bad, goes
 * through finish, which reports at most once.
 */
#include "core/media/stretch_put.h"

#include <QMetaObject>
#include <QObject>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <cerrno>

#include <unistd.h>

namespace kavru::media {

namespace {

// The file is read in pieces of this size, and at most this much waits in
// the socket beside the piece being read.
constexpr int64_t kFilePiece = 1 << 20;
constexpr qint64 kSocketWindow = 1 << 20;
constexpr qsizetype kMaxHead = 64 * 1024;

}  // namespace

// Lives on the exchange's thread: the socket, the file and the answer.
class StretchPutWorker : public QObject {
public:
    StretchPutWorker(QUrl url, int fd, int64_t offset, int64_t length, int64_t bodyBound)
        : url_(std::move(url)), fd_(fd), offset_(offset), length_(length), bodyBound_(bodyBound) {}
    ~StretchPutWorker() override {
        delete socket_;
        if (fd_ >= 0) ::close(fd_);
    }

    std::function<void()> onProgress;                // called on this thread
    std::function<void(StretchPut::Answer)> onDone;  // called once, on this thread

    // Must run on the worker's thread, because a socket belongs to the thread that creates it; the
    // constructor runs on the caller's thread and so makes none.
    void begin() {
        const bool tls = url_.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
        const quint16 port = static_cast<quint16>(url_.port(tls ? 443 : 80));
        if (tls) {
            auto* ssl = new QSslSocket(this);
            socket_ = ssl;
            // Waits for encrypted rather than connected, so no byte of the request is written
            // before the TLS handshake is done.
            connect(ssl, &QSslSocket::encrypted, this, [this] { sendHead(); });
        } else {
            socket_ = new QTcpSocket(this);
            connect(socket_, &QTcpSocket::connected, this, [this] { sendHead(); });
        }
        // After the first feed this keeps the upload moving: each time bytes leave the socket,
        // feed may read the next piece.
        connect(socket_, &QTcpSocket::bytesWritten, this, [this](qint64) {
            progress();
            feed();
        });
        connect(socket_, &QTcpSocket::readyRead, this, [this] { take(); });
        connect(socket_, &QTcpSocket::disconnected, this, [this] { ended(); });
        connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) { ended(); });
        if (tls)
            static_cast<QSslSocket*>(socket_)->connectToHostEncrypted(url_.host(), port);
        else
            socket_->connectToHost(url_.host(), port);
    }

    void stop(const QString& why) {
        if (finished_) return;
        answer_.failure = why;
        finish();
    }

private:
    void progress() {
        if (onProgress) onProgress();
    }

    void sendHead() {
        progress();
        QByteArray target = url_.path(QUrl::FullyEncoded).toUtf8();
        // A request line needs a target, so a URL without a path but with the query a=1 is asked
        // for as /?a=1.
        if (target.isEmpty()) target = "/";
        if (url_.hasQuery()) target += '?' + url_.query(QUrl::FullyEncoded).toUtf8();
        QByteArray head = "PUT " + target + " HTTP/1.1\r\nHost: " + url_.authority(QUrl::FullyEncoded).toUtf8() +
                          "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                          QByteArray::number(static_cast<qint64>(length_)) +
                          "\r\nConnection: close\r\nUser-Agent: Mozilla/5.0\r\n\r\n";
        socket_->write(head);
        feed();
    }

    // Under TLS, bytes wait in two places, plain in the socket and encrypted behind it; counting
    // only the first would let feed read more of the file into memory than the window allows.
    qint64 waiting() const {
        const auto* ssl = qobject_cast<const QSslSocket*>(socket_);
        return socket_->bytesToWrite() + (ssl ? ssl->encryptedBytesToWrite() : 0);
    }

    // Tops the socket up from the file while little waits in it.
    void feed() {
        if (finished_ || answered_) return;
        while (sent_ < length_ && waiting() < kSocketWindow) {
            // A stretch of 2,621,440 bytes is asked for as 1,048,576, 1,048,576 and 524,288 when
            // each read comes back full. A short read is no error: sent_ grows by what came and
            // the next read starts there.
            const auto want = static_cast<std::size_t>(std::min(kFilePiece, length_ - sent_));
            if (piece_.size() < static_cast<qsizetype>(want)) piece_.resize(static_cast<qsizetype>(want));
            const ssize_t got = ::pread(fd_, piece_.data(), want, static_cast<off_t>(offset_ + sent_));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                // The stretch is shorter than it was when the upload began.
                answer_.failure = QStringLiteral("cannot read the file being sent");
                finish();
                return;
            }
            socket_->write(piece_.constData(), got);
            sent_ += got;
        }
    }

    // Reads the answer: its head whole, its body up to the bound.
    void take() {
        if (finished_) return;
        progress();
        const QByteArray got = socket_->readAll();
        if (!headDone_) {
            head_ += got;
            // One read can hold several heads. With a 100 and a 200 head together, the first round
            // drops the 100 and keeps the rest, and the second reads the 200 and counts what
            // follows it as body.
            for (;;) {
                const qsizetype end = head_.indexOf("\r\n\r\n");
                if (end < 0) {
                    if (head_.size() > kMaxHead) {
                        answer_.failure = QStringLiteral("the bucket sent more than expected");
                        finish();
                    }
                    return;
                }
                const QByteArray rest = head_.mid(end + 4);
                head_.truncate(end);
                if (!readHead()) return;
                if (*answer_.status >= 100 && *answer_.status <= 199) {
                    // An interim answer: the final one follows.
                    answer_.status.reset();
                    head_ = rest;
                    continue;
                }
                headDone_ = true;
                answered_ = true;
                bodyRead_ += rest.size();
                // These answers have no body whatever their head says.
                if (*answer_.status == 204 || *answer_.status == 304) contentLength_ = 0;
                break;
            }
        } else {
            bodyRead_ += got.size();
        }
        // The bound is tested first, so a body over it fails even when it matches its
        // Content-Length; the status stays in the answer beside the failure. With Content-Length
        // 5, reads of 3 and 2 bytes finish on the second.
        if (bodyRead_ > bodyBound_) {
            answer_.failure = QStringLiteral("the bucket sent more than expected");
            finish();
        } else if (contentLength_ >= 0 && bodyRead_ >= contentLength_) {
            finish();
        }
    }

    bool readHead() {
        const QList<QByteArray> lines = head_.split('\n');
        const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
        bool ok = false;
        const int code = status.size() >= 2 && status[0].startsWith("HTTP/1.") ? status[1].toInt(&ok) : 0;
        if (!ok || code < 100 || code > 999) {
            answer_.failure = QStringLiteral("the bucket's answer could not be read");
            finish();
            return false;
        }
        answer_.status = code;
        // Cleared for each head, so that a length from an interim answer cannot carry over. -1
        // means no usable length, which a value such as abc or -5 also leaves in place.
        contentLength_ = -1;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "etag") {
                answer_.etag = value;
            } else if (name == "content-length") {
                bool number = false;
                const qint64 n = value.toLongLong(&number);
                if (number && n >= 0) contentLength_ = n;
            }
        }
        return true;
    }

    // The connection closed or failed: what came of the answer is the answer.
    void ended() {
        if (finished_ || !socket_) return;
        // The last bytes may arrive together with the close, so they are read before the end is
        // judged; take may itself finish, hence the second check. Once the final head is in, a
        // close is no failure, since a body without a length ends this way.
        if (socket_->bytesAvailable() > 0) take();
        if (finished_) return;
        if (!headDone_) answer_.failure = socket_->errorString();
        finish();
    }

    // The order matters: the flag is set and the signals are cut before abort, which could
    // otherwise emit disconnected and lead back into ended. The socket is kept until the
    // destructor, as this may be running inside one of its signals.
    void finish() {
        if (finished_) return;
        finished_ = true;
        if (socket_) {
            socket_->disconnect(this);
            socket_->abort();
        }
        if (onDone) onDone(answer_);
    }

    QUrl url_;
    int fd_;
    int64_t offset_;
    int64_t length_;
    int64_t bodyBound_;
    QTcpSocket* socket_ = nullptr;
    QByteArray piece_;
    int64_t sent_ = 0;
    QByteArray head_;
    bool headDone_ = false;
    bool answered_ = false;  // the final answer's head came: nothing more is sent
    int64_t contentLength_ = -1;
    int64_t bodyRead_ = 0;
    bool finished_ = false;
    StretchPut::Answer answer_;
};

StretchPut::StretchPut(QUrl url, int fd, int64_t offset, int64_t length, int64_t bodyBound)
    : url_(std::move(url)), fd_(fd), offset_(offset), length_(length), bodyBound_(bodyBound) {}

StretchPut::~StretchPut() {
    *alive_ = false;
    // Calls already on their way to this thread find it gone; the context may
    // be the receiver whose call is running now, so it goes later.
    if (context_) context_.release()->deleteLater();
    if (!thread_) {
        if (fd_ >= 0) ::close(fd_);
        return;
    }
    // The worker stops on its own thread and goes with it: the thread deletes
    // it as it ends.
    QMetaObject::invokeMethod(worker_, [worker = worker_] {
        // Cleared before stop, so that the finish it leads to reports to nobody.
        worker->onDone = nullptr;
        worker->onProgress = nullptr;
        worker->stop(QString());
        worker->deleteLater();
        QThread::currentThread()->quit();
    });
    // While this waits, the calling thread runs no events, so the context's deferred delete cannot
    // happen before the worker has made its last calls to it.
    thread_->wait();
    delete thread_;
}

void StretchPut::start(std::function<void()> progress, std::function<void(Answer)> done) {
    context_ = std::make_unique<QObject>();
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("blob upload"));
    worker_ = new StretchPutWorker(url_, fd_, offset_, length_, bodyBound_);
    fd_ = -1;
    worker_->moveToThread(thread_);
    QObject* context = context_.get();
    // At most one progress call waits on the calling thread at a time.
    worker_->onProgress = [context, alive = alive_, pending = progressPending_, progress] {
        if (pending->exchange(true)) return;
        QMetaObject::invokeMethod(context, [alive, pending, progress] {
            // Lowered before progress runs, so bytes moved during that call can queue another.
            // Fifty writes while the calling thread is busy give one call, not fifty.
            pending->store(false);
            if (*alive) progress();
        });
    };
    worker_->onDone = [context, alive = alive_, done](Answer answer) {
        QMetaObject::invokeMethod(context, [alive, done, answer = std::move(answer)] {
            if (*alive) done(answer);
        });
    };
    thread_->start();
    // Posted rather than called, so that it runs on the new thread; it waits in the queue if that
    // thread's event loop is not up yet.
    QMetaObject::invokeMethod(worker_, [worker = worker_] { worker->begin(); });
}

// Does nothing before start. Later it is queued behind begin, and the worker lives until the
// destructor, so a stop after the end finds finished_ set and changes nothing.
void StretchPut::stop(const QString& why) {
    if (!worker_) return;
    QMetaObject::invokeMethod(worker_, [worker = worker_, why] { worker->stop(why); });
}

}  // namespace kavru::media
