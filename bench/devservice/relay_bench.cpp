// Relay throughput of the development service: 100 loopback clients in 50
// direct conversations send sealed-size messages to each other through the
// real kavru-devservice program; every message is acknowledged by its
// receiver, as the application does. Reports messages per second and the
// send-to-receive latency percentiles.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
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
#include <cstring>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

constexpr int kClients = 100;
constexpr int kInFlightPerClient = 4;
constexpr int kMessagesPerRun = 20000;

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

std::string key(uint8_t type, size_t len) {
    std::vector<uint8_t> b(len + 1);
    randombytes_buf(b.data(), b.size());
    b[0] = type;
    return kavru::toBase64(b);
}

std::string randomBase64(size_t len) {
    std::vector<uint8_t> b(len);
    randombytes_buf(b.data(), b.size());
    return kavru::toBase64(b);
}

struct Client {
    std::string userId;
    int64_t deviceId = 0;
    std::string access;
    std::unique_ptr<QWebSocket> socket;
    int partner = -1;
    std::string conversationId;
    int inFlight = 0;
};

class Rig {
public:
    bool ready = false;
    std::vector<Client> clients;
    std::unordered_map<std::string, qint64> sentAt;  // message id -> ns
    std::vector<double> latenciesMs;
    QElapsedTimer clock;
    int sent = 0;
    int received = 0;
    int target = 0;
    bool paced = false;
    std::string ciphertext = randomBase64(300);  // the size of a short sealed text

    Rig() {
        process_.setProgram(QStringLiteral(KAVRU_DEVSERVICE_BIN));
        // KAVRU_BENCH_DEVSERVICE_DATA=<folder> measures the file-backed store instead of memory.
        const QString dataDir = qEnvironmentVariable("KAVRU_BENCH_DEVSERVICE_DATA");
        if (dataDir.isEmpty())
            process_.setArguments({"--port", "0", "--memory", "--test-control"});
        else
            process_.setArguments({"--port", "0", "--data", dataDir, "--test-control"});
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
        // The benchmark measures the relay, not the abuse limits.
        post("/_test/limits", Json{{"policies",
                                    {{"send", {{"limit", 1000000}, {"window_seconds", 1}}},
                                     {"auth_ip", {{"limit", 1000000}, {"window_seconds", 60}}},
                                     {"ws_connect", {{"limit", 1000000}, {"window_seconds", 60}}}}}});
        clients.resize(kClients);
        for (int i = 0; i < kClients; ++i) {
            if (!signUp(i)) return;
        }
        for (int i = 0; i < kClients / 2; ++i) {
            const int j = i + kClients / 2;
            Json conv = post("/v1/conversations", Json{{"participant_id", clients[j].userId}}, clients[i].access);
            clients[i].partner = j;
            clients[j].partner = i;
            clients[i].conversationId = clients[j].conversationId = conv.value("id", "");
        }
        for (int i = 0; i < kClients; ++i) {
            if (!connect(i)) return;
        }
        clock.start();
        ready = true;
    }

    ~Rig() {
        for (Client& c : clients)
            if (c.socket) c.socket->abort();
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
    }

