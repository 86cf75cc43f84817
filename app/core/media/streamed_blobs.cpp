/*
 * Streams attachment data between files, memory and the attachment cipher, piece by piece, through
 * reader and writer callbacks. The blocking functions do the work; most awaitable ones wrap them
 * with onWorker, which runs them on the global pool and carries exceptions back. Output files go
 * through a PrivateFileWriter that is committed last, so an exception on the way leaves no file.
 * BlobOpening instead owns a thread: take() queues pieces on the loop's thread, the opening thread
 * drains them, and room() with whenRoom() holds the sender back while the queue is full.
 */
#include "core/media/streamed_blobs.h"

#include "core/media/private_files.h"

#include "core/crypto/attachment_blob.h"

#include "base/async/completer.h"

#include <QCoroFuture>
#include <QFile>
#include <QMetaObject>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace kavru::media {

namespace {

// Only digestOfFileNow reads in this size; when sealing or opening, the stream function passes the
// size it wants to the reader.
constexpr std::size_t kReadPiece = 1 << 20;

// Exceptions do not cross QFuture unless they are QExceptions: carry them.
template <class R>
struct Outcome {
    R value{};
    std::exception_ptr error;
};

// Runs `work` on a worker thread of the global pool and awaits it. The
// future is a named local: GCC 12 may destroy temporaries of a co_await
// expression twice.
template <class R, class F>
QCoro::Task<R> onWorker(F work) {
    // The lambda catches everything, so the future itself finishes normally and the failure
    // travels inside the Outcome. It is rethrown below, in the awaiting coroutine.
    QFuture<Outcome<R>> future = QtConcurrent::run([work = std::move(work)]() mutable {
        Outcome<R> o;
        try {
            o.value = work();
        } catch (...) {
            o.error = std::current_exception();
        }
        return o;
    });
    Outcome<R> outcome = co_await future;
    if (outcome.error) std::rethrow_exception(outcome.error);
    co_return std::move(outcome.value);
}

// Unbuffered, because the callers read into buffers of their own. A failure here is a plain
// runtime_error, unlike the SourceUnreadable used for plaintext files.
std::unique_ptr<QFile> openForReading(const QString& path) {
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file;
}

// The reader keeps a reference to the file, so the file must outlive it. A read of 0 bytes marks
// the end.
crypto::AttachmentReader readerOf(QFile& file) {
    return [&file](uint8_t* out, std::size_t max) -> std::size_t {
        const qint64 n = file.read(reinterpret_cast<char*>(out), static_cast<qint64>(max));
        if (n < 0) throw std::runtime_error("cannot read " + file.fileName().toStdString());
        return static_cast<std::size_t>(n);
    };
}

}  // namespace

// The length is the sum of what was read, not the size the file system reports, so digest and
// length describe the same bytes even if the file changes meanwhile. Short reads are fine: the
// loop ends only at 0 or an error.
FileDigest digestOfFileNow(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) throw SourceUnreadable(path);
    crypto::AttachmentDigest digest;
    Bytes piece(kReadPiece);
    FileDigest out;
    for (;;) {
        const qint64 n = file.read(reinterpret_cast<char*>(piece.data()), static_cast<qint64>(piece.size()));
        if (n < 0) throw SourceUnreadable(path);
        if (n == 0) break;
        digest.update(piece.data(), static_cast<std::size_t>(n));
        out.length += n;
    }
    out.sha256 = digest.finish();
    return out;
}

QCoro::Task<FileDigest> digestOfFile(QString path) {
    auto work = [path] { return digestOfFileNow(path); };
    auto running = onWorker<FileDigest>(std::move(work));
    co_return co_await std::move(running);
}

// Reads the plaintext once: the same pass feeds the cipher and the digest, so the bytes checked
// are the bytes sealed. Hashing first and sealing afterwards would leave a gap in which the file
// could change.
int64_t sealFileIntoNow(const QString& plainPath, int64_t plainLength, const Bytes& expectedSha256,
                        std::span<const uint8_t> key, const QString& blobPath) {
    QFile file(plainPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) throw SourceUnreadable(plainPath);
    const crypto::AttachmentReader read = [&file](uint8_t* out, std::size_t max) -> std::size_t {
        const qint64 n = file.read(reinterpret_cast<char*>(out), static_cast<qint64>(max));
        if (n < 0) throw SourceUnreadable(file.fileName());
        return static_cast<std::size_t>(n);
    };
    // The digest is taken of what was read, while it is sealed.
    crypto::AttachmentDigest digest;
    const crypto::AttachmentWriter seen = [&digest](const uint8_t* data, std::size_t n) { digest.update(data, n); };
    PrivateFileWriter writer(blobPath);
    const crypto::AttachmentWriter write = [&writer](const uint8_t* data, std::size_t n) { writer.write(data, n); };
    const std::size_t length =
        crypto::sealAttachmentStream(static_cast<std::size_t>(plainLength), read, write, key, seen);
    // This must come before commit(): throwing here destroys the writer uncommitted, and no blob
    // appears. An empty expected digest skips the comparison.
    if (!expectedSha256.empty() && digest.finish() != expectedSha256) throw crypto::AttachmentPlaintextChanged();
    writer.commit();
    return static_cast<int64_t>(length);
}

