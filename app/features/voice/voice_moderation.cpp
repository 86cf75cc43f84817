/*
 * Turns moderator orders into toast texts and words who is sharing a screen in a channel. A notice
 * from the controller's stream reaches the listener set up in the constructor, is worded in the
 * current language and goes to the toast shelf. The sharing helpers are independent of that path
 * and work on the occupant list they are given.
 */
#include "features/voice/voice_moderation.h"

#include "features/voice/voice_channel_bloc.h"
#include "features/voice/voice_texts.h"

#include <algorithm>

namespace kavru::voice {

QString voiceModerationLine(const AppLocalizations& texts, const VoiceModerationNotice& notice) {
    if (const auto* disconnect = std::get_if<calls::VoiceDisconnectOrder>(&notice.order)) {
        const auto name = disconnect->moderator.name();
        return name ? kVoiceDisconnectedBy.pick(texts).arg(*name) : kVoiceDisconnected.pick(texts);
    }
    const auto& move = std::get<calls::VoiceMoveOrder>(notice.order);
    const auto name = move.moderator.name();
    if (!notice.channelName) return name ? kVoiceMovedBy.pick(texts).arg(*name) : kVoiceMoved.pick(texts);
    // Both replaced in one pass: a name may itself hold "%2".
    return name ? kVoiceMovedToBy.pick(texts).arg(*name, *notice.channelName)
                : kVoiceMovedTo.pick(texts).replace(QStringLiteral("%2"), *notice.channelName);
}

// Counts the own user too, unlike `sharingByOthersLine`.
bool anyoneSharing(const std::vector<social::VoiceOccupant>& occupants) {
    return std::any_of(occupants.begin(), occupants.end(), [](const social::VoiceOccupant& o) { return o.sharing; });
}

std::optional<QString> sharingByOthersLine(const AppLocalizations& texts,
                                           const std::vector<social::VoiceOccupant>& occupants,
                                           const QString& selfUserId) {
    // Points into `occupants`, which outlives this call, so no occupant is copied.
    std::vector<const social::VoiceOccupant*> sharing;
    for (const auto& occupant : occupants) {
        if (occupant.sharing && occupant.userId != selfUserId) sharing.push_back(&occupant);
    }
    if (sharing.empty()) return std::nullopt;
    if (sharing.size() == 1) return kVoiceOneSharing.pick(texts).arg(sharing.front()->nameIn(texts));
    // The number leaves out the own user: with the user and two others sharing, it is 2.
    return kVoiceManySharing.pick(texts).arg(static_cast<qsizetype>(sharing.size()));
}

VoiceModerationToasts::VoiceModerationToasts(VoiceChannelBloc& voice, ToastShelf& toasts, TextsLookup texts)
    : toasts_(toasts), texts_(std::move(texts)) {
    // `texts_` is called for each notice, so a toast follows the language in use when it appears.
    // The listener holds `this`, so the subscription must not outlive this object.
    subscription_ = voice.moderationNotices().listen(
        [this](const VoiceModerationNotice& notice) { toasts_.showToast(voiceModerationLine(texts_(), notice)); });
}

}  // namespace kavru::voice
