#pragma once

// Attachment blobs moved between files without holding a file whole: the
// digest of a file, sealing a file (or bytes) into a staged blob, and
// opening a blob file into a plaintext file cut to its size. Each runs on
// a worker thread and is awaited; the files are written privately (0600,
// a temporary sibling renamed into place once complete).

#include "core/media/blob_transport.h"

#include "base/bytes/bytes.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <stdexcept>

namespace kavru::media {

// The plaintext file could not be opened or read (gone, unreadable).
class SourceUnreadable : public std::runtime_error {
public:
    explicit SourceUnreadable(const QString& path) : std::runtime_error("cannot read " + path.toStdString()) {}
};

// The file's SHA-256 and its length, read in pieces. Throws SourceUnreadable.
struct FileDigest {
    Bytes sha256;
    int64_t length = 0;
};
QCoro::Task<FileDigest> digestOfFile(QString path);

// Pads and seals the first `plainLength` bytes of the file into `blobPath`.
// When `expectedSha256` is not empty the file must still have that digest
// (and exactly that length), else AttachmentPlaintextChanged and no blob;
// a file that cannot be read throws SourceUnreadable.
// Answers the blob's length.
QCoro::Task<int64_t> sealFileInto(QString plainPath, int64_t plainLength, Bytes expectedSha256, SecureBytes key,
                                  QString blobPath);
QCoro::Task<int64_t> sealBytesInto(Bytes plain, SecureBytes key, QString blobPath);

// Opens the blob file and writes the first `size` plaintext bytes to
// `plainPath`; answers their SHA-256. A blob that does not open throws its
// AttachmentBlobException; one whose plaintext is shorter than `size`
// throws AttachmentBlobMalformed. Nothing is left at `plainPath` then.
QCoro::Task<Bytes> openFileInto(QString blobPath, SecureBytes key, int64_t size, QString plainPath);

// Opens a blob while it arrives. The pieces a transport hands it (on the
// loop's thread) are opened on a thread of its own, segment by segment, cut
// to `size`, hashed when `hashed`, and written to `plainPath` (0600), which
// appears only once finish() found a whole blob with at least `size` bytes
// of plaintext. At most kBacklog bytes of the blob wait to be opened; beyond
// that the sink is full and the transfer waits. A blob that fails to open
// stops taking pieces at once. Destroyed unfinished, it stops its thread and
// leaves no file.
class BlobOpening : public BlobSink {
public:
    static constexpr std::size_t kBacklog = 8u << 20;

    // Throws std::runtime_error when the plaintext file cannot be made.
    BlobOpening(SecureBytes key, int64_t size, QString plainPath, bool hashed);
    ~BlobOpening() override;
    BlobOpening(const BlobOpening&) = delete;
    BlobOpening& operator=(const BlobOpening&) = delete;

    std::size_t room() override;
    void take(Bytes piece) override;
    void whenRoom(std::function<void()> wake) override;

    // The blob ended: waits for the rest to be opened and the file to be
    // written; answers the plaintext's SHA-256 (empty unless hashed). Throws
    // the blob's failure (an AttachmentBlobException; AttachmentBlobMalformed
    // when it is shorter than `size`) or the file's.
    QCoro::Task<Bytes> finish();
    // The failure that stopped the opening early, if any.
    std::exception_ptr failure() const;

private:
    struct State;
    std::shared_ptr<State> d_;
};

// The same into memory (small blobs: thumbnails, pictures).
QCoro::Task<Bytes> openFileToBytes(QString blobPath, SecureBytes key, int64_t size);

// The blocking forms of the above, for worker threads.
FileDigest digestOfFileNow(const QString& path);
int64_t sealFileIntoNow(const QString& plainPath, int64_t plainLength, const Bytes& expectedSha256,
                        std::span<const uint8_t> key, const QString& blobPath);
int64_t sealBytesIntoNow(std::span<const uint8_t> plain, std::span<const uint8_t> key, const QString& blobPath);
Bytes openFileIntoNow(const QString& blobPath, std::span<const uint8_t> key, int64_t size, const QString& plainPath);

}  // namespace kavru::media
