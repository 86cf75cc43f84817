#pragma once

// The voice room's rules as plain functions: the grid's columns and pages,
// the seats, the tiles built from the occupants and the media room, what a
// tile says to a screen reader, and the lines of the join foot.

#include "core/calls/room_presence.h"
#include "core/calls/room_video.h"
#include "core/social/presence_stores.h"
#include "features/voice/voice_channel_state.h"
#include "l10n/app_localizations.h"

#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace kavru::voice {

inline constexpr int kRoomTilesPerPage = 16;
inline constexpr int kRoomSeats = 50;
inline constexpr double kRoomColumnWidth = 230.0;
inline constexpr double kRoomMinColumnWidth = 128.0;
inline constexpr double kRoomGridGap = 10.0;

// Columns of the grid for an available width: width ÷ 230 within 2..4, then
// fewer while a column would be narrower than 128.
int roomGridColumns(double width);
// 1 with no tile, else the tiles in pages of 16.
int roomPageCount(int tiles);
// The stored page within the pages that exist.
int roomPageShown(int storedPage, int tiles);
// The first tile of a page and how many it shows.
struct RoomPageSpan {
    int first = 0;
    int count = 0;
    bool operator==(const RoomPageSpan&) const = default;
};
RoomPageSpan roomPage(int page, int tiles);

// "In this room — N of 50".
QString roomSectionLine(const AppLocalizations& texts, int tiles);

using calls::RemoteShare;

enum class RoomTilePictureKind { share, camera, avatar };

// One person in the room as the view shows them. Video tracks are the media
// layer's; a tile only says whether one is there.
struct RoomTile {
    social::VoiceOccupant occupant;
    bool mutedForMe = false;
    bool isSelf = false;
    bool hasShareTrack = false;
    bool isSharing = false;
    bool shareHasSound = false;
    std::optional<double> shareAspectRatio;
    std::optional<QString> shareIdentity;
    bool isMuted = false;
    bool isDeafened = false;
    bool isSpeaking = false;
    bool cameraOn = false;
    bool hasCameraTrack = false;
    // The room identity of the person's camera (another person's tile).
    std::optional<QString> cameraIdentity;
    std::optional<CameraFacing> cameraFacing;
    bool operator==(const RoomTile&) const = default;

    QString nameIn(const AppLocalizations& texts) const { return occupant.nameIn(texts); }
    // The name, with " (you)" on the own tile.
    QString labelIn(const AppLocalizations& texts) const;
    RoomTilePictureKind pictureKind(bool focused) const;
    // The camera picture is mirrored only for the own front camera.
    bool mirrorsCamera() const { return isSelf && cameraFacing.value_or(CameraFacing::front) == CameraFacing::front; }
};

struct RoomTileInputs {
    std::optional<QString> ownUserId;
    bool outside = true;
    std::vector<RemoteShare> remoteShares;
    calls::RoomPresence presence;
    QSet<QString> mutedForMe;
    bool ownMuted = false;
    bool ownDeafened = false;
    bool ownCameraOn = false;
    bool ownShareRunning = false;
    std::optional<CameraFacing> ownFacing;
    bool hasLocalCameraTrack = false;
    bool hasLocalShareTrack = false;
};

// One tile per occupant, in the occupants' order.
std::vector<RoomTile> buildRoomTiles(const std::vector<social::VoiceOccupant>& occupants, const RoomTileInputs& inputs);
bool anyoneSharingInRoom(const std::vector<RoomTile>& tiles);

// The tile's label for a screen reader: its parts joined by ", ".
QString roomTileSpoken(const AppLocalizations& texts, const RoomTile& tile, bool focused);

// The seat of a tile: "seat:" + user id; the index of a seat in a list.
QString seatKeyFor(const RoomTile& tile);
std::optional<int> seatIndexOf(const std::vector<RoomTile>& tiles, const QString& seatKey);

// Why a join was refused, as its line.
QString voiceRefusalLabel(const AppLocalizations& texts, VoiceJoinRefusal refusal);

// The join foot of a channel the user is not in.
struct JoinFoot {
    std::optional<QString> line;
    // The line in the secondary colour rather than the error colour.
    bool lineQuiet = false;
    bool rejoin = false;
    bool enabled = true;
    bool operator==(const JoinFoot&) const = default;
};
JoinFoot joinFootFor(const AppLocalizations& texts, const VoiceChannelState& state, const QString& channelId);

// The room is entered: this channel, connecting or in the channel.
bool inRoom(const VoiceChannelState& state, const QString& channelId);

}  // namespace kavru::voice
