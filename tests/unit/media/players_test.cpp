// Attachment players: the confinement and its read-back, video-output
// failures, and poster frames of real videos made here with libmpv's
// encoder, including videos in disguise that name another local file. Also
// the desktop platform's pickers and "save as" over faked file dialogs.

#include "core/media/attachment_player.h"
#include "core/media/device_media_platform.h"
#include "core/media/file_kinds.h"

#include "tests/fakes/media/test_video.h"
#include "tests/support/loop_test.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <mpv/client.h>

#include <functional>
#include <map>

namespace kavru::media {
namespace {

TEST(Players, FileProtocolWhitelistReadBack) {
    const std::pair<const char*, bool> rows[] = {
        {"seg_max_retry=5,strict=experimental,allowed_extensions=ALL,protocol_whitelist=file", true},
        {"protocol_whitelist=file,strict=experimental", true},
        {"seg_max_retry=5,protocol_whitelist=file,http", false},
        {"seg_max_retry=5,protocol_whitelist=file,http,strict=experimental", false},
        {"seg_max_retry=5,strict=experimental", false},
        {"protocol_whitelist=file,protocol_whitelist=file", false},
        {"protocol_whitelist=file,crypto", false},
        {"protocol_whitelist=files", false},
        {"", false},
    };
    for (const auto& [text, ok] : rows) EXPECT_EQ(allowsOnlyTheFileProtocol(QString::fromLatin1(text)), ok) << text;
}

class FakeProperties : public PlayerProperties {
public:
    bool setText(const char* name, const QString& value) override {
        sets.push_back(QString::fromLatin1(name));
        if (!overrides.count(name)) values[name] = value;
        return true;
    }
    std::optional<QString> text(const char* name) override {
        if (overrides.count(name)) return overrides[name];
        const auto it = values.find(name);
        return it == values.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    std::map<std::string, QString> values{{"demuxer-lavf-o", QString::fromLatin1("a=1,protocol_whitelist=file")}};
    std::map<std::string, QString> overrides;
    QStringList sets;
};

TEST(Players, ConfinementIsSetAndReadBack) {
    FakeProperties good;
    EXPECT_TRUE(confineToLocalFile(good));
    EXPECT_EQ(good.sets, (QStringList{"access-references", "load-unsafe-playlists", "autoload-files"}));
    for (const char* name : {"access-references", "load-unsafe-playlists", "autoload-files"}) {
        FakeProperties bad;
        bad.overrides[name] = QStringLiteral("yes");
        EXPECT_FALSE(confineToLocalFile(bad)) << name;
    }
    FakeProperties wide;
    wide.values["demuxer-lavf-o"] = QStringLiteral("protocol_whitelist=file,http");
    EXPECT_FALSE(confineToLocalFile(wide));

    // The real libmpv reads our options back as a whitelist of the file protocol alone.
    auto player = MpvPlayer::create(true);
    ASSERT_TRUE(player);
    EXPECT_TRUE(confineToLocalFile(*player));
    EXPECT_TRUE(allowsOnlyTheFileProtocol(player->text("demuxer-lavf-o").value_or(QString())));
}

TEST(Players, VideoOutputFailures) {
    const std::tuple<const char*, const char*, const char*, bool> rows[] = {
        {"vo/gpu", "FATAL", "something", true},
        {"vo", "fatal", "", true},
        {"ao", "fatal", "", false},
        {"vd", "error", "Failed initializing any suitable GPU context", true},
        {"vo/gpu", "error", "other", false},
        {"video", "fatal", "", false},
    };
    for (const auto& [prefix, level, text, expected] : rows)
        EXPECT_EQ(
            isVideoOutputFailure({QString::fromLatin1(prefix), QString::fromLatin1(level), QString::fromLatin1(text)}),
            expected)
            << prefix << " " << level;
}

Bytes readAll(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray data = f.readAll();
    return Bytes(data.begin(), data.end());
}

class PostersTest : public kavru::test::LoopTest {
protected:
    void SetUp() override {
        video = dir.filePath("real.mkv");
        ASSERT_TRUE(kavru::media::test::writeTestVideo(video, "96x64"));
    }
    QTemporaryDir dir;
    QString video;
};

TEST_F(PostersTest, PosterOfARealVideoFromAPrivateFolder) {
    const QString posters = dir.filePath("posters");
    QDir().mkpath(posters);
    QFile leftover(QDir(posters).filePath("poster-1-old.mp4"));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    DeviceMediaPlatform platform(nullptr, Clock::system(), dir.filePath("media"), posters);
    EXPECT_FALSE(leftover.exists());

    const auto poster =
        runTask(platform.posterFrame(readAll(video), QStringLiteral("../clip.mkv")), std::chrono::seconds(30));
    ASSERT_TRUE(poster);
    QImage frame;
    ASSERT_TRUE(frame.loadFromData(poster->jpeg.data(), static_cast<int>(poster->jpeg.size()), "JPEG"));
    EXPECT_EQ(frame.size(), QSize(96, 64));
    ASSERT_TRUE(poster->durationMs);
    EXPECT_NEAR(static_cast<double>(*poster->durationMs), 2000.0, 150.0);
    EXPECT_TRUE(QDir(posters).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(QFileInfo(posters).permissions() & (QFile::ReadOther | QFile::ReadGroup | QFile::ExeOther), 0);

    // A name longer than the file system allows still gives a poster.
    QString longName;
    for (int i = 0; i < 100; ++i) longName += QChar(0x6587);
    EXPECT_TRUE(
        runTask(platform.posterFrame(readAll(video), longName + QStringLiteral(".mkv")), std::chrono::seconds(30)));

    // A video on disk is read where it lies: nothing is copied, nothing deleted.
    const auto ofFile =
        runTask(platform.posterFrameOfFile(video, QStringLiteral("real.mkv")), std::chrono::seconds(30));
    ASSERT_TRUE(ofFile);
    EXPECT_EQ(ofFile->jpeg.empty(), false);
    EXPECT_TRUE(QFileInfo::exists(video));
    EXPECT_TRUE(QDir(posters).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_FALSE(runTask(platform.posterFrameOfFile(dir.filePath("missing.mkv"), QStringLiteral("missing.mkv")),
                         std::chrono::seconds(30)));
}

TEST_F(PostersTest, DisguisedPlaylistsGiveNoPoster) {
    const QByteArray real = video.toUtf8();
    const std::pair<const char*, QByteArray> disguises[] = {
        {"hls.mp4", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n" + real + "\n#EXT-X-ENDLIST\n"},
        {"concat.mp4", "ffconcat version 1.0\nfile '" + real + "'\n"},
        {"list.mp4", "#EXTM3U\n" + real + "\n"},
        {"edl.mp4", "# mpv EDL v0\n" + real + "\n"},
    };
    DeviceMediaPlatform platform(nullptr, Clock::system(), dir.filePath("media"), dir.filePath("posters"));
    for (const auto& [name, content] : disguises) {
        const Bytes bytes(content.begin(), content.end());
        EXPECT_FALSE(runTask(platform.posterFrame(bytes, QString::fromLatin1(name)), std::chrono::seconds(30))) << name;
    }
    EXPECT_FALSE(runTask(platform.posterFrame(Bytes{1, 2, 3}, QStringLiteral("junk.mp4")), std::chrono::seconds(30)));
}

TEST(DeviceMediaPlatformFiles, HiddenRunnableContentIsRefused) {
    QTemporaryDir dir;
    const auto write = [&dir](const char* name, const QByteArray& content) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return dir.filePath(name);
    };
    EXPECT_TRUE(hasHiddenRunnableContent(write("notes", "#!/bin/sh\necho hi\n")));
    EXPECT_TRUE(hasHiddenRunnableContent(write("readme", "[Desktop Entry]\nType=Application\nExec=sh\n")));
    EXPECT_FALSE(hasHiddenRunnableContent(write("run.sh", "#!/bin/sh\necho hi\n")));
    EXPECT_FALSE(hasHiddenRunnableContent(write("letter.txt", "Dear Bob,\n")));
}

// File dialogs that answer what the test set, and note what was asked.
class ScriptedDialogs final : public FileDialogs {
public:
    QCoro::Task<QStringList> chooseToOpen(OpenKind kind, bool several) override {
        asked.push_back({kind, several});
        QStringList copy = open;
        co_return copy;
    }
    QCoro::Task<std::optional<QString>> chooseToSave(QString suggestedName) override {
        suggested << suggestedName;
        std::optional<QString> copy = save;
        co_return copy;
    }
    QStringList open;
    std::optional<QString> save;
    std::vector<std::pair<OpenKind, bool>> asked;
    QStringList suggested;
};

class PlatformDialogsTest : public kavru::test::LoopTest {
protected:
    QString write(const char* name, const QByteArray& content) {
        QFile f(dir.filePath(QString::fromUtf8(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return f.fileName();
    }
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    DeviceMediaPlatform platform{nullptr, Clock::system(), dir.filePath("media"), dir.filePath("posters"), &dialogs};
};

// Each picker asks for its kind; the chosen files come back as files where
// they lie (path, name, length, time of last change, media type), never
// read; a cancelled dialog gives nothing, and a chosen file that is not a
// readable file fails.
TEST_F(PlatformDialogsTest, PickersHandBackTheChosenFilesUnread) {
    const QString photo = write("photo.png", "PNG");
    const QString clip = write("clip.mp4", "MP4 bytes");
    dialogs.open = {photo, clip};
    const auto one = runTask(platform.pickFile());
    ASSERT_TRUE(one);
    EXPECT_EQ(one->name, "photo.png");
    EXPECT_EQ(one->path, QFileInfo(photo).absoluteFilePath());
    EXPECT_EQ(one->size, 3);
    EXPECT_EQ(one->length(), 3);
    EXPECT_EQ(one->type, "image/png");
    EXPECT_GT(one->modifiedNs, 0);
    EXPECT_TRUE(one->bytes.empty());
    const auto picture = runTask(platform.pickImageFromLibrary());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->name, "photo.png");
    const auto media = runTask(platform.pickMediaFromLibrary());
    ASSERT_EQ(media.size(), 2u);
    EXPECT_EQ(media[1].name, "clip.mp4");
    EXPECT_EQ(media[1].size, 9);
    EXPECT_EQ(media[1].type, "video/mp4");
    EXPECT_TRUE(media[1].bytes.empty());
    EXPECT_EQ(dialogs.asked,
              (std::vector<std::pair<OpenKind, bool>>{
                  {OpenKind::anyFile, false}, {OpenKind::picture, false}, {OpenKind::picturesAndVideos, true}}));
    // The camera is not offered on the desktop.
    EXPECT_FALSE(runTask(platform.captureFromCamera()));
    EXPECT_EQ(dialogs.asked.size(), 3u);

    dialogs.open.clear();
    EXPECT_FALSE(runTask(platform.pickFile()));
    EXPECT_TRUE(runTask(platform.pickMediaFromLibrary()).empty());

    for (const QString& unusable : {dir.filePath("gone.png"), dir.path()}) {
        SCOPED_TRACE(unusable.toStdString());
        dialogs.open = {unusable};
        EXPECT_THROW(runTask(platform.pickImageFromLibrary()), std::runtime_error);
    }
}

// A picked file is still as picked while it is there with its length and
// time of last change; rewritten, grown, replaced or removed it is not.
TEST_F(PlatformDialogsTest, APickedFileIsKnownChangedOrGone) {
    struct Case {
        const char* what;
        std::function<void(const QString&)> change;
        bool stillAsPicked;
    };
    const auto rewrite = [](const QByteArray& content) {
        return [content](const QString& path) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(content);
        };
    };
    const Case cases[] = {
        {"untouched", [](const QString&) {}, true},
        {"same length rewritten", rewrite("abd"), false},
        {"grown", rewrite("abcd"), false},
        {"removed", [](const QString& path) { QFile::remove(path); }, false},
        {"replaced by a folder",
         [](const QString& path) {
             QFile::remove(path);
             QDir().mkdir(path);
         },
         false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = write(QStringLiteral("f%1.txt").arg(++n).toUtf8().constData(), "abc");
        const auto picked = pickedFileAt(path);
        ASSERT_TRUE(picked);
        // A later change gets a later time even on a coarse clock.
        QFile(path).setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime);
        const auto again = pickedFileAt(path);
        ASSERT_TRUE(again);
        c.change(path);
        EXPECT_EQ(stillAsPicked(*again), c.stillAsPicked);
    }
}

// The picture cropper gets its picture read whole, unless the file is over
// the limit or changed since it was picked.
TEST_F(PlatformDialogsTest, APictureForTheCropperIsReadWithinItsLimit) {
    const QString photo = write("photo.png", "PNG!");
    dialogs.open = {photo};
    const auto read = runTask(pickImageInMemory(platform, 4));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->bytes, bytesOf("PNG!"));
    EXPECT_EQ(read->name, "photo.png");
    EXPECT_FALSE(runTask(pickImageInMemory(platform, 3)));
    dialogs.open.clear();
    EXPECT_FALSE(runTask(pickImageInMemory(platform, 4)));
}

// "Save as" offers the safe form of the name and writes a whole copy where
// the user chose; a cancel writes nothing; a missing file fails before any
// dialog.
TEST_F(PlatformDialogsTest, SaveAsCopiesTheFileWhereTheUserChose) {
    const QString stored = write("stored-blob", QByteArray(3 << 20, 'x'));
    const QString target = dir.filePath("copy.txt");
    dialogs.save = target;
    runTask(platform.saveAs(stored, QStringLiteral("../report:final.txt")));
    ASSERT_EQ(dialogs.suggested.size(), 1);
    EXPECT_EQ(dialogs.suggested[0], sanitizeFilename(QStringLiteral("../report:final.txt")));
    EXPECT_FALSE(dialogs.suggested[0].contains(QLatin1Char('/')));
    EXPECT_EQ(readAll(target), readAll(stored));

    dialogs.save = std::nullopt;
    QFile::remove(target);
    runTask(platform.saveAs(stored, QStringLiteral("a.txt")));
    EXPECT_FALSE(QFile::exists(target));

    EXPECT_THROW(runTask(platform.saveAs(dir.filePath("gone"), QStringLiteral("a.txt"))), std::runtime_error);
    EXPECT_EQ(dialogs.suggested.size(), 2);
}

}  // namespace
}  // namespace kavru::media
