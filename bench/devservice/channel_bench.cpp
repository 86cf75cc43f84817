// Channel fan-out of the development service: 1,000 members of one server
// hold their sockets open on the real kavru-devservice program while a few
// of them send text-channel messages. Every "channel_message" must reach all
// 1,000 devices; a message counts as delivered when its last copy arrived.
// Reports complete messages per second (and copies per second), the
// send-to-last-delivery latency percentiles at an offered 50 messages per
// second, and the service's CPU time per message.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>
#include <QWebSocket>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include "base/bytes/encoding.h"

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

constexpr int kMembers = 1000;
constexpr int kSenders = 10;
constexpr int kInFlight = 32;

bool spinUntil(const std::function<bool()>& done, int timeoutMs) {
    if (done()) return true;
    QEventLoop loop;
    QTimer poll, cap;
    cap.setSingleShot(true);
    QObject::connect(&cap, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    poll.start(1);
    cap.start(timeoutMs);
    loop.exec();
    return done();
}

std::string randomBase64(size_t len, uint8_t first = 0) {
    std::vector<uint8_t> b(len);
    randombytes_buf(b.data(), b.size());
    if (first) b[0] = first;
    return kavru::toBase64(b);
}

class Rig {
public:
    bool ready = false;
    std::vector<std::unique_ptr<QWebSocket>> sockets;
    std::string channelId;
    QElapsedTimer clock;
    // Per message (by sequence number): when it was sent and how many copies arrived.
    std::vector<qint64> sentAt;
    std::vector<int> copies;
    std::vector<double> latenciesMs;
    int sent = 0;
    int complete = 0;
    int target = 0;
    bool paced = false;

    Rig() {
        process_.setProgram(QStringLiteral(KAVRU_DEVSERVICE_BIN));
        process_.setArguments({"--port", "0", "--memory", "--test-control"});
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.start();
        if (!process_.waitForStarted(5000)) return;
        QByteArray line;
        spinUntil(
            [&] {
                line += process_.readAllStandardOutput();
                return line.contains('\n');
            },
            10000);
        const QByteArray prefix = "kavru-devservice listening on 127.0.0.1:";
        if (!line.startsWith(prefix)) return;
        port_ = static_cast<quint16>(line.mid(prefix.size()).trimmed().toUInt());
        // The benchmark measures the fan-out, not the abuse limits.
        post("/_test/limits", Json{{"policies",
                                    {{"send", {{"limit", 1000000}, {"window_seconds", 1}}},
                                     {"ws_connect", {{"limit", 1000000}, {"window_seconds", 60}}}}}});
        const std::string owner = signUp();
        if (owner.empty()) return;
        Json server = post("/v1/servers", Json{{"name", "bench"}}, owner);
        const std::string serverId = server.value("id", "");
        Json channels = get("/v1/servers/" + serverId + "/channels", owner);
        for (const Json& ch : channels["channels"])
            if (ch["kind"] == "text") channelId = ch["id"];
        Json members = post("/_test/servers/" + serverId + "/populate", Json{{"count", kMembers - 1}});
        std::vector<std::string> tokens{owner};
        for (const Json& m : members["members"]) tokens.push_back(m["access_token"]);
        if (channelId.empty() || tokens.size() != size_t(kMembers)) return;
        for (int i = 0; i < kMembers; ++i)
            if (!connect(i, tokens[size_t(i)])) return;
        clock.start();
        ready = true;
    }

    ~Rig() {
        for (auto& s : sockets)
            if (s) s->abort();
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
    }

    double serverCpuSeconds() const {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(process_.processId()));
        if (!stat.open(QIODevice::ReadOnly)) return 0;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13) return 0;
        return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
    }

    Json request(const char* method, const std::string& path, const std::optional<Json>& body,
                 const std::string& token) {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port_) + QString::fromStdString(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        if (!token.empty())
            request.setRawHeader("Authorization", QByteArray("Bearer ") + QByteArray::fromStdString(token));
        QNetworkReply* reply =
            nam_.sendCustomRequest(request, method, body ? QByteArray::fromStdString(body->dump()) : QByteArray());
        spinUntil([&] { return reply->isFinished(); }, 60000);
        const QByteArray raw = reply->readAll();
        reply->deleteLater();
        Json out = Json::parse(raw.constBegin(), raw.constEnd(), nullptr, false);
        return out.is_discarded() ? Json::object() : out;
    }
    Json post(const std::string& path, const Json& body, const std::string& token = {}) {
        return request("POST", path, body, token);
    }
    Json get(const std::string& path, const std::string& token = {}) {
        return request("GET", path, std::nullopt, token);
    }

    std::string signUp() {
        const std::string email = "owner@example.test";
        post("/v1/auth/register", Json{{"email", email}, {"username", "bench_owner"}, {"password", "bench password"}});
        Json code = get("/_test/email-code?email=" + email);
        Json verify = Json::object();
        verify["email"] = email;
        verify["code"] = code.value("code", "");
        verify["platform"] = "macos";
        verify["identity_signing_key"] = randomBase64(33, 2);
        verify["identity_agreement_key"] = randomBase64(33, 1);
        verify["identity_signature"] = randomBase64(64);
        verify["weekly_prekey"] = Json{{"id", 1}, {"public_key", randomBase64(33, 1)}, {"signature", randomBase64(64)}};
        verify["pq_weekly_prekey"] =
            Json{{"id", 1}, {"public_key", randomBase64(1185, 16)}, {"signature", randomBase64(64)}};
        Json admitted = post("/v1/auth/verify", verify);
        return admitted.value("access_token", "");
    }

    bool connect(int i, const std::string& token) {
        auto socket = std::make_unique<QWebSocket>();
        bool up = false;
        QObject::connect(socket.get(), &QWebSocket::connected, [&up] { up = true; });
        QObject::connect(socket.get(), &QWebSocket::textMessageReceived,
                         [this](const QString& text) { onFrame(text); });
        QUrl url(QStringLiteral("ws://127.0.0.1:%1/v1/ws").arg(port_));
        QUrlQuery q;
        q.addQueryItem("token", QString::fromStdString(token));
        url.setQuery(q);
        socket->open(url);
        sockets.push_back(std::move(socket));
        return spinUntil([&] { return up; }, 10000);
    }

    void sendNext() {
        if (sent >= target) return;
        const int seq = sent++;
        QWebSocket* socket = sockets[size_t(seq % kSenders)].get();
        Json payload = Json::object();
        payload["channel_id"] = channelId;
        payload["client_msg_id"] = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        payload["text"] = "m" + std::to_string(seq) + " a short line of channel chat, the size people type";
        sentAt[size_t(seq)] = clock.nsecsElapsed();
        socket->sendTextMessage(QString::fromStdString(Json{{"type", "channel_send"}, {"payload", payload}}.dump()));
    }

    // Only the sequence number is read from a copy: "text":"m<seq> ...
    void onFrame(const QString& text) {
        if (!text.startsWith(QLatin1String("{\"type\":\"channel_message\""))) return;
        static const QLatin1String marker("\"text\":\"m");
        const qsizetype at = text.indexOf(marker);
        if (at < 0) return;
        qsizetype end = at + marker.size();
        int seq = 0;
        while (end < text.size() && text[end].isDigit()) seq = seq * 10 + text[end++].digitValue();
        if (seq < 0 || size_t(seq) >= copies.size()) return;
        if (++copies[size_t(seq)] != kMembers) return;
        latenciesMs.push_back(double(clock.nsecsElapsed() - sentAt[size_t(seq)]) / 1e6);
        ++complete;
        if (!paced) sendNext();
    }

    void reset(int count) {
        sent = complete = 0;
        target = count;
        sentAt.assign(size_t(count), 0);
        copies.assign(size_t(count), 0);
        latenciesMs.clear();
    }

    // As fast as the fan-out goes, `kInFlight` messages at a time.
    double run(int count) {
        reset(count);
        paced = false;
        const qint64 start = clock.nsecsElapsed();
        for (int i = 0; i < kInFlight; ++i) sendNext();
        spinUntil([&] { return complete >= target; }, 300000);
        return double(clock.nsecsElapsed() - start) / 1e9;
    }

    // Offers `rate` messages per second whatever comes back.
    double runPaced(int rate, int count) {
        reset(count);
        paced = true;
        const qint64 start = clock.nsecsElapsed();
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const double elapsed = double(clock.nsecsElapsed() - start) / 1e9;
            const int due = std::min(count, int(elapsed * rate) + 1);
            while (sent < due) sendNext();
            if (sent >= count) tick.stop();
        });
        tick.start(1);
        spinUntil([&] { return complete >= target; }, 300000);
        tick.stop();
        return double(clock.nsecsElapsed() - start) / 1e9;
    }

