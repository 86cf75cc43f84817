#pragma once

// What the media layer needs of the operating system: the media folder,
// back-up exclusion, free space, pickers, handing files on, and poster
// frames of videos. The program's implementation talks to the host over
// "mavrel/media"; tests use a fake.

#include "base/bytes/bytes.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kavru::media {

// A file the user picked or pasted. A picker hands back a local file as it
// was when chosen (path, length, time of last change, media type) and never reads
// it; a pasted picture is held in memory (`bytes`, no path).
struct PickedFile {
    Bytes bytes;
    QString name;
    QString path;
    int64_t size = 0;
    int64_t modifiedNs = 0;  // time of the last change, ns since the epoch
    QString type;

    bool onDisk() const { return !path.isEmpty(); }
    int64_t length() const { return onDisk() ? size : static_cast<int64_t>(bytes.size()); }
};

// The picked facts of the local file at `path` (its name, length, last
// change and media type by name and content); none when it is not a
// readable regular file.
std::optional<PickedFile> pickedFileAt(const QString& path);
// Whether the file at `picked.path` is still the one picked: there, with
// the same length and time of last change.
bool stillAsPicked(const PickedFile& picked);

class MediaPlatform;
// A picture picked from the library with its bytes read (on a worker
// thread), for work that needs it whole (the picture cropper): none when
// nothing was picked, or when the file is longer than `limit`, no longer
// as picked, or unreadable.
QCoro::Task<std::optional<PickedFile>> pickImageInMemory(MediaPlatform& platform, int64_t limit);

// One frame of a video as JPEG, and the video's duration when known.
struct VideoPoster {
    Bytes jpeg;
    std::optional<int64_t> durationMs;
};

class MediaPlatform {
public:
    virtual ~MediaPlatform() = default;

    // The application-support folder joined with "media".
    virtual QString mediaDirectoryPath() = 0;
    // Fails with the host's error.
    virtual QCoro::Task<void> excludeFromBackup(QString path) = 0;
    // Free bytes of the media folder's volume; none when it cannot tell.
    virtual QCoro::Task<std::optional<int64_t>> freeDiskBytes() = 0;

    virtual QCoro::Task<std::optional<PickedFile>> pickFile() { co_return std::nullopt; }
    virtual QCoro::Task<std::optional<PickedFile>> pickImageFromLibrary() { co_return std::nullopt; }
    virtual QCoro::Task<std::optional<PickedFile>> captureFromCamera() { co_return std::nullopt; }
    virtual QCoro::Task<std::vector<PickedFile>> pickMediaFromLibrary() { co_return {}; }
    virtual QCoro::Task<std::optional<PickedFile>> clipboardImage() { co_return std::nullopt; }
    virtual QCoro::Task<void> openWithOs(QString /*path*/) { co_return; }
    virtual QCoro::Task<void> showInFolder(QString /*path*/) { co_return; }
    virtual QCoro::Task<void> saveAs(QString /*path*/, QString /*suggestedName*/) { co_return; }

    // A poster frame of a video given as bytes, or none.
    virtual QCoro::Task<std::optional<VideoPoster>> posterFrame(Bytes /*video*/, QString /*fileName*/) {
        co_return std::nullopt;
    }
    // The same for a video file, which stays where it is. This form reads
    // the file and asks `posterFrame`; the desktop's player opens the file.
    virtual QCoro::Task<std::optional<VideoPoster>> posterFrameOfFile(QString path, QString fileName);
    virtual bool playsVideo() const { return true; }
};

}  // namespace kavru::media
