/*
 * Turns voice channel state into what a room view shows, as functions that keep no state of their
 * own. Occupants and a snapshot of media inputs go through buildRoomTiles, which sends each
 * occupant to the builder for the own tile or for another person's; the finished tiles then feed
 * the picture choice, the spoken label and the seat lookup. Grid and page arithmetic needs only a
 * width or a tile count. The join foot and the in-room test read the channel state instead of
 * tiles.
 */
#include "features/voice/room_rules.h"

#include "features/voice/voice_texts.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace kavru::voice {

int roomGridColumns(double width) {
    // Written as a negation so that NaN, which fails every comparison, also gets 2 columns.
    if (!(width > 0)) return 2;
    // The lower clamp can ask for more columns than fit, which the loop below corrects. A width of
    // 260 gives 1, clamped to 2, but (260 - 10) / 2 = 125 is under 128, so it ends at 1. At 266
    // each column is exactly 128 and 2 stay.
    int columns = std::clamp(static_cast<int>(std::floor(width / kRoomColumnWidth)), 2, 4);
    while (columns > 1 && (width - kRoomGridGap * (columns - 1)) / columns < kRoomMinColumnWidth) --columns;
    return columns;
}

int roomPageCount(int tiles) {
    if (tiles <= 0) return 1;
    // Rounds up in integer arithmetic: 16 tiles give 31 / 16 = 1 page, 17 give 32 / 16 = 2.
    return (tiles + kRoomTilesPerPage - 1) / kRoomTilesPerPage;
}

int roomPageShown(int storedPage, int tiles) {
    // roomPageCount is at least 1, so the upper bound never falls below 0 as std::clamp requires.
    // A stored page 3 with 20 tiles left shows page 1.
    return std::clamp(storedPage, 0, roomPageCount(tiles) - 1);
}

RoomPageSpan roomPage(int page, int tiles) {
    const int first = kRoomTilesPerPage * std::max(page, 0);
    // A page past the end keeps its start but shows nothing; with 20 tiles, page 1 is {16, 4} and
    // page 2 is {32, 0}.
    if (first >= tiles) return {first, 0};
    return {first, std::min(kRoomTilesPerPage, tiles - first)};
}

QString roomSectionLine(const AppLocalizations& texts, int tiles) {
    return kRoomSection.pick(texts).arg(tiles).arg(kRoomSeats);
}

QString RoomTile::labelIn(const AppLocalizations& texts) const {
    return isSelf ? nameIn(texts) + kTileYouSuffix.pick(texts) : nameIn(texts);
}

RoomTilePictureKind RoomTile::pictureKind(bool focused) const {
    const bool liveCamera = cameraOn && hasCameraTrack;
    // A share wins over the camera, except on a focused tile whose camera is on and has a track.
    if (isSharing && !(focused && liveCamera)) return RoomTilePictureKind::share;
    return liveCamera ? RoomTilePictureKind::camera : RoomTilePictureKind::avatar;
}

namespace {

// The part of a room identity before the first colon, or the whole string when it has none: "u1:x"
// gives "u1".
QString roomUserPartOf(const QString& identity) {
    return identity.section(QLatin1Char(':'), 0, 0);
}

RoomTile ownRoomTile(const social::VoiceOccupant& occupant, const RoomTileInputs& in) {
    RoomTile tile{.occupant = occupant, .isSelf = true};
    // The occupant's sharing flag counts only while outside; otherwise the local share state alone
    // decides, so a stale flag cannot mark the own tile as sharing.
    tile.isSharing = in.ownShareRunning || (in.outside && occupant.sharing);
    tile.hasShareTrack = in.ownShareRunning && in.hasLocalShareTrack;
    tile.isMuted = in.ownMuted;
    tile.isDeafened = in.ownDeafened;
    tile.cameraOn = in.ownCameraOn;
    tile.isSpeaking = in.presence.localSpeaking;
    // With the camera off, the track flag and facing keep their defaults even if a local track
    // still exists.
    if (in.ownCameraOn) {
        tile.hasCameraTrack = in.hasLocalCameraTrack;
        tile.cameraFacing = in.ownFacing;
    }
    return tile;
}

RoomTile otherRoomTile(const social::VoiceOccupant& occupant, const RoomTileInputs& in) {
    RoomTile tile{.occupant = occupant, .mutedForMe = in.mutedForMe.contains(occupant.userId)};
    // The first share whose user part matches is used; further shares by the same person are
    // ignored.
    const auto share = std::find_if(in.remoteShares.begin(), in.remoteShares.end(), [&](const RemoteShare& s) {
        return roomUserPartOf(s.identity) == occupant.userId;
    });
    if (share != in.remoteShares.end()) {
        tile.isSharing = true;
        tile.hasShareTrack = true;
        tile.shareHasSound = share->hasSound;
        tile.shareIdentity = share->identity;
        // Without two positive dimensions the ratio stays empty, which also avoids dividing by
        // zero. The cast keeps the fraction: 1920 by 1080 gives about 1.78, not 1.
        if (share->width > 0 && share->height > 0)
            tile.shareAspectRatio = static_cast<double>(share->width) / share->height;
    } else {
        tile.isSharing = in.outside && occupant.sharing;
    }
    const auto& people = in.presence.participants;
    const auto participant = std::find_if(
        people.begin(), people.end(), [&](const calls::RoomParticipant& p) { return p.userId() == occupant.userId; });
    // An occupant with no matching participant keeps the defaults: not muted, not speaking, camera
    // off.
    if (participant != people.end()) {
        tile.isMuted = participant->muted;
        tile.isDeafened = participant->deafened;
        tile.cameraOn = participant->onCamera;
        tile.hasCameraTrack = participant->onCamera;
        if (participant->onCamera) tile.cameraIdentity = participant->identity;
        // A server-muted person is never shown as speaking, whatever the media room reports.
        tile.isSpeaking = participant->speaking && !occupant.serverMuted;
    }
    return tile;
}

}  // namespace