QCoro::Task<int64_t> sealFileInto(QString plainPath, int64_t plainLength, Bytes expectedSha256, SecureBytes key,
                                  QString blobPath) {
    // Copies of the lambda share this one key instead of duplicating it, and the span handed to
    // the blocking function stays valid as long as the lambda lives.
    auto shared = std::make_shared<SecureBytes>(std::move(key));
    auto work = [=] { return sealFileIntoNow(plainPath, plainLength, expectedSha256, shared->span(), blobPath); };
    auto running = onWorker<int64_t>(std::move(work));
    co_return co_await std::move(running);
}

int64_t sealBytesIntoNow(std::span<const uint8_t> plain, std::span<const uint8_t> key, const QString& blobPath) {
    std::size_t at = 0;
    const crypto::AttachmentReader read = [&plain, &at](uint8_t* out, std::size_t max) {
        // `at` never passes the end, so the subtraction cannot wrap. With 10 bytes and max 4 the
        // calls give 4, 4, 2 and then 0, which marks the end.
        const std::size_t n = std::min(max, plain.size() - at);
        if (n) std::copy_n(plain.data() + at, n, out);
        at += n;
        return n;
    };
    PrivateFileWriter writer(blobPath);
    const crypto::AttachmentWriter write = [&writer](const uint8_t* data, std::size_t n) { writer.write(data, n); };
    const std::size_t length = crypto::sealAttachmentStream(plain.size(), read, write, key);
    writer.commit();
    return static_cast<int64_t>(length);
}

QCoro::Task<int64_t> sealBytesInto(Bytes plain, SecureBytes key, QString blobPath) {
    // Bytes and key live together in one shared pair, so the plaintext is not copied along with
    // the lambda and both spans stay valid while it runs.
    auto shared = std::make_shared<std::pair<Bytes, SecureBytes>>(std::move(plain), std::move(key));
    auto work = [shared, blobPath] { return sealBytesIntoNow(shared->first, shared->second.span(), blobPath); };
    auto running = onWorker<int64_t>(std::move(work));
    co_return co_await std::move(running);
}

// Writes and hashes only the first `size` bytes of plaintext. What follows still passes through
// the stream function but is dropped, so a fault it detects in that part prevents the commit too.
Bytes openFileIntoNow(const QString& blobPath, std::span<const uint8_t> key, int64_t size, const QString& plainPath) {
    if (size < 0) throw crypto::AttachmentBlobMalformed();
    const auto file = openForReading(blobPath);
    PrivateFileWriter writer(plainPath);
    crypto::AttachmentDigest digest;
    int64_t kept = 0;
    const crypto::AttachmentWriter write = [&](const uint8_t* data, std::size_t n) {
        // With size 1000 and pieces of 600, the first call keeps 600, the second 400, and later
        // ones nothing.
        const auto take = static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(n), size - kept));
        if (take == 0) return;
        writer.write(data, take);
        digest.update(data, take);
        kept += static_cast<int64_t>(take);
    };
    crypto::openAttachmentStream(readerOf(*file), write, key);
    // The blob opened but held too little plaintext; throwing before commit() keeps the short file
    // from appearing.
    if (kept < size) throw crypto::AttachmentBlobMalformed();
    writer.commit();
    return digest.finish();
}

QCoro::Task<Bytes> openFileInto(QString blobPath, SecureBytes key, int64_t size, QString plainPath) {
    auto shared = std::make_shared<SecureBytes>(std::move(key));
    auto work = [=] { return openFileIntoNow(blobPath, shared->span(), size, plainPath); };
    auto running = onWorker<Bytes>(std::move(work));
    co_return co_await std::move(running);
}

namespace {

// The opening was given up before its end.
struct OpeningStopped {};

}  // namespace

