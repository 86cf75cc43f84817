#pragma once

// A remote screen share's sound as the viewer controls it: whether it is
// played at all (`ShareHeard`) and at which local volume
// (`ShareSoundVolume`). Both speak to the room through `ShareRoom`; a share
// is named by its sharer's room identity ("<user id>:<device id>").

#include "base/state/state_facade.h"
#include "core/calls/room_media_port.h"
#include "base/state/state_holder.h"
#include "l10n/app_localizations.h"

#include <QString>

#include <optional>

namespace kavru {
class ThemeController;
}  // namespace kavru

namespace kavru::calls {

// The room's side of a share's sound; both do nothing while the room is
// not live.
class ShareRoom {
public:
    virtual ~ShareRoom() = default;
    virtual void setShareHeard(bool heard, const QString& identity) = 0;
    // 0 to 2; 1 leaves the sound as it comes.
    virtual void setShareSoundVolume(const QString& identity, double volume) = 0;
};

// One room's share sounds over the media room, by the room's key: a screen
// that outlives its call or channel steers no other room.
class KeyedShareRoom final : public ShareRoom {
public:
    KeyedShareRoom(ShareSounds& sounds, QString roomKey) : sounds_(sounds), roomKey_(std::move(roomKey)) {}
    void setShareHeard(bool heard, const QString& identity) override;
    // Clamped to 0 to 2, as the slider keeps it (a value that is not a
    // number counts as 0).
    void setShareSoundVolume(const QString& identity, double volume) override;

private:
    ShareSounds& sounds_;
    QString roomKey_;
};

// Whether one share's sound is played: the room hears of every change of
// the wanted value, a share left behind is silenced first, and so is the
// last one when this goes.
class ShareHeard {
public:
    explicit ShareHeard(ShareRoom& room) : room_(room) {}
    ~ShareHeard() { silence(); }
    ShareHeard(const ShareHeard&) = delete;
    ShareHeard& operator=(const ShareHeard&) = delete;

    void apply(const QString& identity, bool wanted);

private:
    void silence();

    ShareRoom& room_;
    QString identity_;
    bool applied_ = false;
};

struct ShareSoundLevel {
    double volume = 1.0;
    bool muted = false;
    bool operator==(const ShareSoundLevel&) const = default;
};

// The local volume of one share's sound: a mute that keeps the volume and
// a slider from 0 to 2. Every change is sent; the level is handed back to 1
// when the control moves to another share or goes.
class ShareSoundVolumeCubit final : public Cubit<ShareSoundLevel> {
public:
    static constexpr double kMaxVolume = 2.0;
    static constexpr int kSteps = 40;

    ShareSoundVolumeCubit(ShareRoom& room, QString identity);

    void setIdentity(const QString& identity);
    void toggleMute();
    void setVolume(double volume);

protected:
    void onClose() override { handBack(); }

private:
    void send();
    void handBack();

    ShareRoom& room_;
    QString identity_;
};

// "150%" in English, "%150" in Turkish.
QString shareVolumeLabel(const AppLocalizations& texts, double volume);

// The share sound control as QML sees it.
class ShareSoundVolumeFacade final : public StateFacade {
    Q_OBJECT
    Q_PROPERTY(double volume READ volume NOTIFY stateChanged)
    Q_PROPERTY(bool muted READ muted NOTIFY stateChanged)
    Q_PROPERTY(QString volumeLabel READ volumeLabel NOTIFY stateChanged)
    Q_PROPERTY(double maxVolume READ maxVolume CONSTANT)
    Q_PROPERTY(double step READ step CONSTANT)

public:
    ShareSoundVolumeFacade(ShareRoom& room, const QString& identity, ThemeController& theme, QObject* parent = nullptr);
    ~ShareSoundVolumeFacade() override;

    double volume() const { return cubit_.state().volume; }
    bool muted() const { return cubit_.state().muted; }
    QString volumeLabel() const;
    double maxVolume() const { return ShareSoundVolumeCubit::kMaxVolume; }
    double step() const { return ShareSoundVolumeCubit::kMaxVolume / ShareSoundVolumeCubit::kSteps; }

    Q_INVOKABLE void setIdentity(const QString& identity) { cubit_.setIdentity(identity); }
    Q_INVOKABLE void toggleMute() { cubit_.toggleMute(); }
    Q_INVOKABLE void setVolume(double volume) { cubit_.setVolume(volume); }

private:
    ThemeController& theme_;
    ShareSoundVolumeCubit cubit_;
};

}  // namespace kavru::calls
