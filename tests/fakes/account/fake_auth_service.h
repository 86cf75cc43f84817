/*
 * Calls are recorded, then held in a `pending` queue until the test settles the oldest. The
 * transport answers with HTTP responses, which the client and API above it must still interpret,
 * while the admission hands over a finished result or exception. The answer methods need a waiting
 * request. The records stay after an answer; only the queue shrinks.
 */
#pragma once

// The service as the account forms meet it, for tests: an HTTP transport
// whose requests wait until the test answers them (so `AuthApi` runs for
// real), and a session admission answered the same way.

#include "base/async/completer.h"
#include "core/auth/session_admitter.h"
#include "core/network/account_api.h"
#include "core/network/api_client.h"
#include "core/network/http_client.h"

#include <QString>

#include <deque>
#include <memory>
#include <stdexcept>

namespace kavru::account::test {

// A refusal of the service as it travels: status, code and details.
inline QByteArray refusalBody(const char* code, const Json& details = Json::object()) {
    // Without details the body still carries an empty object, so a reader finds all three fields.
    return QByteArray::fromStdString(Json{{"code", code}, {"message", "refused"}, {"details", details}}.dump());
}

class HeldTransport final : public HttpTransport {
public:
    QCoro::Task<HttpResponse> send(const HttpRequest& request, const QUrl&) override {
        paths.push_back(request.path);
        // A request without a body is recorded as an empty object, which keeps both vectors in
        // step: entry i of each belongs to the same request.
        bodies.push_back(request.json.value_or(Json::object()));
        pending.emplace_back();
        auto waiting = pending.back().future();
        co_return co_await std::move(waiting);
    }
    // An error status also completes the send normally; only drop() makes it throw.
    void answer(int status, QByteArray body = "{}") {
        Completer<HttpResponse> next = std::move(pending.front());
        // Popped before completing, because the resumed caller may send its next request into this
        // queue.
        pending.pop_front();
        next.complete(HttpResponse{status, {}, std::move(body)});
    }
    void refuse(int status, const char* code, const Json& details = Json::object()) {
        answer(status, refusalBody(code, details));
    }
    // No answer at all.
    void drop() {
        Completer<HttpResponse> next = std::move(pending.front());
        pending.pop_front();
        next.fail(std::make_exception_ptr(std::runtime_error("connection refused")));
    }
    std::vector<QString> paths;
    std::vector<Json> bodies;
    std::deque<Completer<HttpResponse>> pending;
};

// The transport, the client over it and the API, kept together.
struct HeldAuthApi {
    // Must be declared before `api`: building `api` writes this pointer, and a later declaration
    // would reset it to null. The transport itself belongs to the client inside `api`.
    HeldTransport* transport = nullptr;
    AuthApi api;

    HeldAuthApi() : api(makeClient(transport)) {}

private:
    static std::shared_ptr<ApiClient> makeClient(HeldTransport*& out) {
        auto transport = std::make_unique<HeldTransport>();
        // Taken before the move below, after which the local pointer is null.
        out = transport.get();
        return std::make_shared<ApiClient>(
            std::make_shared<HttpClient>(QUrl(QStringLiteral("http://kavru.test")), std::move(transport)));
    }
};

class HeldAdmission final : public auth::SessionAdmission {
public:
    QCoro::Task<AuthAdmitResult> admitLogin(QString email, QString password,
                                            std::optional<int64_t> revokeDeviceId) override {
        logins.push_back({email, password, revokeDeviceId});
        // Not a coroutine itself: it records the login and passes on the task of held(), so logins
        // and code checks wait in one queue.
        return held();
    }
    QCoro::Task<AuthAdmitResult> admitVerify(QString code, QString email) override {
        // The email is not recorded.
        codes.push_back(code);
        return held();
    }
    void admit() {
        Completer<AuthAdmitResult> next = std::move(pending.front());
        pending.pop_front();
        // The same fixed account is admitted whatever email or code was given.
        next.complete(
            AuthAdmitResult{QStringLiteral("u1"), 7, QStringLiteral("a"), QStringLiteral("r"), QStringLiteral("ali")});
    }
    void refuse(int status, const char* code, const Json& details = Json::object()) {
        Completer<AuthAdmitResult> next = std::move(pending.front());
        pending.pop_front();
        next.fail(std::make_exception_ptr(
            ApiException(QStringLiteral("refused"), status, QString::fromLatin1(code), details)));
    }
    void drop() {
        Completer<AuthAdmitResult> next = std::move(pending.front());
        pending.pop_front();
        // A typed connection failure with no response, where the transport's drop() throws a plain
        // runtime error.
        next.fail(std::make_exception_ptr(
            HttpFailure(HttpRequest{}, std::nullopt, HttpFailureKind::connection, QStringLiteral("offline"))));
    }

    struct Login {
        QString email;
        QString password;
        // Empty when the login asked for no device to be revoked.
        std::optional<int64_t> revoke;
    };
    std::vector<Login> logins;
    std::vector<QString> codes;
    std::deque<Completer<AuthAdmitResult>> pending;

private:
    QCoro::Task<AuthAdmitResult> held() {
        pending.emplace_back();
        auto waiting = pending.back().future();
        co_return co_await std::move(waiting);
    }
};

}  // namespace kavru::account::test
