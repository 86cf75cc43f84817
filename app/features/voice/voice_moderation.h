#pragma once

// The toasts of moderator orders, and who shares a screen in a voice room.

#include "base/stream/subscription.h"
#include "core/social/presence_stores.h"
#include "features/voice/voice_channel_state.h"
#include "l10n/app_localizations.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace kavru::voice {

class VoiceChannelBloc;

// The toast line of a moderator's order.
QString voiceModerationLine(const AppLocalizations& texts, const VoiceModerationNotice& notice);
// Anyone in the room shares a screen, the own user included.
bool anyoneSharing(const std::vector<social::VoiceOccupant>& occupants);
// Who else shares: one name, or how many; none when nobody else does.
std::optional<QString> sharingByOthersLine(const AppLocalizations& texts,
                                           const std::vector<social::VoiceOccupant>& occupants,
                                           const QString& selfUserId);

// Where the toasts go.
class ToastShelf {
public:
    virtual ~ToastShelf() = default;
    virtual void showToast(const QString& text) = 0;
};

// Shows every moderation notice of the controller as a toast, worded in the
// language of the moment, for as long as it lives.
class VoiceModerationToasts {
public:
    using TextsLookup = std::function<const AppLocalizations&()>;
    VoiceModerationToasts(VoiceChannelBloc& voice, ToastShelf& toasts, TextsLookup texts);

private:
    ToastShelf& toasts_;
    TextsLookup texts_;
    Subscription subscription_;
};

}  // namespace kavru::voice
