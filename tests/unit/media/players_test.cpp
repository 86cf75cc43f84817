// Attachment players: the confinement and its read-back, video-output
// failures, and poster frames of real videos made here with libmpv's
// encoder, including videos in disguise that name another local file. Also
// the desktop platform's pickers and "save as" over faked file dialogs.

#include "platform/media/attachment_player.h"
#include "platform/media/device_media_platform.h"
#include "core/media/file_kinds.h"

#include "tests/fakes/media/test_video.h"
#include "tests/support/loop_test.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <mpv/client.h>

#include <sys/resource.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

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

// A gate the test opens; poster players below block on it in their taking
// or their disposal, as a stalled libmpv would.
struct PlayerGate {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
    std::atomic<bool> taking = false, disposing = false, disposed = false;
    QString path;        // what the player was asked to open
    QByteArray content;  // what lay there when it opened it
    void wait() {
        std::unique_lock hold(lock);
        opened.wait(hold, [&] { return open; });
    }
    void release() {
        {
            std::lock_guard hold(lock);
            open = true;
        }
        opened.notify_all();
    }
};

enum class Stall { none, taking, disposal, failure };

class GatedPosterPlayer : public AttachmentPosterPlayer {
public:
    GatedPosterPlayer(std::shared_ptr<PlayerGate> gate, Stall stall) : gate_(std::move(gate)), stall_(stall) {}
    std::optional<VideoPoster> take(const QString& path) override {
        {
            std::lock_guard hold(gate_->lock);
            gate_->path = path;
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) gate_->content = file.readAll();
        }
        gate_->taking = true;
        if (stall_ == Stall::taking) gate_->wait();
        if (stall_ == Stall::failure) throw std::runtime_error("the player broke");
        return VideoPoster{Bytes{0xff, 0xd8, 0xff}, 2000};
    }
    void dispose() override {
        gate_->disposing = true;
        if (stall_ == Stall::disposal) gate_->wait();
        gate_->disposed = true;
    }

private:
    std::shared_ptr<PlayerGate> gate_;
    Stall stall_;
};

struct PendingPoster {
    bool done = false;
    std::optional<VideoPoster> poster;
};

std::shared_ptr<PendingPoster> start(QCoro::Task<std::optional<VideoPoster>> task) {
    auto pending = std::make_shared<PendingPoster>();
    [](QCoro::Task<std::optional<VideoPoster>> running, std::shared_ptr<PendingPoster> out) -> QCoro::Task<> {
        out->poster = co_await running;
        out->done = true;
    }(std::move(task), pending);
    return pending;
}

