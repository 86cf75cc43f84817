// Speed of the message sync engine over the real encryption layer and a
// real local database in a temporary folder:
//
// - intake: one "new_message" frame text, as the socket delivers it, parsed,
//   turned into the inbound message the router builds, opened on an
//   established pairwise session and stored as a delivered row in one
//   transaction, each message awaited before the next. The application also
//   hands every opened pairwise ciphertext's sender device to the new-device
//   watch, which records the sighting in a second transaction before the
//   intake completes; the argument "sightings" says whether that watch is
//   wired (1, as the application composes the engine) or not (0, the
//   processor alone). The router variant adds the router's own path;
// - send: a direct message enqueued, sealed for the peer's device, stored with
//   its outbox row, then written as a "send_message" frame (built and
//   serialised) and marked sent;
// - backlog: 10,000 "new_message" frames reaching a real MessageRouter at
//   reconnection over a link of a given rate, every frame of a socket read
//   dispatched in that read's loop turn without waiting, while a 5 ms ticker
//   on the UI loop records the longest gap between its ticks, in wall time
//   and in the UI loop's own CPU time.
//
// Run pinned to one core for the one-core figures:
//   taskset -c 3 bench/kavru_sync_bench

#include "base/bytes/encoding.h"
#include "base/time/manual_clock.h"
#include "core/crypto/payload/message_payload.h"
#include "core/network/ws_channel.h"
#include "core/network/ws_frames.h"
#include "core/storage/app_database.h"
#include "core/sync/inbound/crypto_intake_opener.h"
#include "core/sync/devices/crypto_sightings.h"
#include "core/sync/devices/device_sightings.h"
#include "core/sync/inbound/inbound_processor.h"
#include "core/sync/inbound/message_router.h"
#include "core/messages/message_status.h"
#include "core/sync/outbound/outbox_store_db.h"
#include "core/sync/outbound/sealing_enqueue.h"
#include "core/sync/server_clock.h"

#include "tests/unit/sync/crypto_device.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include "bench/support/bench_support.h"

