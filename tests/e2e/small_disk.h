// A size-limited tmpfs mounted over one folder for the length of a test, so
// the folder's file system really fills up. Mounting needs root (the tests
// run as root in CI); `mounted()` tells whether it worked and `why()` why not.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace kavru::test {

// A tmpfs of a fixed size over one folder, and a file that fills it.
class SmallDisk {
public:
    explicit SmallDisk(QString folder, qint64 bytes) : folder_(std::move(folder)) {
        QDir().mkpath(folder_);
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
        mounted_ = ::mount("tmpfs", QFile::encodeName(folder_).constData(), "tmpfs", 0, options.constData()) == 0;
        if (!mounted_) why_ = std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }

    // Writes a filler file until the file system refuses more.
    void fill() {
        const QByteArray path = QFile::encodeName(QDir(folder_).filePath(QStringLiteral("filler")));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ASSERT_GE(fd, 0);
        const QByteArray chunk(4096, '\0');
        while (::write(fd, chunk.constData(), size_t(chunk.size())) > 0) {}
        EXPECT_EQ(errno, ENOSPC);
        ::close(fd);
    }
    void release() { QFile::remove(QDir(folder_).filePath(QStringLiteral("filler"))); }
    // Gives the file system a new size (space comes back without deleting).
    bool resize(qint64 bytes) {
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
        return ::mount("tmpfs", QFile::encodeName(folder_).constData(), "tmpfs", MS_REMOUNT, options.constData()) == 0;
    }

private:
    QString folder_;
    bool mounted_ = false;
    std::string why_;
};

}  // namespace kavru::test
