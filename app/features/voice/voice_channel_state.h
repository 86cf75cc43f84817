/*
 * Declares plain value types that carry no behaviour beyond a few predicates on the state.
 * Requests from the screens and signals the controller raises for itself share one variant, so
 * both reach it the same way, and an event struct has to be listed in that variant before it can
 * be added. What comes back is a single state value, compared as a whole. The predicates combine
 * the status with the reconnecting flag, so callers need not repeat which statuses count as being
 * in a channel.
 */
#pragma once

// The user's one voice-channel session as the voice screens see it, and the
// events they and the controller itself add to the voice-channel controller.

#include "core/calls/channel_room_port.h"
#include "core/calls/voice_channel_signaling_service.h"
#include "core/calls/voice_channel_signals.h"
#include "features/voice/voice_share.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>

namespace kavru::voice {

// `lost` and `closed` differ for the predicates below: `lost` still counts as being in the
// channel, while `closed` does not, though both keep the bar showing.
enum class VoiceChannelStatus { out, connecting, inChannel, lost, closed };

// Why the last join was refused.
enum class VoiceJoinRefusal { noFrameEncryption, onCall, full, gone, failed };

enum class CameraRefusal { denied, failed };
enum class CameraFacing { front, back };

// The own camera in the channel.
struct LocalCameraState {
    bool on = false;
    bool starting = false;
    std::optional<CameraRefusal> refusal;
    std::optional<CameraFacing> facing;
    bool operator==(const LocalCameraState&) const = default;
};

// A default-constructed value means no session: status `out` and no channel. The defaulted
// equality takes in every field, so a field added here needs its own `==` and makes two states
// differ when it changes.
struct VoiceChannelState {
    VoiceChannelStatus status = VoiceChannelStatus::out;
    std::optional<QString> channelId;
    std::optional<QString> channelName;
    std::optional<QString> serverId;
    std::optional<QString> serverName;
    bool isMuted = false;
    // Connecting or in the channel: the room reconnects. Lost: the rejoin
    // window is open.
    bool isReconnecting = false;
    // Kept with its own channel id below, apart from `channelId`, so a refusal can name a channel
    // other than the one the session is in.
    std::optional<VoiceJoinRefusal> refusal;
    std::optional<QString> refusedChannelId;
    LocalShareState share;
    LocalCameraState camera;
    // Separate from `isMuted`, so the state can hold the user's own mute and the server's at the
    // same time.
    bool isServerMuted = false;
    bool isDeafened = false;
    bool operator==(const VoiceChannelState&) const = default;