#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace kavru::sync {
namespace {

using crypto::MessagePayload;
using crypto::test::kAliceId;
using crypto::test::kBobId;
using crypto::test::sync;

const QString kConversation = QStringLiteral("0b7f5c3e-1a2d-4e6f-8a9b-0c1d2e3f4a5b");
const char* const kBody = "On my way, be there in ten minutes. Keep a seat for me, please!";
constexpr int64_t kStartMs = 1'700'000'000'000;

QString messageIdOf(int64_t n) {
    return QStringLiteral("6f1c2a34-8d7e-4b0a-9c55-%1").arg(n, 12, 10, QLatin1Char('0'));
}

Bytes directPayload(const char* body) {
    const Bytes text = MessagePayload::encodeText(body, false, nullptr);
    return MessagePayload::inConversation(text, kConversation.toStdString());
}

// CPU time of the whole process (UI loop and database worker) and of the
// calling thread alone. On a shared machine the wall-clock rate also pays
// for other programs' use of the core; the process's CPU time per message
// bounds the rate one core of its own could reach (cpu_bound_msgs_per_s).
double cpuSeconds(clockid_t which) {
    timespec t{};
    clock_gettime(which, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

//
// Under callgrind (--instr-atstart=no) only the measured stretches are
// instrumented, on every thread: the instructions per message are the
// collected total over the messages, e.g.
//   valgrind --tool=callgrind --instr-atstart=no --separate-threads=yes
//     bench/kavru_sync_bench --benchmark_filter=Intake --benchmark_min_time=0.01
struct CpuMeter {
    double process = 0, thread = 0;
    double process0 = 0, thread0 = 0;
    void start() {
        CALLGRIND_START_INSTRUMENTATION;
        process0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        thread0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    }
    void stop() {
        CALLGRIND_STOP_INSTRUMENTATION;
        process += cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0;
        thread += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - thread0;
    }
    void report(benchmark::State& state, int64_t messages) const {
        state.counters["cpu_us_per_msg"] = 1e6 * process / double(messages);
        state.counters["ui_cpu_us_per_msg"] = 1e6 * thread / double(messages);
        state.counters["cpu_bound_msgs_per_s"] = process > 0 ? double(messages) / process : 0.0;
    }
};

// Drives a coroutine to completion on a local Qt loop (the coroutine quits it).
template <class Start>
void runOnLoop(Start start) {
    QEventLoop loop;
    bool done = false;
    start(&loop, &done);
    if (!done) loop.exec();
}

// ------------------------------------------------------------------ frames

// The frame text of one delivered direct message, as the service writes it.
std::string newMessageFrame(int64_t n, const Bytes& ciphertext) {
    Json payload = Json::object();
    payload["message_id"] = messageIdOf(n).toStdString();
    payload["conversation_id"] = kConversation.toStdString();
    payload["from_user"] = kAliceId;
    payload["from_device"] = 1;
    payload["ciphertext"] = toBase64(ciphertext);
    payload["msg_type"] = int(ciphertext.at(0));
    payload["server_ts"] = kStartMs + n;
    return wsFrameText(wsFrame("new_message", std::move(payload)));
}

QByteArray base64Of(const Json& p, const char* key) {
    const auto bytes = fromBase64(required<std::string>(p, key));
    if (!bytes) throw JsonReadError(key, "not base64");
    return QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
}

// The inbound message the router builds from a "new_message" payload (the
// same reading as MessageRouter::conversationMessage, without its handlers).
InboundMessage inboundOf(const Json& p) {
    InboundMessage m;
    m.messageId = required<QString>(p, "message_id");
    m.conversationId = required<QString>(p, "conversation_id");
    m.senderUserId = required<QString>(p, "from_user");
    m.senderDeviceId = deviceIdFrom(optionalCount(p, "from_device").value_or(1)).value_or(1);
    m.ciphertext = base64Of(p, "ciphertext");
    m.wireType = requiredCount(p, "msg_type");
    const int64_t serverTs = requiredCount(p, "server_ts");
    m.serverTime = QDateTime::fromMSecsSinceEpoch(serverTs);
    const auto handOut = p.find("key_hand_out");
    if (handOut != p.end() && handOut->is_string() && !handOut->get<std::string>().empty()) {
        m.keyHandOut = base64Of(p, "key_hand_out");
    }
    return m;
}

// ------------------------------------------------------------------ intake

class NoMedia : public messages::MediaFileRemover {
public:
    QCoro::Task<void> removeFile(QString, MediaOwner) override { co_return; }
};

// The application's sightings (the new-device watch behind the encryption
// layer's port), counting the reports.
class CountedSightings : public crypto::DeviceSightings {
public:
    explicit CountedSightings(NewDeviceWatch& watch) : inner_(watch) {}
    QCoro::Task<void> sawDevice(const std::string& userId, uint32_t deviceId) override {
        ++reports;
        auto task = inner_.sawDevice(userId, deviceId);
        co_await std::move(task);
    }
    int64_t reports = 0;

private:
    CryptoDeviceSightings inner_;
};

// Bob (key tables in his database) receives from Alice (in-memory keys) on
// a session both sides have used: Alice's first message set it up and Bob's
// reply reached her, so every later message is a plain ratchet message.
// With sightings, the opener reports to the new-device watch over Bob's
// database, which already knows Alice's device list (as after the device
// list fetch of a conversation's opening).
struct IntakeWorld {
    ManualClock clock{kStartMs};
    crypto::test::FakeKeyApi api;
    crypto::test::Device alice{kAliceId, 1, api};
    std::unique_ptr<test::DatabaseDevice> bob;
    NoMedia media;
    std::unique_ptr<NewDeviceWatch> watch;
    std::unique_ptr<CountedSightings> sightings;
    std::unique_ptr<CryptoIntakeOpener> opener;
    std::unique_ptr<InboundMessageProcessor> processor;
    const Bytes payload = directPayload(kBody);
    int64_t next = 0;  // number of the next message Alice seals

    explicit IntakeWorld(bool withSightings) {
        bob = std::make_unique<test::DatabaseDevice>(kBobId, 1, clock, api);
        sync(bob->open());
        bob->publish([](auto task) { return sync(std::move(task)); });
        alice.publish(api);
        const auto direct = storage::ConversationsCompanion::insert(kConversation, QString::fromStdString(kAliceId));
        sync(bob->appDb->insertConversationIfAbsent(direct));
        if (withSightings) {
            watch = std::make_unique<NewDeviceWatch>(
                *bob->appDb, []() -> QCoro::Task<std::optional<QString>> { co_return QString::fromStdString(kBobId); },
                clock);
            sync(watch->sawDeviceList(QString::fromStdString(kAliceId), {1}));
            sightings = std::make_unique<CountedSightings>(*watch);
        }
        opener = std::make_unique<CryptoIntakeOpener>(*bob->chat, *bob->senderKeys, sightings.get());
        processor = std::make_unique<InboundMessageProcessor>(*bob->appDb, *opener, media, clock);

        // Alice's first message sets the session up; Bob's reply completes it.
        if (sync(take(seal(1)[0])).kind != InboundPlanKind::stored)
            throw std::runtime_error("first message not stored");
        const Bytes reply =
            sync(bob->chat->encryptBytes(kAliceId, 1, crypto::PayloadKind::directMessage, directPayload("hi"))).first;
        crypto::Delivery fromBob;
        fromBob.fromUser = kBobId;
        fromBob.fromDevice = 1;
        fromBob.msgType = reply.at(0);
        sync(alice.chat.decryptToBytes(fromBob, reply));
        const std::string steady = seal(1)[0];
        if (steady.find("\"msg_type\":11") == std::string::npos) throw std::runtime_error("no established session");
        if (sync(take(steady)).kind != InboundPlanKind::stored) throw std::runtime_error("second message not stored");
    }

    std::vector<std::string> seal(int count) {
        std::vector<std::string> frames;
        frames.reserve(std::size_t(count));
        for (int i = 0; i < count; ++i, ++next) {
            const Bytes c = sync(alice.chat.encryptBytes(kBobId, 1, crypto::PayloadKind::directMessage, payload)).first;
            frames.push_back(newMessageFrame(next, c));
        }
        return frames;
    }

    QCoro::Task<InboundPlan> take(const std::string& text) {
        const std::optional<WsEvent> event = tryParseWsEvent(text);
        if (!event || event->type != QLatin1String("new_message")) throw std::runtime_error("not a new_message frame");
        InboundMessage message = inboundOf(event->payload);
        InboundIntakeContext context;
        context.ownUserId = QString::fromStdString(kBobId);
        auto task = processor->intake(std::move(message), context);
        co_return co_await std::move(task);
    }
};

// One sealed frame after another, each taken in and awaited before the next
// (a batch of 256 per iteration; Alice seals the batch outside the timing).
void BM_IntakeFrameToStoredRow(benchmark::State& state) {
    IntakeWorld w(state.range(0) != 0);
    constexpr int kBatch = 256;
    int64_t notStored = 0;
    CpuMeter cpu;
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<std::string> frames = w.seal(kBatch);
        state.ResumeTiming();
        cpu.start();
        runOnLoop([&](QEventLoop* loop, bool* done) {
            [](IntakeWorld* w, const std::vector<std::string>* frames, int64_t* notStored, QEventLoop* loop,
               bool* done) -> QCoro::Task<void> {
                for (const std::string& text : *frames) {
                    auto task = w->take(text);
                    const InboundPlan plan = co_await std::move(task);
                    if (plan.kind != InboundPlanKind::stored) ++*notStored;
                }
                *done = true;
                loop->quit();
            }(&w, &frames, &notStored, loop, done);
        });
        cpu.stop();
    }
    if (notStored > 0) state.SkipWithError("a message was not stored");
    if (w.sightings && w.sightings->reports < state.iterations() * kBatch)
        state.SkipWithError("a sighting was not reported");
    state.SetItemsProcessed(state.iterations() * kBatch);
    cpu.report(state, state.iterations() * kBatch);
}
BENCHMARK(BM_IntakeFrameToStoredRow)->ArgName("sightings")->Arg(1)->Arg(0)->UseRealTime()->MinTime(3.0);

// The same frames arriving together, as a socket read hands them over: all
// 256 intakes of an iteration start in one loop turn, none waiting for
// another, and the iteration ends when the last has its plan.
void BM_IntakeBurstFrameToStoredRow(benchmark::State& state) {
    IntakeWorld w(true);
    constexpr int kBatch = 256;
    int64_t notStored = 0;
    CpuMeter cpu;
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<std::string> frames = w.seal(kBatch);
        state.ResumeTiming();
        cpu.start();
        int left = kBatch;
        QEventLoop loop;
        for (const std::string& text : frames) {
            [](IntakeWorld* w, const std::string* text, int64_t* notStored, int* left,
               QEventLoop* loop) -> QCoro::Task<void> {
                auto task = w->take(*text);
                const InboundPlan plan = co_await std::move(task);
                if (plan.kind != InboundPlanKind::stored) ++*notStored;
                if (--*left == 0) loop->quit();
            }(&w, &text, &notStored, &left, &loop);
        }
        if (left > 0) loop.exec();
        cpu.stop();
    }
    if (notStored > 0) state.SkipWithError("a message was not stored");
    state.SetItemsProcessed(state.iterations() * kBatch);
    cpu.report(state, state.iterations() * kBatch);
}
BENCHMARK(BM_IntakeBurstFrameToStoredRow)->UseRealTime()->MinTime(3.0);

// ------------------------------------------------------------------ router

// The router's collaborators: the socket's events, and the intake through
// the processor; every other family does nothing.
class BenchSocket : public RouterSocket {
public:
    Stream<WsEvent> events;
    int64_t acks = 0;

