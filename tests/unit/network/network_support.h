/*
 * Lets plain test functions drive coroutines and gives them a client with no network behind it.
 * run() wraps a task in a collector that stores its value or exception, then turns the Qt event
 * loop until the collector reports the end. ScriptedApi joins in-memory tokens and a recording
 * transport through the same builder the real client uses, so requests pass through the real
 * client code and stop at the transport. Handlers decide each reply, and Gate lets a test hold a
 * task at a chosen point.
 */
#pragma once

#include "core/network/api_client.h"
#include "core/network/http_client.h"
#include "core/network/session_tokens.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace kavru::test {

namespace detail {

// Stores an exception instead of letting it escape, so that run() can rethrow it in the test's own
// call stack. The pointers lead into the frame of run(), which stays alive because it does not
// return until done is set, the last step on both paths.
template <class T>
QCoro::Task<> collect(QCoro::Task<T> task, std::optional<T>* out, std::exception_ptr* error, bool* done) {
    try {
        out->emplace(co_await std::move(task));
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

inline QCoro::Task<> collectVoid(QCoro::Task<> task, std::exception_ptr* error, bool* done) {
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

// Sleeps until events arrive and has no time limit, so a task that never finishes hangs the test.
// The flag is taken by reference because the collector changes it during the loop.
inline void waitDone(const bool& done) {
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

}  // namespace detail

// Runs a task to its end, processing loop events while it waits.
template <class T>
T run(QCoro::Task<T> task) {
    // An optional, so T needs no default constructor.
    std::optional<T> out;
    std::exception_ptr error;
    bool done = false;
    // The collector starts running here. If the task never suspends, done is already true and the
    // event loop is not touched.
    auto collector = detail::collect<T>(std::move(task), &out, &error, &done);
    detail::waitDone(done);
    // Must come before the value is read, because out is empty after an exception.
    if (error) {
        std::rethrow_exception(error);
    }
    return std::move(*out);
}

// A separate overload because a task without a result has no value to store, and
// std::optional<void> does not exist.
inline void run(QCoro::Task<> task) {
    std::exception_ptr error;
    bool done = false;
    auto collector = detail::collectVoid(std::move(task), &error, &done);
    detail::waitDone(done);
    if (error) {
        std::rethrow_exception(error);
    }
}

// Processes loop events until `done` holds or `capMs` of wall time passed
// (for loopback sockets only).
inline bool pumpUntil(const std::function<bool()>& done, int capMs = 5000) {
    QDeadlineTimer deadline(capMs);
    // The condition is tested before the deadline, so one that already holds gives true even with
    // a cap of 0.
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

inline void drainEvents() {
    // Repeats because handling one event may post another. The fixed count keeps a chain that
    // posts itself again from running forever.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents();
    }
}

// A door a test opens to let waiting tasks go on.
class Gate : public QObject {
    Q_OBJECT
public:
    bool isOpen = false;
    void open() {
        // Set before the signal, so a task that begins to wait while the signal is being delivered
        // passes straight through.
        isOpen = true;
        emit opened();
    }
    QCoro::Task<> wait() {
        // A signal sent in the past cannot be awaited, so without this check a task arriving after
        // open() would wait forever.
        if (!isOpen) {
            co_await qCoro(this, &Gate::opened);
        }
    }
signals:
    void opened();
};

// Session items in memory.
class FakeTokens : public SessionTokens {
public:
    std::optional<QString> access;
    std::optional<QString> refresh;
    std::optional<QString> userId;
    int64_t generation = 0;
    int clears = 0;
    // Counts accepted saves only; one refused for its generation leaves it unchanged.
    int saves = 0;
    // When set, reads of the access token wait for it.
    std::shared_ptr<Gate> accessGate;

    QCoro::Task<std::optional<QString>> getAccessToken() override {
        // The token is read after the gate opens, so a change made during the wait is what the
        // caller sees.
        if (accessGate) {
            co_await accessGate->wait();
        }
        co_return std::optional<QString>(access);
    }
    QCoro::Task<std::optional<QString>> getRefreshToken() override { co_return std::optional<QString>(refresh); }
    QCoro::Task<std::optional<QString>> getUserId() override { co_return std::optional<QString>(userId); }
    QCoro::Task<> clearTokens() override {
        // Moving the generation on makes a refresh that began earlier fail its save, so it cannot
        // bring a cleared session back.
        ++generation;
        ++clears;
        access.reset();
        refresh.reset();
        userId.reset();
        co_return;
    }
    QCoro::Task<bool> saveRefreshedTokens(QString a, QString r, int64_t gen) override {
        // For example, a refresh starts at generation 0 and a clear makes it 1; saving with 0 then
        // returns false and leaves the tokens alone.
        if (gen != generation) {
            co_return false;
        }
        ++saves;
        access = a;
        refresh = r;
        co_return true;
    }
    int64_t sessionGeneration() const override { return generation; }
};

// A transport whose answers a test scripts; every request is recorded.
class FakeTransport : public HttpTransport {
public:
    using Handler = std::function<QCoro::Task<HttpResponse>(const HttpRequest&)>;
    explicit FakeTransport(std::shared_ptr<std::vector<HttpRequest>> log, Handler handler)
        : log_(std::move(log)), handler_(std::move(handler)) {}

    QCoro::Task<HttpResponse> send(const HttpRequest& request, const QUrl& url) override {
        HttpRequest copy = request;
        // Stores the final encoded address with the request, so tests can check the URL as text.
        copy.options["url"] = url.toString(QUrl::FullyEncoded).toStdString();
        // Logged before the handler runs, so a request whose handler throws is still recorded. The
        // handler gets the local copy and not the log entry, since another send could grow the
        // vector and move its elements.
        log_->push_back(copy);
        co_return co_await handler_(copy);
    }

private:
    std::shared_ptr<std::vector<HttpRequest>> log_;
    Handler handler_;
};

inline HttpResponse jsonAnswer(int status, const Json& body) {
    return HttpResponse{status, {{"Content-Type", "application/json"}}, QByteArray::fromStdString(body.dump())};
}

// A client over a scripted transport, as the registry would build it.
struct ScriptedApi {
    // Shared with the client, so a test can change tokens between calls and see what the client
    // stored.
    std::shared_ptr<FakeTokens> tokens = std::make_shared<FakeTokens>();
    std::shared_ptr<std::vector<HttpRequest>> sent = std::make_shared<std::vector<HttpRequest>>();
    std::vector<std::optional<QString>> denied;
    std::vector<AppUpdate> tooOld;
    std::vector<AccountSuspension> suspended;
    std::shared_ptr<HttpClient> http;
    std::unique_ptr<ApiClient> api;

    // The hooks capture this, so the object must not be moved or copied after construction.
    explicit ScriptedApi(FakeTransport::Handler handler, std::function<QString()> language = {}) {
        ApiClientHooks hooks;
        hooks.language = std::move(language);
        hooks.onTooOld = [this](const AppUpdate& u) { tooOld.push_back(u); };
        hooks.onSuspended = [this](const AccountSuspension& s) { suspended.push_back(s); };
        http = buildApiHttpClient(
            tokens,
            [this](std::optional<QString> code) -> QCoro::Task<> {
                denied.push_back(code);
                co_return;
            },
            std::move(hooks), QUrl(QStringLiteral("http://127.0.0.1:8080")),
            std::make_unique<FakeTransport>(sent, std::move(handler)));
        api = std::make_unique<ApiClient>(http);
    }
};

// Answers every request with one JSON body.
inline FakeTransport::Handler answerAll(int status, Json body) {
    // Captures copies, because the handler is called after this function has returned.
    return [status, body](const HttpRequest&) -> QCoro::Task<HttpResponse> { co_return jsonAnswer(status, body); };
}

}  // namespace kavru::test