// State shared by the BlobOpening, its thread and a running finish(). The fields from `pieces` to
// `digest` are touched only under `lock`; `wake` and `finished` belong to the loop's thread, and
// the opening thread reaches them only through post().
struct BlobOpening::State {
    // Shared with the opening thread.
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Bytes> pieces;
    std::size_t frontAt = 0;  // bytes of the first piece already opened
    std::size_t queued = 0;   // bytes waiting
    // `ended` lets the thread drain what is queued and then see the end; `stopped` makes it give
    // up even with pieces waiting.
    bool ended = false;
    bool stopped = false;
    bool wantsWake = false;
    std::exception_ptr error;
    Bytes digest;

    // The loop's thread only.
    std::unique_ptr<QObject> context = std::make_unique<QObject>();  // receives the thread's calls
    std::function<void()> wake;
    Completer<void> finished;
    std::thread thread;

    // Runs `what` on the loop's thread, unless the opening is gone by then.
    static void post(const std::shared_ptr<State>& d, void (*what)(State&)) {
        // The context object lives on the thread that built the BlobOpening, so that thread must
        // run an event loop for these calls to arrive. The weak pointer keeps a queued call from
        // prolonging the state's life.
        QMetaObject::invokeMethod(
            d->context.get(),
            [weak = std::weak_ptr<State>(d), what] {
                if (const auto s = weak.lock()) what(*s);
            },
            Qt::QueuedConnection);
    }
    // The callback is taken out before it runs, so it fires once and may register a new one
    // through whenRoom() while running.
    static void wakeUp(State& s) {
        auto wake = std::move(s.wake);
        s.wake = nullptr;
        if (wake) wake();
    }
    static void complete(State& s) { s.finished.complete(); }

    // Copies up to `max` waiting bytes into `out`; 0 once the blob ended.
    static std::size_t read(const std::shared_ptr<State>& d, uint8_t* out, std::size_t max) {
        std::unique_lock guard(d->lock);
        // Sleeps until there is something to do; take(), finish() and the destructor signal
        // `changed` after altering what is tested here.
        d->changed.wait(guard, [&] { return d->stopped || d->ended || !d->pieces.empty(); });
        if (d->stopped) throw OpeningStopped();
        std::size_t got = 0;
        while (got < max && !d->pieces.empty()) {
            const Bytes& front = d->pieces.front();
            const std::size_t n = std::min(max - got, front.size() - d->frontAt);
            std::memcpy(out + got, front.data() + d->frontAt, n);
            got += n;
            d->frontAt += n;
            if (d->frontAt == front.size()) {
                d->pieces.pop_front();
                d->frontAt = 0;
            }
        }
        d->queued -= got;
        // Waking at half the backlog rather than at the first free byte spares a wake for each
        // small read: a sender stopped at 8 MiB resumes once 4 MiB or less is waiting.
        if (d->wantsWake && d->queued <= kBacklog / 2) {
            d->wantsWake = false;
            post(d, &State::wakeUp);
        }
        return got;
    }

    // Body of the opening thread. No exception leaves it: a failure is stored in `error`, while a
    // stop requested by the destructor leaves both `error` and `digest` empty. The writer is gone
    // before the result is published, so whoever sees a failure finds no unfinished file.
    static void run(const std::shared_ptr<State>& d, const SecureBytes& key, int64_t size,
                    std::unique_ptr<PrivateFileWriter> writer, bool hashed) {
        std::exception_ptr error;
        Bytes sha256;
        try {
            crypto::AttachmentDigest digest;
            int64_t kept = 0;
            const crypto::AttachmentWriter write = [&](const uint8_t* data, std::size_t n) {
                const auto take = static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(n), size - kept));
                if (take == 0) return;
                writer->write(data, take);
                if (hashed) digest.update(data, take);
                kept += static_cast<int64_t>(take);
            };
            crypto::openAttachmentStream([&d](uint8_t* out, std::size_t max) { return read(d, out, max); }, write,
                                         key.span());
            if (kept < size) throw crypto::AttachmentBlobMalformed();
            writer->commit();
            if (hashed) sha256 = digest.finish();
        } catch (const OpeningStopped&) {
        } catch (...) {
            error = std::current_exception();
        }
        writer.reset();  // uncommitted: nothing is left
        std::lock_guard guard(d->lock);
        d->error = error;
        d->digest = std::move(sha256);
        // A transfer waiting for room learns of the failure at once.
        if (error && d->wantsWake) {
            d->wantsWake = false;
            post(d, &State::wakeUp);
        }
        // Posted after the result is stored and after any wake, on every outcome, since finish()
        // may be waiting for it.
        post(d, &State::complete);
    }
};