    social::SocketState socketState() const override { return social::SocketState::connected; }
    Subscription onSocketState(std::function<void(social::SocketState)>) override { return Subscription(); }
    Subscription onEvent(std::function<void(const WsEvent&)> listener) override { return events.listen(listener); }
    void sendAck(const QString&) override { ++acks; }
};

class BenchMessages : public MessageRoutes,
                      public MessageIntake,
                      public ConversationNotices,
                      public SecretChannelNotices {
public:
    explicit BenchMessages(InboundMessageProcessor& processor) : processor_(processor) {}

    int64_t intakes = 0, stored = 0;
    std::function<void()> onIntakeDone;

    QCoro::Task<std::optional<QString>> ownUserId() override {
        co_return std::optional<QString>(QString::fromStdString(kBobId));
    }
    QCoro::Task<std::optional<int64_t>> ownDeviceId() override { co_return std::optional<int64_t>(1); }
    QCoro::Task<InboundPlan> intake(InboundMessage message, InboundIntakeContext context) override {
        auto task = processor_.intake(std::move(message), context);
        InboundPlan plan = co_await std::move(task);
        ++intakes;
        if (plan.kind == InboundPlanKind::stored) ++stored;
        if (onIntakeDone) onIntakeDone();
        co_return plan;
    }
    QCoro::Task<SecretInboundPlan> secretIntake(SecretInboundMessage, SecretIntakeContext) override {
        co_return SecretInboundPlan{};
    }
    QCoro::Task<bool> onScreen(QString, bool) override { co_return false; }
    QCoro::Task<void> applyIdentity(UserIdentityUpsert) override { co_return; }
    QCoro::Task<bool> isBlocked(QString) override { co_return false; }
    QCoro::Task<void> showForStoredMessage(InboundMessageStored) override { co_return; }
    QCoro::Task<void> afterChange(QString, bool) override { co_return; }
    QCoro::Task<void> notifySecret(SecretStoredMessage) override { co_return; }
    QCoro::Task<void> secretChanged(QString) override { co_return; }

private:
    InboundMessageProcessor& processor_;
};

class QuietFamilies : public ReceiptRoutes,
                      public ConversationRoutes,
                      public DeviceFriendRoutes,
                      public PresenceRoutes,
                      public CommunityRoutes {
public:
    QCoro::Task<std::optional<QString>> ownUserId() override {
        co_return std::optional<QString>(QString::fromStdString(kBobId));
    }
    bool readReceiptsOn() override { return true; }
    QCoro::Task<void> applyReceipt(ReceiptEffects) override { co_return; }
    QCoro::Task<bool> handle(ConversationFrame, Json) override { co_return true; }
    void topUpPrekeys() override {}
    void forgetDevicesOf(const QString&) override {}
    QCoro::Task<void> retireSessionsOutside(QString, std::vector<int64_t>) override { co_return; }
    QCoro::Task<void> mustRenewForDevicesGone(QString, std::vector<int64_t>) override { co_return; }
    QCoro::Task<bool> sharesAnyScope(QString) override { co_return false; }
    QCoro::Task<void> sawDeviceList(QString, std::vector<int64_t>) override { co_return; }
    QCoro::Task<void> failEveryWaitingSend() override { co_return; }
    QCoro::Task<void> friendshipChanged(FriendshipChangedEnvelope) override { co_return; }
    QCoro::Task<void> rereadOwnProfile() override { co_return; }
    QCoro::Task<void> markDeleted(QString) override { co_return; }
    QCoro::Task<void> forgetBlocked(QString) override { co_return; }
    QCoro::Task<void> applyBlock(social::BlockChangedEnvelope) override { co_return; }
    void friendPresence(const Json&) override {}
    void voicePresence(const Json&) override {}
    QCoro::Task<void> applySecretReaders(Json) override { co_return; }
    QCoro::Task<void> refetchChannels(QString) override { co_return; }
    QCoro::Task<bool> cachesSecretChannelsOf(QString) override { co_return false; }
    void permissionsChanged(const Json&) override {}
    void reconnected() override {}
};

// The router over the bench's socket and intake.
struct BenchRouter {
    explicit BenchRouter(IntakeWorld& w)
        : messages(*w.processor),
          serverClock(w.clock),
          router(socket, events,
                 RouteHandlers{messages, messages, messages, messages, quiet, quiet, quiet, quiet, quiet}, serverClock,
                 w.clock) {}

