#include "core/media/blob_transport.h"

#include "base/async/completer.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

namespace kavru::media {

namespace {

const QString kRefused = QStringLiteral("the bucket refused the transfer");
const QString kNoEtag = QStringLiteral("the bucket returned no ETag");
const QString kStalled = QStringLiteral("the transfer stalled");
const QString kTooLong = QStringLiteral("the bucket sent more than expected");
const QString kRefusedAddress = QStringLiteral("the address is not allowed");

}  // namespace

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
    int64_t total = -1;
    int64_t errorBodyRead = 0;
    bool headSeen = false;
    std::optional<int> status;
    std::optional<QString> failure;  // our own reason to stop
    TimerHandle watchdog;
};

HttpBlobTransport::HttpBlobTransport(Clock& clock, BlobTransportLimits limits)
    : clock_(clock), limits_(limits), manager_(std::make_unique<QNetworkAccessManager>()) {
    manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

HttpBlobTransport::~HttpBlobTransport() = default;

QCoro::Task<QString> HttpBlobTransport::put(QString address, Bytes body) {
    QString etag;
    auto sending = exchange(QByteArrayLiteral("PUT"), address, std::move(body), BlobProgress(), 0, &etag);
    co_await std::move(sending);
    if (etag.isEmpty()) throw BlobTransferFailed(kNoEtag, std::nullopt);
    co_return etag;
}

QCoro::Task<Bytes> HttpBlobTransport::get(QString address, BlobProgress onProgress, int64_t maxBytes) {
    auto fetching = exchange(QByteArrayLiteral("GET"), address, Bytes(), std::move(onProgress), maxBytes, nullptr);
    co_return co_await std::move(fetching);
}

QCoro::Task<Bytes> HttpBlobTransport::exchange(QByteArray method, QString address, Bytes body, BlobProgress onProgress,
                                               int64_t maxBytes, QString* etag) {
    if (!isAllowedBlobAddress(address)) throw BlobTransferFailed(kRefusedAddress, std::nullopt);
    QNetworkRequest request{QUrl(address, QUrl::StrictMode)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    QByteArray payload;
    if (method == "PUT") {
        payload = QByteArray(reinterpret_cast<const char*>(body.data()), static_cast<qsizetype>(body.size()));
        Bytes().swap(body);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
        request.setHeader(QNetworkRequest::ContentLengthHeader, payload.size());
    }

    auto ex = std::make_shared<Exchange>();
    ex->reply = method == "PUT" ? manager_->put(request, payload) : manager_->get(request);
    QNetworkReply* reply = ex->reply.data();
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
        if (ok && isGet && e->total >= 0) e->body.reserve(static_cast<std::size_t>(e->total));
        arm(limits_.stallMs);
    });
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
                     [this, arm](qint64, qint64) { arm(limits_.stallMs); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, weak, arm, stop, onProgress, maxBytes, isGet] {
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
        const int64_t available = e->reply->bytesAvailable();
        if (static_cast<int64_t>(e->body.size()) + available > maxBytes) {
            stop(kTooLong);
            return;
        }
        const std::size_t at = e->body.size();
        e->body.resize(at + static_cast<std::size_t>(available));
        const qint64 n = e->reply->read(reinterpret_cast<char*>(e->body.data() + at), available);
        e->body.resize(at + static_cast<std::size_t>(std::max<qint64>(n, 0)));
        if (onProgress) onProgress(static_cast<int64_t>(e->body.size()), e->total);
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
    if (etag) *etag = QString::fromLatin1(reply->rawHeader("etag"));
    if (isGet && reply->bytesAvailable() > 0) {
        // Whatever arrived with the end of the answer.
        const int64_t available = reply->bytesAvailable();
        if (static_cast<int64_t>(ex->body.size()) + available > maxBytes) throw BlobTransferFailed(kTooLong, status);
        const std::size_t at = ex->body.size();
        ex->body.resize(at + static_cast<std::size_t>(available));
        const qint64 n = reply->read(reinterpret_cast<char*>(ex->body.data() + at), available);
        ex->body.resize(at + static_cast<std::size_t>(std::max<qint64>(n, 0)));
        if (onProgress) onProgress(static_cast<int64_t>(ex->body.size()), ex->total);
    }
    co_return std::move(ex->body);
}

}  // namespace kavru::media
