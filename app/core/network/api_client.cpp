/*
 * Builds the service's HTTP client from an error, a header and an auth step, and gives ApiClient
 * its request methods on top. A request is stamped with the session generation and, outside the
 * public auth paths, carries the stored access token. A failure is mapped to an ApiException, and
 * a 401 can lead to a shared token refresh and one replay. The refresh bookkeeping is
 * process-wide: the current flight, a count of finished refreshes and a map from client to auth
 * step. That state has no lock, so it has to be used from one thread.
 */
#include "core/network/api_client.h"

#include "base/build_info/build_info.h"
#include "base/log/log.h"
#include "core/network/ws_frames.h"

#include <QCoroSignal>
#include <QObject>

#include <map>

namespace kavru {

std::vector<HttpHeader> appVersionHeaders() {
    return {{"X-Kavru-App-Version", QByteArray(build::appVersion)}, {"X-Kavru-Platform", "macos"}};
}

// The range leaves out the space (0x20), control bytes and bytes from 0x7F up: "abc" passes, while
// "a b" or a line break fails. An empty value passes, so emptiness needs its own test.
bool isSafeHeaderValue(const QByteArray& value) {
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x21 || u > 0x7E) {
            return false;
        }
    }
    return true;
}

namespace {

const QString kRefreshPath = QStringLiteral("/v1/auth/refresh");
const QString kLoginPath = QStringLiteral("/v1/auth/login");

// Requests to these paths go out without the stored token, and a 401 on them starts no refresh.
// The match is exact, so a longer path with the same beginning does not count.
bool isPublicAuthPath(const QString& path) {
    return path == QLatin1String("/v1/auth/register") || path == QLatin1String("/v1/auth/verify") ||
           path == kRefreshPath;
}

// A missing stamp and one that is not an integer both give none. None is unequal to any
// generation, so an unstamped request is not taken for one of the current session.
std::optional<int64_t> optionGeneration(const HttpRequest& request) {
    auto it = request.options.find("session_generation");
    if (it == request.options.end() || !it->is_number_integer()) {
        return std::nullopt;
    }
    return it->get<int64_t>();
}

// A request made while no token was stored holds JSON null here, which reads as none.
std::optional<QString> optionSentToken(const HttpRequest& request) {
    auto it = request.options.find("sent_access_token");
    if (it == request.options.end() || !it->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(it->get<std::string>());
}

// One refresh in flight, shared by every request that waits on it.
class RefreshFlight : public QObject {
    Q_OBJECT
public:
    // Lets a late awaiter see that the signal has already gone out.
    bool finished = false;
    std::optional<QString> token;

    // Both fields are set before the signal, because a waiter resumed by done() reads the token.
    void finish(std::optional<QString> result) {
        finished = true;
        token = std::move(result);
        emit done();
    }

signals:
    void done();
};

// A caller joins the flight when storage and generation both match its own; storage is compared as
// an address and not dereferenced.
struct FlightRecord {
    std::shared_ptr<RefreshFlight> flight;
    int64_t generation = 0;
    const void* storage = nullptr;
};

FlightRecord& refreshInFlight() {
    static FlightRecord record;
    return record;
}

// Grows by one when a refresh ends, whether or not it gave a token. accessAfter401 compares two
// readings to notice a refresh that ended while it was suspended.
long long& finishedRefreshes() {
    static long long count = 0;
    return count;
}

// The flight is taken by value, so the coroutine keeps it alive until its wait ends.
QCoro::Task<std::optional<QString>> awaitFlight(std::shared_ptr<RefreshFlight> flight) {
    // A flight may finish before this runs, for example when no refresh token is stored; waiting
    // for done() then would never end.
    if (!flight->finished) {
        co_await qCoro(flight.get(), &RefreshFlight::done);
    }
    co_return std::optional<QString>(flight->token);  // a copy: every awaiter gets it
}

// The error step: every failure leaves it carrying its ApiException, and it
// learns the too-old and suspended states from the refusals.
class ErrorStep : public HttpStep {
public:
    ErrorStep(std::shared_ptr<SessionTokens> storage, ApiClientHooks hooks)
        : storage_(std::move(storage)), hooks_(std::move(hooks)) {}

    QCoro::Task<std::optional<HttpResponse>> onFailure(HttpFailure& failure, HttpClient&) override {
        if (failure.error()) {
            co_return std::nullopt;  // a replay's failure, already mapped by its own pass
        }
        // The body goes in as a JSON string, which fromAnswer parses if it holds an object.
        // Without an answer the exception has no status.
        const ApiException error =
            failure.response()
                ? ApiException::fromAnswer(failure.response()->status, Json(failure.response()->body.toStdString()),
                                           failure.message())
                : ApiException(failure.message().isEmpty() ? QStringLiteral("Request failed") : failure.message());
        if (error.status() == 426 && error.hasCode("APP_TOO_OLD") && hooks_.onTooOld) {
            hooks_.onTooOld(AppUpdate::fromDetails(error.details()));
        }
        // A suspension is reported for the current session alone: a late 403 stamped with
        // generation 3 does not call the hook once the storage is at 4. A refused login does not
        // call it either and reaches its caller as an ordinary error.
        if (error.status() == 403 && error.hasCode("ACCOUNT_SUSPENDED") && failure.request().path != kLoginPath &&
            optionGeneration(failure.request()) == storage_->sessionGeneration() && hooks_.onSuspended) {
            hooks_.onSuspended(AccountSuspension::fromDetails(error.details()));
        }
        failure = failure.withError(error);
        co_return std::nullopt;
    }

private:
    std::shared_ptr<SessionTokens> storage_;
    ApiClientHooks hooks_;
};

class HeaderStep : public HttpStep {
public:
    explicit HeaderStep(std::function<QString()> language) : language_(std::move(language)) {}

    QCoro::Task<> onRequest(HttpRequest& request) override {
        QString lang = language_ ? language_() : QString();
        // Anything but exactly "tr" becomes "en", including "tr-TR" and the empty text used when
        // no language hook is set.
        if (lang != QLatin1String("tr")) {
            lang = QStringLiteral("en");
        }
        request.setHeader("Accept-Language", lang.toLatin1());
        for (const auto& h : appVersionHeaders()) {
            request.setHeader(h.name, h.value);
        }
        co_return;
    }

private:
    std::function<QString()> language_;
};

// Adds the bearer token and answers a 401 with at most one replay. accessAfter401 looks for a
// newer stored token before it falls back on sharedRefresh, and runRefresh does the work for all
// who wait. The session can change during a co_await, which is why the generation is compared
// again afterwards.
class AuthStep : public HttpStep {
public:
    AuthStep(std::shared_ptr<SessionTokens> storage, RefreshDeniedFn refreshDenied)
        : storage_(std::move(storage)), refreshDenied_(std::move(refreshDenied)) {}

    // Set by buildApiHttpClient after construction and used by refreshAndSave. It is a plain
    // pointer because the client is given shared ownership of this step, and a shared_ptr back
    // would form a cycle.
    HttpClient* client = nullptr;

    int64_t generation() const { return storage_->sessionGeneration(); }

    QCoro::Task<> onRequest(HttpRequest& request) override {
        // A stamp already present is kept, so a refresh or replay stays tied to the session it was
        // started for.
        if (!optionGeneration(request)) {
            request.options["session_generation"] = storage_->sessionGeneration();
        }
        if (isPublicAuthPath(request.path)) {
            co_return;
        }
        const std::optional<QString> token = co_await storage_->getAccessToken();
        // Remembers the token read for this request, so that after a 401 it can be compared with
        // the one stored by then.
        request.options["sent_access_token"] = token ? Json(token->toStdString()) : Json(nullptr);
        if (token && !token->isEmpty()) {
            const QByteArray value = "Bearer " + token->toUtf8();
            // The token is checked without its prefix, because the space after "Bearer" would fail
            // the test.
            if (isSafeHeaderValue(token->toUtf8())) {
                request.setHeader("Authorization", value);
            } else {
                log::warning("Http", "stored access token is not a valid header value; sent without it");
            }
        }
    }

    QCoro::Task<std::optional<HttpResponse>> onFailure(HttpFailure& failure, HttpClient& httpClient) override {
        const HttpRequest& request = failure.request();
        // Zero stands for no answer, so a connection failure never looks like a 401.
        const int status = failure.response() ? failure.response()->status : 0;
        // Has to come before the public-path test below, which would return without ending the
        // session.
        if (request.path == kRefreshPath && status == 401) {
            co_await observeRefreshDenied(failure);
            co_return std::nullopt;
        }
        // Set on the replay below; a second 401 then goes to the caller instead of starting
        // another refresh.
        const bool retried = request.options.value("auth_retried", false) == true;
        if (status != 401 || retried || isPublicAuthPath(request.path)) {
            co_return std::nullopt;
        }
        const std::optional<int64_t> generation = optionGeneration(request);
        // The session may have changed since the request was sent, and a replay would then carry
        // the new session's token on the old session's request.
        if (!generation || *generation != storage_->sessionGeneration()) {
            co_return std::nullopt;
        }
        const std::optional<QString> token = co_await accessAfter401(optionSentToken(request), *generation);
        if (!token) {
            co_return std::nullopt;
        }
        HttpRequest replay = request;
        replay.setHeader("Authorization", "Bearer " + token->toUtf8());
        replay.options["auth_retried"] = true;
        std::optional<HttpFailure> replayFailure;
        try {
            co_return co_await httpClient.fetch(replay);
        } catch (const HttpFailure& f) {
            replayFailure.emplace(f);
        } catch (const std::exception& e) {
            replayFailure.emplace(replay, std::nullopt, HttpFailureKind::other, QString::fromUtf8(e.what()));
        }
        // The replay's failure replaces the first one, so the caller learns how the last try
        // ended. A failure that carries no ApiException gets one made from its message, without a
        // status.
        if (!replayFailure->error()) {
            replayFailure = replayFailure->withError(ApiException(replayFailure->message()));
        }
        failure = *replayFailure;
        co_return std::nullopt;
    }

    // Nothing suspends between testing the record and writing the new one, so two callers with the
    // same key cannot both start a refresh.
    QCoro::Task<std::optional<QString>> sharedRefresh(int64_t generation) {
        FlightRecord& record = refreshInFlight();
        if (record.flight && record.storage == storage_->storageKey() && record.generation == generation) {
            co_return co_await awaitFlight(record.flight);
        }
        auto flight = std::make_shared<RefreshFlight>();
        // Written before runRefresh is called, because a QCoro task starts at once and may end,
        // clearing the record, before the call returns. Overwriting the record of another session
        // or storage does not stop that flight: its own coroutine and waiters still hold it.
        record = FlightRecord{flight, generation, storage_->storageKey()};
        // Dropping a QCoro task does not cancel it, so the refresh runs on even if the caller that
        // started it goes away.
        auto detached = runRefresh(flight, generation);
        (void)detached;
        co_return co_await awaitFlight(flight);
    }

    // After the service refused `sentToken` of session `generation`: a newer
    // stored token when another caller refreshed meanwhile, else the result
    // of the shared refresh; none when the session changed or nothing new
    // could be had.
    QCoro::Task<std::optional<QString>> accessAfter401(std::optional<QString> sentToken, int64_t generation) {
        FlightRecord& record = refreshInFlight();
        if (record.flight && record.storage == storage_->storageKey() && record.generation == generation) {
            co_return co_await awaitFlight(record.flight);
        }
        const long long finishedBefore = finishedRefreshes();
        std::optional<QString> stored = co_await storage_->getAccessToken();
        // The record is looked at again because another caller may have started a refresh while
        // the token was being read.
        FlightRecord& again = refreshInFlight();
        if (again.flight && again.storage == storage_->storageKey() && again.generation == generation) {
            co_return co_await awaitFlight(again.flight);
        }
        // A refresh that both began and ended during the read leaves no record, but it changes the
        // count. The token read may then be the old one, so it is read again.
        if (finishedRefreshes() != finishedBefore) {
            stored = co_await storage_->getAccessToken();
        }
        // Tested after the last read, so that a token belonging to a newer session is not handed
        // out.
        if (storage_->sessionGeneration() != generation) {
            co_return std::nullopt;
        }
        // If the request was sent with "t1" and "t2" is stored by now, "t2" is returned without
        // another refresh. If "t1" is still stored, the shared refresh runs.
        if (stored && !stored->isEmpty() && stored != sentToken) {
            co_return stored;
        }
        co_return co_await sharedRefresh(generation);
    }

private:
    // Started without being awaited; it always completes its flight.
    QCoro::Task<> runRefresh(std::shared_ptr<RefreshFlight> flight, int64_t generation) {
        std::optional<QString> token;
        try {
            token = co_await refreshAndSave(generation);
        } catch (...) {
            // An exception must not escape here: finish would be skipped and the waiters would
            // hang. They get none instead.
            token.reset();
        }
        // The count and the record are updated before finish, because a resumed waiter may ask for
        // a token again and must not join a flight that is over.
        ++finishedRefreshes();
        FlightRecord& record = refreshInFlight();
        // A refresh for another session or storage may have taken the record meanwhile; clearing
        // it then would let a second refresh start beside that one.
        if (record.flight == flight) {
            record = FlightRecord{};
        }
        flight->finish(std::move(token));
    }

    QCoro::Task<std::optional<QString>> refreshAndSave(int64_t generation) {
        const std::optional<QString> refreshToken = co_await storage_->getRefreshToken();
        // The generation is compared after the read, so the refresh token of a newer session is
        // not spent for an older one.
        if (!refreshToken || refreshToken->isEmpty() || storage_->sessionGeneration() != generation) {
            co_return std::nullopt;
        }
        HttpRequest request;
        request.method = "POST";
        request.path = kRefreshPath;
        request.json = Json{{"refresh_token", refreshToken->toStdString()}};
        // Carries the generation the refresh was started for, which lets observeRefreshDenied
        // ignore a refusal that arrives after the session has changed.
        request.options["session_generation"] = generation;
        std::optional<HttpResponse> response;
        try {
            response = co_await client->fetch(std::move(request));
        } catch (const HttpFailure&) {
            co_return std::nullopt;
        }
        Json body;
        try {
            // Depth is tested on the raw text, before a deeply nested value can be built.
            if (!jsonDepthWithin(response->body.toStdString())) {
                co_return std::nullopt;
            }
            body = parseJson(response->body.toStdString());
        } catch (const std::exception&) {
            co_return std::nullopt;
        }
        if (!body.is_object()) {
            co_return std::nullopt;
        }
        auto access = body.find("access_token");
        auto refresh = body.find("refresh_token");
        // Both tokens are required as strings; with either one missing, nothing is saved.
        if (access == body.end() || refresh == body.end() || !access->is_string() || !refresh->is_string()) {
            co_return std::nullopt;
        }
        const QString newAccess = QString::fromStdString(access->get<std::string>());
        const QString newRefresh = QString::fromStdString(refresh->get<std::string>());
        // The new access token is handed out only after the save succeeded, so waiters do not use
        // one that was not stored.
        const bool saved = co_await storage_->saveRefreshedTokens(newAccess, newRefresh, generation);
        if (!saved) {
            co_return std::nullopt;
        }
        co_return newAccess;
    }

    QCoro::Task<> observeRefreshDenied(const HttpFailure& failure) {
        // A refusal for an earlier session must not clear the tokens of the current one.
        if (optionGeneration(failure.request()) != storage_->sessionGeneration()) {
            co_return;
        }
        // The code is copied out before the tokens are cleared, then passed to the callback, which
        // therefore runs with the clearing already done.
        std::optional<QString> code;
        if (failure.error() && failure.error()->code()) {
            code = *failure.error()->code();
        }
        co_await storage_->clearTokens();
        if (refreshDenied_) {
            co_await refreshDenied_(code);
        }
    }

    std::shared_ptr<SessionTokens> storage_;
    RefreshDeniedFn refreshDenied_;
};

// Lets ApiClient find the auth step behind its HttpClient. The pointers are weak, so the map does
// not keep a step alive.
std::map<const HttpClient*, std::weak_ptr<AuthStep>>& authSteps() {
    static std::map<const HttpClient*, std::weak_ptr<AuthStep>> steps;
    return steps;
}

}  // namespace

long long finishedRefreshCount() {
    return finishedRefreshes();
}

std::shared_ptr<HttpClient> buildApiHttpClient(std::shared_ptr<SessionTokens> storage, RefreshDeniedFn refreshDenied,
                                               ApiClientHooks hooks, QUrl baseUrl,
                                               std::unique_ptr<HttpTransport> transport) {
    if (!transport) {
        transport = std::make_unique<QtHttpTransport>(30000);
    }
    auto client =
        std::shared_ptr<HttpClient>(new HttpClient(std::move(baseUrl), std::move(transport)), [](HttpClient* c) {
            // The entry goes before the client does; otherwise a later client at the same address
            // could find it.
            authSteps().erase(c);
            delete c;
        });
    // Copied first, because hooks is moved into the error step on the next line.
    auto language = hooks.language;
    client->addStep(std::make_shared<ErrorStep>(storage, std::move(hooks)));
    client->addStep(std::make_shared<HeaderStep>(std::move(language)));
    auto auth = std::make_shared<AuthStep>(storage, std::move(refreshDenied));
    auth->client = client.get();
    client->addStep(auth);
    authSteps()[client.get()] = auth;
    return client;
}

// These return the client's own task: nothing here runs after the request starts.
QCoro::Task<HttpResponse> ApiClient::send(HttpRequest request) const {
    return http_->fetch(std::move(request));
}

namespace {

HttpRequest makeRequest(const char* method, QString path, std::optional<Json> body) {
    HttpRequest r;
    r.method = method;
    r.path = std::move(path);
    r.json = std::move(body);
    return r;
}

}  // namespace

QCoro::Task<HttpResponse> ApiClient::get(QString path, Query query) const {
    HttpRequest r = makeRequest("GET", std::move(path), std::nullopt);
    r.query = std::move(query);
    return http_->fetch(std::move(r));
}

QCoro::Task<HttpResponse> ApiClient::post(QString path, std::optional<Json> body) const {
    return http_->fetch(makeRequest("POST", std::move(path), std::move(body)));
}

QCoro::Task<HttpResponse> ApiClient::put(QString path, std::optional<Json> body) const {
    return http_->fetch(makeRequest("PUT", std::move(path), std::move(body)));
}

QCoro::Task<HttpResponse> ApiClient::patch(QString path, std::optional<Json> body) const {
    return http_->fetch(makeRequest("PATCH", std::move(path), std::move(body)));
}

QCoro::Task<HttpResponse> ApiClient::del(QString path, std::optional<Json> body) const {
    return http_->fetch(makeRequest("DELETE", std::move(path), std::move(body)));
}

QCoro::Task<bool> ApiClient::refreshSession() const {
    auto it = authSteps().find(http_.get());
    // The locked pointer keeps the step alive while this coroutine is suspended.
    std::shared_ptr<AuthStep> auth = it == authSteps().end() ? nullptr : it->second.lock();
    if (!auth) {
        throw StateError(QStringLiteral("this client has no auth step to refresh with"));
    }
    // The current generation of the client's storage.
    const int64_t generation = auth->generation();
    // Goes straight to the shared refresh without comparing stored tokens, so it refreshes even
    // when the current token has not been refused.
    const std::optional<QString> token = co_await auth->sharedRefresh(generation);
    co_return token.has_value();
}

// Follows the same path as a 401 on a request: the refused token plays the part of the sent one,
// and a different stored token is enough for true. If the session is no longer at `generation`,
// the token comparison is not reached.
QCoro::Task<bool> ApiClient::renewRefusedAccess(QString refusedToken, int64_t generation) const {
    auto it = authSteps().find(http_.get());
    std::shared_ptr<AuthStep> auth = it == authSteps().end() ? nullptr : it->second.lock();
    if (!auth) {
        throw StateError(QStringLiteral("this client has no auth step to refresh with"));
    }
    std::optional<QString> sent(std::move(refusedToken));
    auto renewal = auth->accessAfter401(std::move(sent), generation);
    const std::optional<QString> token = co_await std::move(renewal);
    co_return token.has_value();
}

}  // namespace kavru

#include "api_client.moc"
