// Benchmarks of the media layer. The ratios the layer is held to are taken
// against RawAesGcm100MiB of the same run:
//   EncryptAndStage100MiB / RawAesGcm100MiB    (pad, seal on up to 8 workers, write 0600 + rename;
//       split: StreamedSeal100MiB (crypto), WritePrivate100MiB (disk))
//   OpenVerifyStore100MiB / RawAesGcm100MiB    (open, cut, SHA-256, constant-time compare, write)
//   ScaledThumbnail24MP / FullDecodeThenResize24MP
// The streamed path forms, file to file, and the bucket of the local
// development service (started here on a loopback port):
//   StreamedSealStageUpload100MiB / RawAesGcm100MiB     split: StreamedSeal100MiB (crypto),
//       StreamedSealAndStage100MiB - StreamedSeal100MiB (disk), UploadStaged100MiB (network; its
//       service_cpu_ms counter is the development service's own share)
//   DownloadOpenVerifyStore100MiB / RawAesGcm100MiB     (opened while it arrives, as the downloaders do)
//       split: StreamedOpen100MiB (crypto), StreamedOpenVerifyStore100MiB - StreamedOpen100MiB
//       (disk and digest), Download100MiB (network; service_cpu_ms as above)
// Every pass writes a fresh file, as staging and storing do; the previous
// pass's file is removed with the timing paused.
//   PeakMemory{Upload,Download}100MiB: VmHWM of a fresh process doing one
//       transfer each way, less its resident size before it.
// Blurhash instruction counts: valgrind --tool=callgrind --toggle-collect='*encodeBlurHash*' media_bench --blurhash-once

#include "core/media/attachment_download.h"
#include "core/media/attachment_sender.h"
#include "core/media/blurhash.h"
#include "core/media/images.h"
#include "core/media/private_files.h"

#include "core/media/blob_transport.h"
#include "core/media/streamed_blobs.h"

#include "core/crypto/attachment_blob.h"

#include "bench/devservice/service_rig.h"
#include "bench/support/bench_support.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

using namespace kavru;
using namespace kavru::media;

namespace {

// 104,857,600 bytes, which still fits an int; the OpenSSL call in the baseline takes its length as
// one.
constexpr std::size_t kHundredMiB = 100u << 20;

// Built on the first call and then shared by reference. The generator starts from a fixed seed and
// wraps at 32 bits, so each process gets the same bytes; the top byte of each state is used, which
// makes the first one 60.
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
    // Fixed, so that a child process opens what this one sealed.
    static const SecureBytes k = [] {
        Bytes raw(32);
        // Gives 1, 8, 15 and so on up to 31 * 7 + 1 = 218, so no value wraps.
        for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 7 + 1);
        return SecureBytes(std::span<const uint8_t>(raw));
    }();
    return k;
}

// A fresh file name for each pass, as staged blobs (named by a new id) and
// stored attachments have. The previous pass's file is removed with the
// timing paused: replacing a 100 MiB file frees its blocks on the spot,
// which the product does later, when it deletes a blob it has sent.
class PassFiles {
public:
    PassFiles(QString folder, const char* stem) : folder_(std::move(folder)), stem_(QString::fromLatin1(stem)) {}
    // Removes the last pass's file, which no further call to next() would do. Several benchmarks
    // share one folder for the whole run, where files of 100 MiB would otherwise pile up.
    ~PassFiles() {
        if (!last_.isEmpty()) QFile::remove(last_);
    }
    // Only hands out a name; the caller creates the file. The first call gives the stem with 1 and
    // has nothing to remove, so it does not touch the timer. Call it once per pass, as each call
    // deletes the file named by the call before.
    QString next(benchmark::State& state) {
        if (!last_.isEmpty()) {
            state.PauseTiming();
            QFile::remove(last_);
            state.ResumeTiming();
        }
        last_ = QDir(folder_).filePath(stem_ + QString::number(++count_));
        return last_;
    }

private:
    QString folder_;
    QString stem_;
    QString last_;
    int count_ = 0;
};

