/*
 * Plays bundled sounds through libmpv, which cannot read Qt resources, by copying each one to a
 * real file first. setSource() and play() share load() and differ only in whether playback starts
 * paused; resume() lifts that pause. Every libmpv call gets its handle from player(), which throws
 * after release(), and negative results become exceptions. makeSoundPlayer() puts this behind a
 * lazy player with a silent fallback.
 */
#include "core/calls/mpv_sound_player.h"

#include "core/calls/lazy_sound_player.h"

#include "platform/media/attachment_player.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <mpv/client.h>

#include <map>
#include <stdexcept>

namespace kavru::calls {
namespace {

// The folder the bundled sounds are copied to, for the whole process.
QTemporaryDir& soundFolder() {
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/kavru-sounds-XXXXXX"));
    return folder;
}

void checkMpv(int result, const char* what) {
    if (result < 0) throw std::runtime_error(std::string(what) + ": " + mpv_error_string(result));
}

}  // namespace

// Maps "sounds/a.ogg" to the resource ":/sounds/a.ogg" and copies it to "a.ogg" in the folder.
// Only successes are remembered, so an asset that failed is tried again on the next call.
std::optional<QString> localSoundFile(const QString& asset) {
    static std::map<QString, QString> copied;
    if (const auto found = copied.find(asset); found != copied.end()) return found->second;
    QFile source(QStringLiteral(":/") + asset);
    if (!source.exists() || !soundFolder().isValid()) return std::nullopt;
    // The asset's path names only our own bundled files; its base name is
    // enough inside the private folder.
    const QString target = soundFolder().filePath(QFileInfo(asset).fileName());
    // QFile::copy does not overwrite, so a file left at the target would make it fail.
    QFile::remove(target);
    if (!source.copy(target)) return std::nullopt;
    copied.emplace(asset, target);
    return target;
}

std::unique_ptr<MpvSoundPlayer> MpvSoundPlayer::create(bool silent) {
    auto player = media::MpvPlayer::create(silent);
    if (!player) return nullptr;
    if (!silent) {
        // Sound only: no window and no video decoding.
        player->setText("vo", QStringLiteral("null"));
        player->setText("vid", QStringLiteral("no"));
    }
    // A player that cannot be confined is discarded, and the caller gets null just as when libmpv
    // does not start.
    if (!media::confineToLocalFile(*player)) return nullptr;
    return std::unique_ptr<MpvSoundPlayer>(new MpvSoundPlayer(std::move(player)));
}

MpvSoundPlayer::MpvSoundPlayer(std::unique_ptr<media::MpvPlayer> player) : player_(std::move(player)) {}

MpvSoundPlayer::~MpvSoundPlayer() = default;

media::MpvPlayer& MpvSoundPlayer::player() {
    if (!player_) throw std::runtime_error("the sound player was released");
    // Nobody listens to the player's events and log lines: they are read
    // and dropped here, so its queue never fills.
    while (mpv_wait_event(player_->handle(), 0)->event_id != MPV_EVENT_NONE) {}
    return *player_;
}

void MpvSoundPlayer::load(const QString& asset, bool paused) {
    const std::optional<QString> file = localSoundFile(asset);
    if (!file) throw std::runtime_error("no such sound: " + asset.toStdString());
    media::MpvPlayer& mpv = player();
    // Set before loading, so a sound that is only being prepared is not heard until resume().
    checkMpv(mpv_set_property_string(mpv.handle(), "pause", paused ? "yes" : "no"), "pause");
    // Held in a local because the command array only points into its bytes.
    const QByteArray path = file->toUtf8();
    // libmpv needs the closing null to find the end of the arguments; "replace" ends whatever was
    // playing.
    const char* command[] = {"loadfile", path.constData(), "replace", nullptr};
    checkMpv(mpv_command(mpv.handle(), command), "loadfile");
}

QCoro::Task<> MpvSoundPlayer::setLooping(bool looping) {
    checkMpv(mpv_set_property_string(player().handle(), "loop-file", looping ? "inf" : "no"), "loop-file");
    co_return;
}

QCoro::Task<> MpvSoundPlayer::setSource(QString asset) {
    load(asset, true);
    co_return;
}

QCoro::Task<> MpvSoundPlayer::setVolume(double volume) {
    // libmpv's volume is in percent.
    double percent = std::clamp(volume, 0.0, 1.0) * 100.0;
    checkMpv(mpv_set_property(player().handle(), "volume", MPV_FORMAT_DOUBLE, &percent), "volume");
    co_return;
}

QCoro::Task<> MpvSoundPlayer::resume() {
    checkMpv(mpv_set_property_string(player().handle(), "pause", "no"), "pause");
    co_return;
}

QCoro::Task<> MpvSoundPlayer::stop() {
    const char* command[] = {"stop", nullptr};
    checkMpv(mpv_command(player().handle(), command), "stop");
    co_return;
}

QCoro::Task<> MpvSoundPlayer::play(QString asset) {
    load(asset, false);
    co_return;
}

QCoro::Task<> MpvSoundPlayer::release() {
    // Destroys the libmpv player at once; a second release() finds null and does nothing.
    player_.reset();
    co_return;
}

std::unique_ptr<SoundPlayer> makeSoundPlayer() {
    // The choice between libmpv and silence falls at the first use and then holds for this
    // player's lifetime. The fallback is never null, so callers need not handle a system where
    // libmpv will not start.
    return std::make_unique<LazySoundPlayer>([]() -> std::unique_ptr<SoundPlayer> {
        if (auto player = MpvSoundPlayer::create()) return player;
        return std::make_unique<SilentSoundPlayer>();
    });
}

}  // namespace kavru::calls