    // Holds through `lost` whether or not the rejoin window is still open. With status `lost` and
    // channel "a", "a" gives true and "b" false; with `closed`, "a" gives false even if the id is
    // still set. An unset `channelId` matches no channel, not even an empty string.
    bool isIn(const QString& channel) const {
        return (status == VoiceChannelStatus::connecting || status == VoiceChannelStatus::inChannel ||
                status == VoiceChannelStatus::lost) &&
               channelId == channel;
    }
    // Narrower than `isIn`: once the rejoin window has ended, `lost` with `isReconnecting` false
    // is no longer up, although `isIn` still holds for its channel.
    bool isSessionUp() const {
        return status == VoiceChannelStatus::connecting || status == VoiceChannelStatus::inChannel ||
               (status == VoiceChannelStatus::lost && isReconnecting);
    }
    bool showsBar() const { return status != VoiceChannelStatus::out; }
    bool isSharing() const { return share.running.has_value(); }
};

// A moderator's order as the toasts word it, with the name of the channel
// moved to when it was found.
struct VoiceModerationNotice {
    calls::VoiceModerationOrder order;
    // Read for move orders; the line for a disconnect ignores it. Unset, it leads to a wording
    // without the channel.
    std::optional<QString> channelName;
    bool operator==(const VoiceModerationNotice&) const = default;
};

// The screens' events.
struct VoiceChannelJoinRequested {
    QString channelId;
    QString serverId;
    std::optional<QString> channelName;
    std::optional<QString> serverName;
    bool muted = false;
    bool deafened = false;
};
// Empty events need a struct each, since the type alone tells the variant's alternatives apart.
struct VoiceChannelLeaveRequested {};
struct VoiceChannelMuteToggled {};
struct VoiceChannelDeafenToggled {};
struct VoiceChannelCameraToggled {};
struct VoiceChannelRosterObserved {
    QString channelId;
};
struct VoiceChannelKeyReceived {
    // Shared and const: copying the event copies a pointer, not the key message, and a handler
    // cannot change it for others.
    std::shared_ptr<const calls::VoiceKeyEvent> key;
};
struct VoiceChannelConnectionLost {};
struct VoiceChannelClosedByServer {
    QString channelId;
};
struct VoiceChannelChannelsNarrowed {
    QString serverId;
    // Channel id → name, for every channel the server lists now.
    std::map<QString, QString> channelNames;
};
struct VoiceChannelMonitorsRequested {};
// Has no equality, unlike the share requests below, because a `std::function` cannot be compared
// with another. Calling an empty `onReady` would throw.
struct VoiceChannelShareBoxRequested {
    // Called when the share box may open.
    std::function<void()> onReady;
    ShareRefusalHome refusalHome = ShareRefusalHome::surface;
};
struct VoiceChannelShareRequested {
    QString sourceId;
    bool sound = false;
    ShareQuality quality = ShareQuality::clear;
    ShareRefusalHome refusalHome = ShareRefusalHome::surface;
    bool operator==(const VoiceChannelShareRequested&) const = default;
};
// This and the next two events each carry one aspect of a share, so a sender need not know the
// current values of the others.
struct VoiceChannelShareSoundRequested {
    bool sound = false;
    bool operator==(const VoiceChannelShareSoundRequested&) const = default;
};
struct VoiceChannelShareMonitorRequested {
    QString sourceId;
    bool operator==(const VoiceChannelShareMonitorRequested&) const = default;
};
struct VoiceChannelShareQualityRequested {
    ShareQuality quality = ShareQuality::clear;
    bool operator==(const VoiceChannelShareQualityRequested&) const = default;
};
struct VoiceChannelShareStopRequested {};
struct VoiceChannelDisconnectedByModerator {
    calls::VoiceDisconnectOrder order;
};
struct VoiceChannelMovedByModerator {
    calls::VoiceMoveOrder order;
};

// The controller's own events.
struct VoiceChannelSocketStateChanged {
    bool connected = false;
};
struct VoiceChannelRejoinWindowEnded {};
struct VoiceChannelCallRoomJoined {};
struct VoiceChannelRotateNow {};
struct VoiceChannelRotationApply {};
struct VoiceChannelShareRefusalExpired {};
struct VoiceChannelSharePicturesArrived {
    SharePictures pictures;
};
struct VoiceChannelReconnectingChanged {
    bool reconnecting = false;
};
struct VoiceChannelRoomEnded {
    calls::RoomEnding ending = calls::RoomEnding::ejected;
};
struct VoiceChannelLeaseEnded {
    // Names the lease that ended, so a handler can tell a late event about an earlier lease from
    // one about the lease held now. The shared pointer keeps that lease alive while the event
    // waits.
    std::shared_ptr<calls::ChannelLease> lease;
    calls::LeaseEnd end;
};
struct VoiceChannelRoomRestarted {
    std::shared_ptr<calls::ChannelLease> lease;
};

using VoiceChannelEvent =
    std::variant<VoiceChannelJoinRequested, VoiceChannelLeaveRequested, VoiceChannelMuteToggled,
                 VoiceChannelDeafenToggled, VoiceChannelCameraToggled, VoiceChannelRosterObserved,
                 VoiceChannelKeyReceived, VoiceChannelConnectionLost, VoiceChannelClosedByServer,
                 VoiceChannelChannelsNarrowed, VoiceChannelMonitorsRequested, VoiceChannelShareBoxRequested,
                 VoiceChannelShareRequested, VoiceChannelShareSoundRequested, VoiceChannelShareMonitorRequested,
                 VoiceChannelShareQualityRequested, VoiceChannelShareStopRequested, VoiceChannelDisconnectedByModerator,
                 VoiceChannelMovedByModerator, VoiceChannelSocketStateChanged, VoiceChannelRejoinWindowEnded,
                 VoiceChannelCallRoomJoined, VoiceChannelRotateNow, VoiceChannelRotationApply,
                 VoiceChannelShareRefusalExpired, VoiceChannelSharePicturesArrived, VoiceChannelReconnectingChanged,
                 VoiceChannelRoomEnded, VoiceChannelLeaseEnded, VoiceChannelRoomRestarted>;

}  // namespace kavru::voice