    BenchSocket socket;
    BenchMessages messages;
    QuietFamilies quiet;
    ServerClockAlign serverClock;
    SocketEvents events;
    MessageRouter router;
};

// The same intake, with the sightings wired, through MessageRouter::handle:
// the frame text parsed as the socket manager does, then the router's whole
// path (reading, server clock, intake with retry, acknowledgement, and the
// notification step, whose handlers do nothing here).
void BM_IntakeThroughRouter(benchmark::State& state) {
    IntakeWorld w(true);
    BenchRouter bench(w);
    MessageRouter& router = bench.router;
    BenchMessages& messages = bench.messages;
    constexpr int kBatch = 256;
    CpuMeter cpu;
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<std::string> frames = w.seal(kBatch);
        state.ResumeTiming();
        cpu.start();
        runOnLoop([&](QEventLoop* loop, bool* done) {
            [](MessageRouter* router, const std::vector<std::string>* frames, QEventLoop* loop,
               bool* done) -> QCoro::Task<void> {
                for (const std::string& text : *frames) {
                    std::optional<WsEvent> event = tryParseWsEvent(text);
                    if (!event) continue;
                    auto task = router->handle(std::move(*event));
                    co_await std::move(task);
                }
                *done = true;
                loop->quit();
            }(&router, &frames, loop, done);
        });
        cpu.stop();
    }
    if (messages.stored != messages.intakes || bench.socket.acks != messages.intakes)
        state.SkipWithError("a message was not stored");
    state.SetItemsProcessed(state.iterations() * kBatch);
    cpu.report(state, state.iterations() * kBatch);
}
BENCHMARK(BM_IntakeThroughRouter)->UseRealTime()->MinTime(3.0);

