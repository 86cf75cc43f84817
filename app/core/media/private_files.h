#pragma once

// Files and folders only this user may read: folders 0700, files 0600,
// and whole-file writes that never leave a partial file under the final
// name (an unnamed or temporary sibling, flushed to disk, then renamed
// into place).

#include <QString>

#include <cstdint>
#include <memory>
#include <span>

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
// (opened into its stored form and deleted at once, and swept at start) is
// renamed into place without waiting for the disk.
//
// A file that waits for the disk is written past the page cache where the
// file system allows it (O_DIRECT, in large aligned pieces, the unaligned
// tail through the cache): a large file is written once, straight to the
// disk, instead of being copied into the cache and written back from there.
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
    struct State;
    std::unique_ptr<State> d_;
};

// Deletes a file when it exists; failures are ignored.
void removeQuietly(const QString& path);

}  // namespace kavru::media