// Runs the loop until `ready` holds (the worker threads move in real time).
bool settleUntil(const std::function<bool()>& ready) {
    for (int i = 0; i < 5000; ++i) {
        drainEvents();
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ready();
}

class PosterDeadlineTest : public kavru::test::LoopTest {};

// The 10 s deadline runs on the loop's clock whatever the player does: a
// taking that stalls gives none at 10 s; a taking that ended keeps its
// poster while the disposal stalls. The clean-up runs at the deadline, after
// the wait, and once more when a late disposal finally ends.
TEST_F(PosterDeadlineTest, AStalledPlayerGivesNoPosterAfterTenSeconds) {
    struct Row {
        const char* name;
        Stall stall;
        bool poster;
        int cleanupsAtTheEnd;      // when the answer comes
        int cleanupsAfterRelease;  // once the player is let go
    };
    const Row rows[] = {
        {"nothing stalls", Stall::none, true, 1, 1},
        {"the taking fails", Stall::failure, false, 1, 1},
        {"the taking stalls", Stall::taking, false, 2, 3},
        {"the disposal stalls", Stall::disposal, true, 2, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto gate = std::make_shared<PlayerGate>();
        int cleanups = 0;
        auto pending = start(takePosterFrame(
            std::make_unique<GatedPosterPlayer>(gate, row.stall), QStringLiteral("/nowhere/poster-1-a.mp4"),
            [&] { ++cleanups; }, clock));
        if (row.stall == Stall::taking) {
            ASSERT_TRUE(settleUntil([&] { return gate->taking.load(); }));
        } else if (row.stall == Stall::disposal) {
            ASSERT_TRUE(settleUntil([&] { return gate->disposing.load(); }));
        } else {
            ASSERT_TRUE(settleUntil([&] { return pending->done; }));
        }
        if (row.stall == Stall::taking || row.stall == Stall::disposal) {
            drain();
            clock.advance(kPosterDeadlineMs - 1);
            EXPECT_FALSE(pending->done) << "still waiting just before the deadline";
            EXPECT_EQ(cleanups, 0);
            clock.advance(1);
            drain();
            ASSERT_TRUE(pending->done) << "the deadline answers whatever the player does";
        }
        EXPECT_EQ(pending->poster.has_value(), row.poster);
        EXPECT_EQ(cleanups, row.cleanupsAtTheEnd);
        gate->release();
        ASSERT_TRUE(settleUntil([&] { return gate->disposed.load() && cleanups == row.cleanupsAfterRelease; }))
            << cleanups;
        EXPECT_EQ(clock.pendingTimers(), 0u) << "the deadline is cancelled";
    }
}

// Posters through the platform with a player that never answers: the video
// lies in the private folder under "poster-<microseconds>-<safe name>",
// two posters of one name started together get two files, and at 10 s both
// answer none with their files gone.
TEST_F(PosterDeadlineTest, PosterFilesAreNamedByTheMicrosecondAndGoAtTheDeadline) {
    QTemporaryDir dir;
    const QString posters = dir.filePath("posters");
    DeviceMediaPlatform platform(nullptr, clock, dir.filePath("media"), posters);
    std::vector<std::shared_ptr<PlayerGate>> gates;
    platform.usePosterPlayers([&]() -> std::unique_ptr<AttachmentPosterPlayer> {
        gates.push_back(std::make_shared<PlayerGate>());
        return std::make_unique<GatedPosterPlayer>(gates.back(), Stall::taking);
    });
    const Bytes video{1, 2, 3, 4, 5};
    const QString name = QStringLiteral("../My clip?.mp4");
    const qint64 beforeMs = QDateTime::currentMSecsSinceEpoch();
    auto first = start(platform.posterFrame(video, name));
    auto second = start(platform.posterFrame(video, name));
    ASSERT_TRUE(settleUntil([&] { return gates.size() == 2 && gates[0]->taking && gates[1]->taking; }));

    const QRegularExpression shape(QStringLiteral("^poster-(\\d{16})-(.+)$"));
    std::set<QString> paths;
    for (const auto& gate : gates) {
        std::lock_guard hold(gate->lock);
        EXPECT_EQ(QFileInfo(gate->path).absolutePath(), QFileInfo(posters).absoluteFilePath());
        const auto match = shape.match(QFileInfo(gate->path).fileName());
        ASSERT_TRUE(match.hasMatch()) << gate->path.toStdString();
        EXPECT_EQ(match.captured(2), sanitizeFilename(name));
        const qint64 micros = match.captured(1).toLongLong();
        EXPECT_GE(micros / 1000, beforeMs);
        EXPECT_LE(micros / 1000, QDateTime::currentMSecsSinceEpoch());
        EXPECT_EQ(gate->content, QByteArray("\x01\x02\x03\x04\x05")) << "the player opens the whole video";
        paths.insert(gate->path);
    }
    EXPECT_EQ(paths.size(), 2u) << "two posters started together never share a file";

    clock.advance(kPosterDeadlineMs);
    drain();
    ASSERT_TRUE(first->done && second->done);
    EXPECT_FALSE(first->poster);
    EXPECT_FALSE(second->poster);
    EXPECT_TRUE(QDir(posters).entryList(QDir::Files | QDir::Hidden).isEmpty()) << "the videos went at the deadline";
    for (const auto& gate : gates) gate->release();
    ASSERT_TRUE(settleUntil([&] { return gates[0]->disposed && gates[1]->disposed; }));
}

// A video that cannot be written whole (the file-size limit cuts the write
// short) gives none, makes no player and leaves nothing behind.
TEST_F(PosterDeadlineTest, AFailedWriteLeavesNothing) {
    QTemporaryDir dir;
    const QString posters = dir.filePath("posters");
    DeviceMediaPlatform platform(nullptr, clock, dir.filePath("media"), posters);
    int made = 0;
    platform.usePosterPlayers([&]() -> std::unique_ptr<AttachmentPosterPlayer> {
        ++made;
        return nullptr;
    });
    const Bytes video(256 * 1024, 7);
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto poster = runTask(platform.posterFrame(video, QStringLiteral("clip.mp4")));
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldSignal);
    EXPECT_FALSE(poster);
    EXPECT_EQ(made, 0) << "no player for a video that is not there whole";
    EXPECT_TRUE(QDir(posters).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty());

    // The same platform takes the next poster normally.
    EXPECT_FALSE(runTask(platform.posterFrame(Bytes{1, 2}, QStringLiteral("clip.mp4"))));
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(QDir(posters).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty());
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
