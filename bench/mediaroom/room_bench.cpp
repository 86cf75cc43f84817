// Forwarding in the loopback media room: the real kavru-mediaroom program,
// scripted peers in this process sending RTP at a call's packet rates
// (audio every 20 ms, each camera layer every 60 ms).
// Reports the room's CPU time per participant (from /proc) and the
// send-to-receive latency of forwarded packets, peer to room to peer.
#include "scripted_peer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

using namespace kavru::roomtest;

const std::string kBenchSecret = "bench secret";
constexpr int kWarmUpMs = 3000;
constexpr int kMeasureMs = 4000;

int64_t benchNowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The room's user and system CPU time so far, in milliseconds.
double roomCpuMs(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return 0;
    const double ticks = fields[11].toDouble() + fields[12].toDouble();  // utime, stime
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct RoomProcess {
    QProcess process;
    QString url;
    RoomProcess() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KAVRU_MEDIAROOM_SECRET", QString::fromStdString(kBenchSecret));
        process.setProcessEnvironment(env);
        process.setProgram(QStringLiteral(KAVRU_MEDIAROOM_BIN));
        process.setArguments({"--port", "0"});
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start();
        process.waitForStarted(5000);
        QByteArray line;
        roomSpinUntil([&] {
            line += process.readAllStandardOutput();
            return line.contains('\n');
        });
        const QByteArray prefix = "kavru-mediaroom listening on 127.0.0.1:";
        if (line.startsWith(prefix)) url = "ws://127.0.0.1:" + QString::fromLatin1(line.mid(prefix.size()).trimmed());
    }
    ~RoomProcess() {
        process.terminate();
        if (!process.waitForFinished(10000)) process.kill();
    }
};

// A payload that carries its send time, padded to a packet's usual size.
std::string stampedPayload(size_t size) {
    std::string out(size, '\0');
    randombytes_buf(out.data(), out.size());
    const int64_t now = benchNowUs();
    std::memcpy(out.data(), &now, sizeof now);
    return out;
}

struct Outcome {
    double cpuMsPerSecondPerParticipant = 0;
    std::vector<double> latencyMs;
    double delivered = 0;  // received / expected forwarded packets
    bool ready = false;
    double ticksPerSecond = 0;  // sending rounds achieved (50 wanted)
};

