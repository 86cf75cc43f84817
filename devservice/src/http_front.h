// The HTTP listener: turns Qt HttpServer requests into HttpRequest values,
// writes the answers, and hands accepted WebSocket upgrades to the service.
#pragma once

#include <QAbstractHttpServer>
#include <QHttpServerRequest>

#include <unordered_map>

#include "service.h"

namespace kavru::devservice {

class HttpFront : public QAbstractHttpServer {
    Q_OBJECT
public:
    explicit HttpFront(Service* service);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    void write(const QHttpServerRequest& request, QTcpSocket* socket, const HttpResponse& response);
    Service* service_;
    // Upgrades refused in handleRequest, answered by missingHandler.
    std::unordered_map<QTcpSocket*, ApiError> refusals_;
};

HttpRequest toHttpRequest(const QHttpServerRequest& request);
// The request as the service reads it: the path split into decoded
// segments, header names in lower case.
HttpRequest httpRequestOf(std::string method, const QUrl& url, QUrlQuery query,
                          const QList<std::pair<QByteArray, QByteArray>>& headers, QByteArray body, std::string remote);

}  // namespace kavru::devservice
