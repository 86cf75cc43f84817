#pragma once

#include "core/network/http_client.h"
#include "core/network/session_tokens.h"
#include "core/session/account_suspension.h"
#include "core/session/app_update.h"

#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kavru {

// "X-Kavru-App-Version" and "X-Kavru-Platform": sent with every request and
// with the realtime socket's upgrade request.
std::vector<HttpHeader> appVersionHeaders();

// True for a header value made only of visible ASCII (0x21..0x7E) and spaces
// inside; values built from service data are checked with it before sending.
bool isSafeHeaderValue(const QByteArray& value);

// Called when the service refuses a refresh of the current session, with the
// refusal's code (none when it had none).
using RefreshDeniedFn = std::function<QCoro::Task<>(std::optional<QString>)>;

struct ApiClientHooks {
    // The language code of the current UI locale ("en" or "tr"); "en" without it.
    std::function<QString()> language;
    std::function<void(const AppUpdate&)> onTooOld;
    std::function<void(const AccountSuspension&)> onSuspended;
};

// The configured HTTP client of the service: error step, header step and auth
// step (bearer, one shared refresh per storage and session generation, one
// replay). `transport` defaults to QNetworkAccessManager with 30 s time-outs.
std::shared_ptr<HttpClient> buildApiHttpClient(std::shared_ptr<SessionTokens> storage, RefreshDeniedFn refreshDenied,
                                               ApiClientHooks hooks, QUrl baseUrl,
                                               std::unique_ptr<HttpTransport> transport = nullptr);

using Query = std::vector<std::pair<QString, QString>>;

// The one client every API class holds.
class ApiClient {
public:
    explicit ApiClient(std::shared_ptr<HttpClient> http) : http_(std::move(http)) {}

    HttpClient& http() const { return *http_; }

    QCoro::Task<HttpResponse> send(HttpRequest request) const;
    QCoro::Task<HttpResponse> get(QString path, Query query = {}) const;
    QCoro::Task<HttpResponse> post(QString path, std::optional<Json> body = std::nullopt) const;
    QCoro::Task<HttpResponse> put(QString path, std::optional<Json> body = std::nullopt) const;
    QCoro::Task<HttpResponse> patch(QString path, std::optional<Json> body = std::nullopt) const;
    QCoro::Task<HttpResponse> del(QString path, std::optional<Json> body = std::nullopt) const;

    // Runs, or joins, the shared refresh for the current session generation;
    // true when it produced a new access token. Throws StateError for a client
    // that buildApiHttpClient did not make.
    QCoro::Task<bool> refreshSession() const;

    // After the service refused `refusedToken` (the realtime socket's upgrade
    // answered 401): true when a newer access token of session `generation`
    // is stored, taken from a refresh that another caller finished meanwhile
    // or from the shared refresh. A refusal of that refresh ends the session
    // as for any request. Throws StateError like refreshSession.
    QCoro::Task<bool> renewRefusedAccess(QString refusedToken, int64_t generation) const;

private:
    std::shared_ptr<HttpClient> http_;
};

// Counters of the process-wide refresh bookkeeping (for tests).
long long finishedRefreshCount();

}  // namespace kavru
