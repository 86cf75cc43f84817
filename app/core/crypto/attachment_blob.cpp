/*
 * Turns attachment plaintext into an encrypted blob and back: one version byte, then AES-256-GCM
 * segments that each end in a 16-byte tag. The whole-buffer and streamed forms take nonces from
 * nonceFor and segment counts from segmentCountOf, so either form can open what the other sealed.
 * Sealing spreads segments over threads that write to disjoint regions, while opening goes segment
 * by segment in order. The coroutine forms run the whole-buffer functions on the Qt thread pool
 * and carry exceptions back to the awaiting caller.
 */
#include "core/crypto/attachment_blob.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/evp.h>

#include <cmath>
#include <cstring>
#include <exception>
#include <thread>

namespace kavru::crypto {
namespace {

// Associated data bound into every segment's tag. Sealing and opening must pass the same byte, or
// authentication fails.
const uint8_t kSegmentAd[1] = {1};

// Bytes 0 to 10 hold the segment index in big-endian order and byte 11 holds the last flag. Index
// 258 as the last segment gives byte 9 = 1, byte 10 = 2, byte 11 = 1. Within one blob no two
// segments share an index, so no nonce repeats.
void nonceFor(std::size_t index, bool last, uint8_t nonce[12]) {
    std::memset(nonce, 0, 12);
    uint64_t i = index;
    for (int b = 10; b >= 0 && i; --b) {
        nonce[b] = static_cast<uint8_t>(i & 0xff);
        i >>= 8;
    }
    nonce[11] = last ? 1 : 0;
}

// Rounds up, and counts an empty plaintext as one segment, so that even an empty blob carries a
// tag and a last flag. 1048560 bytes give 1 segment, 1048561 give 2.
std::size_t segmentCountOf(std::size_t n) {
    return n == 0 ? 1 : (n + kAttachmentSegmentPlain - 1) / kAttachmentSegmentPlain;
}

}  // namespace

// Nonces depend only on position and the last flag, so a key may seal just one blob: a second one
// under the same key would repeat GCM nonces. That is why the file and its thumbnail get
// independent keys.
AttachmentKeys generateAttachmentKeys() {
    return AttachmentKeys{randomSecret(32), randomSecret(32)};
}

// Picks the smallest step of the series floor(1.05^e) that holds n bytes, with 541 as the floor.
// For n = 542 the exponent rounds up to 130 and the result is 568. Many nearby sizes thus share
// one blob length.
std::size_t paddedAttachmentLength(std::size_t n) {
    if (n <= 541) return 541;
    const double e = std::ceil(std::log(static_cast<double>(n)) / std::log(1.05));
    auto len = static_cast<std::size_t>(std::floor(std::pow(1.05, e)));
    // Floating-point error in log or pow can land one step too low; going to the next exponent
    // keeps the result from being shorter than the plaintext.
    if (len < n) len = static_cast<std::size_t>(std::floor(std::pow(1.05, e + 1)));
    return len;
}

// The zeros carry no mark of where the plaintext ended, so the real length has to be kept
// elsewhere to strip them after opening.
Bytes padAttachmentPlaintext(ByteView plaintext) {
    Bytes out(paddedAttachmentLength(plaintext.size()), 0);
    if (!plaintext.empty()) std::memcpy(out.data(), plaintext.data(), plaintext.size());
    return out;
}

// Gives each worker s / w segments and hands the remainder out one by one from the front. 19
// segments over 8 workers become 3, 3, 3, 2, 2, 2, 2, 2. There is at least one run even when s is
// 0.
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
    // The elements start uninitialised, which is fine only because the version byte and the
    // workers' segments together cover the whole length.
    AttachmentBlob blob(1 + n + 16 * s);
    blob[0] = 1;

    // Each worker seals a run of whole segments with its own key copy and
    // cipher context, writing to its own region of the blob.
    auto work = [&blob, padded, n, s](SecureBytes ownKey, std::size_t first, std::size_t count) {
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t i = first + k;
            const std::size_t start = i * kAttachmentSegmentPlain;
            // Only the last segment may be short. With n = 0 the single segment has start 0 and
            // length 0, and its output is just a tag.
            const std::size_t len = std::min(kAttachmentSegmentPlain, n - start);
            uint8_t nonce[12];
            // The last flag goes by the segment's place in the whole blob, not in this worker's
            // run.
            nonceFor(i, i == s - 1, nonce);
            detail::aes256GcmSealInto(ownKey.data(), nonce, padded.subspan(start, len), ByteView(kSegmentAd, 1),
                                      blob.data() + 1 + i * kAttachmentSegmentSealed);
        }
    };

    // A single run stays on the calling thread and saves starting one.
    if (runs.size() == 1) {
        work(SecureBytes(key), 0, s);
        return blob;
    }
    std::vector<std::thread> threads;
    std::vector<std::exception_ptr> errors(runs.size());
    std::size_t first = 0;
    for (std::size_t w = 0; w < runs.size(); ++w) {
        // w and first are captured by value because the loop changes them while earlier threads
        // are still running. An exception leaving a thread's function would terminate the program,
        // so it is parked in the worker's own slot.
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
    // Rethrown only after all joins, when no worker can still be writing into blob. If several
    // failed, the lowest run's error wins.
    for (auto& e : errors)
        if (e) std::rethrow_exception(e);
    return blob;
}