// The size check and the creation of the output file happen on the caller's thread, so their
// failures are thrown from here. The thread starts last, once nothing else can fail before it owns
// the key and the writer.
BlobOpening::BlobOpening(SecureBytes key, int64_t size, QString plainPath, bool hashed)
    : d_(std::make_shared<State>()) {
    if (size < 0) throw crypto::AttachmentBlobMalformed();
    auto writer = std::make_unique<PrivateFileWriter>(plainPath);
    d_->thread = std::thread([d = d_, key = std::move(key), size, writer = std::move(writer), hashed]() mutable {
        State::run(d, key, size, std::move(writer), hashed);
    });
}

// Blocks until the thread has noticed the stop, which it does at its next read; work already under
// way on a segment is completed first. After finish() the thread is already joined.
BlobOpening::~BlobOpening() {
    {
        std::lock_guard guard(d_->lock);
        d_->stopped = true;
    }
    d_->changed.notify_all();
    if (d_->thread.joinable()) d_->thread.join();
}

// Tells how many bytes the sender may hand over now: with 5 MiB queued the answer is 3 MiB. An
// answer of 0 also asks for a wake, so the caller should then register its callback with
// whenRoom().
std::size_t BlobOpening::room() {
    std::lock_guard guard(d_->lock);
    // A failed opening takes the next piece only to refuse it.
    if (d_->error) return kBacklog;
    if (d_->queued >= kBacklog) {
        d_->wantsWake = true;
        return 0;
    }
    return kBacklog - d_->queued;
}

// Does not check the backlog itself; keeping to room() is up to the sender. The exception after a
// failure is a general one, and failure() holds the actual cause.
void BlobOpening::take(Bytes piece) {
    {
        std::lock_guard guard(d_->lock);
        if (d_->error) throw std::runtime_error("the opening stopped");
        if (d_->ended || d_->stopped) throw std::logic_error("the blob already ended");
        d_->queued += piece.size();
        d_->pieces.push_back(std::move(piece));
    }
    // One notification is enough, as only the opening thread waits on `changed`.
    d_->changed.notify_one();
}

// Needs no lock: the wake is delivered through the event loop, so one triggered between room() and
// this call still finds the callback, provided both run without returning to the loop.
void BlobOpening::whenRoom(std::function<void()> wake) {
    d_->wake = std::move(wake);
}

QCoro::Task<Bytes> BlobOpening::finish() {
    // A copy of the pointer keeps the state alive across the wait, even if the BlobOpening is
    // destroyed meanwhile.
    const std::shared_ptr<State> d = d_;
    {
        std::lock_guard guard(d->lock);
        d->ended = true;
    }
    d->changed.notify_all();
    // An opening that failed early may have completed already, in which case there is nothing to
    // wait for.
    if (!d->finished.isCompleted()) {
        auto waiting = d->finished.future();
        co_await std::move(waiting);
    }
    // Completion is the last thing the thread posts, so this join is brief.
    if (d->thread.joinable()) d->thread.join();
    std::lock_guard guard(d->lock);
    if (d->error) std::rethrow_exception(d->error);
    Bytes digest = d->digest;
    co_return digest;
}

// Lets the sender's side learn the cause after take() has refused a piece, without calling
// finish().
std::exception_ptr BlobOpening::failure() const {
    std::lock_guard guard(d_->lock);
    return d_->error;
}

// The size check sits inside the work, so a negative size surfaces when the task is awaited, like
// the other failures.
QCoro::Task<Bytes> openFileToBytes(QString blobPath, SecureBytes key, int64_t size) {
    auto shared = std::make_shared<SecureBytes>(std::move(key));
    auto work = [=] {
        if (size < 0) throw crypto::AttachmentBlobMalformed();
        const auto file = openForReading(blobPath);
        Bytes out;
        // Reserving the full size up front keeps the plaintext from being moved between buffers as
        // it grows; the cut below never lets it exceed `size`.
        out.reserve(static_cast<std::size_t>(size));
        const crypto::AttachmentWriter write = [&](const uint8_t* data, std::size_t n) {
            const auto take = static_cast<std::size_t>(
                std::min<int64_t>(static_cast<int64_t>(n), size - static_cast<int64_t>(out.size())));
            out.insert(out.end(), data, data + take);
        };
        crypto::openAttachmentStream(readerOf(*file), write, shared->span());
        if (static_cast<int64_t>(out.size()) < size) throw crypto::AttachmentBlobMalformed();
        return out;
    };
    auto running = onWorker<Bytes>(std::move(work));
    co_return co_await std::move(running);
}

}  // namespace kavru::media
