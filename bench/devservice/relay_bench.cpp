// Relay throughput of the development service: 100 loopback clients in 50
// direct conversations send sealed-size messages to each other through the
// real kavru-devservice program; every message is acknowledged by its
// receiver, as the application does. Reports messages per second and the
// send-to-receive latency percentiles.
#include "service_rig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QUuid>
#include <QWebSocket>

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

using namespace kavru::devbench;

constexpr int kClients = 100;
constexpr int kInFlightPerClient = 4;
constexpr int kMessagesPerRun = 20000;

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
    DevService service;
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
        if (!service.up()) return;
        // The benchmark measures the relay, not the abuse limits.
        service.liftLimits();
        clients.resize(kClients);
        for (int i = 0; i < kClients; ++i) {
            const Json admitted = service.signUp("bench_" + std::to_string(i));
            if (admitted.empty()) return;
            clients[i].userId = admitted["user_id"];
            clients[i].deviceId = admitted["device_id"];
            clients[i].access = admitted["access_token"];
        }
        for (int i = 0; i < kClients / 2; ++i) {
            const int j = i + kClients / 2;
            const Json conv =
                service.post("/v1/conversations", Json{{"participant_id", clients[j].userId}}, clients[i].access);
            clients[i].partner = j;
            clients[j].partner = i;
            clients[i].conversationId = clients[j].conversationId = conv.value("id", "");
        }
        for (int i = 0; i < kClients; ++i) {
            clients[i].socket =
                service.openSocket(clients[i].access, [this, i](const QString& text) { onFrame(i, text); });
            if (!clients[i].socket) return;
        }
        clock.start();
        ready = true;
    }

    ~Rig() {
        for (Client& c : clients)
            if (c.socket) c.socket->abort();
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

    Pass pass(double seconds) const { return Pass{seconds, received, received >= target, latenciesMs}; }
};

Rig& rig() {
    static Rig instance;
    return instance;
}

void BM_RelayDirectMessages100Clients(benchmark::State& state) {
    Rig& r = rig();
    measurePasses(state, r.service, r.ready, [&r] { return r.pass(r.run(kMessagesPerRun)); });
}
BENCHMARK(BM_RelayDirectMessages100Clients)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Latency under an offered load of 5,000 messages per second (the goal's rate).
void BM_RelayLatencyAt5000PerSecond(benchmark::State& state) {
    Rig& r = rig();
    measurePasses(state, r.service, r.ready, [&r] { return r.pass(r.runPaced(5000, 10000)); });
}
BENCHMARK(BM_RelayLatencyAt5000PerSecond)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    useUnixEventLoop();
    QCoreApplication app(argc, argv);
    if (sodium_init() < 0) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