// Returns the plaintext with its padding still on. Nothing is handed out unless every segment
// authenticates.
Bytes openAttachmentBlob(ByteView blob, ByteView key) {
    if (key.size() != 32) throw AttachmentBlobWrongKeySize();
    if (blob.empty()) throw AttachmentBlobMalformed();
    if (blob[0] != 1) throw AttachmentBlobBadVersion();
    SecureBytes ownKey(key);
    Bytes out;
    // More than the plaintext can need, so the resizes below never reallocate and leave no stray
    // copy of plaintext in freed memory.
    out.reserve(blob.size());
    std::size_t pos = 1;
    std::size_t i = 0;
    bool sawLast = false;
    while (pos < blob.size()) {
        const std::size_t r = blob.size() - pos;
        if (r < 16) throw AttachmentBlobMalformed();
        // The last segment is recognised by what remains, not by a stored count. If the blob was
        // cut at a segment boundary, the segment now at the end is opened with flag 1 though it
        // was sealed with flag 0, and its tag fails.
        const bool last = r <= kAttachmentSegmentSealed;
        const std::size_t take = last ? r : kAttachmentSegmentSealed;
        uint8_t nonce[12];
        nonceFor(i, last, nonce);
        const std::size_t at = out.size();
        out.resize(at + take - 16);
        if (!detail::aes256GcmOpenInto(ownKey.data(), nonce, blob.subspan(pos, take), ByteView(kSegmentAd, 1),
                                       out.data() + at)) {
            secureWipe(out);
            // A failure on the final segment is reported as truncation whatever its cause, so a
            // one-segment blob opened with the wrong key also ends up here.
            if (last) throw AttachmentBlobTruncated();
            throw AttachmentBlobAuthFailed();
        }
        pos += take;
        ++i;
        sawLast = last;
    }
    // Reached without a last segment only when the blob is the version byte alone and the loop
    // never ran.
    if (!sawLast) throw AttachmentBlobTruncated();
    return out;
}

// A padded length of 541 gives 1 + 541 + 16 = 558.
std::size_t sealedAttachmentLength(std::size_t paddedLength) {
    return 1 + paddedLength + 16 * segmentCountOf(paddedLength);
}

namespace {

// Seals `count` consecutive segments starting at global index `first`, from
// `plain` (their padded plaintext, back to back) into `out`, one thread per
// segment beyond the first.
void sealSegments(const SecureBytes& key, std::size_t first, std::size_t count, std::size_t total, ByteView plain,
                  uint8_t* out) {
    // k places the segment within this batch's buffers, while i is its place in the whole blob and
    // feeds the nonce. Comparing i with total keeps the end of a middle batch from being flagged
    // as last.
    auto one = [&plain, out, first, total](const uint8_t* ownKey, std::size_t k) {
        const std::size_t i = first + k;
        const std::size_t start = k * kAttachmentSegmentPlain;
        const std::size_t len = std::min(kAttachmentSegmentPlain, plain.size() - start);
        uint8_t nonce[12];
        nonceFor(i, i == total - 1, nonce);
        detail::aes256GcmSealInto(ownKey, nonce, plain.subspan(start, len), ByteView(kSegmentAd, 1),
                                  out + k * kAttachmentSegmentSealed);
    };
    if (count == 1) {
        one(key.data(), 0);
        return;
    }
    std::vector<std::thread> threads;
    std::vector<std::exception_ptr> errors(count);
    threads.reserve(count - 1);
    for (std::size_t k = 1; k < count; ++k) {
        threads.emplace_back([&one, &errors, k, ownKey = key.clone()] {
            try {
                one(ownKey.data(), k);
            } catch (...) {
                errors[k] = std::current_exception();
            }
        });
    }
    // The calling thread seals segment 0 itself. Its exception must wait too: unwinding past
    // threads not yet joined would terminate the program, and they still use plain and out.
    try {
        one(key.data(), 0);
    } catch (...) {
        errors[0] = std::current_exception();
    }
    for (auto& t : threads) t.join();
    for (auto& e : errors)
        if (e) std::rethrow_exception(e);
}

// Reads exactly n bytes, or fewer only at the end of the source.
std::size_t readFully(const AttachmentReader& read, uint8_t* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        const std::size_t step = read(out + got, n - got);
        // Short reads are normal and just continue; only 0 means the end.
        if (step == 0) break;
        got += step;
    }
    return got;
}

}  // namespace

