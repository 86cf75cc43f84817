#include "core/media/blob_transport.h"

#include "core/media/private_files.h"
#include "core/media/stretch_put.h"

#include "base/async/completer.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavru::media {

namespace {

const QString kRefused = QStringLiteral("the bucket refused the transfer");
const QString kNoEtag = QStringLiteral("the bucket returned no ETag");
const QString kStalled = QStringLiteral("the transfer stalled");
const QString kTooLong = QStringLiteral("the bucket sent more than expected");
const QString kRefusedAddress = QStringLiteral("the address is not allowed");

// A GET body written to a scratch file: it always has room.
class FileSink : public BlobSink {
public:
    explicit FileSink(const QString& path) : writer_(path, PrivateFileWriter::Durability::scratch) {}
    std::size_t room() override { return std::numeric_limits<std::size_t>::max(); }
    void take(Bytes piece) override { writer_.write(piece.data(), piece.size()); }
    void whenRoom(std::function<void()> wake) override { wake(); }
    void commit() { writer_.commit(); }

private:
    PrivateFileWriter writer_;
};

// Pieces handed to a sink, and what the reply may hold unread while the
// sink is full.
constexpr std::size_t kSinkPiece = 1u << 20;
constexpr qint64 kStreamWindow = 4 << 20;

}  // namespace

QCoro::Task<QString> BlobTransport::putFile(QString address, QString path, int64_t offset, int64_t length) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        throw std::runtime_error("cannot read " + path.toStdString());
    const QByteArray data = file.read(length);
    if (data.size() != length) throw std::runtime_error("cannot read " + path.toStdString());
    auto putting = put(address, Bytes(data.begin(), data.end()));
    co_return co_await std::move(putting);
}

QCoro::Task<void> BlobTransport::getToFile(QString address, QString path, BlobProgress onProgress, int64_t maxBytes) {
    auto getting = get(address, std::move(onProgress), maxBytes);
    const Bytes body = co_await std::move(getting);
    writePrivateFile(path, body);
}

QCoro::Task<void> BlobTransport::getInto(QString address, BlobSink& sink, BlobProgress onProgress, int64_t maxBytes) {
    auto getting = get(address, std::move(onProgress), maxBytes);
    const Bytes body = co_await std::move(getting);
    std::size_t at = 0;
    while (at < body.size()) {
        const std::size_t room = sink.room();
        if (room == 0) {
            Completer<void> roomy;
            sink.whenRoom([roomy]() mutable { roomy.complete(); });
            auto waiting = roomy.future();
            co_await std::move(waiting);
            continue;
        }
        const std::size_t n = std::min(room, body.size() - at);
        const auto from = body.begin() + static_cast<std::ptrdiff_t>(at);
        sink.take(Bytes(from, from + static_cast<std::ptrdiff_t>(n)));
        at += n;
    }
}

BlobTransferFailed::BlobTransferFailed(QString message, std::optional<int> status)
    : std::runtime_error("BlobTransferFailed(" + (status ? std::to_string(*status) : std::string("null")) +
                         "): " + message.toStdString()),
      message_(std::move(message)),
      status_(status) {}

bool isAllowedBlobAddress(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    if (scheme != QLatin1String("http")) return false;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress ip(host);
    return !ip.isNull() && ip.isLoopback();
}

struct HttpBlobTransport::Exchange {
    QPointer<QNetworkReply> reply;
    Completer<void> done;
    Bytes body;
    BlobSink* sink = nullptr;
    bool awaitingRoom = false;
    bool replyFinished = false;
    Completer<void> drained;  // a streamed body handed over to its end
    int64_t received = 0;
    int64_t total = -1;
    int64_t errorBodyRead = 0;
    bool headSeen = false;
    std::optional<int> status;
    std::optional<QString> failure;  // our own reason to stop
    TimerHandle watchdog;
};