// A backlog of 10,000 frames at reconnection, arriving over a link of the
// argument's rate in Mbit/s (0: the whole backlog is already buffered when
// the first read comes). As the socket channel does, one read takes every
// byte that has arrived and parses and publishes its frames for at most
// TcpWsChannel::kReadSliceMs, leaving the rest to the next loop turn; the
// router dispatches each event without waiting for the one before. A 5 ms ticker on the UI loop records
// the longest gap between its ticks: the longest the loop could not run.
void BM_Backlog10kAtReconnect(benchmark::State& state) {
    constexpr int kBacklog = 10'000;
    constexpr int64_t kFrameHeaderBytes = 4;  // a text frame of 126 to 65,535 bytes
    const double bytesPerMs = double(state.range(0)) * 1e6 / 8.0 / 1000.0;
    IntakeWorld w(true);
    BenchRouter bench(w);
    MessageRouter& router = bench.router;
    BenchMessages& messages = bench.messages;
    router.start();
    CpuMeter cpu;
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<std::string> frames = w.seal(kBacklog);
        // Where each frame ends on the wire.
        std::vector<int64_t> ends;
        ends.reserve(frames.size());
        for (int64_t at = 0; const std::string& f : frames) ends.push_back(at += int64_t(f.size()) + kFrameHeaderBytes);
        const int64_t intakesBefore = messages.intakes;
        QEventLoop loop;
        QElapsedTimer sinceTick, total;
        int64_t worstGapNs = 0;
        // The UI loop's own CPU time between two ticks: what the longest gap
        // would be on a core of its own (the wall gap also holds the time
        // other programs had the core).
        double tickCpu = 0, worstGapCpu = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            worstGapNs = std::max<int64_t>(worstGapNs, sinceTick.nsecsElapsed());
            sinceTick.restart();
            const double now = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            worstGapCpu = std::max(worstGapCpu, now - tickCpu);
            tickCpu = now;
        });
        bool finished = false;
        messages.onIntakeDone = [&] {
            if (messages.intakes - intakesBefore == kBacklog) {
                finished = true;
                loop.quit();
            }
        };
        QTimer cap;
        cap.setSingleShot(true);
        QObject::connect(&cap, &QTimer::timeout, &loop, &QEventLoop::quit);
        cap.start(120'000);
        // The socket's reads: everything that has arrived, on the loop.
        std::size_t next = 0;
        int64_t reads = 0, largestRead = 0;
        QTimer readTimer;
        readTimer.setSingleShot(true);
        readTimer.setTimerType(Qt::PreciseTimer);
        std::function<void()> read = [&] {
            const double nowMs = double(total.nsecsElapsed()) / 1e6;
            const int64_t arrived = bytesPerMs > 0 ? int64_t(nowMs * bytesPerMs) : std::numeric_limits<int64_t>::max();
            const std::size_t from = next;
            QElapsedTimer slice;
            slice.start();
            while (next < frames.size() && ends[next] <= arrived && slice.elapsed() < TcpWsChannel::kReadSliceMs) {
                std::optional<WsEvent> event = tryParseWsEvent(frames[next]);
                if (event) bench.socket.events.add(std::move(*event));
                ++next;
            }
            if (next > from) {
                ++reads;
                largestRead = std::max(largestRead, ends[next - 1] - (from > 0 ? ends[from - 1] : 0));
            }
            if (next == frames.size()) return;
            const double dueMs = bytesPerMs > 0 ? std::max(nowMs, double(ends[next]) / bytesPerMs) : nowMs;
            // A read left over from a full pass comes after 1 ms, as in the
            // socket channel.
            readTimer.start(std::max(1, int(std::ceil(dueMs - nowMs))));
        };
        state.ResumeTiming();
        cpu.start();
        total.start();
        sinceTick.start();
        tickCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        ticker.start(5);
        QObject::connect(&readTimer, &QTimer::timeout, &loop, [&] { read(); });
        readTimer.start(0);
        loop.exec();
        const double totalMs = double(total.nsecsElapsed()) / 1e6;
        worstGapNs = std::max<int64_t>(worstGapNs, sinceTick.nsecsElapsed());
        ticker.stop();
        cpu.stop();
        state.PauseTiming();
        messages.onIntakeDone = nullptr;
        if (!finished) state.SkipWithError("the backlog was not taken in within 120 s");
        state.counters["ui_longest_stall_ms"] = double(worstGapNs) / 1e6;
        state.counters["ui_longest_stall_cpu_ms"] = worstGapCpu * 1e3;
        state.counters["total_ms"] = totalMs;
        state.counters["msgs_per_s"] = 1000.0 * kBacklog / totalMs;
        state.counters["socket_reads"] = double(reads);
        state.counters["largest_read_kib"] = double(largestRead) / 1024.0;
        state.counters["arrival_ms"] = bytesPerMs > 0 ? double(ends.back()) / bytesPerMs : 0.0;
        state.ResumeTiming();
    }
    if (messages.stored != messages.intakes || bench.socket.acks != messages.intakes)
        state.SkipWithError("a message was not stored");
    cpu.report(state, state.iterations() * kBacklog);
}
BENCHMARK(BM_Backlog10kAtReconnect)
    ->ArgName("link_mbit")
    ->Arg(0)
    ->Arg(1000)
    ->Arg(100)
    ->Arg(20)
    ->UseRealTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------------ send

