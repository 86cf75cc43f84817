#pragma once

// The voice bar's rules: its alarming flags, the controls it shows and
// enables, and its detail line, from the voice-channel state and who else
// shares.

#include "features/voice/voice_channel_state.h"
#include "l10n/app_localizations.h"

#include <QString>

#include <optional>
#include <vector>

namespace kavru::voice {

// "Sharing <source> · <height>p · <rate> fps"; "Sharing your screen" when
// the source has no name.
QString runningShareBarLine(const AppLocalizations& texts, const RunningShare& share);

struct VoiceBarFlags {
    bool lost = false;
    bool closed = false;
    bool alarming = false;
    bool sharing = false;
    bool live = false;
    bool operator==(const VoiceBarFlags&) const = default;
};
VoiceBarFlags voiceBarFlags(const VoiceChannelState& state, bool anyoneSharing);

enum class VoiceBarControlKind { share, stopShare, mute, deafen, cameraOff };

struct VoiceBarControl {
    VoiceBarControlKind kind;
    bool enabled = true;
    bool operator==(const VoiceBarControl&) const = default;
};
// The controls before Leave, in order.
std::vector<VoiceBarControl> voiceBarControls(const VoiceChannelState& state);

struct VoiceBarDetail {
    QString text;
    // In the warning colour rather than the secondary one.
    bool warning = false;
    bool operator==(const VoiceBarDetail&) const = default;
};
VoiceBarDetail voiceBarDetail(const AppLocalizations& texts, const VoiceChannelState& state,
                              const std::optional<QString>& othersSharing);

}  // namespace kavru::voice
