#include "core/media/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <stdexcept>

namespace kavru::media {

namespace {

constexpr QFileDevice::Permissions kFolderPerms =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions kFilePerms = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

}  // namespace

void makePrivateFolder(const QString& path) {
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo(clean).isDir()) return;
    const QString parent = QFileInfo(clean).absolutePath();
    if (parent != clean && !QFileInfo(parent).isDir()) makePrivateFolder(parent);
    if (!QDir().mkdir(clean, kFolderPerms) && !QFileInfo(clean).isDir())
        throw std::runtime_error("cannot create the folder " + clean.toStdString());
}

void writePrivateFile(const QString& path, std::span<const uint8_t> bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write " + path.toStdString());
    file.setPermissions(kFilePerms);
    const auto* data = reinterpret_cast<const char*>(bytes.data());
    qint64 done = 0;
    const auto total = static_cast<qint64>(bytes.size());
    while (done < total) {
        const qint64 n = file.write(data + done, total - done);
        if (n <= 0) {
            file.cancelWriting();
            throw std::runtime_error("cannot write " + path.toStdString());
        }
        done += n;
    }
    if (!file.commit()) throw std::runtime_error("cannot write " + path.toStdString());
    QFile::setPermissions(path, kFilePerms);
}

void removeQuietly(const QString& path) {
    if (QFileInfo::exists(path)) QFile::remove(path);
}

}  // namespace kavru::media
