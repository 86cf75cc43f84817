/*
 * Keeps string items in one JSON file and reads that file anew on each call, with no cache in
 * between. A change loads the whole object, edits it in memory and hands it to store(), which
 * replaces the file in one step. load() throws on a file it cannot accept before any write begins,
 * so such a file stays as it was. The task methods wrap the synchronous ones and do all their work
 * on the calling thread.
 */
#include "platform/keychain/file_keychain_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace kavru {
namespace {

// Starts each error message, for example: read of keychain item "token". It names the key but not
// the value.
std::string describe(const char* what, const QString& key) {
    return std::string(what) + " of keychain item \"" + key.toStdString() + "\"";
}

// Makes the folder (and missing parents) and makes sure only the owner can
// enter it.
void ensurePrivateFolder(const QString& folder, const char* what, const QString& key) {
    if (!QDir().mkpath(folder)) {
        throw KeychainError(KeychainErrorKind::io,
                            describe(what, key) + " failed: cannot create folder " + folder.toStdString());
    }
    const QByteArray native = QFile::encodeName(folder);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        throw KeychainError(KeychainErrorKind::io, describe(what, key) + " failed: " + std::strerror(errno));
    }
    // This changes the folder that directly holds the file, even one that existed before: 0755
    // becomes 0700. The file therefore needs a folder of its own.
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
        throw KeychainError(KeychainErrorKind::io,
                            describe(what, key) + " failed: cannot restrict folder: " + std::strerror(errno));
    }
}

// Reads the whole item file. A missing file is an empty store; a file that
// is not a JSON object of strings is refused.
QJsonObject load(const QString& path, const char* what, const QString& key) {
    QFile file(path);
    if (!file.exists()) return {};
    if (!file.open(QIODevice::ReadOnly)) {
        throw KeychainError(KeychainErrorKind::io, describe(what, key) + " failed: cannot open " + path.toStdString() +
                                                       ": " + file.errorString().toStdString());
    }
    const QByteArray bytes = file.readAll();
    // A file with nothing but whitespace counts as an empty store, not as a corrupt one.
    if (bytes.trimmed().isEmpty()) return {};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        throw KeychainError(KeychainErrorKind::corrupt,
                            describe(what, key) + " failed: " + path.toStdString() + " is not a keychain file");
    }
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // toString() in readNow() would turn a number or object into an empty string, so such a
        // file is refused here.
        if (!it.value().isString()) {
            throw KeychainError(KeychainErrorKind::corrupt,
                                describe(what, key) + " failed: " + path.toStdString() + " holds a non-string item");
        }
    }
    return object;
}

void store(const QString& path, const QJsonObject& object, const char* what, const QString& key) {
    ensurePrivateFolder(QFileInfo(path).absolutePath(), what, key);
    // Writes go to a temporary file that replaces the real one in commit(); on any failure before
    // that the old file remains.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw KeychainError(KeychainErrorKind::io,
                            describe(what, key) + " failed: " + file.errorString().toStdString());
    }
    // The temporary file is restricted before a byte is written to it.
    if (::fchmod(file.handle(), 0600) != 0) {
        // Taken at once, because cancelWriting() may change errno.
        const std::string reason = std::strerror(errno);
        file.cancelWriting();
        throw KeychainError(KeychainErrorKind::io, describe(what, key) + " failed: " + reason);
    }
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    // A short write counts as a failure, so a truncated file is never committed.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        throw KeychainError(KeychainErrorKind::io,
                            describe(what, key) + " failed: " + file.errorString().toStdString());
    }
}

}  // namespace

FileKeychainStore::FileKeychainStore(QString filePath) : path_(std::move(filePath)) {}

std::optional<QString> FileKeychainStore::readNow(const QString& key) const {
    const QJsonObject object = load(path_, "read", key);
    const auto it = object.constFind(key);
    // A missing key gives nullopt, which keeps it apart from a stored empty string.
    if (it == object.constEnd()) return std::nullopt;
    return it.value().toString();
}

void FileKeychainStore::writeNow(const QString& key, const QString& value) {
    QJsonObject object = load(path_, "write", key);
    object.insert(key, value);
    store(path_, object, "write", key);
}

void FileKeychainStore::removeNow(const QString& key) {
    QJsonObject object = load(path_, "delete", key);
    // Removing an absent key succeeds without a write, so it creates neither file nor folder.
    if (!object.contains(key)) return;
    object.remove(key);
    store(path_, object, "delete", key);
}

// Parameters are taken by value so that the coroutine holds its own copies. A KeychainError thrown
// inside reaches the caller when the task is awaited.
QCoro::Task<std::optional<QString>> FileKeychainStore::read(QString key) {
    co_return readNow(key);
}

QCoro::Task<> FileKeychainStore::write(QString key, QString value) {
    writeNow(key, value);
    // Nothing is awaited here; this statement is what makes the function a coroutine.
    co_return;
}

QCoro::Task<> FileKeychainStore::remove(QString key) {
    removeNow(key);
    co_return;
}

}  // namespace kavru
