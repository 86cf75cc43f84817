#include "core/media/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cstdio>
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

PrivateFileWriter::PrivateFileWriter(const QString& path, Durability durability) : path_(path) {
    if (durability == Durability::scratch) {
        // A hidden sibling, 0600 from its creation, removed unless renamed.
        scratch_ = std::make_unique<QTemporaryFile>(path + QStringLiteral(".XXXXXX"));
        if (!scratch_->open()) throw std::runtime_error("cannot write " + path.toStdString());
        scratch_->setPermissions(kFilePerms);
        return;
    }
    file_ = std::make_unique<QSaveFile>(path);
    if (!file_->open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write " + path.toStdString());
    file_->setPermissions(kFilePerms);
}

PrivateFileWriter::~PrivateFileWriter() {
    if (file_ && file_->isOpen()) file_->cancelWriting();
}

void PrivateFileWriter::write(const uint8_t* data, std::size_t n) {
    QIODevice& device = scratch_ ? static_cast<QIODevice&>(*scratch_) : static_cast<QIODevice&>(*file_);
    const auto* bytes = reinterpret_cast<const char*>(data);
    qint64 done = 0;
    const auto total = static_cast<qint64>(n);
    while (done < total) {
        const qint64 step = device.write(bytes + done, total - done);
        if (step <= 0) {
            if (file_) file_->cancelWriting();
            throw std::runtime_error("cannot write " + path_.toStdString());
        }
        done += step;
    }
}

void PrivateFileWriter::commit() {
    if (scratch_) {
        if (!scratch_->flush()) throw std::runtime_error("cannot write " + path_.toStdString());
        const QString temp = scratch_->fileName();
        scratch_->close();
        if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path_).constData()) != 0)
            throw std::runtime_error("cannot write " + path_.toStdString());
        scratch_->setAutoRemove(false);
        scratch_.reset();
        return;
    }
    if (!file_->commit()) throw std::runtime_error("cannot write " + path_.toStdString());
    QFile::setPermissions(path_, kFilePerms);
}

void removeQuietly(const QString& path) {
    if (QFileInfo::exists(path)) QFile::remove(path);
}

}  // namespace kavru::media
