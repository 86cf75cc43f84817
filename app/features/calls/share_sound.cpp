/*
 * Carries the viewer's choices about a share's sound to the room: whether it is heard and how
 * loud. The controls remember the share they steer and what they last asked for, and speak through
 * ShareRoom, where KeyedShareRoom adds its room key. When a control moves to another share or
 * ends, it first undoes what it set on the old one.
 */
#include "features/calls/share_sound.h"

#include "shared/theme/theme_controller.h"

#include <algorithm>
#include <cmath>

namespace kavru::calls {

void ShareHeard::apply(const QString& identity, bool wanted) {
    if (identity != identity_) {
        // Must run before identity_ changes, since silence() addresses the share by that field. It
        // also resets applied_, so a wanted true is sent afresh for the new share, while a wanted
        // false sends nothing more.
        silence();
        identity_ = identity;
    }
    if (wanted == applied_) return;
    applied_ = wanted;
    room_.setShareHeard(wanted, identity_);
}

void ShareHeard::silence() {
    if (!applied_) return;
    applied_ = false;
    room_.setShareHeard(false, identity_);
}

void KeyedShareRoom::setShareHeard(bool heard, const QString& identity) {
    sounds_.setShareHeard(roomKey_, heard, identity);
}

void KeyedShareRoom::setShareSoundVolume(const QString& identity, double volume) {
    // The NaN test comes first because std::clamp would hand NaN back unchanged. Otherwise -0.5
    // becomes 0 and 3 becomes 2.
    const double level = std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, ShareSoundVolumeCubit::kMaxVolume);
    sounds_.setShareSoundVolume(roomKey_, identity, level);
}

ShareSoundVolumeCubit::ShareSoundVolumeCubit(ShareRoom& room, QString identity)
    : Cubit(ShareSoundLevel{}), room_(room), identity_(std::move(identity)) {}

void ShareSoundVolumeCubit::setIdentity(const QString& identity) {
    if (identity == identity_) return;
    // Sent while identity_ still names the old share; the new one then starts from the default
    // level.
    handBack();
    identity_ = identity;
    emitState(ShareSoundLevel{});
}

void ShareSoundVolumeCubit::toggleMute() {
    // The volume stays in the state: muting at 1.5 sends 0, and unmuting sends 1.5 again.
    emitState(ShareSoundLevel{state().volume, !state().muted});
    send();
}

void ShareSoundVolumeCubit::setVolume(double volume) {
    // Not a number counts as silence.
    const double clamped = std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, kMaxVolume);
    // Setting a volume also lifts a mute.
    emitState(ShareSoundLevel{clamped, false});
    send();
}

void ShareSoundVolumeCubit::send() {
    room_.setShareSoundVolume(identity_, state().muted ? 0.0 : state().volume);
}

void ShareSoundVolumeCubit::handBack() {
    // An untouched level needs no undoing. A mute at volume 1 differs from the default, so it is
    // undone.
    if (state() == ShareSoundLevel{}) return;
    room_.setShareSoundVolume(identity_, 1.0);
}

QString shareVolumeLabel(const AppLocalizations& texts, double volume) {
    // Rounded rather than cut, because 1.15 * 100 falls just under 115 in floating point and would
    // show as 114.
    const QString percent = QString::number(std::lround(volume * 100));
    return texts.isTurkish() ? QStringLiteral("%") + percent : percent + QStringLiteral("%");
}

ShareSoundVolumeFacade::ShareSoundVolumeFacade(ShareRoom& room, const QString& identity, ThemeController& theme,
                                               QObject* parent)
    : StateFacade(parent), theme_(theme), cubit_(room, identity) {
    follow(cubit_);
    connect(&theme_, &ThemeController::languageChanged, this, &ShareSoundVolumeFacade::stateChanged);
}

ShareSoundVolumeFacade::~ShareSoundVolumeFacade() {
    stopFollowing();
    cubit_.close();
}

QString ShareSoundVolumeFacade::volumeLabel() const {
    return shareVolumeLabel(lookupAppLocalizations(theme_.language()), volume());
}

}  // namespace kavru::calls
