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
// clock; blocking, for a worker thread. The player is left to the caller.
std::optional<VideoPoster> takePosterFrameNow(MpvPlayer& player, const QString& path, Clock& clock);

// The poster of a video file on a worker thread; the player is disposed
// and `cleanup` runs (on the loop) whatever happened.
QCoro::Task<std::optional<VideoPoster>> takePosterFrame(std::unique_ptr<MpvPlayer> player, QString path,
                                                        std::function<void()> cleanup, Clock& clock);

}  // namespace kavru::media