// rooms × perRoom peers; each sends audio, and with camera a small and a
// full layer of which subscribers ask for the small one.
Outcome runRooms(int rooms, int perRoom, bool camera) {
    Outcome out;
    RoomProcess room;
    if (room.url.isEmpty()) return out;
    std::vector<std::unique_ptr<ScriptedPeer>> peers;
    for (int r = 0; r < rooms; ++r) {
        for (int i = 0; i < perRoom; ++i) {
            const std::string identity = "user" + std::to_string(i) + ":1";
            auto p = std::make_unique<ScriptedPeer>(
                room.url, roomTestToken(kBenchSecret, "voice:bench" + std::to_string(r), identity, true,
                                        QDateTime::currentSecsSinceEpoch() + 3600));
            p->open();
            if (!roomSpinUntil([&] { return p->joined(); })) return out;
            const uint32_t base = static_cast<uint32_t>(0x10000 * (r * perRoom + i + 1));
            std::vector<ScriptedPeer::Layer> layers;
            if (camera) layers = {{livekit::LOW, 320, base + 2}, {livekit::HIGH, 1280, base + 3}};
            p->publish(base + 1, base + 3, layers);
            peers.push_back(std::move(p));
        }
    }
    if (!roomSpinUntil(
            [&] {
                for (auto& p : peers)
                    if (!p->publisherConnected()) return false;
                return true;
            },
            60000))
        return out;
    // Every subscriber shows every camera small.
    if (camera) {
        for (int r = 0; r < rooms; ++r)
            for (int i = 0; i < perRoom; ++i) {
                livekit::SignalRequest settings;
                settings.mutable_track_setting()->set_width(320);
                for (int j = 0; j < perRoom; ++j)
                    if (j != i)
                        settings.mutable_track_setting()->add_track_sids(
                            peers[r * perRoom + j]->publishedSids().at("cam"));
                peers[r * perRoom + i]->send(settings);
            }
    }

    int tick = 0;
    QTimer sender;
    sender.setInterval(20);
    QObject::connect(&sender, &QTimer::timeout, [&] {
        ++tick;
        for (size_t k = 0; k < peers.size(); ++k) {
            const uint32_t base = static_cast<uint32_t>(0x10000 * (k + 1));
            peers[k]->sendAudio(stampedPayload(120), 40);
            // Each camera layer sends on every third tick: 16.7 packets per second.
            if (camera && tick % 3 == 0) {
                // Key frames: a subscriber's layer starts at once.
                peers[k]->sendVp8(stampedPayload(998), base + 2, true);
                peers[k]->sendVp8(stampedPayload(998), base + 3, true);
            }
        }
    });
    sender.start();
    roomSpinUntil([] { return false; }, kWarmUpMs);
    for (auto& p : peers) p->takeReceived();

    const qint64 pid = room.process.processId();
    const double cpuBefore = roomCpuMs(pid);
    const int ticksBefore = tick;
    const int64_t started = benchNowUs();
    roomSpinUntil([] { return false; }, kMeasureMs);
    const double seconds = static_cast<double>(benchNowUs() - started) / 1e6;
    const double cpu = roomCpuMs(pid) - cpuBefore;
    const int ticks = tick - ticksBefore;
    out.ticksPerSecond = ticks / seconds;
    sender.stop();
    roomSpinUntil([] { return false; }, 300);

    size_t received = 0;
    for (auto& p : peers) {
        for (const ReceivedPacket& packet : p->takeReceived()) {
            int64_t sent = 0;
            const size_t stampAt = packet.payloadType == 96 ? 2 : 0;  // after the VP8 descriptor and frame tag
            if (packet.payload.size() < stampAt + sizeof sent) continue;
            std::memcpy(&sent, packet.payload.data() + stampAt, sizeof sent);
            if (packet.arrivalUs >= sent)
                out.latencyMs.push_back(static_cast<double>(packet.arrivalUs - sent) / 1000.0);
            ++received;
        }
    }
    const double perTick = camera ? 1.0 + 1.0 / 3.0 : 1.0;  // forwarded packets per sender and tick
    const double expected = static_cast<double>(ticks) * perTick * rooms * perRoom * (perRoom - 1);
    out.delivered = expected > 0 ? static_cast<double>(received) / expected : 0;
    out.cpuMsPerSecondPerParticipant = cpu / seconds / (rooms * perRoom);
    std::sort(out.latencyMs.begin(), out.latencyMs.end());
    out.ready = true;
    return out;
}

double benchPercentile(const std::vector<double>& sorted, double fraction) {
    if (sorted.empty()) return 0;
    const size_t rank = static_cast<size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(rank, sorted.size() - 1)];
}

void report(benchmark::State& state, int rooms, int perRoom, bool camera) {
    for (auto _ : state) {
        const Outcome o = runRooms(rooms, perRoom, camera);
        if (!o.ready) {
            state.SkipWithError("the room or its peers did not come up");
            return;
        }
        state.SetIterationTime(kMeasureMs / 1000.0);
        state.counters["room_cpu_ms_per_s_per_participant"] = o.cpuMsPerSecondPerParticipant;
        state.counters["p50_ms"] = benchPercentile(o.latencyMs, 0.5);
        state.counters["p99_ms"] = benchPercentile(o.latencyMs, 0.99);
        state.counters["delivered"] = o.delivered;
        state.counters["send_rounds_per_s"] = o.ticksPerSecond;
    }
}

void BM_AudioRoomOf5(benchmark::State& state) {
    report(state, 1, 5, false);
}
BENCHMARK(BM_AudioRoomOf5)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_AudioRoomOf25(benchmark::State& state) {
    report(state, 1, 25, false);
}
BENCHMARK(BM_AudioRoomOf25)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RoomOf25WithSmallCameras(benchmark::State& state) {
    report(state, 1, 25, true);
}
BENCHMARK(BM_RoomOf25WithSmallCameras)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TwentyRoomsOfTwoWithCameras(benchmark::State& state) {
    report(state, 20, 2, true);
}
BENCHMARK(BM_TwentyRoomsOfTwoWithCameras)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (sodium_init() < 0) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