std::size_t sealAttachmentStream(std::size_t plainLength, const AttachmentReader& read, const AttachmentWriter& write,
                                 ByteView key, const AttachmentWriter& plainSeen) {
    if (key.size() != 32) throw AttachmentBlobWrongKeySize();
    const SecureBytes ownKey(key);
    const std::size_t n = paddedAttachmentLength(plainLength);
    const std::size_t s = segmentCountOf(n);
    const std::size_t batch = std::min(kAttachmentMaxWorkers, s);
    const std::size_t batchPlain = std::min(n, batch * kAttachmentSegmentPlain);
    // Two batches of plaintext: while one is sealed and written, the next is
    // read (and hashed by the reader) on a helper thread. The sealed batch
    // is written before the plaintext it came from is read into again.
    AttachmentBlob plain[2] = {AttachmentBlob(batchPlain), AttachmentBlob(s > batch ? batchPlain : 0)};
    // Reused for each batch and sized for a full one, so a batch must be written out before the
    // next is sealed.
    AttachmentBlob sealed(batchPlain + 16 * batch);
    const auto readBatch = [&read, n, s, batch, plainLength](std::size_t first, uint8_t* into) {
        const std::size_t count = std::min(batch, s - first);
        const std::size_t start = first * kAttachmentSegmentPlain;
        const std::size_t len = std::min(count * kAttachmentSegmentPlain, n - start);
        // Padding can begin inside a batch or before it. Past the plaintext's end real is 0 and
        // the reader isn't called at all.
        const std::size_t real = start < plainLength ? std::min(len, plainLength - start) : 0;
        if (readFully(read, into, real) != real) throw AttachmentPlaintextChanged();
        // The buffers start uninitialised and are reused, so without this the padding would carry
        // old memory or earlier plaintext. For plainLength 542 the padded length is 568 and 26
        // bytes are zeroed.
        if (real < len) std::memset(into + real, 0, len - real);
    };
    const auto wipe = [&plain] {
        for (auto& p : plain) secureWipe(std::span<uint8_t>(p.data(), p.size()));
    };
    const uint8_t version = 1;
    write(&version, 1);
    try {
        readBatch(0, plain[0].data());
        // k alternates the two buffers: batch k is sealed from plain[k % 2] while the helper fills
        // the other one for batch k + 1.
        for (std::size_t first = 0, k = 0; first < s; first += batch, ++k) {
            const std::size_t count = std::min(batch, s - first);
            const std::size_t start = first * kAttachmentSegmentPlain;
            const std::size_t len = std::min(count * kAttachmentSegmentPlain, n - start);
            std::exception_ptr readError;
            std::thread reading;
            if (first + batch < s) {
                reading = std::thread([&, next = first + batch, into = plain[(k + 1) % 2].data()] {
                    try {
                        readBatch(next, into);
                    } catch (...) {
                        readError = std::current_exception();
                    }
                });
            }
            // The bytes of this batch that were read, not padding.
            const std::size_t real = start < plainLength ? std::min(len, plainLength - start) : 0;
            std::exception_ptr seenError;
            std::thread seeing;
            if (plainSeen && real > 0) {
                seeing = std::thread([&plainSeen, &seenError, from = plain[k % 2].data(), real] {
                    try {
                        plainSeen(from, real);
                    } catch (...) {
                        seenError = std::current_exception();
                    }
                });
            }
            try {
                sealSegments(ownKey, first, count, s, ByteView(plain[k % 2].data(), len), sealed.data());
                write(sealed.data(), len + 16 * count);
            } catch (...) {
                // Both helpers hold references to locals of this iteration, and destroying a
                // joinable std::thread terminates the program, so they are joined before the
                // exception leaves.
                if (seeing.joinable()) seeing.join();
                if (reading.joinable()) reading.join();
                throw;
            }
            // These joins keep the calls in order: plainSeen must be done with this buffer before
            // the next iteration reads into it, and the next batch must be complete before it is
            // sealed.
            if (seeing.joinable()) seeing.join();
            if (reading.joinable()) reading.join();
            if (seenError) std::rethrow_exception(seenError);
            if (readError) std::rethrow_exception(readError);
        }
        // Probes for one byte past the announced length, which catches a source that grew. The
        // whole blob has been written by then, so on this exception the written output must be
        // discarded.
        uint8_t more = 0;
        if (read(&more, 1) != 0) throw AttachmentPlaintextChanged();
    } catch (...) {
        wipe();
        throw;
    }
    wipe();
    return 1 + n + 16 * s;
}