bool HttpBlobTransport::takeBody(Exchange& e, int64_t maxBytes) {
    const int64_t available = e.reply->bytesAvailable();
    if (e.received + available > maxBytes) return false;
    const std::size_t at = e.body.size();
    e.body.resize(at + static_cast<std::size_t>(available));
    const qint64 n = e.reply->read(reinterpret_cast<char*>(e.body.data() + at), available);
    e.body.resize(at + static_cast<std::size_t>(std::max<qint64>(n, 0)));
    e.received = static_cast<int64_t>(e.body.size());
    return true;
}

HttpBlobTransport::HttpBlobTransport(Clock& clock, BlobTransportLimits limits)
    : clock_(clock), limits_(limits), manager_(std::make_unique<QNetworkAccessManager>()) {
    manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

HttpBlobTransport::~HttpBlobTransport() = default;

QCoro::Task<QString> HttpBlobTransport::put(QString address, Bytes body) {
    QString etag;
    Request request{QByteArrayLiteral("PUT"), address};
    request.bodyLength = static_cast<int64_t>(body.size());
    request.body = std::move(body);
    request.etag = &etag;
    auto sending = exchange(std::move(request));
    co_await std::move(sending);
    if (etag.isEmpty()) throw BlobTransferFailed(kNoEtag, std::nullopt);
    co_return etag;
}

QCoro::Task<QString> HttpBlobTransport::putFile(QString address, QString path, int64_t offset, int64_t length) {
    if (!isAllowedBlobAddress(address)) throw BlobTransferFailed(kRefusedAddress, std::nullopt);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || offset < 0 || length < 0 || info.st_size < offset + length) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("cannot read " + path.toStdString());
    }
    // Have the system read the whole stretch ahead, and the stretch after it
    // (the next part, when this is one): a staged blob was written past the
    // page cache, so it comes from the disk.
    ::posix_fadvise(fd, offset, std::min<int64_t>(2 * length, info.st_size - offset), POSIX_FADV_WILLNEED);
    // The stretch goes from a thread of its own (see StretchPut); the time
    // limits stay on this thread's clock.
    StretchPut sending(QUrl(address, QUrl::StrictMode), fd, offset, length, limits_.errorBodyBytes);
    Completer<void> ended;
    std::optional<StretchPut::Answer> answer;
    TimerHandle watchdog;
    const auto arm = [this, &watchdog, &sending](int64_t ms) {
        watchdog = clock_.singleShot(ms, [&sending] { sending.stop(kStalled); });
    };
    arm(limits_.connectMs);
    sending.start([&arm, this] { arm(limits_.stallMs); },
                  [&answer, ended](StretchPut::Answer a) mutable {
                      answer = std::move(a);
                      ended.complete();
                  });
    auto waiting = ended.future();
    co_await std::move(waiting);
    watchdog = {};
    const std::optional<int> status = answer->status;
    if (status && *status == 403) throw BlobUrlExpired();
    if (status && (*status < 200 || *status > 299)) throw BlobTransferFailed(kRefused, *status);
    if (answer->failure) throw BlobTransferFailed(*answer->failure, status);
    if (!status) throw BlobTransferFailed(QStringLiteral("the bucket did not answer"), std::nullopt);
    const QString etag = QString::fromLatin1(answer->etag);
    if (etag.isEmpty()) throw BlobTransferFailed(kNoEtag, std::nullopt);
    co_return etag;
}

QCoro::Task<Bytes> HttpBlobTransport::get(QString address, BlobProgress onProgress, int64_t maxBytes) {
    Request request{QByteArrayLiteral("GET"), address};
    request.onProgress = std::move(onProgress);
    request.maxBytes = maxBytes;
    auto fetching = exchange(std::move(request));
    co_return co_await std::move(fetching);
}

QCoro::Task<void> HttpBlobTransport::getToFile(QString address, QString path, BlobProgress onProgress,
                                               int64_t maxBytes) {
    // The partial download is opened into its stored form (written durably)
    // and deleted; it need not wait for the disk.
    FileSink file(path);
    auto fetching = getInto(address, file, std::move(onProgress), maxBytes);
    co_await std::move(fetching);
    file.commit();
}

