#include "core/media/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavru::media {

namespace {

constexpr QFileDevice::Permissions kFolderPerms =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Writes past the page cache go in pieces of this size, from memory and at
// file offsets aligned to kDirectAlign (a multiple of every block size in
// use).
constexpr std::size_t kDirectAlign = 4096;
constexpr std::size_t kDirectPiece = 2u << 20;
constexpr int kDirectPieces = 4;

[[noreturn]] void cannotWrite(const QString& path) {
    throw std::runtime_error("cannot write " + path.toStdString());
}

struct AlignedFree {
    void operator()(uint8_t* p) const { std::free(p); }
};

}  // namespace

void makePrivateFolder(const QString& path) {
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo(clean).isDir()) return;
    const QString parent = QFileInfo(clean).absolutePath();
    if (parent != clean && !QFileInfo(parent).isDir()) makePrivateFolder(parent);
    if (!QDir().mkdir(clean, kFolderPerms) && !QFileInfo(clean).isDir())
        throw std::runtime_error("cannot create the folder " + clean.toStdString());
}

void writePrivateFile(const QString& path, std::span<const uint8_t> bytes) {
    PrivateFileWriter writer(path);
    writer.write(bytes.data(), bytes.size());
    writer.commit();
}

struct PrivateFileWriter::State {
    QString path;
    QByteArray target;  // path, encoded
    Durability durability = Durability::synced;
    int fd = -1;
    // Empty while the file has no name (O_TMPFILE); otherwise the hidden
    // sibling it is written under.
    QByteArray tempName;
    bool committed = false;

    // Direct writes: a ring of aligned pieces, one filled by the caller while
    // a thread of the writer writes the full ones in order, so the disk works
    // while the caller seals or opens the next stretch.
    std::atomic<bool> direct = false;  // the thread may drop it
    std::unique_ptr<uint8_t, AlignedFree> pieces[kDirectPieces];
    int current = 0;
    std::size_t filled = 0;
    std::mutex lock;
    std::condition_variable changed;
    int next = 0;     // the first full piece the thread has not written
    int pending = 0;  // full pieces waiting for the thread
    bool closing = false;
    std::exception_ptr error;
    std::thread writer;

    void writeAll(const uint8_t* data, std::size_t n) {
        while (n > 0) {
            const ssize_t step = ::write(fd, data, n);
            if (step < 0 && errno == EINTR) continue;
            if (step < 0 && errno == EINVAL && direct) {
                // The file system refused this direct write after all: the
                // rest goes through the cache.
                dropDirect();
                continue;
            }
            if (step <= 0) cannotWrite(path);
            data += step;
            n -= static_cast<std::size_t>(step);
        }
    }

    void dropDirect() {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_DIRECT) != 0) cannotWrite(path);
        direct = false;
    }

    // Waits until the thread has no more than `most` full pieces waiting;
    // rethrows its failure.
    void waitFor(int most) {
        std::unique_lock guard(lock);
        changed.wait(guard, [this, most] { return pending <= most || error; });
        if (error) std::rethrow_exception(error);
    }
    void waitIdle() { waitFor(0); }

    void writeLoop() {
        std::unique_lock guard(lock);
        for (;;) {
            changed.wait(guard, [this] { return pending > 0 || closing; });
            if (pending == 0) return;
            uint8_t* data = pieces[next].get();
            guard.unlock();
            std::exception_ptr failed;
            try {
                writeAll(data, kDirectPiece);
            } catch (...) {
                failed = std::current_exception();
            }
            guard.lock();
            if (failed && !error) error = failed;
            next = (next + 1) % kDirectPieces;
            --pending;
            changed.notify_all();
        }
    }

    // Once direct writes are off: what waits in the current piece, then `data`,
    // in order after the thread's piece.
    void throughCache(const uint8_t* data, std::size_t n) {
        waitIdle();
        if (filled > 0) writeAll(pieces[current].get(), filled);
        filled = 0;
        writeAll(data, n);
    }

    // Hands the full current piece to the thread and goes on with the other.
    void handOff() {
        // The piece after this one must be free to fill.
        waitFor(kDirectPieces - 2);
        if (!direct) {
            throughCache(nullptr, 0);
            return;
        }
        {
            std::lock_guard guard(lock);
            ++pending;
        }
        if (!writer.joinable()) writer = std::thread([this] { writeLoop(); });
        changed.notify_all();
        current = (current + 1) % kDirectPieces;
        filled = 0;
    }

    // Writes what the current piece holds once the thread is done: the
    // aligned part directly, the unaligned tail through the cache.
    void flushLast() {
        waitIdle();
        uint8_t* piece = pieces[current].get();
        const std::size_t aligned = direct ? filled / kDirectAlign * kDirectAlign : filled;
        if (aligned > 0) writeAll(piece, aligned);
        if (filled > aligned) {
            if (direct) dropDirect();
            writeAll(piece + aligned, filled - aligned);
        }
        filled = 0;
    }

    void stopWriter() {
        if (!writer.joinable()) return;
        {
            std::unique_lock guard(lock);
            changed.wait(guard, [this] { return pending == 0; });
            closing = true;
        }
        changed.notify_all();
        writer.join();
    }

    ~State() {
        stopWriter();
        if (fd >= 0) ::close(fd);
        if (!committed && !tempName.isEmpty()) ::unlink(tempName.constData());
    }
};

