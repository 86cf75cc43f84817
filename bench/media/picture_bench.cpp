// The picture flow's work on a 4000 × 3000 photo: the bounded decode, the
// square's encoding ladder, and the longest stall of the event loop while
// both run on worker threads (goal: under 50 ms).

#include "core/media/avatar_cache.h"
#include "core/media/bounded_image.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>
#include <QGuiApplication>
#include <QImage>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace kavru;

const Bytes& photo() {
    static const Bytes bytes = [] {
        QImage image(4000, 3000, QImage::Format_RGB32);
        std::mt19937 gen(3);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = qRgb((x / 8) % 256, (y / 6) % 256, static_cast<int>(gen() % 64) + 96);
        }
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 90);
        return Bytes(out.begin(), out.end());
    }();
    return bytes;
}

void BM_BoundedDecode(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(media::decodeBoundedImage(photo()));
}
BENCHMARK(BM_BoundedDecode)->Unit(benchmark::kMillisecond);

void BM_CropAndEncode(benchmark::State& state) {
    const auto raster = media::decodeBoundedImage(photo());
    for (auto _ : state)
        benchmark::DoNotOptimize(media::encodeAvatarJpeg({500, 0, 3000}, raster->height, raster->rgba, raster->width));
}
BENCHMARK(BM_CropAndEncode)->Unit(benchmark::kMillisecond);

// Decode and encode on a worker while the loop ticks every millisecond;
// the counter is the longest gap between ticks.
void BM_LoopStallDuringPictureWork(benchmark::State& state) {
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        qint64 longest = 0;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        tick.start();
        QFuture<bool> work = QtConcurrent::run([] {
            const auto raster = media::decodeBoundedImage(photo());
            return raster && media::encodeAvatarJpeg({500, 0, 3000}, raster->height, raster->rgba, raster->width);
        });
        while (!work.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        tick.stop();
        state.counters["longest_stall_ms"] = static_cast<double>(longest);
    }
}
BENCHMARK(BM_LoopStallDuringPictureWork)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
