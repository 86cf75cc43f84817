#pragma once

// The storage page's files over an in-memory list: reads answer the list
// (largest first, as given) or fail on demand; a removal drops the file.

#include "features/settings/settings_ports.h"

#include <stdexcept>
#include <vector>

namespace kavru::settings::test {

class ListedMediaFiles final : public StoredMediaFiles {
public:
    QCoro::Task<std::vector<storage::MediaFile>> allFiles() override {
        ++reads;
        if (readFails) throw std::runtime_error("the database is locked");
        const std::vector<storage::MediaFile> listed = files;
        co_return listed;
    }
    QCoro::Task<> removeFile(storage::MediaFile file) override {
        removed.push_back(file.storageKey);
        if (removeFails) throw std::runtime_error("the folder is read-only");
        std::erase_if(files, [&file](const storage::MediaFile& f) {
            return f.storageKey == file.storageKey && f.conversationId == file.conversationId;
        });
        co_return;
    }

    // A file of `bytes` whose service copy expires at `expiresMs` (none: -1).
    void add(const QString& key, const QString& name, std::int64_t bytes, std::int64_t expiresMs) {
        storage::MediaFile file;
        file.storageKey = key;
        file.conversationId = QStringLiteral("c1");
        file.messageId = key + QStringLiteral("-m");
        file.filename = name;
        file.sizeBytes = bytes;
        file.savedAt = QDateTime::fromMSecsSinceEpoch(0);
        if (expiresMs >= 0) file.expiresAt = QDateTime::fromMSecsSinceEpoch(expiresMs);
        files.push_back(file);
    }

    std::vector<storage::MediaFile> files;
    std::vector<QString> removed;
    bool readFails = false;
    bool removeFails = false;
    int reads = 0;
};

}  // namespace kavru::settings::test