private:
    QProcess process_;
    quint16 port_ = 0;
    QNetworkAccessManager nam_;
};

Rig& rig() {
    static Rig instance;
    return instance;
}

void report(benchmark::State& state, std::vector<double> all, int64_t total, double seconds, double cpu) {
    std::sort(all.begin(), all.end());
    auto pct = [&](double p) {
        return all.empty() ? 0.0 : all[std::min(all.size() - 1, size_t(p * double(all.size())))];
    };
    state.counters["msgs_per_s"] = seconds > 0 ? double(total) / seconds : 0;
    state.counters["deliveries_per_s"] = seconds > 0 ? double(total) * kMembers / seconds : 0;
    state.counters["p50_ms"] = pct(0.50);
    state.counters["p99_ms"] = pct(0.99);
    state.counters["max_ms"] = all.empty() ? 0 : all.back();
    state.counters["server_cpu_us_per_msg"] = total > 0 ? cpu * 1e6 / double(total) : 0;
    state.SetItemsProcessed(total);
}

template <class Run>
void measure(benchmark::State& state, Run run) {
    Rig& r = rig();
    if (!r.ready) {
        state.SkipWithError("the development service rig did not come up");
        return;
    }
    std::vector<double> all;
    int64_t total = 0;
    double seconds = 0;
    const double cpuBefore = r.serverCpuSeconds();
    for (auto _ : state) {
        const double s = run(r);
        state.SetIterationTime(s);
        if (r.complete < r.target) {
            state.SkipWithError("copies were lost or the fan-out stalled");
            return;
        }
        total += r.complete;
        seconds += s;
        all.insert(all.end(), r.latenciesMs.begin(), r.latenciesMs.end());
    }
    report(state, std::move(all), total, seconds, r.serverCpuSeconds() - cpuBefore);
}

void BM_ChannelSendTo1000Members(benchmark::State& state) {
    measure(state, [](Rig& r) { return r.run(500); });
}
BENCHMARK(BM_ChannelSendTo1000Members)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Send-to-last-delivery latency at an offered 50 messages per second.
void BM_ChannelLatencyAt50PerSecond(benchmark::State& state) {
    measure(state, [](Rig& r) { return r.runPaced(50, 500); });
}
BENCHMARK(BM_ChannelLatencyAt50PerSecond)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (sodium_init() < 0) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