QCoro::Task<void> HttpBlobTransport::getInto(QString address, BlobSink& sink, BlobProgress onProgress,
                                             int64_t maxBytes) {
    Request request{QByteArrayLiteral("GET"), address};
    request.onProgress = std::move(onProgress);
    request.maxBytes = maxBytes;
    request.sink = &sink;
    auto fetching = exchange(std::move(request));
    co_await std::move(fetching);
}

QCoro::Task<Bytes> HttpBlobTransport::exchange(Request req) {
    const QByteArray method = req.method;
    const int64_t maxBytes = req.maxBytes;
    const BlobProgress onProgress = req.onProgress;
    if (!isAllowedBlobAddress(req.address)) throw BlobTransferFailed(kRefusedAddress, std::nullopt);
    QNetworkRequest request{QUrl(req.address, QUrl::StrictMode)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    QByteArray payload;
    if (method == "PUT") {
        payload = QByteArray(reinterpret_cast<const char*>(req.body.data()), static_cast<qsizetype>(req.body.size()));
        Bytes().swap(req.body);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
        request.setHeader(QNetworkRequest::ContentLengthHeader, static_cast<qint64>(req.bodyLength));
    }

    auto ex = std::make_shared<Exchange>();
    ex->sink = req.sink;
    if (method != "PUT")
        ex->reply = manager_->get(request);
    else
        ex->reply = manager_->put(request, payload);
    QNetworkReply* reply = ex->reply.data();
    // A streamed body waits in the reply, up to a bound, while its sink is full.
    if (ex->sink) reply->setReadBufferSize(kStreamWindow);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply, [](QNetworkReply* r) {
        if (r) {
            r->disconnect();
            r->abort();
            r->deleteLater();
        }
    });
    const std::weak_ptr<Exchange> weak = ex;
    const auto stop = [weak](const QString& why) {
        const auto e = weak.lock();
        if (!e || e->failure) return;
        e->failure = why;
        if (e->reply) e->reply->abort();
    };
    const auto arm = [this, weak, stop](int64_t ms) {
        const auto e = weak.lock();
        if (!e) return;
        e->watchdog = clock_.singleShot(ms, [stop] { stop(kStalled); });
    };
    arm(limits_.connectMs);

    // Hands what the reply holds to the sink while it has room; when it is
    // full, waits for its wake-up. Once the reply has finished and nothing of
    // it is left (or the transfer stopped), the body is drained.
    auto pump = std::make_shared<std::function<void()>>();
    *pump = [this, weak, arm, stop, onProgress, maxBytes, next = std::weak_ptr<std::function<void()>>(pump)] {
        const auto e = weak.lock();
        if (!e || !e->sink || e->awaitingRoom) return;
        while (e->reply && !e->failure && e->reply->bytesAvailable() > 0) {
            const std::size_t room = e->sink->room();
            if (room == 0) {
                e->awaitingRoom = true;
                e->sink->whenRoom([weak, next] {
                    const auto again = next.lock();
                    const auto e2 = weak.lock();
                    if (!again || !e2) return;
                    e2->awaitingRoom = false;
                    (*again)();
                });
                return;
            }
            const auto n = static_cast<std::size_t>(
                std::min<int64_t>(e->reply->bytesAvailable(), static_cast<int64_t>(std::min(room, kSinkPiece))));
            if (e->received + static_cast<int64_t>(n) > maxBytes) {
                stop(kTooLong);
                break;
            }
            Bytes piece(n);
            const qint64 got = e->reply->read(reinterpret_cast<char*>(piece.data()), static_cast<qint64>(n));
            if (got <= 0) break;
            piece.resize(static_cast<std::size_t>(got));
            e->received += got;
            try {
                e->sink->take(std::move(piece));
            } catch (const std::exception& failure) {
                stop(QString::fromUtf8(failure.what()));
                break;
            }
            if (!e->replyFinished) arm(limits_.stallMs);
            if (onProgress) onProgress(e->received, e->total);
        }
        if (e->failure || (e->replyFinished && (!e->reply || e->reply->bytesAvailable() == 0))) e->drained.complete();
    };

    const bool isGet = method == "GET";
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this, weak, arm, stop, maxBytes, isGet] {
        const auto e = weak.lock();
        if (!e || !e->reply) return;
        const QVariant status = e->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) return;
        e->headSeen = true;
        e->status = status.toInt();
        const QVariant length = e->reply->header(QNetworkRequest::ContentLengthHeader);
        e->total = length.isValid() ? length.toLongLong() : -1;
        const bool ok = *e->status >= 200 && *e->status <= 299;
        if (ok && isGet && e->total > maxBytes) stop(kTooLong);
        if (ok && isGet && e->total >= 0 && !e->sink && !e->failure)
            e->body.reserve(static_cast<std::size_t>(e->total));
        arm(limits_.stallMs);
    });
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
                     [this, arm](qint64, qint64) { arm(limits_.stallMs); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply,
                     [this, weak, arm, stop, onProgress, maxBytes, isGet, pump] {
                         const auto e = weak.lock();
                         if (!e || !e->reply || e->failure) return;
                         arm(limits_.stallMs);
                         const bool ok = e->status && *e->status >= 200 && *e->status <= 299;
                         if (!ok || !isGet) {
                             // Error bodies and PUT answers are read and dropped, up to a bound.
                             e->errorBodyRead += e->reply->skip(e->reply->bytesAvailable());
                             if (e->errorBodyRead > limits_.errorBodyBytes) stop(kTooLong);
                             return;
                         }
                         if (e->sink) {
                             (*pump)();
                             return;
                         }
                         bool taken = false;
                         try {
                             taken = takeBody(*e, maxBytes);
                         } catch (const std::exception& failure) {
                             stop(QString::fromUtf8(failure.what()));
                             return;
                         }
                         if (!taken) {
                             stop(kTooLong);
                             return;
                         }
                         if (onProgress) onProgress(e->received, e->total);
                     });
    QObject::connect(reply, &QNetworkReply::finished, reply, [weak] {
        if (const auto e = weak.lock()) e->done.complete();
    });

    if (!reply->isFinished()) {
        auto waiting = ex->done.future();
        co_await std::move(waiting);
    }
    ex->watchdog = {};
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (statusAttr.isValid() && statusAttr.toInt() == 403) throw BlobUrlExpired();
    if (statusAttr.isValid() && (statusAttr.toInt() < 200 || statusAttr.toInt() > 299))
        throw BlobTransferFailed(kRefused, statusAttr.toInt());
    if (ex->failure) throw BlobTransferFailed(*ex->failure, ex->status);
    if (!statusAttr.isValid())
        throw BlobTransferFailed(QStringLiteral("network error %1").arg(int(reply->error())), std::nullopt);
    const int status = statusAttr.toInt();
    if (reply->error() != QNetworkReply::NoError)
        throw BlobTransferFailed(QStringLiteral("network error %1").arg(int(reply->error())), status);
    if (req.etag) *req.etag = QString::fromLatin1(reply->rawHeader("etag"));
    if (ex->sink) {
        // What the reply still holds goes to the sink as it makes room.
        ex->replyFinished = true;
        (*pump)();
        if (!ex->drained.isCompleted()) {
            auto draining = ex->drained.future();
            co_await std::move(draining);
        }
        ex->watchdog = {};
        if (ex->failure) throw BlobTransferFailed(*ex->failure, status);
    } else if (isGet && reply->bytesAvailable() > 0) {
        // Whatever arrived with the end of the answer.
        if (!takeBody(*ex, maxBytes)) throw BlobTransferFailed(kTooLong, status);
        if (onProgress) onProgress(ex->received, ex->total);
    }
    co_return std::move(ex->body);
}

}  // namespace kavru::media
