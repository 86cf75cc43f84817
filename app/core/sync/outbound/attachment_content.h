#pragma once

#include "base/bytes/bytes.h"

#include <QString>

#include <cstdint>
#include <utility>

namespace kavru::sync {

// What an attachment send carries: bytes held in memory (a pasted
// picture, a forwarded file), or a local file as it was picked (path,
// length, time of last change), read from disk in pieces when it is
// described and staged and never held whole.
struct AttachmentContent {
    AttachmentContent() = default;
    AttachmentContent(Bytes inMemory) : bytes(std::move(inMemory)) {}  // NOLINT(google-explicit-constructor)
    static AttachmentContent ofFile(QString path, int64_t size, int64_t modifiedNs) {
        AttachmentContent c;
        c.path = std::move(path);
        c.size = size;
        c.modifiedNs = modifiedNs;
        return c;
    }

    bool onDisk() const { return !path.isEmpty(); }
    int64_t length() const { return onDisk() ? size : static_cast<int64_t>(bytes.size()); }

    Bytes bytes;
    QString path;
    int64_t size = 0;
    int64_t modifiedNs = 0;
};

}  // namespace kavru::sync
