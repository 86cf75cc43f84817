#include "http_front.h"

#include <QHttpServerResponder>
#include <QTcpSocket>
#include <QWebSocket>

namespace kavru::devservice {

namespace {

std::string methodName(QHttpServerRequest::Method m) {
    switch (m) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    default:
        return "OTHER";
    }
}

}  // namespace

HttpRequest httpRequestOf(std::string method, const QUrl& url, QUrlQuery query,
                          const QList<std::pair<QByteArray, QByteArray>>& headers, QByteArray body,
                          std::string remote) {
    HttpRequest out;
    out.method = std::move(method);
    const QByteArray encodedPath = url.path(QUrl::FullyEncoded).toUtf8();
    out.path = QByteArray::fromPercentEncoding(encodedPath).toStdString();
    for (const QByteArray& part : encodedPath.split('/')) {
        if (part.isEmpty()) continue;
        out.segments.push_back(QByteArray::fromPercentEncoding(part).toStdString());
    }
    out.query = std::move(query);
    out.body = std::move(body);
    for (const auto& [name, value] : headers) out.headers[name.toLower().toStdString()] = value.toStdString();
    out.remote = std::move(remote);
    return out;
}

HttpRequest toHttpRequest(const QHttpServerRequest& request) {
    return httpRequestOf(methodName(request.method()), request.url(), request.query(), request.headers(),
                         request.body(), request.remoteAddress().toString().toStdString());
}

HttpFront::HttpFront(Service* service) : QAbstractHttpServer(service), service_(service) {
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, [this] {
        while (hasPendingWebSocketConnections()) {
            auto socket = nextPendingWebSocketConnection();
            if (socket) service_->acceptSocket(socket.release());
        }
    });
}

bool HttpFront::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    const HttpRequest req = toHttpRequest(request);
    const bool upgrade = lower(req.header("upgrade")) == "websocket";
    if (upgrade) {
        UpgradeVerdict verdict = service_->checkUpgrade(req);
        if (!verdict.refusal) return true;  // claimed, nothing written: the socket server takes over
        refusals_.insert_or_assign(socket, *verdict.refusal);
        QObject::connect(socket, &QObject::destroyed, this, [this, socket] { refusals_.erase(socket); });
        return false;
    }
    const HttpResponse response = service_->handleHttp(req);
    if (response.unanswered) return true;  // test control: held without an answer
    write(request, socket, response);
    return true;
}

void HttpFront::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    auto it = refusals_.find(socket);
    HttpResponse response;
    if (it != refusals_.end()) {
        response.status = it->second.status;
        response.body = errorBody(it->second);
        response.retryAfter = it->second.retryAfterSeconds;
        refusals_.erase(it);
    } else {
        response.status = 404;
        response.body = errorBody(ApiError(404, "NOT_FOUND", "no such resource"));
    }
    write(request, socket, response);
}

void HttpFront::write(const QHttpServerRequest& request, QTcpSocket* socket, const HttpResponse& response) {
    auto responder = makeResponder(request, socket);
    QByteArray body;
    if (response.raw)
        body = *response.raw;
    else if (response.body)
        body = QByteArray::fromStdString(response.body->dump(-1, ' ', false, Json::error_handler_t::replace));
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(response.status));
    if (response.raw && !response.contentType.empty())
        responder.writeHeader("Content-Type", QByteArray::fromStdString(response.contentType));
    else if (response.body)
        responder.writeHeader("Content-Type", "application/json; charset=utf-8");
    for (const auto& [name, value] : response.headers)
        responder.writeHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    responder.writeHeader("Content-Length", QByteArray::number(body.size()));
    responder.writeHeader("Cache-Control", "no-store");
    if (response.retryAfter)
        responder.writeHeader("Retry-After", QByteArray::number(static_cast<qlonglong>(*response.retryAfter)));
    responder.writeBody(body);  // also ends the header block when the body is empty
}

}  // namespace kavru::devservice
