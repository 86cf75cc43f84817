// Benchmarks of the media layer. The ratios the layer is held to are taken
// against RawAesGcm100MiB of the same run:
//   EncryptAndStage100MiB / RawAesGcm100MiB    (pad, seal on up to 8 workers, write 0600 + rename)
//   OpenVerifyStore100MiB / RawAesGcm100MiB    (open, cut, SHA-256, constant-time compare, write)
//   ScaledThumbnail24MP / FullDecodeThenResize24MP
// Blurhash instruction counts: valgrind --tool=callgrind --toggle-collect='*encodeBlurHash*' ...

#include "core/media/attachment_download.h"
#include "core/media/attachment_sender.h"
#include "core/media/blurhash.h"
#include "core/media/images.h"
#include "core/media/private_files.h"

#include "core/crypto/attachment_blob.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>
#include "bench/support/bench_support.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

using namespace kavru;
using namespace kavru::media;

namespace {

constexpr std::size_t kHundredMiB = 100u << 20;

const Bytes& hundredMiB() {
    static const Bytes data = [] {
        Bytes b(kHundredMiB);
        uint32_t x = 1;
        for (auto& v : b) {
            x = x * 1664525u + 1013904223u;
            v = static_cast<uint8_t>(x >> 24);
        }
        return b;
    }();
    return data;
}

const SecureBytes& key() {
    static const SecureBytes k = crypto::generateAttachmentKeys().attachmentKey.clone();
    return k;
}

void RawAesGcm100MiB(benchmark::State& state) {
    const Bytes& data = hundredMiB();
    Bytes out(data.size() + 16);
    Bytes nonce(12, 1);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    for (auto _ : state) {
        int len = 0;
        EVP_EncryptInit_ex2(ctx, cipher, key().data(), nonce.data(), nullptr);
        EVP_EncryptUpdate(ctx, out.data(), &len, data.data(), static_cast<int>(data.size()));
        EVP_EncryptFinal_ex(ctx, out.data() + len, &len);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + data.size());
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_free(cipher);
    EVP_CIPHER_CTX_free(ctx);
}
BENCHMARK(RawAesGcm100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void EncryptAndStage100MiB(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath("staged");
    for (auto _ : state) {
        const Bytes padded = crypto::padAttachmentPlaintext(hundredMiB());
        const crypto::AttachmentBlob blob = crypto::sealAttachmentBlob(padded, key().span());
        writePrivateFile(path, std::span<const uint8_t>(blob.data(), blob.size()));
    }
}
BENCHMARK(EncryptAndStage100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The split of the two above: crypto alone, disk alone.
void PadAndSeal100MiB(benchmark::State& state) {
    for (auto _ : state) {
        const Bytes padded = crypto::padAttachmentPlaintext(hundredMiB());
        benchmark::DoNotOptimize(crypto::sealAttachmentBlob(padded, key().span()));
    }
}
BENCHMARK(PadAndSeal100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void OpenAndVerify100MiB(benchmark::State& state) {
    const Bytes padded = crypto::padAttachmentPlaintext(hundredMiB());
    const crypto::AttachmentBlob sealed = crypto::sealAttachmentBlob(padded, key().span());
    const Bytes blob(sealed.begin(), sealed.end());
    for (auto _ : state) {
        Bytes plain = crypto::openAttachmentBlob(blob, key().span());
        plain.resize(kHundredMiB);
        benchmark::DoNotOptimize(sha256Of(plain));
    }
}
BENCHMARK(OpenAndVerify100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void WritePrivate100MiB(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath("file");
    for (auto _ : state) writePrivateFile(path, hundredMiB());
}
BENCHMARK(WritePrivate100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void OpenVerifyStore100MiB(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath("kept");
    const Bytes padded = crypto::padAttachmentPlaintext(hundredMiB());
    const crypto::AttachmentBlob sealed = crypto::sealAttachmentBlob(padded, key().span());
    const Bytes blob(sealed.begin(), sealed.end());
    const Bytes digest = sha256Of(hundredMiB());
    for (auto _ : state) {
        Bytes plain = crypto::openAttachmentBlob(blob, key().span());
        plain.resize(kHundredMiB);
        if (!constantTimeEquals(sha256Of(plain), digest)) state.SkipWithError("digest");
        writePrivateFile(path, plain);
    }
}
BENCHMARK(OpenVerifyStore100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

const Bytes& photo24MP() {
    static const Bytes jpeg = [] {
        QImage img(6000, 4000, QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            // A smooth scene with a little grain, like a photo.
            for (int x = 0; x < img.width(); ++x)
                line[x] = qRgb((x / 24) & 255, (y / 16) & 255, ((x + y) / 40 + ((x * 7 + y * 13) % 5)) & 255);
        }
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        img.save(&buffer, "JPEG", 90);
        return Bytes(out.begin(), out.end());
    }();
    return jpeg;
}

void ScaledThumbnail24MP(benchmark::State& state) {
    photo24MP();
    for (auto _ : state) benchmark::DoNotOptimize(thumbnailOfImage(photo24MP()));
}
BENCHMARK(ScaledThumbnail24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

void FullDecodeThenResize24MP(benchmark::State& state) {
    photo24MP();
    for (auto _ : state) {
        QImage full;
        full.loadFromData(photo24MP().data(), static_cast<int>(photo24MP().size()), "JPEG");
        const QImage rgba = full.convertToFormat(QImage::Format_RGBA8888);
        benchmark::DoNotOptimize(encodeThumbnailJpeg(
            rgba.height(), std::span<const uint8_t>(rgba.constBits(), static_cast<std::size_t>(rgba.sizeInBytes())),
            rgba.width()));
    }
}
BENCHMARK(FullDecodeThenResize24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

void BlurHashEncode64(benchmark::State& state) {
    Bytes rgba(64 * 64 * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 31);
    for (auto _ : state) benchmark::DoNotOptimize(encodeBlurHash(rgba, 64, 64));
}
BENCHMARK(BlurHashEncode64)->Unit(benchmark::kMicrosecond);

void BlurHashDecode(benchmark::State& state) {
    const QString hash = QStringLiteral("LEHV6nWB2yk8pyo0adR*.7kCMdnj");
    for (auto _ : state) benchmark::DoNotOptimize(decodeBlurHash(hash));
}
BENCHMARK(BlurHashDecode)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return kavru::bench::runBenchmarks(argc, argv, kavru::bench::QtApp::core);
}
