#pragma once

// Attachment players over libmpv, each confined to the one local file it is
// given: no references, playlists or sibling files, and no protocol but
// the file protocol. The confinement is set and read back before anything
// is loaded. Poster players run without video or audio output and take a
// raw screenshot of the frame at 500 ms.

#include "core/media/media_platform.h"

#include "base/time/clock.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct mpv_handle;

namespace kavru::media {

inline constexpr const char* kAttachmentDemuxerOptions =
    "seg_max_retry=5,strict=experimental,allowed_extensions=ALL,protocol_whitelist=[file]";
inline constexpr int64_t kPosterDeadlineMs = 10000;
inline constexpr double kPosterAtSeconds = 0.5;

struct PlayerLogLine {
    QString prefix;
    QString level;
    QString text;
};

// Whether a log line means the player's video output failed.
bool isVideoOutputFailure(const PlayerLogLine& line);

// Whether "demuxer-lavf-o" as libmpv reads it back allows only the file
// protocol.
bool allowsOnlyTheFileProtocol(const QString& demuxerOptions);

// The properties a player exposes, by name, as text.
class PlayerProperties {
public:
    virtual ~PlayerProperties() = default;
    virtual bool setText(const char* name, const QString& value) = 0;
    virtual std::optional<QString> text(const char* name) = 0;
};

// Sets the three properties to "no", reads them back and checks the
// demuxer's protocol whitelist; false when any of it does not hold.
bool confineToLocalFile(PlayerProperties& player);

class MpvPlayer : public PlayerProperties {
public:
    // A new player (paused, idle, nothing loaded) with the confining demuxer
    // options; `headless` turns video and audio output off (posters). None
    // when libmpv cannot start.
    static std::unique_ptr<MpvPlayer> create(bool headless);
    ~MpvPlayer() override;
    MpvPlayer(const MpvPlayer&) = delete;
    MpvPlayer& operator=(const MpvPlayer&) = delete;

    bool setText(const char* name, const QString& value) override;
    std::optional<QString> text(const char* name) override;
    mpv_handle* handle() const { return handle_; }

private:
    explicit MpvPlayer(mpv_handle* handle) : handle_(handle) {}
    mpv_handle* handle_;
};

// Confines, then loads the file (playing, or paused on its first frame).
bool openAttachment(MpvPlayer& player, const QString& path, bool play = true);

// Takes the frame at 500 ms of a local video as JPEG, within 10 s of the
// thread's monotonic time; blocking, for a worker thread. The player is left
// to the caller.
std::optional<VideoPoster> takePosterFrameNow(MpvPlayer& player, const QString& path);

// One player used for one poster frame. Both calls block and run on a
// worker thread, one after the other.
class AttachmentPosterPlayer {
public:
    virtual ~AttachmentPosterPlayer() = default;
    // Opens the file without playing, seeks to 500 ms and takes the frame
    // with the video's duration; none when any of it fails.
    virtual std::optional<VideoPoster> take(const QString& path) = 0;
    // Releases the player.
    virtual void dispose() = 0;
};

// A poster player over a new headless libmpv player; none when libmpv
// cannot start.
std::unique_ptr<AttachmentPosterPlayer> createPosterPlayer();

// The poster of a video file, taken on a worker thread and raced against a
// 10 s deadline on `clock`: when the deadline passes first the answer is
// none and `cleanup` runs at once, whatever the player is still doing. The
// player is always disposed; `cleanup` (failures ignored, on the loop) runs
// again once the taking is over and once more if the disposal ends later.
QCoro::Task<std::optional<VideoPoster>> takePosterFrame(std::unique_ptr<AttachmentPosterPlayer> player, QString path,
                                                        std::function<void()> cleanup, Clock& clock);

}  // namespace kavru::media
