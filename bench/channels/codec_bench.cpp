// Host channel costs per message: encoding and decoding a typical method
// call and its answer with the standard codec, against Qt's own QVariant
// serialisation (QDataStream) as a baseline measured in the same run, and
// one whole call through the linked messengers and the event loop.
#include "base/channels/linked_messengers.h"
#include "base/channels/method_channel.h"
#include "base/channels/method_codec.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QEventLoop>
#include "bench/support/bench_support.h"

#include <benchmark/benchmark.h>

using namespace kavru;

namespace {

MethodCall smallCall() {
    return {QStringLiteral("freeDiskBytes"),
            QVariantMap{{"path", QStringLiteral("/home/ayse/.local/share/kavru/media/3f2c9a1e-attachments")}}};
}

// A call the size of a device-list or settings answer: nested map, list, numbers, bytes.
MethodCall largeCall() {
    QVariantList devices;
    for (int i = 0; i < 8; ++i) {
        devices << QVariantMap{{"deviceId", qint64(1000 + i)},
                               {"label", QStringLiteral("Microphone %1 (USB Audio)").arg(i)},
                               {"default", i == 0},
                               {"gain", 0.75},
                               {"uid", QByteArray(16, char(i))}};
    }
    return {QStringLiteral("kavruSelectedAudioDevices"),
            QVariantMap{{"devices", devices}, {"sampleRate", 48000}, {"channels", 2}}};
}

void encodeDecode(benchmark::State& state, const MethodCall& call) {
    int64_t bytes = 0;
    for (auto _ : state) {
        const QByteArray encoded = MethodCodec::encodeCall(call);
        MethodCall decoded = MethodCodec::decodeCall(encoded);
        benchmark::DoNotOptimize(decoded);
        bytes += encoded.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(bytes);
}

// Baseline: the same call as method name and QVariant through QDataStream.
void dataStreamBaseline(benchmark::State& state, const MethodCall& call) {
    int64_t bytes = 0;
    for (auto _ : state) {
        QByteArray encoded;
        {
            QDataStream out(&encoded, QIODevice::WriteOnly);
            out << call.method << call.arguments;
        }
        QDataStream in(encoded);
        QString method;
        QVariant arguments;
        in >> method >> arguments;
        benchmark::DoNotOptimize(arguments);
        bytes += encoded.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(bytes);
}

void BM_Codec_SmallCall(benchmark::State& state) {
    encodeDecode(state, smallCall());
}
void BM_Baseline_DataStream_SmallCall(benchmark::State& state) {
    dataStreamBaseline(state, smallCall());
}
void BM_Codec_LargeCall(benchmark::State& state) {
    encodeDecode(state, largeCall());
}
void BM_Baseline_DataStream_LargeCall(benchmark::State& state) {
    dataStreamBaseline(state, largeCall());
}

// One call and its answer through the messenger: encode, queue to the main
// loop, handler, answer, queue back, decode.
void BM_Channel_RoundTrip(benchmark::State& state) {
    LinkedMessengers link;
    MethodChannel host("mavrel/media", link.host());
    host.setMethodCallHandler([](const MethodCall&) -> QVariant { return qint64(123456789012); });
    const MethodCall call = smallCall();
    const QByteArray encoded = MethodCodec::encodeCall(call);
    const KavruMessenger* app = link.app();
    for (auto _ : state) {
        bool answered = false;
        app->send(
            app->context, "mavrel/media", reinterpret_cast<const uint8_t*>(encoded.constData()), size_t(encoded.size()),
            [](void* data, const uint8_t* bytes, size_t size) {
                const MethodAnswer answer =
                    MethodCodec::decodeAnswer(QByteArrayView(reinterpret_cast<const char*>(bytes), qsizetype(size)));
                benchmark::DoNotOptimize(answer);
                *static_cast<bool*>(data) = true;
            },
            &answered);
        while (!answered) {
            QCoreApplication::sendPostedEvents();
        }
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_Codec_SmallCall);
BENCHMARK(BM_Baseline_DataStream_SmallCall);
BENCHMARK(BM_Codec_LargeCall);
BENCHMARK(BM_Baseline_DataStream_LargeCall);
BENCHMARK(BM_Channel_RoundTrip);

int main(int argc, char** argv) {
    return kavru::bench::runBenchmarks(argc, argv, kavru::bench::QtApp::core);
}