// The socket side of the outbox: connected, and writes each direct send as
// the socket manager does (frame built and serialised), keeping the text.
class FrameSocket : public OutboxSocket {
public:
    bool connected() const override { return true; }
    void sendDirect(const QString& conversationId, const QString& messageId,
                    const std::vector<WireRecipient>& recipients) override {
        std::vector<WsRecipientPayload> payloads;
        payloads.reserve(recipients.size());
        for (const auto& r : recipients) {
            payloads.push_back(WsRecipientPayload{r.userId, r.deviceId, r.ciphertext, static_cast<int>(r.msgType)});
        }
        last = wsFrameText(frames::sendMessage(conversationId, messageId, payloads));
        ++written;
        bytes += int64_t(last.size());
    }
    void sendFrame(const SenderKeyFrame&) override { throw std::logic_error("a direct send only"); }
    Subscription onConnected(std::function<void()>) override { return Subscription(); }
    Subscription onAnswer(std::function<void(const AnswerEvent&)>) override { return Subscription(); }

    std::string last;
    int64_t written = 0, bytes = 0;
};

class NoKeys : public OutboxKeys {
public:
    QCoro::Task<void> mustRenew(QString) override { co_return; }
    void forgetDevicesOf(const QString&) override {}
    QCoro::Task<void> reAddress(OutboxRow, StoredWire, Json) override { co_return; }
};

