#pragma once

// Attachment files and thumbnails: padding to a geometric size series, then
// segmented AES-256-GCM whose nonces bind each segment's position and whether
// it is the last, so reordered, dropped or truncated blobs never open.

#include "base/bytes/bytes.h"
#include "core/crypto/primitives.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace kavru::crypto {

inline constexpr std::size_t kAttachmentSegmentPlain = 1048560;   // 1 MiB - 16
inline constexpr std::size_t kAttachmentSegmentSealed = 1048576;  // with its tag
inline constexpr std::size_t kAttachmentMaxWorkers = 8;

// Leaves new elements uninitialised, so a large blob is first touched by the
// workers that fill it (in parallel) instead of being zeroed first.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// The encrypted bytes of one file or thumbnail.
using AttachmentBlob = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;

struct AttachmentKeys {
    SecureBytes attachmentKey;  // 32 bytes, for the file
    SecureBytes thumbnailKey;   // 32 bytes, for its thumbnail
};

AttachmentKeys generateAttachmentKeys();

// Failures of blob sealing and opening; what() is
// "AttachmentBlobException: <message>".
class AttachmentBlobException : public std::runtime_error {
public:
    explicit AttachmentBlobException(const std::string& message)
        : std::runtime_error("AttachmentBlobException: " + message), message_(message) {}
    const std::string& message() const noexcept { return message_; }

private:
    std::string message_;
};

struct AttachmentBlobWrongKeySize : AttachmentBlobException {
    AttachmentBlobWrongKeySize() : AttachmentBlobException("attachment blob key must be 32 bytes") {}
};
struct AttachmentBlobMalformed : AttachmentBlobException {
    AttachmentBlobMalformed() : AttachmentBlobException("attachment blob is malformed") {}
};
struct AttachmentBlobBadVersion : AttachmentBlobException {
    AttachmentBlobBadVersion() : AttachmentBlobException("attachment blob has an unknown version") {}
};
struct AttachmentBlobAuthFailed : AttachmentBlobException {
    AttachmentBlobAuthFailed() : AttachmentBlobException("attachment blob authentication failed") {}
};
struct AttachmentBlobTruncated : AttachmentBlobException {
    AttachmentBlobTruncated()
        : AttachmentBlobException(
              "attachment blob truncated: the stream ended without a 0x01 final flag, so it fails to decrypt") {}
};

// The padded length for a plaintext of n bytes.
std::size_t paddedAttachmentLength(std::size_t n);
Bytes padAttachmentPlaintext(ByteView plaintext);

// How the segments are shared among the workers: the number of segments
// each worker seals, in order.
std::vector<std::size_t> attachmentWorkerRuns(std::size_t segmentCount);

// Blocking forms: sealing uses up to 8 threads and returns when all are done;
// opening runs on the calling thread.
AttachmentBlob sealAttachmentBlob(ByteView padded, ByteView key);
Bytes openAttachmentBlob(ByteView blob, ByteView key);

// The length of the blob of a padded plaintext of n bytes.
std::size_t sealedAttachmentLength(std::size_t paddedLength);

// Streamed forms, for files that should never be held whole. A reader fills
// up to `max` bytes and answers how many (0 at the end); a writer takes the
// bytes it is given. Calls of each come one after another, in order; the
// writer runs on the calling thread, and whatever they throw passes through
// unchanged.
using AttachmentReader = std::function<std::size_t(uint8_t* out, std::size_t max)>;
using AttachmentWriter = std::function<void(const uint8_t* data, std::size_t n)>;

// Reads exactly `plainLength` bytes of plaintext, pads them with zeros to
// paddedAttachmentLength(plainLength) and writes the blob in order: byte for
// byte the blob sealAttachmentBlob gives for the padded plaintext. Seals up
// to 8 segments at once on as many threads while the reader fills the next
// 8 on a helper thread (so a reader that hashes what it reads overlaps the
// sealing and writing), holding at most two batches of 8 segments of
// plaintext and one of sealed chunks. A reader that ends early throws
// AttachmentPlaintextChanged. When `plainSeen` is given, it is handed each
// batch's plaintext as read (never the padding), in order, on a thread of
// its own while that batch is sealed: a digest of the plaintext taken there
// costs the reader nothing. Answers the blob's length.
std::size_t sealAttachmentStream(std::size_t plainLength, const AttachmentReader& read, const AttachmentWriter& write,
                                 ByteView key, const AttachmentWriter& plainSeen = {});

// Opens a blob read piece by piece and writes the padded plaintext segment
// by segment; the failures are openAttachmentBlob's, and nothing of a
// segment is written before it authenticated (earlier segments may have
// been). Holds one chunk. Answers the padded plaintext's length.
std::size_t openAttachmentStream(const AttachmentReader& read, const AttachmentWriter& write, ByteView key);

// The plaintext given to a streamed seal was not as long as announced.
class AttachmentPlaintextChanged : public std::runtime_error {
public:
    AttachmentPlaintextChanged() : std::runtime_error("the file changed while it was read") {}
};

// SHA-256 of an attachment's plaintext, fed piece by piece.
class AttachmentDigest {
public:
    AttachmentDigest();
    ~AttachmentDigest();
    AttachmentDigest(const AttachmentDigest&) = delete;
    AttachmentDigest& operator=(const AttachmentDigest&) = delete;
    void update(const uint8_t* data, std::size_t n);
    // The 32-byte digest; the object is spent afterwards.
    Bytes finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

Bytes attachmentSha256(ByteView data);

// The asynchronous forms for the UI loop: the work runs on worker threads and
// the caller only waits.
QCoro::Task<AttachmentBlob> encryptAttachmentBlob(Bytes padded, SecureBytes key);
QCoro::Task<Bytes> decryptAttachmentBlob(Bytes blob, SecureBytes key);

}  // namespace kavru::crypto
