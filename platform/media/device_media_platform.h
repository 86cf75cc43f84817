#pragma once

// The media platform of the desktop program: the media folder, the host's
// "mavrel/media" channel for back-up exclusion and free space, the
// clipboard, handing files to the desktop, and poster frames taken by a
// confined headless libmpv player from a private folder of ours.

#include "platform/media/attachment_player.h"
#include "core/media/file_dialogs.h"
#include "core/media/media_platform.h"

#include "base/channels/messenger.h"
#include "base/time/clock.h"

#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>

namespace kavru {
class MethodChannel;
}

namespace kavru::media {

// Opening a file whose content would run while its name does not say so.
class RunnableContentRefused : public std::runtime_error {
public:
    RunnableContentRefused() : std::runtime_error("RUNNABLE_CONTENT") {}
    static constexpr const char* code = "RUNNABLE_CONTENT";
};

class DeviceMediaPlatform : public MediaPlatform {
public:
    // `messenger` may be null (no host: nothing is excluded, free space is
    // unknown); so may `dialogs` (nothing is picked or saved). Leftover
    // poster files of an earlier run are deleted.
    DeviceMediaPlatform(const KavruMessenger* messenger, Clock& clock, QString mediaFolder, QString posterFolder,
                        FileDialogs* dialogs = nullptr);
    ~DeviceMediaPlatform() override;

    QString mediaDirectoryPath() override { return mediaFolder_; }
    QCoro::Task<void> excludeFromBackup(QString path) override;
    QCoro::Task<std::optional<int64_t>> freeDiskBytes() override;
    QCoro::Task<std::optional<PickedFile>> pickFile() override;
    QCoro::Task<std::optional<PickedFile>> pickImageFromLibrary() override;
    QCoro::Task<std::vector<PickedFile>> pickMediaFromLibrary() override;
    QCoro::Task<std::optional<PickedFile>> clipboardImage() override;
    // Copies the file to where the user chooses, offered under the safe
    // form of `suggestedName`; a cancelled dialog does nothing.
    QCoro::Task<void> saveAs(QString path, QString suggestedName) override;
    QCoro::Task<void> openWithOs(QString path) override;
    QCoro::Task<void> showInFolder(QString path) override;
    QCoro::Task<std::optional<VideoPoster>> posterFrame(Bytes video, QString fileName) override;
    // The confined player opens the file where it lies; nothing is copied.
    QCoro::Task<std::optional<VideoPoster>> posterFrameOfFile(QString path, QString fileName) override;

    const QString& posterFolder() const { return posterFolder_; }
    // Where poster players come from: headless libmpv players unless told
    // otherwise. A maker answering none means no poster.
    using PosterPlayers = std::function<std::unique_ptr<AttachmentPosterPlayer>()>;
    void usePosterPlayers(PosterPlayers make) { posterPlayers_ = std::move(make); }

private:
    QCoro::Task<std::vector<PickedFile>> pick(OpenKind kind, bool several);

    std::unique_ptr<MethodChannel> channel_;
    Clock& clock_;
    FileDialogs* dialogs_;
    QString mediaFolder_;
    QString posterFolder_;
    PosterPlayers posterPlayers_ = createPosterPlayer;
};

// The temporary name of a poster's video: "poster-", microseconds since the
// epoch, "-" and the safe form of the file name. The microseconds never
// repeat within a run, so two posters started together get two files.
QString posterFileName(const QString& fileName);

// Whether opening the file would run content its name does not announce.
bool hasHiddenRunnableContent(const QString& path);

}  // namespace kavru::media