std::size_t openAttachmentStream(const AttachmentReader& read, const AttachmentWriter& write, ByteView key) {
    if (key.size() != 32) throw AttachmentBlobWrongKeySize();
    uint8_t version = 0;
    if (readFully(read, &version, 1) == 0) throw AttachmentBlobMalformed();
    if (version != 1) throw AttachmentBlobBadVersion();
    const SecureBytes ownKey(key);
    // One chunk and the byte after it: a chunk is the last when nothing follows.
    AttachmentBlob chunk(kAttachmentSegmentSealed + 1);
    AttachmentBlob plain(kAttachmentSegmentSealed - 16);
    std::size_t have = 0;
    std::size_t i = 0;
    std::size_t total = 0;
    for (;;) {
        // Tops the chunk up to one sealed segment plus one byte. After the first round, have
        // starts at 1, the byte looked at ahead last time.
        have += readFully(read, chunk.data() + have, chunk.size() - have);
        if (have == 0) {
            // Only the version byte, or the stream ended right after a chunk
            // that was not the last.
            throw AttachmentBlobTruncated();
        }
        // The extra byte did not arrive, so nothing follows this chunk. A source of exactly
        // 1048576 bytes after the version byte is one last chunk.
        const bool last = have <= kAttachmentSegmentSealed;
        if (have < 16) throw AttachmentBlobMalformed();
        const std::size_t take = last ? have : kAttachmentSegmentSealed;
        uint8_t nonce[12];
        nonceFor(i, last, nonce);
        if (!detail::aes256GcmOpenInto(ownKey.data(), nonce, ByteView(chunk.data(), take), ByteView(kSegmentAd, 1),
                                       plain.data())) {
            if (last) throw AttachmentBlobTruncated();
            throw AttachmentBlobAuthFailed();
        }
        write(plain.data(), take - 16);
        total += take - 16;
        ++i;
        if (last) break;
        // Moves the single look-ahead byte to the front, where it is the first byte of the next
        // segment.
        std::memmove(chunk.data(), chunk.data() + take, have - take);
        have -= take;
    }
    secureWipe(std::span<uint8_t>(plain.data(), plain.size()));
    return total;
}

struct AttachmentDigest::State {
    EVP_MD_CTX* ctx = nullptr;
};

AttachmentDigest::AttachmentDigest() : state_(std::make_unique<State>()) {
    state_->ctx = EVP_MD_CTX_new();
    if (!state_->ctx || EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is unavailable");
}

AttachmentDigest::~AttachmentDigest() {
    EVP_MD_CTX_free(state_->ctx);
}

void AttachmentDigest::update(const uint8_t* data, std::size_t n) {
    // Empty input is skipped, so a null pointer with n = 0 never reaches OpenSSL.
    if (n && EVP_DigestUpdate(state_->ctx, data, n) != 1) throw std::runtime_error("SHA-256 failed");
}

Bytes AttachmentDigest::finish() {
    Bytes out(32);
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(state_->ctx, out.data(), &len) != 1 || len != 32) throw std::runtime_error("SHA-256 failed");
    return out;
}

Bytes attachmentSha256(ByteView data) {
    AttachmentDigest digest;
    digest.update(data.data(), data.size());
    return digest.finish();
}

namespace {

// Exceptions do not cross QFuture unless they are QExceptions: carry them.
template <class R>
struct Outcome {
    // Left default-constructed when error is set, so error must be checked before this is used.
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
    // The lambda gets copied on its way to the pool, and all copies share this one pair. The
    // shared ownership also keeps the data and key alive until the work ends, even if the
    // coroutine is destroyed first.
    auto shared = std::make_shared<std::pair<Bytes, SecureBytes>>(std::move(padded), std::move(key));
    auto work = [shared] { return sealAttachmentBlob(shared->first, shared->second.span()); };
    QFuture<Outcome<AttachmentBlob>> future =
        QtConcurrent::run([work]() mutable { return capture<AttachmentBlob>(work); });
    Outcome<AttachmentBlob> outcome = co_await future;
    // Rethrown here, in the coroutine, so the awaiting caller sees the original exception type.
    if (outcome.error) std::rethrow_exception(outcome.error);
    co_return std::move(outcome.bytes);
}

// Works as encryptAttachmentBlob does; the result still includes the padding.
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
