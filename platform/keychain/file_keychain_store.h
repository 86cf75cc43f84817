#pragma once

#include "platform/keychain/keychain_store.h"

namespace kavru {

// Keychain items kept in one JSON object file, readable and writable by the
// owner only (file 0600 inside a folder 0700), replaced atomically on every
// change. Used by tests and by the explicit development mode; the program
// proper keeps its items in the Secret Service.
//
// A file that exists but is not a JSON object of strings is never
// overwritten: every call on it fails, so nothing it holds is lost.
class FileKeychainStore final : public KeychainStore {
public:
    explicit FileKeychainStore(QString filePath);

    const QString& filePath() const { return path_; }

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    // Synchronous forms, used by the tasks above.
    std::optional<QString> readNow(const QString& key) const;
    void writeNow(const QString& key, const QString& value);
    void removeNow(const QString& key);

private:
    QString path_;
};

}  // namespace kavru
