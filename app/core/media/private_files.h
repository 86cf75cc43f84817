#pragma once

// Files and folders only this user may read: folders 0700, files 0600,
// and whole-file writes that never leave a partial file under the final
// name (a temporary sibling, flushed to disk, then renamed into place).

#include <QString>

#include <cstdint>
#include <memory>
#include <span>

class QSaveFile;
class QTemporaryFile;

namespace kavru::media {

// Creates the folder and any missing parents, each new one 0700.
// Throws std::runtime_error naming the folder when that fails.
void makePrivateFolder(const QString& path);

// Writes the bytes to `path` through a temporary sibling that is flushed
// and renamed; the file is 0600. Throws std::runtime_error on failure and
// then leaves no file behind under either name.
void writePrivateFile(const QString& path, std::span<const uint8_t> bytes);

// The same, piece by piece: nothing appears under `path` until commit(),
// and a writer destroyed uncommitted leaves no file behind. A scratch file
// (a partial download, opened into its stored form and deleted at once, and
// swept at start) is renamed into place without waiting for the disk.
class PrivateFileWriter {
public:
    enum class Durability { synced, scratch };
    explicit PrivateFileWriter(const QString& path,
                               Durability durability = Durability::synced);  // throws std::runtime_error
    ~PrivateFileWriter();
    PrivateFileWriter(const PrivateFileWriter&) = delete;
    PrivateFileWriter& operator=(const PrivateFileWriter&) = delete;

    void write(const uint8_t* data, std::size_t n);  // throws std::runtime_error
    void commit();                                   // flushes, syncs and renames; throws

private:
    QString path_;
    std::unique_ptr<QSaveFile> file_;
    std::unique_ptr<QTemporaryFile> scratch_;
};

// Deletes a file when it exists; failures are ignored.
void removeQuietly(const QString& path);

}  // namespace kavru::media
