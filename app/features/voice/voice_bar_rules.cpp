/*
 * Turns a voice session's state into what the bar displays. One function derives the flags, and
 * the controls and the detail line both start from those flags, so an alarming session changes all
 * of them together. Nothing is kept between calls: the same arguments give the same answer.
 */
#include "features/voice/voice_bar_rules.h"

#include "features/voice/voice_texts.h"

#include <algorithm>

namespace kavru::voice {

QString runningShareBarLine(const AppLocalizations& texts, const RunningShare& share) {
    const auto& name = share.source.name;
    if (!name || name->isEmpty()) return kBarSharingYourScreen.pick(texts);
    const ShareTarget preset = shareTargetOf(share.quality);
    // A source height of zero or less falls back to the preset. Otherwise the smaller height wins:
    // with a 1080 preset, a 720 source reads 720 and a 1440 source reads 1080.
    const int height = share.source.height > 0 ? std::min(preset.height, share.source.height) : preset.height;
    return kBarSharingSource.pick(texts).arg(*name, QString::number(height), QString::number(preset.frameRate));
}

VoiceBarFlags voiceBarFlags(const VoiceChannelState& state, bool anyoneSharing) {
    VoiceBarFlags flags;
    // A lost session that is still reconnecting does not alarm, so its controls stay while a
    // rejoin is possible.
    flags.lost = state.status == VoiceChannelStatus::lost && !state.isReconnecting;
    flags.closed = state.status == VoiceChannelStatus::closed;
    flags.alarming = flags.lost || flags.closed;
    flags.sharing = state.isSharing();
    flags.live = (flags.sharing || anyoneSharing) && !flags.alarming;
    return flags;
}

std::vector<VoiceBarControl> voiceBarControls(const VoiceChannelState& state) {
    // Passing false loses nothing here: `anyoneSharing` reaches only `live`, which is not read
    // below.
    const auto flags = voiceBarFlags(state, false);
    if (flags.alarming) return {};
    const bool in = state.status == VoiceChannelStatus::inChannel;
    std::vector<VoiceBarControl> controls;
    controls.push_back({flags.sharing ? VoiceBarControlKind::stopShare : VoiceBarControlKind::share, in});
    controls.push_back({VoiceBarControlKind::mute, true});
    controls.push_back(
        {VoiceBarControlKind::deafen, in || (state.status == VoiceChannelStatus::lost && state.isReconnecting)});
    if (state.camera.on) controls.push_back({VoiceBarControlKind::cameraOff, true});
    return controls;
}

VoiceBarDetail voiceBarDetail(const AppLocalizations& texts, const VoiceChannelState& state,
                              const std::optional<QString>& othersSharing) {
    const auto flags = voiceBarFlags(state, false);
    const bool warning = flags.alarming || flags.sharing;
    auto line = [&](const QString& text) { return VoiceBarDetail{text, warning}; };
    // The first match wins, so the order is the priority. A reconnecting session that also shares
    // shows the reconnecting line, still in the warning colour because of the share.
    if (flags.closed) return line(kRoomChannelDeleted.pick(texts));
    if (flags.lost) return line(kRoomConnectionLost.pick(texts));
    if (state.isReconnecting) return line(kRoomReconnecting.pick(texts));
    if (state.share.running) return line(runningShareBarLine(texts, *state.share.running));
    // Refusals other than these two fall through to the ordinary lines below.
    if (state.share.refusalHome == ShareRefusalHome::bar && state.share.refusal) {
        if (*state.share.refusal == ShareRefusal::startFailed) return line(kBarShareStartFailed.pick(texts));
        if (*state.share.refusal == ShareRefusal::screenRecordingMissing)
            return line(kBarAllowScreenCapture.pick(texts));
    }
    if (state.status == VoiceChannelStatus::connecting) return line(kRoomConnecting.pick(texts));
    if (state.camera.on)
        return line(othersSharing ? kBarCameraOn.pick(texts) + QStringLiteral(" · ") + *othersSharing
                                  : kBarCameraOn.pick(texts));
    if (othersSharing) return line(*othersSharing);
    return line(kBarConnected.pick(texts));
}

}  // namespace kavru::voice
