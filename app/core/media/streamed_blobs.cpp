#include "core/media/streamed_blobs.h"

#include "core/media/private_files.h"

#include "core/crypto/attachment_blob.h"

#include <QCoroFuture>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>

namespace kavru::media {

namespace {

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

std::unique_ptr<QFile> openForReading(const QString& path) {
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file;
}

crypto::AttachmentReader readerOf(QFile& file) {
    return [&file](uint8_t* out, std::size_t max) -> std::size_t {
        const qint64 n = file.read(reinterpret_cast<char*>(out), static_cast<qint64>(max));
        if (n < 0) throw std::runtime_error("cannot read " + file.fileName().toStdString());
        return static_cast<std::size_t>(n);
    };
}

}  // namespace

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

int64_t sealFileIntoNow(const QString& plainPath, int64_t plainLength, const Bytes& expectedSha256,
                        std::span<const uint8_t> key, const QString& blobPath) {
    QFile file(plainPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) throw SourceUnreadable(plainPath);
    crypto::AttachmentDigest digest;
    const crypto::AttachmentReader read = [&file, &digest](uint8_t* out, std::size_t max) -> std::size_t {
        const qint64 n = file.read(reinterpret_cast<char*>(out), static_cast<qint64>(max));
        if (n < 0) throw SourceUnreadable(file.fileName());
        digest.update(out, static_cast<std::size_t>(n));
        return static_cast<std::size_t>(n);
    };
    PrivateFileWriter writer(blobPath);
    const crypto::AttachmentWriter write = [&writer](const uint8_t* data, std::size_t n) { writer.write(data, n); };
    const std::size_t length = crypto::sealAttachmentStream(static_cast<std::size_t>(plainLength), read, write, key);
    if (!expectedSha256.empty() && digest.finish() != expectedSha256) throw crypto::AttachmentPlaintextChanged();
    writer.commit();
    return static_cast<int64_t>(length);
}

QCoro::Task<int64_t> sealFileInto(QString plainPath, int64_t plainLength, Bytes expectedSha256, SecureBytes key,
                                  QString blobPath) {
    auto shared = std::make_shared<SecureBytes>(std::move(key));
    auto work = [=] { return sealFileIntoNow(plainPath, plainLength, expectedSha256, shared->span(), blobPath); };
    auto running = onWorker<int64_t>(std::move(work));
    co_return co_await std::move(running);
}

QCoro::Task<int64_t> sealBytesInto(Bytes plain, SecureBytes key, QString blobPath) {
    auto shared = std::make_shared<std::pair<Bytes, SecureBytes>>(std::move(plain), std::move(key));
    auto work = [shared, blobPath] {
        const Bytes& bytes = shared->first;
        std::size_t at = 0;
        const crypto::AttachmentReader read = [&bytes, &at](uint8_t* out, std::size_t max) {
            const std::size_t n = std::min(max, bytes.size() - at);
            if (n) std::copy_n(bytes.data() + at, n, out);
            at += n;
            return n;
        };
        PrivateFileWriter writer(blobPath);
        const crypto::AttachmentWriter write = [&writer](const uint8_t* data, std::size_t n) { writer.write(data, n); };
        const std::size_t length = crypto::sealAttachmentStream(bytes.size(), read, write, shared->second.span());
        writer.commit();
        return static_cast<int64_t>(length);
    };
    auto running = onWorker<int64_t>(std::move(work));
    co_return co_await std::move(running);
}

Bytes openFileIntoNow(const QString& blobPath, std::span<const uint8_t> key, int64_t size, const QString& plainPath) {
    if (size < 0) throw crypto::AttachmentBlobMalformed();
    const auto file = openForReading(blobPath);
    PrivateFileWriter writer(plainPath);
    crypto::AttachmentDigest digest;
    int64_t kept = 0;
    const crypto::AttachmentWriter write = [&](const uint8_t* data, std::size_t n) {
        const auto take = static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(n), size - kept));
        if (take == 0) return;
        writer.write(data, take);
        digest.update(data, take);
        kept += static_cast<int64_t>(take);
    };
    crypto::openAttachmentStream(readerOf(*file), write, key);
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

QCoro::Task<Bytes> openFileToBytes(QString blobPath, SecureBytes key, int64_t size) {
    auto shared = std::make_shared<SecureBytes>(std::move(key));
    auto work = [=] {
        if (size < 0) throw crypto::AttachmentBlobMalformed();
        const auto file = openForReading(blobPath);
        Bytes out;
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
