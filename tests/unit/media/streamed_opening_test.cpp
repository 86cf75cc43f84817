// Blobs opened while they arrive, and the private files they are written to:
// the plaintext is the whole form's, cut to its size; a blob that fails to
// open, ends early or is given up leaves no file; pieces of any size around
// the segment and write boundaries give the same bytes.

#include "core/media/private_files.h"
#include "core/media/streamed_blobs.h"

#include "base/async/completer.h"
#include "core/crypto/attachment_blob.h"
#include "tests/support/loop_test.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

namespace kavru::media {
namespace {

constexpr std::size_t kSegment = crypto::kAttachmentSegmentPlain;

Bytes patternOf(std::size_t n, uint32_t seed = 7) {
    Bytes out(n);
    for (auto& b : out) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return out;
}

Bytes sealedOf(const Bytes& plain, const Bytes& key) {
    const auto blob = crypto::sealAttachmentBlob(crypto::padAttachmentPlaintext(plain), key);
    return Bytes(blob.begin(), blob.end());
}

Bytes contentOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray all = f.readAll();
    return Bytes(all.begin(), all.end());
}

QStringList entriesOf(const QTemporaryDir& dir) {
    return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

class StreamedOpening : public kavru::test::LoopTest {
protected:
    // Feeds the blob in pieces of `step` bytes, waiting whenever the opening
    // is full, then finishes it, as a transport and a downloader do.
    QCoro::Task<Bytes> feed(BlobOpening& opening, const Bytes& blob, std::size_t step) {
        std::size_t at = 0;
        while (at < blob.size()) {
            const std::size_t room = opening.room();
            if (room == 0) {
                Completer<void> roomy;
                opening.whenRoom([roomy]() mutable { roomy.complete(); });
                auto waiting = roomy.future();
                co_await std::move(waiting);
                continue;
            }
            const std::size_t n = std::min({step, room, blob.size() - at});
            const auto from = blob.begin() + static_cast<std::ptrdiff_t>(at);
            try {
                opening.take(Bytes(from, from + static_cast<std::ptrdiff_t>(n)));
            } catch (...) {
                // Refused once the blob failed to open: that failure counts.
                if (const auto failure = opening.failure()) std::rethrow_exception(failure);
                throw;
            }
            at += n;
        }
        auto finishing = opening.finish();
        co_return co_await std::move(finishing);
    }

    QTemporaryDir dir;
    const Bytes key = patternOf(32, 99);
};

// Sizes around the segment boundaries, fed in pieces that do not line up
// with the segments, open to the plaintext cut to its size.
TEST_F(StreamedOpening, PiecesOfAnySizeOpenToThePlaintext) {
    struct Case {
        std::size_t size;
        std::size_t step;
    };
    const Case cases[] = {{0, 1000},
                          {1, 1},
                          {541, 100},
                          {kSegment - 1, 65536},
                          {kSegment, 4097},
                          {kSegment + 1, kSegment + 17},
                          {3 * kSegment + 5, 1u << 20},
                          // More than the backlog: the feeder waits for room.
                          {BlobOpening::kBacklog + 3 * kSegment, 3u << 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const Bytes plain = patternOf(c.size);
        const QString path = dir.filePath(QStringLiteral("plain-%1").arg(c.size));
        BlobOpening opening(SecureBytes(std::span<const uint8_t>(key)), static_cast<int64_t>(c.size), path, true);
        EXPECT_EQ(runTask(feed(opening, sealedOf(plain, key), c.step)), crypto::attachmentSha256(plain));
        EXPECT_TRUE(contentOf(path) == plain);
        EXPECT_EQ(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
    }
}

// A blob that does not open, or opens to less than its size, leaves no
// file; a failure in an early segment makes the opening refuse the rest.
TEST_F(StreamedOpening, ABlobThatDoesNotOpenLeavesNoFile) {
    const Bytes plain = patternOf(5 * kSegment);
    const Bytes sealed = sealedOf(plain, key);
    Bytes secondSegmentBroken = sealed;
    secondSegmentBroken[1 + crypto::kAttachmentSegmentSealed + 10] ^= 1;
    Bytes lastSegmentMissing(sealed.begin(),
                             sealed.begin() + 1 + 4 * static_cast<std::ptrdiff_t>(crypto::kAttachmentSegmentSealed));
    struct Case {
        const char* what;
        Bytes blob;
        int64_t size;
        Bytes key;
    };
    const Case cases[] = {
        {"a changed byte", secondSegmentBroken, static_cast<int64_t>(plain.size()), key},
        {"the last segment missing", lastSegmentMissing, static_cast<int64_t>(plain.size()), key},
        {"another key", sealed, static_cast<int64_t>(plain.size()), patternOf(32, 1)},
        {"shorter than its size", sealed, static_cast<int64_t>(crypto::paddedAttachmentLength(plain.size())) + 1, key},
        {"only the version", Bytes{1}, 0, key},
        {"an unknown version", Bytes(100, 2), 10, key}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath("plain");
        BlobOpening opening(SecureBytes(std::span<const uint8_t>(c.key)), c.size, path, true);
        EXPECT_THROW(runTask(feed(opening, c.blob, 1u << 20)), crypto::AttachmentBlobException);
        EXPECT_TRUE(opening.failure());
        EXPECT_THROW(opening.take(Bytes(10, 0)), std::runtime_error);
        EXPECT_TRUE(entriesOf(dir).isEmpty());
    }

    // Broken in its second segment, the blob is refused before it all arrived.
    const QString path = dir.filePath("plain");
    BlobOpening opening(SecureBytes(std::span<const uint8_t>(key)), static_cast<int64_t>(plain.size()), path, false);
    const std::size_t twoSegments = 1 + 2 * crypto::kAttachmentSegmentSealed + 1;
    opening.take(
        Bytes(secondSegmentBroken.begin(), secondSegmentBroken.begin() + static_cast<std::ptrdiff_t>(twoSegments)));
    auto refused = [&]() -> QCoro::Task<bool> {
        while (!opening.failure()) co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        co_return true;
    };
    EXPECT_TRUE(runTask(refused()));
    EXPECT_GT(opening.room(), 0u);  // so that the transfer hands over the next piece and stops
    EXPECT_THROW(opening.take(Bytes(10, 0)), std::runtime_error);
    EXPECT_TRUE(entriesOf(dir).isEmpty());
}

// Given up half-way (the transfer failed, or its owner went away), the
// opening stops its thread and leaves nothing.
TEST_F(StreamedOpening, GivenUpHalfWayItLeavesNothing) {
    const Bytes plain = patternOf(4 * kSegment + 3);
    const Bytes sealed = sealedOf(plain, key);
    for (const std::size_t given : {std::size_t{0}, std::size_t{1}, sealed.size() / 2, sealed.size()}) {
        SCOPED_TRACE(given);
        {
            BlobOpening opening(SecureBytes(std::span<const uint8_t>(key)), static_cast<int64_t>(plain.size()),
                                dir.filePath("plain"), true);
            if (given > 0) opening.take(Bytes(sealed.begin(), sealed.begin() + static_cast<std::ptrdiff_t>(given)));
        }
        EXPECT_TRUE(entriesOf(dir).isEmpty());
    }
}

// Written past the cache in large aligned pieces with an unaligned tail,
// through any sizes of writes: the same bytes, 0600, replacing an older
// file in one step; a writer never committed leaves nothing.
TEST(PrivateFileWrites, AnySizeInAnyPiecesArrivesWhole) {
    QTemporaryDir dir;
    const std::size_t piece = 2u << 20;  // what goes to the disk at once
    struct Case {
        std::size_t size;
        std::size_t step;
    };
    const Case cases[] = {{0, 1},
                          {1, 1},
                          {4095, 1000},
                          {4096, 4096},
                          {4097, 3},
                          {piece - 1, 65536},
                          {piece, piece},
                          {piece + 1, piece + 1},
                          {2 * piece + 4097, 1048560},
                          // More pieces than are in flight at once.
                          {11 * piece + 4095, 3 * piece + 1},
                          {9 * piece / 4 + 123, 7 * 4096 + 5}};
    const QString path = dir.filePath("kept");
    for (const auto durability : {PrivateFileWriter::Durability::synced, PrivateFileWriter::Durability::scratch}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.size);
            const Bytes bytes = patternOf(c.size, static_cast<uint32_t>(c.size));
            PrivateFileWriter writer(path, durability);
            for (std::size_t at = 0; at < bytes.size(); at += c.step)
                writer.write(bytes.data() + at, std::min(c.step, bytes.size() - at));
            writer.commit();
            EXPECT_TRUE(contentOf(path) == bytes);
            EXPECT_EQ(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
            EXPECT_EQ(entriesOf(dir), QStringList{"kept"});
        }
    }
    {
        PrivateFileWriter abandoned(path);
        const Bytes bytes = patternOf(piece + 10);
        abandoned.write(bytes.data(), bytes.size());
    }
    EXPECT_EQ(entriesOf(dir), QStringList{"kept"});
    EXPECT_EQ(QFileInfo(path).size(), static_cast<qint64>(9 * piece / 4 + 123));
}

}  // namespace
}  // namespace kavru::media
