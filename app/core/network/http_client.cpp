#include "core/network/http_client.h"

#include <QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrlQuery>

namespace kavru {

void CancelHandle::cancel() {
    if (cancelled_) {
        return;
    }
    cancelled_ = true;
    emit cancelled();
}

namespace {

bool sameName(const QByteArray& a, const QByteArray& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

std::optional<QByteArray> findHeader(const std::vector<HttpHeader>& headers, const QByteArray& name) {
    for (const auto& h : headers) {
        if (sameName(h.name, name)) {
            return h.value;
        }
    }
    return std::nullopt;
}

}  // namespace

void HttpRequest::setHeader(const QByteArray& name, const QByteArray& value) {
    for (auto& h : headers) {
        if (sameName(h.name, name)) {
            h.value = value;
            return;
        }
    }
    headers.push_back({name, value});
}

std::optional<QByteArray> HttpRequest::header(const QByteArray& name) const {
    return findHeader(headers, name);
}

bool HttpRequest::accepts(int status) const {
    if (acceptedStatuses.empty()) {
        return status >= 200 && status < 300;
    }
    return std::find(acceptedStatuses.begin(), acceptedStatuses.end(), status) != acceptedStatuses.end();
}

std::optional<QByteArray> HttpResponse::header(const QByteArray& name) const {
    return findHeader(headers, name);
}

HttpFailure::HttpFailure(HttpRequest request, std::optional<HttpResponse> response, HttpFailureKind kind,
                         QString message)
    : request_(std::move(request)),
      response_(std::move(response)),
      kind_(kind),
      message_(std::move(message)),
      utf8_(message_.toStdString()) {}

HttpFailure HttpFailure::withError(const ApiException& error) const {
    HttpFailure out(request_, response_, kind_, error.message());
    out.error_ = std::make_shared<const ApiException>(error);
    return out;
}

QCoro::Task<> HttpStep::onRequest(HttpRequest&) {
    co_return;
}

QCoro::Task<std::optional<HttpResponse>> HttpStep::onFailure(HttpFailure&, HttpClient&) {
    co_return std::nullopt;
}

QtHttpTransport::QtHttpTransport(int timeoutMs)
    : timeoutMs_(timeoutMs), manager_(std::make_unique<QNetworkAccessManager>()) {
    manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

QtHttpTransport::~QtHttpTransport() = default;

QCoro::Task<HttpResponse> QtHttpTransport::send(const HttpRequest& request, const QUrl& url) {
    QNetworkRequest qreq(url);
    qreq.setTransferTimeout(timeoutMs_);
    qreq.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QByteArray body;
    if (request.json) {
        body = QByteArray::fromStdString(request.json->dump());
        qreq.setRawHeader("Content-Type", "application/json");
    } else if (request.raw) {
        body = *request.raw;
    }
    qreq.setRawHeader("Accept", "application/json");
    for (const auto& h : request.headers) {
        qreq.setRawHeader(h.name, h.value);
    }
    if (request.cancel && request.cancel->isCancelled()) {
        throw HttpFailure(request, std::nullopt, HttpFailureKind::cancelled, QStringLiteral("Request cancelled"));
    }
    QPointer<QNetworkReply> reply = manager_->sendCustomRequest(qreq, request.method, body);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply.data(), [](QNetworkReply* r) {
        if (r) {
            r->deleteLater();
        }
    });
    QMetaObject::Connection cancelConnection;
    if (request.cancel) {
        cancelConnection = QObject::connect(request.cancel.get(), &CancelHandle::cancelled, reply.data(), [reply] {
            if (reply) {
                reply->abort();
            }
        });
    }
    if (!reply->isFinished()) {
        co_await qCoro(reply.data(), &QNetworkReply::finished);
    }
    QObject::disconnect(cancelConnection);
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (statusAttr.isValid() && reply->error() != QNetworkReply::OperationCanceledError) {
        HttpResponse out;
        out.status = statusAttr.toInt();
        for (const auto& pair : reply->rawHeaderPairs()) {
            out.headers.push_back({pair.first, pair.second});
        }
        out.body = reply->readAll();
        co_return out;
    }
    // The transport's own text may hold the address; it is replaced by a fixed message.
    if (request.cancel && request.cancel->isCancelled()) {
        throw HttpFailure(request, std::nullopt, HttpFailureKind::cancelled, QStringLiteral("Request cancelled"));
    }
    switch (reply->error()) {
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError:
        throw HttpFailure(request, std::nullopt, HttpFailureKind::timeout, QStringLiteral("Request timed out"));
    default:
        throw HttpFailure(request, std::nullopt, HttpFailureKind::connection,
                          QStringLiteral("Connection failed (network error %1)").arg(int(reply->error())));
    }
}

HttpClient::HttpClient(QUrl baseUrl, std::unique_ptr<HttpTransport> transport)
    : baseUrl_(std::move(baseUrl)), transport_(std::move(transport)) {}

void HttpClient::addStep(std::shared_ptr<HttpStep> step) {
    steps_.push_back(std::move(step));
}

QUrl HttpClient::urlFor(const HttpRequest& request) const {
    QUrl url = baseUrl_;
    // The path is already made of encoded segments; keep it as it is.
    url.setPath(request.path, QUrl::TolerantMode);
    if (!request.query.empty()) {
        QUrlQuery query;
        for (const auto& [name, value] : request.query) {
            query.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(name)),
                               QString::fromLatin1(QUrl::toPercentEncoding(value)));
        }
        url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    } else {
        url.setQuery(QString());
    }
    return url;
}

QCoro::Task<HttpResponse> HttpClient::fetch(HttpRequest request) {
    for (const auto& step : steps_) {
        co_await step->onRequest(request);
    }
    std::optional<HttpFailure> failure;
    try {
        HttpResponse response = co_await transport_->send(request, urlFor(request));
        if (request.accepts(response.status)) {
            co_return response;
        }
        const int status = response.status;
        failure.emplace(request, std::move(response), HttpFailureKind::badResponse,
                        QStringLiteral("The service answered with status %1").arg(status));
    } catch (const HttpFailure& f) {
        failure.emplace(f);
    } catch (const std::exception& e) {
        failure.emplace(request, std::nullopt, HttpFailureKind::other, QString::fromUtf8(e.what()));
    }
    for (const auto& step : steps_) {
        std::optional<HttpResponse> resolved = co_await step->onFailure(*failure, *this);
        if (resolved) {
            co_return std::move(*resolved);
        }
    }
    throw *failure;
}

}  // namespace kavru