PrivateFileWriter::PrivateFileWriter(const QString& path, Durability durability) : d_(std::make_unique<State>()) {
    d_->path = path;
    d_->target = QFile::encodeName(path);
    d_->durability = durability;
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    // A file without a name until it is whole: nothing is left behind by a
    // crash. It is named through /proc; where that is missing, or the file
    // system has no such files, a hidden sibling.
    static const bool canName = ::access("/proc/self/fd", F_OK) == 0;
    if (canName) d_->fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (d_->fd < 0) {
        QByteArray pattern = d_->target + ".XXXXXX";
        d_->fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (d_->fd < 0) cannotWrite(path);
        d_->tempName = pattern;
    }
    ::fchmod(d_->fd, 0600);
    if (durability == Durability::synced) {
        const int flags = ::fcntl(d_->fd, F_GETFL);
        d_->direct = flags >= 0 && ::fcntl(d_->fd, F_SETFL, flags | O_DIRECT) == 0;
    }
}

PrivateFileWriter::~PrivateFileWriter() = default;

void PrivateFileWriter::write(const uint8_t* data, std::size_t n) {
    State& d = *d_;
    if (d.fd < 0 || d.committed) cannotWrite(d.path);
    if (!d.direct) {
        d.throughCache(data, n);
        return;
    }
    while (n > 0) {
        if (!d.direct) {
            // A direct write was refused: the rest goes through the cache.
            d.throughCache(data, n);
            return;
        }
        // Pieces are made as they are first needed: a small file takes one.
        auto& piece = d.pieces[d.current];
        if (!piece) {
            void* raw = std::aligned_alloc(kDirectAlign, kDirectPiece);
            if (!raw) cannotWrite(d.path);
            piece.reset(static_cast<uint8_t*>(raw));
        }
        const std::size_t take = std::min(n, kDirectPiece - d.filled);
        std::memcpy(d.pieces[d.current].get() + d.filled, data, take);
        d.filled += take;
        data += take;
        n -= take;
        if (d.filled == kDirectPiece) d.handOff();
    }
}

void PrivateFileWriter::commit() {
    State& d = *d_;
    if (d.fd < 0 || d.committed) cannotWrite(d.path);
    if (d.filled > 0 || d.writer.joinable()) {
        d.flushLast();
        d.stopWriter();
    }
    // A file system that cannot sync (EINVAL) keeps what it has; a failed
    // sync (the disk, its space) fails the write.
    if (d.durability == Durability::synced && ::fdatasync(d.fd) != 0 && errno != EINVAL) cannotWrite(d.path);
    if (d.tempName.isEmpty()) {
        // Give the unnamed file a name: the final one when it is free,
        // otherwise a hidden sibling that then replaces the older file.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(d.fd);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, d.target.constData(), AT_SYMLINK_FOLLOW) == 0) {
            d.committed = true;
            ::close(d.fd);
            d.fd = -1;
            return;
        }
        if (errno != EEXIST) cannotWrite(d.path);
        for (int attempt = 0; attempt < 16 && d.tempName.isEmpty(); ++attempt) {
            const QByteArray name = d.target + '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0)
                d.tempName = name;
            else if (errno != EEXIST)
                cannotWrite(d.path);
        }
        if (d.tempName.isEmpty()) cannotWrite(d.path);
    }
    ::close(d.fd);
    d.fd = -1;
    if (::rename(d.tempName.constData(), d.target.constData()) != 0) cannotWrite(d.path);
    d.committed = true;
}

void removeQuietly(const QString& path) {
    if (QFileInfo::exists(path)) QFile::remove(path);
}

}  // namespace kavru::media