// Alice (key tables in her database) sends to Bob's one device (in-memory
// keys) on a session both have used.
struct SendWorld {
    ManualClock clock{kStartMs};
    crypto::test::FakeKeyApi api;
    crypto::test::Device bob{kBobId, 1, api};
    std::unique_ptr<test::DatabaseDevice> alice;
    FrameSocket socket;
    NoKeys keys;
    std::unique_ptr<DatabaseOutboxStore> store;
    std::unique_ptr<OutboxManager> outbox;
    ServerClockAlign serverClock{clock};
    std::unique_ptr<SealingEnqueue> enqueue;
    int64_t next = 0;

    SendWorld() {
        alice = std::make_unique<test::DatabaseDevice>(kAliceId, 1, clock, api);
        sync(alice->open());
        alice->publish([](auto task) { return sync(std::move(task)); });
        bob.publish(api);
        const auto direct = storage::ConversationsCompanion::insert(kConversation, QString::fromStdString(kBobId));
        sync(alice->appDb->insertConversationIfAbsent(direct));
        store = std::make_unique<DatabaseOutboxStore>(*alice->appDb);
        outbox = std::make_unique<OutboxManager>(*store, socket, keys, clock);
        outbox->start();
        enqueue = std::make_unique<SealingEnqueue>(*alice->chat, *alice->senderKeys, *outbox, serverClock);

        // The first send sets the session up; Bob opens it and replies.
        sync(enqueue->enqueueSend(request()));
        const Json first = parseJson(socket.last);
        const Json& to = first.at("payload").at("recipients").at(0);
        const Bytes sealed = *fromBase64(to.at("ciphertext").get<std::string>());
        crypto::Delivery fromAlice;
        fromAlice.fromUser = kAliceId;
        fromAlice.fromDevice = 1;
        fromAlice.msgType = sealed.at(0);
        sync(bob.chat.decryptToBytes(fromAlice, sealed));
        const Bytes reply =
            sync(bob.chat.encryptBytes(kAliceId, 1, crypto::PayloadKind::directMessage, directPayload("hi"))).first;
        crypto::Delivery fromBob;
        fromBob.fromUser = kBobId;
        fromBob.fromDevice = 1;
        fromBob.msgType = reply.at(0);
        sync(alice->chat->decryptToBytes(fromBob, reply));
        sync(enqueue->enqueueSend(request()));
        if (socket.last.find("\"msg_type\":11") == std::string::npos)
            throw std::runtime_error("no established session");
    }
    ~SendWorld() { outbox->dispose(); }

