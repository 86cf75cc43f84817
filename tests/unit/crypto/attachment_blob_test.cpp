#include "core/crypto/attachment_blob.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QSemaphore>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <typeinfo>

using namespace kavru;
using namespace kavru::crypto;

namespace {

Bytes pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 31 + 7);
    return b;
}

Bytes seal(ByteView padded, ByteView key) {
    AttachmentBlob blob = sealAttachmentBlob(padded, key);
    return Bytes(blob.begin(), blob.end());
}

// The kind of blob failure, by its message ("" when it opened).
std::string failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const AttachmentBlobException& e) {
        return e.message();
    }
    return "";
}

// Awaits a task and gives the message of its blob failure ("" on success).
template <class T>
QCoro::Task<std::string> failureOfTask(QCoro::Task<T> task) {
    try {
        co_await task;
    } catch (const AttachmentBlobException& e) {
        co_return e.message();
    }
    co_return std::string();
}

// Keeps every worker of the global thread pool busy until released. The
// workers hold the gates themselves: they may still be leaving them after
// the blocker is gone.
class PoolBlocker {
public:
    PoolBlocker() : workers_(QThreadPool::globalInstance()->maxThreadCount()), gates_(std::make_shared<Gates>()) {
        for (int i = 0; i < workers_; ++i) {
            QThreadPool::globalInstance()->start([gates = gates_] {
                gates->started.release();
                gates->go.acquire();
            });
        }
        gates_->started.acquire(workers_);
    }
    ~PoolBlocker() { release(); }
    void release() {
        if (!released_) gates_->go.release(workers_);
        released_ = true;
    }

private:
    struct Gates {
        QSemaphore started;
        QSemaphore go;
    };
    int workers_;
    std::shared_ptr<Gates> gates_;
    bool released_ = false;
};

// A reader over bytes that hands out at most `piece` bytes per call.
AttachmentReader readerOf(ByteView data, std::size_t piece) {
    auto at = std::make_shared<std::size_t>(0);
    return [data, piece, at](uint8_t* out, std::size_t max) {
        const std::size_t n = std::min({max, piece, data.size() - *at});
        if (n) std::memcpy(out, data.data() + *at, n);
        *at += n;
        return n;
    };
}

AttachmentWriter writerInto(Bytes& out) {
    return [&out](const uint8_t* data, std::size_t n) { out.insert(out.end(), data, data + n); };
}

Bytes sealStreamed(ByteView plain, ByteView key, std::size_t piece) {
    Bytes out;
    const std::size_t length = sealAttachmentStream(plain.size(), readerOf(plain, piece), writerInto(out), key);
    EXPECT_EQ(length, out.size());
    return out;
}

Bytes openStreamed(ByteView blob, ByteView key, std::size_t piece) {
    Bytes out;
    const std::size_t length = openAttachmentStream(readerOf(blob, piece), writerInto(out), key);
    EXPECT_EQ(length, out.size());
    return out;
}

QCoro::Task<> sealInto(Bytes plain, Bytes key, Bytes* out, bool* done) {
    QCoro::Task<AttachmentBlob> sealing = encryptAttachmentBlob(std::move(plain), SecureBytes(ByteView(key)));
    const AttachmentBlob blob = co_await std::move(sealing);
    out->assign(blob.begin(), blob.end());
    *done = true;
}

QCoro::Task<> openInto(Bytes blob, Bytes key, Bytes* out, bool* done) {
    QCoro::Task<Bytes> opening = decryptAttachmentBlob(std::move(blob), SecureBytes(ByteView(key)));
    *out = co_await std::move(opening);
    *done = true;
}

const std::string kTruncated = AttachmentBlobTruncated().message();
const std::string kAuth = AttachmentBlobAuthFailed().message();
const std::string kMalformed = AttachmentBlobMalformed().message();
const std::string kVersion = AttachmentBlobBadVersion().message();
const std::string kKeySize = AttachmentBlobWrongKeySize().message();

}  // namespace

TEST(AttachmentBlob, PaddingTable) {
    const std::pair<std::size_t, std::size_t> table[] = {
        {0, 541}, {1, 541}, {541, 541}, {542, 568}, {1000, 1020}, {1000000, 1041743},
    };
    for (auto [n, padded] : table) {
        EXPECT_EQ(paddedAttachmentLength(n), padded) << n;
        Bytes p = padAttachmentPlaintext(pattern(n));
        ASSERT_EQ(p.size(), padded);
        EXPECT_TRUE(std::all_of(p.begin() + static_cast<std::ptrdiff_t>(n), p.end(), [](uint8_t b) { return b == 0; }));
    }
    // Never shorter than the input, whatever rounding does.
    for (std::size_t n = 542; n < 200000; n += 997) EXPECT_GE(paddedAttachmentLength(n), n) << n;
}

