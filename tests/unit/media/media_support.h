/*
 * Lets a test script and observe what media code asks of the platform, the attachment service and
 * the bucket. The two service fakes share state: FakeAttachments hands out upload addresses, the
 * caller puts bytes there in the FakeBucket, and commit or grant joins the parts in that same
 * bucket and makes the object readable. Where a call is recorded, that comes before its hook and
 * its refusal, so held and failed calls show up too. A hook that returns a task can suspend its
 * call, for instance through holdMediaWait, while the test changes state. Keys come from a counter
 * and expiries from the given clock.
 */
#pragma once

// Fakes of the media layer's neighbours: the platform (a folder of the
// test), the service's attachment endpoints and an in-memory bucket.

#include "core/media/attachment_service.h"
#include "core/media/blob_transport.h"
#include "core/media/media_platform.h"

#include "base/async/completer.h"
#include "base/async/guarded.h"
#include "core/network/api_exception.h"
#include "core/storage/app_database.h"
#include "tests/support/loop_test.h"
#include "tests/support/db_loop_test.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace kavru::media::test {

// A picture of one colour, encoded as PNG, as a user's photo to send.
inline Bytes solidPngOf(int w, int h, QRgb colour = qRgb(40, 120, 200)) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return Bytes(out.begin(), out.end());
}

class FakePlatform : public MediaPlatform {
public:
    explicit FakePlatform(QString base) : base_(std::move(base)) {}
    // Only the path is built here; the folder is not created.
    QString mediaDirectoryPath() override { return QDir(base_).filePath(QStringLiteral("support/media")); }
    QCoro::Task<void> excludeFromBackup(QString path) override {
        excluded.push_back(path);
        if (onExclude) {
            // The task sits in a local, so it lives in this coroutine's frame until the wait is
            // over.
            auto hook = onExclude();
            co_await std::move(hook);
        }
        // Thrown after the hook, so a test can hold an exclusion back and then let it fail.
        if (failExclude) throw std::runtime_error("EXCLUDE_FAILED");
    }
    QCoro::Task<std::optional<int64_t>> freeDiskBytes() override {
        if (onFreeDiskBytes) onFreeDiskBytes();
        co_return freeBytes;
    }
    QCoro::Task<std::optional<VideoPoster>> posterFrame(Bytes, QString) override {
        if (onPoster) {
            auto hook = onPoster();
            co_await std::move(hook);
        }
        auto copy = poster;  // co_return moves from a member
        co_return copy;
    }

    std::function<void()> onFreeDiskBytes;  // asked while a send checks for room
    // Run before an exclusion or a poster answers: may hold the answer back.
    std::function<QCoro::Task<void>()> onExclude;
    std::function<QCoro::Task<void>()> onPoster;
    // Empty unless a test sets it, which answers that the free space is not known.
    std::optional<int64_t> freeBytes;
    std::optional<VideoPoster> poster;
    bool failExclude = false;
    QStringList excluded;

private:
    QString base_;
};

// A bucket in memory: objects by address; scripted refusals.
class FakeBucket : public BlobTransport {
public:
    // Numbers the etag by the puts recorded so far, refused ones included: if the first put is
    // refused, a lone retry gets "etag-2".
    QCoro::Task<QString> put(QString address, Bytes body) override {
        puts.push_back(address);
        if (onPut) {
            auto hook = onPut(address);
            co_await std::move(hook);
        }
        // Erasing returns 1 only while the address is still listed, so that refusal is used up and
        // the next put passes. The throw comes before the store, so a refused body leaves the
        // bucket unchanged.
        if (refuseOnce.erase(address) || refuseAlways.count(address)) throw BlobUrlExpired();
        objects[address] = std::move(body);
        co_return QStringLiteral("\"etag-%1\"").arg(puts.size());
    }
    QCoro::Task<Bytes> get(QString address, BlobProgress onProgress, int64_t maxBytes) override {
        gets.push_back(address);
        // The iterator is kept across the hook's wait. Map iterators survive inserts, so other
        // objects may be added meanwhile, but this one must stay in the map until the GET has
        // answered.
        const auto it = objects.find(address);
        if (it == objects.end()) throw BlobTransferFailed(QStringLiteral("the bucket refused the transfer"), 404);
        // An object of exactly maxBytes passes. The check runs before the hook, so an oversized
        // object reports no progress.
        if (static_cast<int64_t>(it->second.size()) > maxBytes)
            throw BlobTransferFailed(QStringLiteral("the bucket sent more than expected"), 200);
        if (onGet) {
            auto hook = onGet(address, onProgress);
            co_await std::move(hook);
        }
        if (onProgress) onProgress(static_cast<int64_t>(it->second.size()), static_cast<int64_t>(it->second.size()));
        // QCoro moves from a non-const lvalue given to co_return: copy first.
        Bytes copy = it->second;
        co_return copy;
    }