    OutboxSendRequest request() {
        OutboxSendRequest r;
        r.messageId = messageIdOf(next++);
        r.scope =
            messages::MessageScope{messages::MessageScopeKind::direct, kConversation, {QString::fromStdString(kBobId)}};
        r.ownUserId = QString::fromStdString(kAliceId);
        r.addressedTo = r.scope.memberIds;
        r.body = QString::fromUtf8(kBody);
        r.payload = directPayload(kBody);
        r.targets = {{QString::fromStdString(kBobId), 1}};
        return r;
    }
};

// Enqueue, seal, store, frame and sent mark of one direct message after
// another, each awaited before the next (256 per iteration).
void BM_SendDirectEnqueueSealFrame(benchmark::State& state) {
    SendWorld w;
    constexpr int kBatch = 256;
    int64_t failed = 0;
    const int64_t writtenBefore = w.socket.written;
    const int64_t bytesBefore = w.socket.bytes;
    CpuMeter cpu;
    for (auto _ : state) {
        cpu.start();
        runOnLoop([&](QEventLoop* loop, bool* done) {
            [](SendWorld* w, int64_t* failed, QEventLoop* loop, bool* done) -> QCoro::Task<void> {
                for (int i = 0; i < kBatch; ++i) {
                    try {
                        auto task = w->enqueue->enqueueSend(w->request());
                        co_await std::move(task);
                    } catch (const std::exception&) {
                        ++*failed;
                    }
                }
                *done = true;
                loop->quit();
            }(&w, &failed, loop, done);
        });
        cpu.stop();
    }
    const auto lastRow = sync(w.alice->appDb->messageById(messageIdOf(w.next - 1)));
    if (failed > 0 || w.socket.written - writtenBefore != state.iterations() * kBatch || !lastRow ||
        lastRow->status != messages::MessageStatus::sent) {
        state.SkipWithError("a send was not written and marked sent");
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["frame_bytes"] =
        double(w.socket.bytes - bytesBefore) / double(std::max<int64_t>(1, w.socket.written - writtenBefore));
    cpu.report(state, state.iterations() * kBatch);
}
BENCHMARK(BM_SendDirectEnqueueSealFrame)->UseRealTime()->MinTime(3.0);

// The same sends enqueued together (a forward to many, a queue flushed at
// once): all 256 of an iteration start in one loop turn.
void BM_SendBurstEnqueueSealFrame(benchmark::State& state) {
    SendWorld w;
    constexpr int kBatch = 256;
    int64_t failed = 0;
    const int64_t writtenBefore = w.socket.written;
    CpuMeter cpu;
    for (auto _ : state) {
        cpu.start();
        int left = kBatch;
        QEventLoop loop;
        for (int i = 0; i < kBatch; ++i) {
            [](SendWorld* w, OutboxSendRequest request, int64_t* failed, int* left,
               QEventLoop* loop) -> QCoro::Task<void> {
                try {
                    auto task = w->enqueue->enqueueSend(std::move(request));
                    co_await std::move(task);
                } catch (const std::exception&) {
                    ++*failed;
                }
                if (--*left == 0) loop->quit();
            }(&w, w.request(), &failed, &left, &loop);
        }
        if (left > 0) loop.exec();
        cpu.stop();
    }
    const auto lastRow = sync(w.alice->appDb->messageById(messageIdOf(w.next - 1)));
    if (failed > 0 || w.socket.written - writtenBefore != state.iterations() * kBatch || !lastRow ||
        lastRow->status != messages::MessageStatus::sent) {
        state.SkipWithError("a send was not written and marked sent");
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    cpu.report(state, state.iterations() * kBatch);
}
BENCHMARK(BM_SendBurstEnqueueSealFrame)->UseRealTime()->MinTime(3.0);

}  // namespace
}  // namespace kavru::sync

int main(int argc, char** argv) {
    return kavru::bench::runBenchmarks(argc, argv, kavru::bench::QtApp::core);
}