std::vector<RoomTile> buildRoomTiles(const std::vector<social::VoiceOccupant>& occupants,
                                     const RoomTileInputs& inputs) {
    std::vector<RoomTile> tiles;
    tiles.reserve(occupants.size());
    for (const auto& occupant : occupants) {
        // Without an own user id no tile counts as self, so every occupant takes the other path.
        const bool own = inputs.ownUserId && *inputs.ownUserId == occupant.userId;
        tiles.push_back(own ? ownRoomTile(occupant, inputs) : otherRoomTile(occupant, inputs));
    }
    return tiles;
}

bool anyoneSharingInRoom(const std::vector<RoomTile>& tiles) {
    return std::any_of(tiles.begin(), tiles.end(), [](const RoomTile& t) { return t.isSharing; });
}

// The order of the parts is the order they are read out. A camera that is off is mentioned only on
// the own tile, and deafened replaces muted, while a server mute is added beside either.
QString roomTileSpoken(const AppLocalizations& texts, const RoomTile& tile, bool focused) {
    QStringList parts{tile.nameIn(texts)};
    if (tile.occupant.isBot) parts << kTileBot.pick(texts);
    if (tile.isSelf) parts << kTileYou.pick(texts);
    if (tile.isSharing) parts << (tile.isSelf ? kTileSharingOwn : kTileSharing).pick(texts);
    if (tile.cameraOn)
        parts << kTileCameraOn.pick(texts);
    else if (tile.isSelf)
        parts << kTileCameraOff.pick(texts);
    if (tile.isDeafened)
        parts << kTileDeafened.pick(texts);
    else if (tile.isMuted)
        parts << kTileMuted.pick(texts);
    if (tile.occupant.serverMuted) parts << kTileServerMuted.pick(texts);
    if (tile.mutedForMe) parts << kTileMutedForMe.pick(texts);
    if (tile.isSpeaking) parts << kTileSpeaking.pick(texts);
    if (focused) parts << kTileFocused.pick(texts);
    return parts.join(QStringLiteral(", "));
}

QString seatKeyFor(const RoomTile& tile) {
    return QStringLiteral("seat:") + tile.occupant.userId;
}

// Compares user-based keys, so a seat is still found after the tiles are reordered; empty once
// that person has no tile.
std::optional<int> seatIndexOf(const std::vector<RoomTile>& tiles, const QString& seatKey) {
    for (size_t i = 0; i < tiles.size(); ++i)
        if (seatKeyFor(tiles[i]) == seatKey) return static_cast<int>(i);
    return std::nullopt;
}

QString voiceRefusalLabel(const AppLocalizations& texts, VoiceJoinRefusal refusal) {
    switch (refusal) {
    case VoiceJoinRefusal::onCall:
        return kRefusedOnCall.pick(texts);
    case VoiceJoinRefusal::full:
        return kRefusedFull.pick(texts);
    case VoiceJoinRefusal::gone:
        return kRefusedGone.pick(texts);
    case VoiceJoinRefusal::failed:
        return kRefusedFailed.pick(texts);
    case VoiceJoinRefusal::noFrameEncryption:
        return kVoiceNoFrameEncryption.pick(texts);
    }
    // Reached only by a value outside the listed cases. With no default label, compilers can warn
    // when a new refusal lacks a case.
    return kRefusedFailed.pick(texts);
}

bool inRoom(const VoiceChannelState& state, const QString& channelId) {
    return state.channelId == channelId &&
           (state.status == VoiceChannelStatus::connecting || state.status == VoiceChannelStatus::inChannel);
}

// Closed, reconnecting and lost apply only when the state is about this channel, and each outranks
// a refusal. Rejoin is set for both forms of loss, but the foot is disabled while reconnecting or
// once closed.
JoinFoot joinFootFor(const AppLocalizations& texts, const VoiceChannelState& state, const QString& channelId) {
    const bool here = state.channelId == channelId;
    const bool lost = here && state.status == VoiceChannelStatus::lost;
    const bool lostHere = lost && !state.isReconnecting;
    const bool rejoinWindow = lost && state.isReconnecting;
    const bool closedHere = here && state.status == VoiceChannelStatus::closed;
    JoinFoot foot;
    foot.rejoin = lostHere || rejoinWindow;
    foot.enabled = !closedHere && !rejoinWindow;
    if (closedHere) {
        foot.line = kRoomChannelDeleted.pick(texts);
    } else if (rejoinWindow) {
        foot.line = kRoomReconnecting.pick(texts);
        foot.lineQuiet = true;
    } else if (lostHere) {
        // Unlike the reconnecting line, this one keeps lineQuiet false and leaves the foot
        // enabled, so the user can rejoin by hand.
        foot.line = kRoomConnectionLost.pick(texts);
    } else if (state.refusal && state.refusedChannelId == channelId) {
        foot.line = voiceRefusalLabel(texts, *state.refusal);
    }
    return foot;
}

}  // namespace kavru::voice