TEST(AttachmentBlob, WorkerShares) {
    EXPECT_EQ(attachmentWorkerRuns(20), (std::vector<std::size_t>{3, 3, 3, 3, 2, 2, 2, 2}));
    EXPECT_EQ(attachmentWorkerRuns(1), (std::vector<std::size_t>{1}));
    EXPECT_EQ(attachmentWorkerRuns(3), (std::vector<std::size_t>{1, 1, 1}));
    EXPECT_EQ(attachmentWorkerRuns(8), (std::vector<std::size_t>(8, 1)));
}

TEST(AttachmentBlob, SegmentBoundaries) {
    Bytes key(32, 9);
    struct Case {
        std::size_t padded;
        std::size_t blobSize;
    };
    const Case cases[] = {
        {0, 17},
        {1048560, 1048577},              // one segment, final flag set
        {1048561, 1 + 1048561 + 32},     // two segments, the second of 1 byte
        {3 * 1048560, 1 + 3 * 1048576},  // three full segments
    };
    for (const auto& c : cases) {
        Bytes plain = pattern(c.padded);
        Bytes blob = seal(plain, key);
        ASSERT_EQ(blob.size(), c.blobSize) << c.padded;
        EXPECT_EQ(blob[0], 1);
        EXPECT_EQ(openAttachmentBlob(blob, key), plain) << c.padded;
    }
    // The single segment of exactly 1,048,560 bytes carries the final flag:
    // its nonce is 0...0 01.
    Bytes one = seal(pattern(1048560), key);
    uint8_t nonce[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const uint8_t ad[1] = {1};
    EXPECT_EQ(aes256GcmOpen(key, ByteView(nonce, 12), ByteView(one).subspan(1), ByteView(ad, 1)), pattern(1048560));
}

// The streamed forms read and write piece by piece, yet give the very bytes
// of the whole-buffer forms: plaintexts whose padded length falls on either
// side of a segment and of a batch of eight segments, read in odd pieces.
TEST(AttachmentBlob, StreamedFormsMatchTheWholeBuffer) {
    const Bytes key = pattern(32);
    const std::size_t seg = kAttachmentSegmentPlain;
    struct Case {
        std::size_t plain;
        std::size_t piece;
    };
    const Case cases[] = {
        {0, 7},
        {541, 1},
        {542, 4096},
        {998'000, 65536},
        {seg - 1000, 1 << 20},
        {seg + 1, 65537},
        {2 * seg, 1 << 22},
        {8 * seg - 400'000, 1 << 20},
        {8 * seg + 10, 333'333},
        {19 * seg + 3, 1 << 21},
    };
    for (const auto& c : cases) {
        const Bytes plain = pattern(c.plain);
        const Bytes padded = padAttachmentPlaintext(plain);
        const Bytes whole = seal(padded, key);
        ASSERT_EQ(whole.size(), sealedAttachmentLength(padded.size()));
        EXPECT_TRUE(sealStreamed(plain, key, c.piece) == whole) << c.plain;
        EXPECT_TRUE(openStreamed(whole, key, c.piece) == padded) << c.plain;
    }
    // The padded lengths on either side of one segment: the last that fits
    // one segment and the first that needs two.
    std::size_t below = seg;
    while (paddedAttachmentLength(below) > seg) --below;
    for (const std::size_t plainLength : {below, seg}) {
        const Bytes plain = pattern(plainLength);
        const std::size_t padded = paddedAttachmentLength(plainLength);
        const Bytes whole = seal(padAttachmentPlaintext(plain), key);
        EXPECT_EQ(whole.size(), padded > seg ? padded + 33 : padded + 17) << plainLength;
        EXPECT_TRUE(sealStreamed(plain, key, 1 << 20) == whole) << plainLength;
    }
}

TEST(AttachmentBlob, AStreamedSealRefusesAPlaintextOfAnotherLength) {
    const Bytes key(32, 3);
    const Bytes plain = pattern(3000);
    Bytes out;
    EXPECT_THROW(sealAttachmentStream(3001, readerOf(plain, 512), writerInto(out), key), AttachmentPlaintextChanged);
    EXPECT_THROW(sealAttachmentStream(2999, readerOf(plain, 512), writerInto(out), key), AttachmentPlaintextChanged);
}

// Past one batch of segments the next batch is read while the last is
// sealed: the reader still sees the plaintext once, in order (so a digest
// it keeps is the file's), the blob is the whole-buffer one, and a reader
// failing or ending early in a later batch fails the seal with its error.
TEST(AttachmentBlob, AStreamedSealReadsAheadInOrderAndPassesLaterReadFailuresOn) {
    struct DiskGone {};
    const Bytes key(32, 5);
    const std::size_t seg = kAttachmentSegmentPlain;
    const Bytes plain = pattern(2 * kAttachmentMaxWorkers * seg + 3 * seg + 77);
    const Bytes whole = seal(padAttachmentPlaintext(plain), key);
    struct Case {
        const char* name;
        std::size_t announced;
        std::optional<std::size_t> failAt;  // the reader throws once past this offset
        bool sealed;
    };
    const Case cases[] = {
        {"as long as announced", plain.size(), std::nullopt, true},
        {"one byte short in the last batch", plain.size() + 1, std::nullopt, false},
        {"one byte over", plain.size() - 1, std::nullopt, false},
        {"unreadable in the second batch", plain.size(), (kAttachmentMaxWorkers + 2) * seg, false},
        {"unreadable in the last batch", plain.size(), plain.size() - 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AttachmentDigest digest;
        std::size_t at = 0;
        const AttachmentReader read = [&](uint8_t* out, std::size_t max) -> std::size_t {
            if (c.failAt && at + max > *c.failAt) throw DiskGone{};
            const std::size_t n = std::min({max, std::size_t{300'007}, plain.size() - at});
            std::memcpy(out, plain.data() + at, n);
            digest.update(out, n);
            at += n;
            return n;
        };
        Bytes out;
        if (c.sealed) {
            EXPECT_EQ(sealAttachmentStream(c.announced, read, writerInto(out), key), whole.size());
            EXPECT_TRUE(out == whole);
            EXPECT_EQ(digest.finish(), sodiumSha256(plain));
        } else if (c.failAt) {
            EXPECT_THROW(sealAttachmentStream(c.announced, read, writerInto(out), key), DiskGone);
            EXPECT_LT(out.size(), whole.size());
        } else {
            EXPECT_THROW(sealAttachmentStream(c.announced, read, writerInto(out), key), AttachmentPlaintextChanged);
        }
    }
}

// What a streamed seal shows of its plaintext while it seals is the
// plaintext once, in order, without its padding, whatever the length
// around the batch boundaries; a failure there fails the seal.
TEST(AttachmentBlob, AStreamedSealShowsItsPlaintextOnceWithoutPadding) {
    const Bytes key(32, 6);
    const std::size_t seg = kAttachmentSegmentPlain;
    const std::size_t batch = kAttachmentMaxWorkers * seg;
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{541}, seg + 3, batch - 1, batch,
                                   batch + 1, 2 * batch + seg / 2}) {
        SCOPED_TRACE(size);
        const Bytes plain = pattern(size);
        Bytes seen;
        Bytes out;
        const AttachmentWriter see = [&seen](const uint8_t* data, std::size_t n) {
            seen.insert(seen.end(), data, data + n);
        };
        const std::size_t length = sealAttachmentStream(size, readerOf(plain, 300'007), writerInto(out), key, see);
        EXPECT_EQ(length, out.size());
        EXPECT_TRUE(seen == plain);
        EXPECT_TRUE(out == seal(padAttachmentPlaintext(plain), key));
    }
    struct Unhashable {};
    const Bytes plain = pattern(batch + 10);
    Bytes out;
    const AttachmentWriter broken = [](const uint8_t*, std::size_t) { throw Unhashable(); };
    EXPECT_THROW(sealAttachmentStream(plain.size(), readerOf(plain, 4096), writerInto(out), key, broken), Unhashable);
}

TEST(AttachmentBlob, DigestInPiecesIsTheDigestOfTheWhole) {
    const Bytes data = pattern(3 * 1048576 + 5);
    AttachmentDigest digest;
    for (std::size_t at = 0; at < data.size(); at += 99'991)
        digest.update(data.data() + at, std::min<std::size_t>(99'991, data.size() - at));
    const Bytes pieces = digest.finish();
    EXPECT_EQ(pieces, sodiumSha256(data));
    EXPECT_EQ(attachmentSha256(Bytes{}), sodiumSha256(Bytes{}));
}

TEST(AttachmentBlob, TamperedBlobsAreRefused) {
    Bytes key(32, 5);
    Bytes multi = seal(pattern(3 * 1048560 + 100), key);  // 4 segments
    Bytes small = seal(pattern(1000), key);

    Bytes swapped = multi;
    std::swap_ranges(swapped.begin() + 1, swapped.begin() + 1 + 1048576, swapped.begin() + 1 + 1048576);
    Bytes droppedLast(multi.begin(), multi.begin() + 1 + 3 * 1048576);
    Bytes droppedMiddle = multi;
    droppedMiddle.erase(droppedMiddle.begin() + 1 + 1048576, droppedMiddle.begin() + 1 + 2 * 1048576);
    Bytes appended = small;
    appended.insert(appended.end(), 10, 0);
    Bytes cutInside(multi.begin(), multi.begin() + 1 + 1048576 + 500);
    Bytes cutToFewBytes(multi.begin(), multi.begin() + 1 + 1048576 + 10);
    Bytes reversioned = small;
    reversioned[0] = 2;
    Bytes flipped = small;
    flipped[5] ^= 1;

    struct Case {
        const char* name;
        Bytes blob;
        std::string failure;
    };
    const Case cases[] = {
        {"swapped chunks", swapped, kAuth},
        {"dropped last chunk", droppedLast, kTruncated},
        {"dropped middle chunk", droppedMiddle, kAuth},
        {"10 bytes appended", appended, kTruncated},
        {"cut inside a chunk", cutInside, kTruncated},
        {"cut leaving under 16 bytes", cutToFewBytes, kMalformed},
        {"version 2", reversioned, kVersion},
        {"version byte only", Bytes{1}, kTruncated},
        {"empty", Bytes{}, kMalformed},
        {"flipped byte", flipped, kTruncated},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failureOf([&] { openAttachmentBlob(c.blob, key); }), c.failure) << c.name;
        for (const std::size_t piece : {std::size_t{4096}, std::size_t{1} << 22})
            EXPECT_EQ(failureOf([&] { openStreamed(c.blob, key, piece); }), c.failure) << c.name << " streamed";
    }
    EXPECT_EQ(failureOf([&] { openStreamed(small, Bytes(16, 5), 4096); }), kKeySize);
    EXPECT_EQ(failureOf([&] { sealStreamed(pattern(10), Bytes(16, 5), 4096); }), kKeySize);
    EXPECT_EQ(failureOf([&] { openAttachmentBlob(small, Bytes(16, 5)); }), kKeySize);
    EXPECT_EQ(failureOf([&] { sealAttachmentBlob(pattern(10), Bytes(16, 5)); }), kKeySize);
    EXPECT_EQ(std::string(AttachmentBlobTruncated().what()),
              "AttachmentBlobException: attachment blob truncated: the stream ended without a 0x01 final flag, so it "
              "fails to decrypt");
}

TEST(AttachmentBlob, AsyncFormsRunOffTheLoop) {
    Bytes key(32, 1);
    Bytes plain = padAttachmentPlaintext(pattern(5000));
    {
        // With every worker of the pool busy, neither form can finish however
        // long the loop runs: their work waits for a worker, not for the loop.
        PoolBlocker pool;
        Bytes blob;
        Bytes opened;
        bool sealedDone = false;
        bool openedDone = false;
        QCoro::Task<> sealing = sealInto(plain, key, &blob, &sealedDone);
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        EXPECT_FALSE(sealedDone) << "sealing ran on the loop thread";
        pool.release();
        QCoro::waitFor(sealing);
        ASSERT_TRUE(sealedDone);

        PoolBlocker again;
        QCoro::Task<> opening = openInto(blob, key, &opened, &openedDone);
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        EXPECT_FALSE(openedDone) << "opening ran on the loop thread";
        again.release();
        QCoro::waitFor(opening);
        ASSERT_TRUE(openedDone);
        EXPECT_EQ(opened, plain);
    }
    AttachmentBlob sealed = QCoro::waitFor(encryptAttachmentBlob(plain, SecureBytes(ByteView(key))));
    Bytes blob(sealed.begin(), sealed.end());
    EXPECT_EQ(QCoro::waitFor(decryptAttachmentBlob(blob, SecureBytes(ByteView(key)))), plain);
    blob.pop_back();
    EXPECT_EQ(QCoro::waitFor(failureOfTask(decryptAttachmentBlob(blob, SecureBytes(ByteView(key))))), kTruncated);
    EXPECT_EQ(QCoro::waitFor(failureOfTask(encryptAttachmentBlob(plain, SecureBytes(16)))), kKeySize);
}

TEST(AttachmentBlob, GeneratedKeysAreIndependent) {
    AttachmentKeys k = generateAttachmentKeys();
    EXPECT_EQ(k.attachmentKey.size(), 32u);
    EXPECT_EQ(k.thumbnailKey.size(), 32u);
    EXPECT_FALSE(k.attachmentKey == k.thumbnailKey);
}
