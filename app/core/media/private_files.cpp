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
    PrivateFileWriter writer(path);
    writer.write(bytes.data(), bytes.size());
    writer.commit();
}

PrivateFileWriter::PrivateFileWriter(const QString& path) : path_(path), file_(std::make_unique<QSaveFile>(path)) {
    if (!file_->open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write " + path.toStdString());
    file_->setPermissions(kFilePerms);
}

PrivateFileWriter::~PrivateFileWriter() {
    if (file_ && file_->isOpen()) file_->cancelWriting();
}

void PrivateFileWriter::write(const uint8_t* data, std::size_t n) {
    const auto* bytes = reinterpret_cast<const char*>(data);
    qint64 done = 0;
    const auto total = static_cast<qint64>(n);
    while (done < total) {
        const qint64 step = file_->write(bytes + done, total - done);
        if (step <= 0) {
            file_->cancelWriting();
            throw std::runtime_error("cannot write " + path_.toStdString());
        }
        done += step;
    }
}

void PrivateFileWriter::commit() {
    if (!file_->commit()) throw std::runtime_error("cannot write " + path_.toStdString());
    QFile::setPermissions(path_, kFilePerms);
}

void removeQuietly(const QString& path) {
    if (QFileInfo::exists(path)) QFile::remove(path);
}

}  // namespace kavru::media
