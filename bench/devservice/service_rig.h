// What every development-service benchmark shares: the real kavru-devservice
// program on a free loopback port, JSON requests to it, sign-ups, sockets,
// the service's CPU time, and one way of turning passes into counters.
#pragma once

#include <QNetworkAccessManager>
#include <QProcess>
#include <QString>
#include <QWebSocket>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavru::devbench {

using Json = nlohmann::ordered_json;

// The clients hold hundreds of sockets, as the service does: like the
// service, they use the plain Unix event loop (call before the application
// object exists), so that the GLib loop's per-socket lists do not count
// towards what is measured.
void useUnixEventLoop();

// Runs the event loop until `done` holds or `timeoutMs` passes.
bool spinUntil(const std::function<bool()>& done, int timeoutMs);

std::string randomBase64(size_t len);
// An encoded public key of the right shape: type byte + `rawLen` random bytes.
std::string typedKey(uint8_t type, size_t rawLen);

// The program with --test-control: in memory, or in the folder that
// KAVRU_BENCH_DEVSERVICE_DATA names (to measure the file-backed store).
class DevService {
public:
    DevService();
    ~DevService();
    DevService(const DevService&) = delete;
    DevService& operator=(const DevService&) = delete;

    bool up() const { return port_ != 0; }
    quint16 port() const { return port_; }
    // CPU seconds the service process has used so far (user + system): the
    // cost per message that a loaded machine does not distort.
    double cpuSeconds() const;

    Json request(const char* method, const std::string& path, const std::optional<Json>& body = std::nullopt,
                 const std::string& token = {});
    Json post(const std::string& path, const Json& body, const std::string& token = {}) {
        return request("POST", path, body, token);
    }
    Json get(const std::string& path, const std::string& token = {}) {
        return request("GET", path, std::nullopt, token);
    }
    // Lifts the abuse limits a load run is not about.
    void liftLimits();
    // Registers and verifies `name`@example.test; the verify answer
    // (user_id, device_id, access_token), or an empty object.
    Json signUp(const std::string& name);
    // A realtime socket for `token`, already connected; null when it did not come up.
    std::unique_ptr<QWebSocket> openSocket(const std::string& token, std::function<void(const QString&)> onText);

private:
    QProcess process_;
    quint16 port_ = 0;
    QNetworkAccessManager nam_;
};

// One timed pass of a load run.
struct Pass {
    double seconds = 0;
    int64_t messages = 0;  // messages that arrived whole
    bool whole = false;    // every message of the pass arrived
    std::vector<double> latenciesMs;
};

// Runs `pass` once per benchmark iteration and reports messages per second,
// copies per second (each message reaching `copiesPerMessage` devices), the
// latency percentiles and the service's CPU time per message.
void measurePasses(benchmark::State& state, DevService& service, bool ready, const std::function<Pass()>& pass,
                   int copiesPerMessage = 1);

}  // namespace kavru::devbench
