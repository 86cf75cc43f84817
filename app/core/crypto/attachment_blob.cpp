#include "core/crypto/attachment_blob.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <cstring>
#include <exception>
#include <thread>

namespace kavru::crypto {
namespace {

const uint8_t kSegmentAd[1] = {1};

void nonceFor(std::size_t index, bool last, uint8_t nonce[12]) {
    std::memset(nonce, 0, 12);
    uint64_t i = index;
    for (int b = 10; b >= 0 && i; --b) {
        nonce[b] = static_cast<uint8_t>(i & 0xff);
        i >>= 8;
    }
    nonce[11] = last ? 1 : 0;
}

std::size_t segmentCountOf(std::size_t n) {
    return n == 0 ? 1 : (n + kAttachmentSegmentPlain - 1) / kAttachmentSegmentPlain;
}

}  // namespace

AttachmentKeys generateAttachmentKeys() {
    return AttachmentKeys{randomSecret(32), randomSecret(32)};
}

std::size_t paddedAttachmentLength(std::size_t n) {
    if (n <= 541) return 541;
    const double e = std::ceil(std::log(static_cast<double>(n)) / std::log(1.05));
    auto len = static_cast<std::size_t>(std::floor(std::pow(1.05, e)));
    if (len < n) len = static_cast<std::size_t>(std::floor(std::pow(1.05, e + 1)));
    return len;
}

Bytes padAttachmentPlaintext(ByteView plaintext) {
    Bytes out(paddedAttachmentLength(plaintext.size()), 0);
    if (!plaintext.empty()) std::memcpy(out.data(), plaintext.data(), plaintext.size());
    return out;
}

std::vector<std::size_t> attachmentWorkerRuns(std::size_t s) {
    const std::size_t w = std::max<std::size_t>(1, std::min(kAttachmentMaxWorkers, s));
    std::vector<std::size_t> runs(w, s / w);
    for (std::size_t i = 0; i < s % w; ++i) ++runs[i];
    return runs;
}

AttachmentBlob sealAttachmentBlob(ByteView padded, ByteView key) {
    if (key.size() != 32) throw AttachmentBlobWrongKeySize();
    const std::size_t n = padded.size();
    const std::size_t s = segmentCountOf(n);
    const std::vector<std::size_t> runs = attachmentWorkerRuns(s);
    AttachmentBlob blob(1 + n + 16 * s);
    blob[0] = 1;

    // Each worker seals a run of whole segments with its own key copy and
    // cipher context, writing to its own region of the blob.
    auto work = [&blob, padded, n, s](SecureBytes ownKey, std::size_t first, std::size_t count) {
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t i = first + k;
            const std::size_t start = i * kAttachmentSegmentPlain;
            const std::size_t len = std::min(kAttachmentSegmentPlain, n - start);
            uint8_t nonce[12];
            nonceFor(i, i == s - 1, nonce);
            detail::aes256GcmSealInto(ownKey.data(), nonce, padded.subspan(start, len), ByteView(kSegmentAd, 1),
                                      blob.data() + 1 + i * kAttachmentSegmentSealed);
        }
    };

    if (runs.size() == 1) {
        work(SecureBytes(key), 0, s);
        return blob;
    }
    std::vector<std::thread> threads;
    std::vector<std::exception_ptr> errors(runs.size());
    std::size_t first = 0;
    for (std::size_t w = 0; w < runs.size(); ++w) {
        threads.emplace_back([&, w, first, ownKey = SecureBytes(key)]() mutable {
            try {
                work(std::move(ownKey), first, runs[w]);
            } catch (...) {
                errors[w] = std::current_exception();
            }
        });
        first += runs[w];
    }
    for (auto& t : threads) t.join();
    for (auto& e : errors)
        if (e) std::rethrow_exception(e);
    return blob;
}

Bytes openAttachmentBlob(ByteView blob, ByteView key) {
    if (key.size() != 32) throw AttachmentBlobWrongKeySize();
    if (blob.empty()) throw AttachmentBlobMalformed();
    if (blob[0] != 1) throw AttachmentBlobBadVersion();
    SecureBytes ownKey(key);
    Bytes out;
    out.reserve(blob.size());
    std::size_t pos = 1;
    std::size_t i = 0;
    bool sawLast = false;
    while (pos < blob.size()) {
        const std::size_t r = blob.size() - pos;
        if (r < 16) throw AttachmentBlobMalformed();
        const bool last = r <= kAttachmentSegmentSealed;
        const std::size_t take = last ? r : kAttachmentSegmentSealed;
        uint8_t nonce[12];
        nonceFor(i, last, nonce);
        const std::size_t at = out.size();
        out.resize(at + take - 16);
        if (!detail::aes256GcmOpenInto(ownKey.data(), nonce, blob.subspan(pos, take), ByteView(kSegmentAd, 1),
                                       out.data() + at)) {
            secureWipe(out);
            if (last) throw AttachmentBlobTruncated();
            throw AttachmentBlobAuthFailed();
        }
        pos += take;
        ++i;
        sawLast = last;
    }
    if (!sawLast) throw AttachmentBlobTruncated();
    return out;
}

namespace {

// Exceptions do not cross QFuture unless they are QExceptions: carry them.
template <class R>
struct Outcome {
    R bytes;
    std::exception_ptr error;
};

template <class R, class F>
Outcome<R> capture(F& f) {
    Outcome<R> o;
    try {
        o.bytes = f();
    } catch (...) {
        o.error = std::current_exception();
    }
    return o;
}

}  // namespace

// The futures are named locals and nothing with a destructor is a temporary
// of the co_await expression: GCC 12 can destroy such temporaries twice when
// the coroutine suspends.
QCoro::Task<AttachmentBlob> encryptAttachmentBlob(Bytes padded, SecureBytes key) {
    if (key.size() != 32) throw AttachmentBlobWrongKeySize();
    auto shared = std::make_shared<std::pair<Bytes, SecureBytes>>(std::move(padded), std::move(key));
    auto work = [shared] { return sealAttachmentBlob(shared->first, shared->second.span()); };
    QFuture<Outcome<AttachmentBlob>> future =
        QtConcurrent::run([work]() mutable { return capture<AttachmentBlob>(work); });
    Outcome<AttachmentBlob> outcome = co_await future;
    if (outcome.error) std::rethrow_exception(outcome.error);
    co_return std::move(outcome.bytes);
}

QCoro::Task<Bytes> decryptAttachmentBlob(Bytes blob, SecureBytes key) {
    if (key.size() != 32) throw AttachmentBlobWrongKeySize();
    auto shared = std::make_shared<std::pair<Bytes, SecureBytes>>(std::move(blob), std::move(key));
    auto work = [shared] { return openAttachmentBlob(shared->first, shared->second.span()); };
    QFuture<Outcome<Bytes>> future = QtConcurrent::run([work]() mutable { return capture<Bytes>(work); });
    Outcome<Bytes> outcome = co_await future;
    if (outcome.error) std::rethrow_exception(outcome.error);
    co_return std::move(outcome.bytes);
}

}  // namespace kavru::crypto