    std::map<QString, Bytes> objects;
    std::set<QString> refuseOnce;
    std::set<QString> refuseAlways;
    std::vector<QString> puts;
    std::vector<QString> gets;
    std::function<QCoro::Task<void>(const QString&)> onPut;
    // Runs before a GET answers: may tell progress and hold the answer back.
    std::function<QCoro::Task<void>(const QString&, const BlobProgress&)> onGet;
};

// A wait held open: `reached` completes when it starts (the first time
// only), and it answers once `release` completes.
struct HeldWait {
    Completer<void> reached;
    Completer<void> release;
};

// Takes its argument by value, so both completers live in the coroutine's frame for as long as it
// waits.
inline QCoro::Task<void> holdMediaWait(HeldWait held) {
    if (!held.reached.isCompleted()) held.reached.complete();
    auto waiting = held.release.future();
    co_await std::move(waiting);
}

// Pads n with zeros to twelve decimal digits, so 7 ends in 000000000007 and the text keeps the
// shape of a lower-case UUID.
inline QString uuidFor(int n) {
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

inline ApiException refusal(int status, const char* code) {
    return ApiException(QStringLiteral("refused"), status, QString::fromLatin1(code));
}

// The service's attachment endpoints over the fake bucket: single uploads
// up to `partSize`, parts above; objects appear in the bucket under
// "https://bucket.test/o/<key>" once committed or granted complete.
class FakeAttachments : public AttachmentService {
public:
    // Keeps references only, so the bucket and the clock must outlive this object.
    explicit FakeAttachments(FakeBucket& bucket, Clock& clock) : bucket_(bucket), clock_(clock) {}

    struct MintCall {
        QString kind;
        std::optional<QString> serverId;
        int64_t size;
        QString surface;
        int64_t thumbSize;
    };

    // Draws every number from one counter: the first mint gives att-1, a key ending in 2 and, if
    // asked for, a thumbnail key ending in 3. The hook runs before any number is drawn, so calls
    // held together are numbered in the order they resume.
    QCoro::Task<MintedAttachment> mint(QString kind, std::optional<QString> serverId, int64_t size, QString surface,
                                       int64_t thumbSize) override {
        mints.push_back({kind, serverId, size, surface, thumbSize});
        if (onMint) {
            auto hook = onMint();
            co_await std::move(hook);
        }
        MintedAttachment m;
        m.attachmentId = QStringLiteral("att-%1").arg(++counter_);
        m.expiresAt = QDateTime::fromMSecsSinceEpoch(clock_.nowMs() + 86400000, Qt::UTC);
        m.original.storageKey = surface + u'/' + uuidFor(++counter_);
        // A size equal to partSize is still a single upload; one byte more switches to parts.
        if (size <= partSize) {
            m.original.uploadUrl = addressOf(m.original.storageKey);
        } else {
            m.original.uploadId = QStringLiteral("up-%1").arg(counter_);
            m.original.partSize = partSize;
            // Rounds up: with 4096-byte parts, 8192 bytes need 2 parts and 8193 need 3.
            const int64_t count = (size + partSize - 1) / partSize;
            for (int64_t n = 1; n <= count; ++n) m.original.parts.push_back({n, partAddress(m.original.storageKey, n)});
        }
        if (thumbSize > 0) {
            MintedBlob t;
            t.storageKey = surface + u'/' + uuidFor(++counter_);
            t.uploadUrl = addressOf(t.storageKey);
            m.thumbnail = t;
        }
        // Only the original is registered, as the thumbnail is always a single upload and has
        // nothing to join.
        keyOf_[m.attachmentId] = m.original.storageKey;
        // A count of 0 marks a single upload, which assemble leaves alone.
        partsOf_[m.original.storageKey] = m.original.parts.size();
        co_return m;
    }
    QCoro::Task<MintedBlob> remintParts(QString attachmentId, std::vector<int64_t> numbers) override {
        reminted.push_back(numbers);
        MintedBlob b;
        b.storageKey = keyOf_.at(attachmentId);
        // Raised before the addresses are built, so a part first minted with g=0 comes back with
        // g=1 and differs from the address that was refused.
        ++generation_;
        for (int64_t n : numbers) b.parts.push_back({n, partAddress(b.storageKey, n)});
        co_return b;
    }
    // Records the part list as given and joins what the bucket holds; the etags are not compared.
    // An id that was not minted throws from at().
    QCoro::Task<QDateTime> commit(QString attachmentId, std::vector<UploadedPart> parts) override {
        commits.push_back({attachmentId, parts});
        assemble(keyOf_.at(attachmentId));
        // The LL matters: 30 × 86,400,000 is 2,592,000,000, which does not fit a 32-bit int.
        co_return QDateTime::fromMSecsSinceEpoch(clock_.nowMs() + 30LL * 86400000, Qt::UTC);
    }
    QCoro::Task<void> abandon(QString attachmentId) override {
        abandoned.push_back(attachmentId);
        co_return;
    }
    QCoro::Task<std::vector<GrantedBlob>> grant(QStringList keys) override {
        grants.push_back(keys);
        std::vector<GrantedBlob> out;
        for (const QString& key : keys) {
            // Joining here as well lets a multipart object be granted before any commit, once all
            // its parts are up.
            assemble(key);
            // One missing key fails the whole call, and the grants collected so far are dropped.
            if (gone.count(key) || !bucket_.objects.count(addressOf(key))) throw refusal(404, "ATTACHMENT_UNAVAILABLE");
            out.push_back(GrantedBlob{key, addressOf(key)});
        }
        co_return out;
    }
    // Duplicates the bytes under fresh dm/ keys, so the copy no longer depends on the source
    // object. The source must be in the bucket, or at() throws.
    QCoro::Task<CopiedAttachment> copy(QString key, QString thumbKey) override {
        CopiedAttachment c;
        c.storageKey = QStringLiteral("dm/") + uuidFor(++counter_);
        bucket_.objects[addressOf(c.storageKey)] = bucket_.objects.at(addressOf(key));
        if (!thumbKey.isEmpty()) {
            c.thumbStorageKey = QStringLiteral("dm/") + uuidFor(++counter_);
            bucket_.objects[addressOf(*c.thumbStorageKey)] = bucket_.objects.at(addressOf(thumbKey));
        }
        c.expiresAt = QDateTime::fromMSecsSinceEpoch(clock_.nowMs() + 86400000, Qt::UTC);
        co_return c;
    }

    static QString addressOf(const QString& key) { return QStringLiteral("https://bucket.test/o/") + key; }
    QString partAddress(const QString& key, int64_t n) const {
        return QStringLiteral("https://bucket.test/p/%1/%2?g=%3").arg(key).arg(n).arg(generation_);
    }

    int64_t partSize = 4096;
    std::function<QCoro::Task<void>()> onMint;
    std::vector<MintCall> mints;
    std::vector<std::vector<int64_t>> reminted;
    std::vector<std::pair<QString, std::vector<UploadedPart>>> commits;
    std::vector<QString> abandoned;
    std::vector<QStringList> grants;
    // Keys listed here are refused by grant even while their object is still in the bucket.
    std::set<QString> gone;

private:
    // Joins the latest upload of every part into the object.
    void assemble(const QString& key) {
        const auto parts = partsOf_.find(key);
        // An object that already exists is not rebuilt, so a grant after a commit changes nothing.
        if (parts == partsOf_.end() || parts->second == 0 || bucket_.objects.count(addressOf(key))) return;
        Bytes whole;
        for (std::size_t n = 1; n <= parts->second; ++n) {
            // The closing question mark keeps part 1 from matching the address of part 10.
            const QString prefix = QStringLiteral("https://bucket.test/p/%1/%2?").arg(key).arg(n);
            const Bytes* latest = nullptr;
            // The map is walked in address order and the last match stays, so with g=0 and g=1
            // both stored the g=1 body is used.
            for (const auto& [address, body] : bucket_.objects)
                if (address.startsWith(prefix)) latest = &body;
            // A missing part leaves no object at all, so a later grant answers 404 instead of
            // serving a truncated file.
            if (!latest) return;
            whole.insert(whole.end(), latest->begin(), latest->end());
        }
        bucket_.objects[addressOf(key)] = whole;
    }

    FakeBucket& bucket_;
    Clock& clock_;
    int counter_ = 0;
    int generation_ = 0;
    std::map<QString, QString> keyOf_;
    std::map<QString, std::size_t> partsOf_;
};

// A real database in a temporary folder on the manual clock (the sync
// tests' fixture), and a platform whose folders lie beside it.
class MediaDbTest : public kavru::sync::test::DatabaseLoopTest {
protected:
    void SetUp() override { openDatabase(); }

    // Initialised after the base fixture is constructed, so dir can already be used here.
    FakePlatform platform{dir.path()};
};

// Gives the same bytes for the same seed, so a test can rebuild the content it expects. The
// unsigned arithmetic wraps at 32 bits by design, and the top byte is taken because the low bits
// of such a generator repeat after short cycles.
inline Bytes patterned(std::size_t n, uint8_t seed = 7) {
    Bytes b(n);
    uint32_t x = seed;
    for (auto& v : b) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<uint8_t>(x >> 24);
    }
    return b;
}

}  // namespace kavru::media::test