// The yardstick for the ratios: one thread, one call over the whole buffer, memory to memory, with
// no padding and no file. The output has 16 more bytes than the input, for the tag.
void RawAesGcm100MiB(benchmark::State& state) {
    const Bytes& data = hundredMiB();
    Bytes out(data.size() + 16);
    Bytes nonce(12, 1);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Fetched once outside the loop, so that looking up the algorithm is not timed; each pass only
    // sets the context up again.
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    for (auto _ : state) {
        int len = 0;
        EVP_EncryptInit_ex2(ctx, cipher, key().data(), nonce.data(), nullptr);
        EVP_EncryptUpdate(ctx, out.data(), &len, data.data(), static_cast<int>(data.size()));
        // Finishing adds no ciphertext in GCM, but it computes the tag, so it must come before the
        // tag is read out behind the data.
        EVP_EncryptFinal_ex(ctx, out.data() + len, &len);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + data.size());
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_free(cipher);
    EVP_CIPHER_CTX_free(ctx);
}
// Wall-clock time, here and in the benchmarks compared with this one: work done on other threads
// or in the service would not show in this thread's CPU time.
BENCHMARK(RawAesGcm100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// As AttachmentUploadManager::stage does it: sealed segment by segment
// straight into the staged file.
void EncryptAndStage100MiB(benchmark::State& state) {
    QTemporaryDir dir;
    // Declared after the folder, so its last file is removed before the folder itself goes.
    PassFiles staged(dir.path(), "staged");
    for (auto _ : state) benchmark::DoNotOptimize(sealBytesIntoNow(hundredMiB(), key().span(), staged.next(state)));
}
BENCHMARK(EncryptAndStage100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The split of the two above: crypto alone, disk alone.
void PadAndSeal100MiB(benchmark::State& state) {
    // The one-shot form: padding makes a complete second buffer and sealing works on that, all
    // within the timed pass. StreamedSeal100MiB is the counterpart that takes its input piece by
    // piece.
    for (auto _ : state) {
        const Bytes padded = crypto::padAttachmentPlaintext(hundredMiB());
        benchmark::DoNotOptimize(crypto::sealAttachmentBlob(padded, key().span()));
    }
}
BENCHMARK(PadAndSeal100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void OpenAndVerify100MiB(benchmark::State& state) {
    const Bytes padded = crypto::padAttachmentPlaintext(hundredMiB());
    const crypto::AttachmentBlob sealed = crypto::sealAttachmentBlob(padded, key().span());
    // The sealed blob is copied into plain Bytes for the opener. Padding, sealing and copying all
    // happen before the loop, so only the opening side is timed.
    const Bytes blob(sealed.begin(), sealed.end());
    for (auto _ : state) {
        Bytes plain = crypto::openAttachmentBlob(blob, key().span());
        // The opened data still carries its padding; cutting it to the known length comes before
        // hashing, because the digest covers the original bytes only.
        plain.resize(kHundredMiB);
        benchmark::DoNotOptimize(sha256Of(plain));
    }
}
BENCHMARK(OpenAndVerify100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void WritePrivate100MiB(benchmark::State& state) {
    QTemporaryDir dir;
    PassFiles files(dir.path(), "file");
    for (auto _ : state) writePrivateFile(files.next(state), hundredMiB());
}
BENCHMARK(WritePrivate100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void OpenVerifyStore100MiB(benchmark::State& state) {
    QTemporaryDir dir;
    PassFiles kept(dir.path(), "kept");
    const Bytes padded = crypto::padAttachmentPlaintext(hundredMiB());
    const crypto::AttachmentBlob sealed = crypto::sealAttachmentBlob(padded, key().span());
    const Bytes blob(sealed.begin(), sealed.end());
    const Bytes digest = sha256Of(hundredMiB());
    for (auto _ : state) {
        Bytes plain = crypto::openAttachmentBlob(blob, key().span());
        plain.resize(kHundredMiB);
        // A mismatch marks the benchmark as failed and ends the loop at its next check; the rest
        // of the current pass still runs.
        if (!constantTimeEquals(sha256Of(plain), digest)) state.SkipWithError("digest");
        writePrivateFile(kept.next(state), plain);
    }
}
BENCHMARK(OpenVerifyStore100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

const Bytes& photo24MP() {
    static const Bytes jpeg = [] {
        QImage img(6000, 4000, QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y) {
            // Rows are addressed through scanLine, four bytes a pixel. At x = 48, y = 32 the
            // colour is red 2, green 2 and blue 80 / 40 + 752 % 5 = 4. No channel goes above 253
            // at this size, so the masks never wrap a gradient into a hard edge.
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
    // Called once before the loop so that painting and encoding the photo is not charged to the
    // first pass.
    photo24MP();
    for (auto _ : state) benchmark::DoNotOptimize(thumbnailOfImage(photo24MP()));
}
BENCHMARK(ScaledThumbnail24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

void FullDecodeThenResize24MP(benchmark::State& state) {
    photo24MP();
    for (auto _ : state) {
        QImage full;
        full.loadFromData(photo24MP().data(), static_cast<int>(photo24MP().size()), "JPEG");
        // Four bytes a pixel make rows of 24,000 bytes with no gap between them, so the whole
        // image can be passed on as one span.
        const QImage rgba = full.convertToFormat(QImage::Format_RGBA8888);
        // The height comes first in this call and the width last. The encoder receives all 24
        // million pixels, which is the cost that ScaledThumbnail24MP is compared with.
        benchmark::DoNotOptimize(encodeThumbnailJpeg(
            rgba.height(), std::span<const uint8_t>(rgba.constBits(), static_cast<std::size_t>(rgba.sizeInBytes())),
            rgba.width()));
    }
}
BENCHMARK(FullDecodeThenResize24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

void BlurHashEncode64(benchmark::State& state) {
    Bytes rgba(64 * 64 * 4);
    // The pattern repeats every 256 bytes, which is exactly one row of 64 pixels, so all rows are
    // alike and the image varies only from left to right.
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 31);
    for (auto _ : state) benchmark::DoNotOptimize(encodeBlurHash(rgba, 64, 64));
}
BENCHMARK(BlurHashEncode64)->Unit(benchmark::kMicrosecond);

void BlurHashDecode(benchmark::State& state) {
    const QString hash = QStringLiteral("LEHV6nWB2yk8pyo0adR*.7kCMdnj");
    for (auto _ : state) benchmark::DoNotOptimize(decodeBlurHash(hash));
}
BENCHMARK(BlurHashDecode)->Unit(benchmark::kMicrosecond);

// --- streamed forms against the local service ------------------------------------------------

using devbench::DevService;
using Json = devbench::Json;

// Runs a task to its end on a local event loop.
template <class T>
T await(QCoro::Task<T> task) {
    // Blocks the caller but keeps events running, so network replies can arrive meanwhile. It
    // needs an application object, and an exception from the task comes out here.
    return QCoro::waitFor(std::move(task));
}

// A 100 MiB plaintext file, its digest, and the service with one user.
struct Local {
    // Writes the plaintext once for all streamed benchmarks and takes the digest from memory, not
    // from the file. The service is not started here, so the benchmarks that only use files run
    // without it.
    Local() {
        plain = dir.filePath("plain.bin");
        writePrivateFile(plain, hundredMiB());
        digest = sha256Of(hundredMiB());
    }
    // Starts the service on the first call and keeps the outcome: a failed start is not tried
    // again, and later calls just answer false. A failed sign-up gives an empty object, hence an
    // empty token, and also counts as not up. The limits are lifted before anything else is asked
    // of the service.
    bool serviceUp() {
        if (!service) {
            service = std::make_unique<DevService>();
            if (service->up()) {
                service->liftLimits();
                token = service->signUp("bench_media").value("access_token", "");
            }
        }
        return service->up() && !token.empty();
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir dir;
    QString plain;
    Bytes digest;
    std::unique_ptr<DevService> service;
    std::string token;
    HttpBlobTransport transport{Clock::system()};
};

Local& local() {
    // One instance for the whole run, so the benchmarks share the plaintext file, the user and the
    // service process. File names in its folder must therefore not clash: "staged" is a single
    // file, "staged-" the stem of a series.
    static Local l;
    return l;
}

// Mints a file of the staged blob's length, sends its parts (or the whole)
// from the file, commits; answers the storage key ("" on a refusal).
std::string uploadStaged(Local& l, const QString& staged) {
    // The length of the sealed file, not of the plaintext, since the sealed bytes are what is
    // sent.
    const int64_t length = QFileInfo(staged).size();
    const Json minted =
        l.service->post("/v1/attachments/mint",
                        Json{{"surface", "dm"}, {"kind", "file"}, {"size", length}, {"thumb_size", 0}}, l.token);
    if (!minted.contains("original")) return {};
    const Json& original = minted["original"];
    Json parts = Json::array();
    // A missing or zero part size means a single upload address for the whole file; the list of
    // parts then stays an empty array in the commit.
    const int64_t partSize = original.value("part_size", int64_t{0});
    if (partSize > 0) {
        for (const Json& part : original["parts"]) {
            const int64_t n = part["part_number"];
            // Part numbers start at 1 and the last part may be short. With parts of 8 bytes and a
            // file of 20, part 3 starts at 16 and sends min(8, 4) = 4 bytes.
            const int64_t from = (n - 1) * partSize;
            const QString url = QString::fromStdString(part["url"].get<std::string>());
            // Parts go one after another, each awaited before the next starts. The commit has to
            // name every part with the tag its upload returned, so the tags are gathered here.
            const QString etag = await(l.transport.putFile(url, staged, from, std::min(partSize, length - from)));
            parts.push_back(Json{{"part_number", n}, {"etag", etag.toStdString()}});
        }
    } else {
        await(
            l.transport.putFile(QString::fromStdString(original["upload_url"].get<std::string>()), staged, 0, length));
    }
    const std::string id = minted["attachment_id"];
    l.service->post("/v1/attachments/" + id + "/commit", Json{{"parts", parts}}, l.token);
    return original["storage_key"];
}

// Grants the key and fetches its blob into `into`.
void download(Local& l, const std::string& storageKey, const QString& into) {
    // The request takes a list of keys; with a single key the answer is read at index 0.
    const Json granted = l.service->post("/v1/attachments/grant", Json{{"storage_keys", {storageKey}}}, l.token);
    const QString url = QString::fromStdString(granted["blobs"][0]["url"].get<std::string>());
    // The size given is that of the sealed blob, worked out from the plaintext length, because
    // ciphertext is what arrives. The file is left sealed, which keeps decryption out of the
    // network figure.
    await(l.transport.getToFile(url, into, {}, sealedBlobLength(static_cast<int64_t>(kHundredMiB))));
}

// Grants the key and opens its blob into `into` while it arrives, as the
// downloaders do; answers the plaintext's digest.
Bytes downloadOpened(Local& l, const std::string& storageKey, const QString& into) {
    const Json granted = l.service->post("/v1/attachments/grant", Json{{"storage_keys", {storageKey}}}, l.token);
    const QString url = QString::fromStdString(granted["blobs"][0]["url"].get<std::string>());
    // The opening gets its own copy of the key and the plaintext length. The transport feeds it as
    // data arrives, and finish() is awaited only after the transfer has ended, when the digest can
    // cover everything.
    BlobOpening opening(SecureBytes(key().span()), static_cast<int64_t>(kHundredMiB), into, true);
    await(l.transport.getInto(url, opening, {}, sealedBlobLength(static_cast<int64_t>(kHundredMiB))));
    return await(opening.finish());
}

void StreamedSeal100MiB(benchmark::State& state) {
    const Bytes& data = hundredMiB();
    for (auto _ : state) {
        std::size_t at = 0;
        // Stands in for a file: each call copies at most what is left and moves the position on,
        // and at the end it returns 0. The position is declared inside the loop, so each pass
        // starts again at the first byte.
        const crypto::AttachmentReader read = [&](uint8_t* out, std::size_t max) {
            const std::size_t n = std::min(max, data.size() - at);
            std::memcpy(out, data.data() + at, n);
            at += n;
            return n;
        };
        std::size_t sealed = 0;
        // The sink only counts the sealed bytes and drops them, so neither reading a file nor
        // writing one is part of this figure.
        crypto::sealAttachmentStream(
            data.size(), read, [&](const uint8_t*, std::size_t n) { sealed += n; }, key().span());
        benchmark::DoNotOptimize(sealed);
    }
}
BENCHMARK(StreamedSeal100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void StreamedSealAndStage100MiB(benchmark::State& state) {
    // The plaintext is read from disk here, so the difference from StreamedSeal100MiB covers that
    // reading as well as the writing of the staged file.
    Local& l = local();
    PassFiles staged(l.dir.path(), "staged-");
    for (auto _ : state)
        sealFileIntoNow(l.plain, static_cast<int64_t>(kHundredMiB), l.digest, key().span(), staged.next(state));
}
BENCHMARK(StreamedSealAndStage100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void UploadStaged100MiB(benchmark::State& state) {
    Local& l = local();
    if (!l.serviceUp()) return state.SkipWithError("the development service did not start");
    // Sealed once before the loop; each pass mints a new attachment and sends this same file.
    sealFileIntoNow(l.plain, static_cast<int64_t>(kHundredMiB), l.digest, key().span(), l.path("staged"));
    // Read after start-up, sign-up and sealing, so only the uploads count. The counter divides the
    // total by the number of passes: 400 ms of service time over 4 passes is reported as 100.
    const double serviceBefore = l.service->cpuSeconds();
    for (auto _ : state)
        if (uploadStaged(l, l.path("staged")).empty()) state.SkipWithError("the service refused the mint");
    // What of it the service's own work took (it runs beside the client).
    state.counters["service_cpu_ms"] =
        benchmark::Counter((l.service->cpuSeconds() - serviceBefore) * 1000.0, benchmark::Counter::kAvgIterations);
}
BENCHMARK(UploadStaged100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void StreamedSealStageUpload100MiB(benchmark::State& state) {
    Local& l = local();
    if (!l.serviceUp()) return state.SkipWithError("the development service did not start");
    PassFiles staged(l.dir.path(), "staged-");
    for (auto _ : state) {
        // The name is taken first because both steps need it: sealing writes the file and the
        // upload reads it back. A second call to next() would delete it.
        const QString path = staged.next(state);
        sealFileIntoNow(l.plain, static_cast<int64_t>(kHundredMiB), l.digest, key().span(), path);
        if (uploadStaged(l, path).empty()) state.SkipWithError("the service refused the mint");
    }
}
BENCHMARK(StreamedSealStageUpload100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// One uploaded blob for the download side.
const std::string& uploadedKey() {
    // Sealed and uploaded once, on the first call, and the key is kept for the download
    // benchmarks. A failure is kept too, as an empty string. Callers ask for it before their loop,
    // both to check for that and to keep the upload out of their timing.
    static const std::string key_ = [] {
        Local& l = local();
        if (!l.serviceUp()) return std::string();
        sealFileIntoNow(l.plain, static_cast<int64_t>(kHundredMiB), l.digest, key().span(), l.path("sent"));
        return uploadStaged(l, l.path("sent"));
    }();
    return key_;
}

void StreamedOpen100MiB(benchmark::State& state) {
    Local& l = local();
    sealFileIntoNow(l.plain, static_cast<int64_t>(kHundredMiB), l.digest, key().span(), l.path("sealed"));
    for (auto _ : state) {
        QFile blob(l.path("sealed"));
        // Opened anew in each pass so that reading starts at the first byte, and unbuffered so
        // that data goes straight into the opener's memory without a copy through QFile's own
        // buffer.
        blob.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        std::size_t opened = 0;
        crypto::openAttachmentStream(
            [&](uint8_t* out, std::size_t max) {
                return static_cast<std::size_t>(blob.read(reinterpret_cast<char*>(out), static_cast<qint64>(max)));
            },
            [&](const uint8_t*, std::size_t n) { opened += n; }, key().span());
        benchmark::DoNotOptimize(opened);
    }
}
BENCHMARK(StreamedOpen100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void StreamedOpenVerifyStore100MiB(benchmark::State& state) {
    Local& l = local();
    sealFileIntoNow(l.plain, static_cast<int64_t>(kHundredMiB), l.digest, key().span(), l.path("sealed"));
    PassFiles kept(l.dir.path(), "kept-");
    for (auto _ : state) {
        // The plaintext goes to a working name first and gets its final name after the comparison,
        // by a rename within one folder, which moves no data.
        const Bytes digest =
            openFileIntoNow(l.path("sealed"), key().span(), static_cast<int64_t>(kHundredMiB), l.path("incoming"));
        if (!constantTimeEquals(digest, l.digest)) state.SkipWithError("digest");
        // Working out the new name also removes the previous pass's file with the timing paused.
        // The encoded names are temporaries that last until the call returns; a result other than
        // 0 means failure.
        if (::rename(QFile::encodeName(l.path("incoming")).constData(),
                     QFile::encodeName(kept.next(state)).constData()))
            state.SkipWithError("rename");
    }
}
BENCHMARK(StreamedOpenVerifyStore100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void Download100MiB(benchmark::State& state) {
    Local& l = local();
    if (uploadedKey().empty()) return state.SkipWithError("the development service did not start");
    PassFiles partial(l.dir.path(), "partial-");
    // Taken after the check above, which may itself have uploaded the blob, so that the upload's
    // CPU time is not counted as download.
    const double serviceBefore = l.service->cpuSeconds();
    for (auto _ : state) download(l, uploadedKey(), partial.next(state));
    state.counters["service_cpu_ms"] =
        benchmark::Counter((l.service->cpuSeconds() - serviceBefore) * 1000.0, benchmark::Counter::kAvgIterations);
}
BENCHMARK(Download100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void DownloadOpenVerifyStore100MiB(benchmark::State& state) {
    Local& l = local();
    if (uploadedKey().empty()) return state.SkipWithError("the development service did not start");
    PassFiles kept(l.dir.path(), "kept-");
    for (auto _ : state) {
        // Receiving, opening and hashing overlap here, so this time need not equal the sum of the
        // separate download and opening benchmarks.
        const Bytes digest = downloadOpened(l, uploadedKey(), l.path("incoming"));
        if (!constantTimeEquals(digest, l.digest)) state.SkipWithError("digest");
        if (::rename(QFile::encodeName(l.path("incoming")).constData(),
                     QFile::encodeName(kept.next(state)).constData()))
            state.SkipWithError("rename");
    }
}
BENCHMARK(DownloadOpenVerifyStore100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- peak memory of a fresh process ----------------------------------------------------------

int64_t statusKiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(static_cast<int>(std::strlen(field))).trimmed().split(' ')[0].toLongLong();
    return -1;
}

// The child's side: one transfer each way over files, reporting how far its
// peak resident size rose above where it stood before (KiB).
int peakChild(const QString& way, const QString& folder, quint16 port, const std::string& token,
              const std::string& storageKey) {
    // Must stay the first step: whatever is allocated earlier would be part of the starting point
    // and drop out of the reported rise.
    const int64_t before = statusKiB("VmRSS:");
    const QString plain = QDir(folder).filePath("plain.bin");
    // Hashed from the file on purpose: calling hundredMiB() here would put the whole plaintext
    // into this process and swamp the peak being measured.
    const Bytes digest = digestOfFileNow(plain).sha256;
    HttpBlobTransport transport{Clock::system()};
    QNetworkAccessManager nam;
    // The service belongs to the parent process, so the child has only its port and token and
    // sends its own requests. An answer that is not JSON becomes an empty object instead of an
    // exception.
    auto call = [&](const std::string& path, const Json& body) {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port) + QString::fromStdString(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        request.setRawHeader("Authorization", QByteArray("Bearer ") + QByteArray::fromStdString(token));
        QNetworkReply* reply = nam.post(request, QByteArray::fromStdString(body.dump()));
        devbench::spinUntil([&] { return reply->isFinished(); }, 120000);
        const QByteArray raw = reply->readAll();
        reply->deleteLater();
        Json out = Json::parse(raw.constBegin(), raw.constEnd(), nullptr, false);
        return out.is_discarded() ? Json::object() : out;
    };
    // Any other word takes the download branch.
    if (way == QLatin1String("upload")) {
        const QString staged = QDir(folder).filePath("child-staged");
        sealFileIntoNow(plain, static_cast<int64_t>(kHundredMiB), digest, key().span(), staged);
        const int64_t length = QFileInfo(staged).size();
        const Json minted = call("/v1/attachments/mint",
                                 Json{{"surface", "dm"}, {"kind", "file"}, {"size", length}, {"thumb_size", 0}});
        const Json& original = minted["original"];
        const int64_t partSize = original.value("part_size", int64_t{0});
        Json parts = Json::array();
        for (const Json& part : original["parts"]) {
            const int64_t n = part["part_number"];
            // The same offsets as in uploadStaged: numbers from 1, and a last part cut to what
            // remains.
            const int64_t from = (n - 1) * partSize;
            const QString etag = await(transport.putFile(QString::fromStdString(part["url"].get<std::string>()), staged,
                                                         from, std::min(partSize, length - from)));
            parts.push_back(Json{{"part_number", n}, {"etag", etag.toStdString()}});
        }
        call("/v1/attachments/" + minted["attachment_id"].get<std::string>() + "/commit", Json{{"parts", parts}});
    } else {
        const Json granted = call("/v1/attachments/grant", Json{{"storage_keys", {storageKey}}});
        BlobOpening opening(SecureBytes(key().span()), static_cast<int64_t>(kHundredMiB),
                            QDir(folder).filePath("child-kept"), true);
        await(transport.getInto(QString::fromStdString(granted["blobs"][0]["url"].get<std::string>()), opening, {},
                                sealedBlobLength(static_cast<int64_t>(kHundredMiB))));
        const Bytes got = await(opening.finish());
        // The parent treats any exit code but 0 as a failed child, so no memory figure is reported
        // for a transfer that gave the wrong bytes.
        if (!constantTimeEquals(got, digest)) return 2;
    }
    // The peak counts from the start of the process, which is why each direction needs a fresh
    // one. The parent searches for this exact label, so change both together.
    std::printf("peak-rise-kib %lld\n", static_cast<long long>(statusKiB("VmHWM:") - before));
    return 0;
}

void peakOf(benchmark::State& state, const char* way) {
    Local& l = local();
    if (uploadedKey().empty()) return state.SkipWithError("the development service did not start");
    for (auto _ : state) {
        QProcess child;
        // Runs this same program again. With the program's name, the six arguments make the count
        // of 7 that main checks for, in the order in which main passes them on to peakChild.
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments({QStringLiteral("--peak-child"), QString::fromLatin1(way), l.dir.path(),
                            QString::number(l.service->port()), QString::fromStdString(l.token),
                            QString::fromStdString(uploadedKey())});
        child.start();
        // Waits with the event loop running, for five minutes at most. A child that could not be
        // started also ends the wait, and is then caught by its missing output line.
        devbench::spinUntil([&] { return child.state() == QProcess::NotRunning; }, 300000);
        const QByteArray out = child.readAllStandardOutput();
        const int at = out.indexOf("peak-rise-kib ");
        if (child.exitCode() != 0 || at < 0) return state.SkipWithError("the child failed");
        // The label with its trailing space is 14 characters long, and the number follows it. KiB
        // become MiB: 20480 is reported as 20.
        state.counters["peak_rise_MiB"] = out.mid(at + 14).trimmed().toDouble() / 1024.0;
    }
}

void PeakMemoryUpload100MiB(benchmark::State& state) {
    peakOf(state, "upload");
}
// One pass only: the result is the child's peak, kept in the counter, and the time shown is mostly
// that of starting a process and making one transfer.
BENCHMARK(PeakMemoryUpload100MiB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void PeakMemoryDownload100MiB(benchmark::State& state) {
    peakOf(state, "download");
}
BENCHMARK(PeakMemoryDownload100MiB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // One encode (64 × 64) and one decode, for instruction counts:
    //   valgrind --tool=callgrind --toggle-collect='*encodeBlurHash*' media_bench --blurhash-once
    if (argc == 2 && std::strcmp(argv[1], "--blurhash-once") == 0) {
        // The same pixels as in BlurHashEncode64, so the instruction count and the timing describe
        // the same work. This path ends before any application object or benchmark exists.
        Bytes rgba(64 * 64 * 4);
        for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 31);
        const QString hash = encodeBlurHash(rgba, 64, 64);
        const auto pixels = decodeBlurHash(hash);
        // The exit code is 0 only if the hash decodes again and has 28 characters, so a broken
        // encoder does not pass for a fast one.
        return pixels && hash.size() == 28 ? 0 : 1;
    }
    // Handled before the benchmark runner sees the arguments. The child needs its own application
    // object, because its requests and awaits run on the event loop.
    if (argc == 7 && std::strcmp(argv[1], "--peak-child") == 0) {
        QCoreApplication app(argc, argv);
        return peakChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                         static_cast<quint16>(QByteArray(argv[4]).toUInt()), argv[5], argv[6]);
    }
    return kavru::bench::runBenchmarks(argc, argv, kavru::bench::QtApp::core);
}
