#pragma once

#include "core/network/api_exception.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace kavru {

// Lets the owner of a request abort it; a cancelled request fails like any other.
class CancelHandle : public QObject {
    Q_OBJECT
public:
    void cancel();
    bool isCancelled() const { return cancelled_; }
signals:
    void cancelled();

private:
    bool cancelled_ = false;
};

struct HttpHeader {
    QByteArray name;
    QByteArray value;
};

struct HttpRequest {
    QByteArray method = "GET";
    QString path;                                    // absolute, already encoded ("/v1/...")
    std::vector<std::pair<QString, QString>> query;  // encoded by the client, in order
    std::optional<Json> json;                        // a JSON body
    std::optional<QByteArray> raw;                   // a raw body (pictures), sent as it is
    std::vector<HttpHeader> headers;
    // Options that travel with the request and its replay; never sent.
    Json options = Json::object();
    // Statuses that count as answers; empty means every 2xx.
    std::vector<int> acceptedStatuses;
    std::shared_ptr<CancelHandle> cancel;

    void setHeader(const QByteArray& name, const QByteArray& value);
    std::optional<QByteArray> header(const QByteArray& name) const;
    bool accepts(int status) const;
};

struct HttpResponse {
    int status = 0;
    std::vector<HttpHeader> headers;
    QByteArray body;

    std::optional<QByteArray> header(const QByteArray& name) const;
};

enum class HttpFailureKind { badResponse, timeout, cancelled, connection, other };

// A failed request: the request, the answer when one came, and the error
// value the error step attached (the ApiException callers see).
class HttpFailure : public std::exception {
public:
    HttpFailure(HttpRequest request, std::optional<HttpResponse> response, HttpFailureKind kind, QString message);

    const HttpRequest& request() const noexcept { return request_; }
    const std::optional<HttpResponse>& response() const noexcept { return response_; }
    HttpFailureKind kind() const noexcept { return kind_; }
    const QString& message() const noexcept { return message_; }
    const std::shared_ptr<const ApiException>& error() const noexcept { return error_; }

    // A copy that carries `error` as its error value and its message.
    HttpFailure withError(const ApiException& error) const;

    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    HttpRequest request_;
    std::optional<HttpResponse> response_;
    HttpFailureKind kind_;
    QString message_;
    std::shared_ptr<const ApiException> error_;
    std::string utf8_;
};

class HttpClient;

// One step of the client's chain. Requests pass every step in order, then
// failures pass every step in the same order.
class HttpStep {
public:
    virtual ~HttpStep() = default;
    virtual QCoro::Task<> onRequest(HttpRequest& request);
    // Either resolves the failed request with an answer, or passes a failure
    // on (the given one, possibly replaced).
    virtual QCoro::Task<std::optional<HttpResponse>> onFailure(HttpFailure& failure, HttpClient& client);
};

// Sends one prepared request; throws HttpFailure on a transport failure.
// Answers of any status are returned (the client decides what fails).
class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    virtual QCoro::Task<HttpResponse> send(const HttpRequest& request, const QUrl& url) = 0;
};

// The transport over QNetworkAccessManager: connect and receive time-outs
// (Qt's transfer time-out covers both), no redirects, no retries.
class QtHttpTransport : public HttpTransport {
public:
    explicit QtHttpTransport(int timeoutMs = 30000);
    ~QtHttpTransport() override;
    QCoro::Task<HttpResponse> send(const HttpRequest& request, const QUrl& url) override;

private:
    int timeoutMs_;
    std::unique_ptr<QNetworkAccessManager> manager_;
};

class HttpClient {
public:
    HttpClient(QUrl baseUrl, std::unique_ptr<HttpTransport> transport);

    void addStep(std::shared_ptr<HttpStep> step);
    const QUrl& baseUrl() const { return baseUrl_; }

    // Sends the request through every step; answers or throws HttpFailure.
    QCoro::Task<HttpResponse> fetch(HttpRequest request);

    QUrl urlFor(const HttpRequest& request) const;

private:
    QUrl baseUrl_;
    std::unique_ptr<HttpTransport> transport_;
    std::vector<std::shared_ptr<HttpStep>> steps_;
};

}  // namespace kavru
