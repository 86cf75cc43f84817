#pragma once

// Attachment blobs moved between files without holding a file whole: the
// digest of a file, sealing a file (or bytes) into a staged blob, and
// opening a blob file into a plaintext file cut to its size. Each runs on
// a worker thread and is awaited; the files are written privately (0600,
// a temporary sibling renamed into place once complete).

#include "base/bytes/bytes.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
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

// The same into memory (small blobs: thumbnails, pictures).
QCoro::Task<Bytes> openFileToBytes(QString blobPath, SecureBytes key, int64_t size);

// The blocking forms of the above, for worker threads.
FileDigest digestOfFileNow(const QString& path);
int64_t sealFileIntoNow(const QString& plainPath, int64_t plainLength, const Bytes& expectedSha256,
                        std::span<const uint8_t> key, const QString& blobPath);
Bytes openFileIntoNow(const QString& blobPath, std::span<const uint8_t> key, int64_t size, const QString& plainPath);

}  // namespace kavru::media