    // CPU seconds the service process has used so far (user + system): the
    // cost per message that a loaded machine does not distort.
    double serverCpuSeconds() const {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(process_.processId()));
        if (!stat.open(QIODevice::ReadOnly)) return 0;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13) return 0;
        const double ticks = double(fields[11].toLongLong() + fields[12].toLongLong());
        return ticks / double(sysconf(_SC_CLK_TCK));
    }

    Json post(const std::string& path, const Json& body, const std::string& token = {}) {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port_) + QString::fromStdString(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        if (!token.empty())
            request.setRawHeader("Authorization", QByteArray("Bearer ") + QByteArray::fromStdString(token));
        QNetworkReply* reply = nam_.post(request, QByteArray::fromStdString(body.dump()));
        spinUntil([&] { return reply->isFinished(); }, 15000);
        const QByteArray raw = reply->readAll();
        reply->deleteLater();
        Json out = Json::parse(raw.constBegin(), raw.constEnd(), nullptr, false);
        return out.is_discarded() ? Json::object() : out;
    }

    Json get(const std::string& path) {
        QNetworkReply* reply = nam_.get(
            QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port_) + QString::fromStdString(path))));
        spinUntil([&] { return reply->isFinished(); }, 15000);
        const QByteArray raw = reply->readAll();
        reply->deleteLater();
        Json out = Json::parse(raw.constBegin(), raw.constEnd(), nullptr, false);
        return out.is_discarded() ? Json::object() : out;
    }

    bool signUp(int i) {
        const std::string name = "bench_" + std::to_string(i);
        const std::string email = name + "@example.test";
        post("/v1/auth/register", Json{{"email", email}, {"username", name}, {"password", "bench password"}});
        Json code = get("/_test/email-code?email=" + email);
        Json verify = Json::object();
        verify["email"] = email;
        verify["code"] = code.value("code", "");
        verify["platform"] = "macos";
        verify["identity_signing_key"] = key(2, 32);
        verify["identity_agreement_key"] = key(1, 32);
        verify["identity_signature"] = randomBase64(64);
        verify["weekly_prekey"] = Json{{"id", 1}, {"public_key", key(1, 32)}, {"signature", randomBase64(64)}};
        verify["pq_weekly_prekey"] = Json{{"id", 1}, {"public_key", key(16, 1184)}, {"signature", randomBase64(64)}};
        Json admitted = post("/v1/auth/verify", verify);
        if (!admitted.contains("access_token")) return false;
        clients[i].userId = admitted["user_id"];
        clients[i].deviceId = admitted["device_id"];
        clients[i].access = admitted["access_token"];
        return true;
    }

    bool connect(int i) {
        Client& c = clients[i];
        c.socket = std::make_unique<QWebSocket>();
        bool up = false;
        QObject::connect(c.socket.get(), &QWebSocket::connected, [&up] { up = true; });
        QObject::connect(c.socket.get(), &QWebSocket::textMessageReceived,
                         [this, i](const QString& text) { onFrame(i, text); });
        QUrl url(QStringLiteral("ws://127.0.0.1:%1/v1/ws").arg(port_));
        QUrlQuery q;
        q.addQueryItem("token", QString::fromStdString(c.access));
        url.setQuery(q);
        c.socket->open(url);
        return spinUntil([&] { return up; }, 5000);
    }

    void sendNext(int i) {
        Client& c = clients[i];
        if (sent >= target) return;
        ++sent;
        ++c.inFlight;
        const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        Json r = Json::object();
        r["user_id"] = clients[c.partner].userId;
        r["device_id"] = clients[c.partner].deviceId;
        r["ciphertext"] = ciphertext;
        r["msg_type"] = 11;
        Json payload = Json::object();
        payload["conversation_id"] = c.conversationId;
        payload["message_id"] = id;
        payload["recipients"] = Json::array({r});
        sentAt[id] = clock.nsecsElapsed();
        c.socket->sendTextMessage(QString::fromStdString(Json{{"type", "send_message"}, {"payload", payload}}.dump()));
    }

    void onFrame(int i, const QString& text) {
        // Receipts and other frames are read and dropped; only messages count.
        if (!text.startsWith(QLatin1String("{\"type\":\"new_message\""))) return;
        Json frame = Json::parse(text.toStdString(), nullptr, false);
        if (!frame.is_object()) return;
        const std::string id = frame["payload"].value("message_id", "");
        auto it = sentAt.find(id);
        if (it == sentAt.end()) return;
        latenciesMs.push_back(double(clock.nsecsElapsed() - it->second) / 1e6);
        sentAt.erase(it);
        ++received;
        clients[i].socket->sendTextMessage(
            QString::fromStdString(Json{{"type", "message_ack"}, {"payload", {{"message_ids", {id}}}}}.dump()));
        Client& sender = clients[clients[i].partner];
        --sender.inFlight;
        if (!paced) sendNext(clients[i].partner);
    }

    // Offers `rate` messages per second from the clients in turn, whatever
    // comes back, until `count` are sent; returns the elapsed seconds.
    double runPaced(int rate, int count) {
        sent = received = 0;
        target = count;
        latenciesMs.clear();
        sentAt.clear();
        paced = true;
        const qint64 start = clock.nsecsElapsed();
        int next = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const double elapsed = double(clock.nsecsElapsed() - start) / 1e9;
            const int due = std::min(count, int(elapsed * rate) + 1);
            while (sent < due) {
                sendNext(next);
                next = (next + 1) % kClients;
            }
            if (sent >= count) tick.stop();
        });
        tick.start(1);
        spinUntil([&] { return received >= target; }, 120000);
        tick.stop();
        paced = false;
        return double(clock.nsecsElapsed() - start) / 1e9;
    }

    // Runs `count` messages through the relay; returns the elapsed seconds.
    double run(int count) {
        sent = received = 0;
        target = count;
        latenciesMs.clear();
        sentAt.clear();
        const qint64 start = clock.nsecsElapsed();
        for (int round = 0; round < kInFlightPerClient; ++round)
            for (int i = 0; i < kClients; ++i) sendNext(i);
        spinUntil([&] { return received >= target; }, 120000);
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

void BM_RelayDirectMessages100Clients(benchmark::State& state) {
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
        const double s = r.run(kMessagesPerRun);
        state.SetIterationTime(s);
        if (r.received < r.target) {
            state.SkipWithError("messages were lost or the relay stalled");
            return;
        }
        total += r.received;
        seconds += s;
        all.insert(all.end(), r.latenciesMs.begin(), r.latenciesMs.end());
    }
    std::sort(all.begin(), all.end());
    auto pct = [&](double p) {
        return all.empty() ? 0.0 : all[std::min(all.size() - 1, size_t(p * double(all.size())))];
    };
    state.counters["msgs_per_s"] = seconds > 0 ? double(total) / seconds : 0;
    state.counters["p50_ms"] = pct(0.50);
    state.counters["p99_ms"] = pct(0.99);
    state.counters["max_ms"] = all.empty() ? 0 : all.back();
    state.counters["server_cpu_us_per_msg"] = total > 0 ? (r.serverCpuSeconds() - cpuBefore) * 1e6 / double(total) : 0;
    state.SetItemsProcessed(total);
}
BENCHMARK(BM_RelayDirectMessages100Clients)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Latency under an offered load of 5,000 messages per second (the goal's rate).
void BM_RelayLatencyAt5000PerSecond(benchmark::State& state) {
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
        const double s = r.runPaced(5000, 10000);
        state.SetIterationTime(s);
        if (r.received < r.target) {
            state.SkipWithError("messages were lost or the relay stalled");
            return;
        }
        total += r.received;
        seconds += s;
        all.insert(all.end(), r.latenciesMs.begin(), r.latenciesMs.end());
    }
    std::sort(all.begin(), all.end());
    auto pct = [&](double p) {
        return all.empty() ? 0.0 : all[std::min(all.size() - 1, size_t(p * double(all.size())))];
    };
    state.counters["msgs_per_s"] = seconds > 0 ? double(total) / seconds : 0;
    state.counters["p50_ms"] = pct(0.50);
    state.counters["p99_ms"] = pct(0.99);
    state.counters["max_ms"] = all.empty() ? 0 : all.back();
    state.counters["server_cpu_us_per_msg"] = total > 0 ? (r.serverCpuSeconds() - cpuBefore) * 1e6 / double(total) : 0;
    state.SetItemsProcessed(total);
}
BENCHMARK(BM_RelayLatencyAt5000PerSecond)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (sodium_init() < 0) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
