/*
 * Turns the voice state, the channel's occupants, the room's video tracks, its presence and the
 * personally muted people into the tiles and texts of one channel's room view. A change in any of
 * these sources leads to rebuild, which works out all tiles afresh and ends in publish; that
 * refreshes the row model and emits changed, upon which QML reads the getters again. Paging and
 * language changes go straight to publish, since the tiles stay the same. User actions run the
 * other way, as events added to the controller, and show up only once its new state comes back.
 */
#include "features/voice/voice_room_screen.h"

#include "core/settings/local_audio_prefs.h"
#include "features/voice/voice_channel_bloc.h"
#include "features/voice/voice_texts.h"

#include <QQmlEngine>
#include <QVariantMap>

namespace kavru::voice {

std::set<QString> PrefsMutedForMe::mutedUserIds() const {
    return prefs_.mutedUserIds();
}

Stream<QString>& PrefsMutedForMe::mutedChanges() {
    return prefs_.changes();
}

const VoiceChannelState& BlocRoomSource::roomState() const {
    return voice_.state();
}

Stream<VoiceChannelState>& BlocRoomSource::roomStates() {
    return voice_.stream();
}

std::optional<QString> BlocRoomSource::ownUserId() const {
    return voice_.ownUserId();
}

void BlocRoomSource::addEvent(VoiceChannelEvent event) {
    voice_.add(std::move(event));
}

VoiceRoomScreen::VoiceRoomScreen(Inputs inputs, VoiceRoomSource& voice, VoiceOccupants& occupants,
                                 calls::RoomVideo& video, calls::RoomVolumeView* presence, MutedForMeSource* muted,
                                 QObject* parent)
    : QObject(parent),
      inputs_(std::move(inputs)),
      voice_(voice),
      occupants_(occupants),
      video_(video),
      presence_(presence),
      muted_(muted) {
    // The model is a member of this screen, not a heap object of its own, so the QML engine must
    // never take ownership and delete it.
    QQmlEngine::setObjectOwnership(&tileModel_, QQmlEngine::CppOwnership);
    // The listeners ignore what the streams carry: rebuild reads every source anew, so the order
    // in which the sources report doesn't matter. The subscription bag is the last member declared
    // and thus the first destroyed, which ends the listening before the tiles and the model go.
    subscriptions_ += voice_.roomStates().listen([this](const VoiceChannelState&) { rebuild(); });
    subscriptions_ += occupants_.changes().listen([this](const QString&) { rebuild(); });
    subscriptions_ += video_.trackChanges().listen([this](const std::monostate&) { rebuild(); });
    if (presence_)
        subscriptions_ += presence_->presenceChanges().listen([this](const calls::RoomPresence&) { rebuild(); });
    if (muted_) subscriptions_ += muted_->mutedChanges().listen([this](const QString&) { rebuild(); });
    // Fills the tiles at once, without waiting for a source to report a change.
    rebuild();
}

VoiceRoomScreen::~VoiceRoomScreen() = default;

QVariant RoomTilesModel::data(const QModelIndex& index, int role) const {
    if (role != TileRole || !index.isValid() || index.row() >= rowCount()) return {};
    return rowAt(index.row());
}

// Has to name the same field that pageTiles writes. With a mismatch each row would get an empty
// key, and rows could no longer be told apart.
QString RoomTilesModel::keyOf(const QVariantMap& row) const {
    return row.value(QStringLiteral("seatKey")).toString();
}

// The stored tiles hold no worded text of this screen; names and spoken lines are worded in
// pageTiles, so a new language needs a publish but no rebuild.
void VoiceRoomScreen::setLanguage(const QString& language) {
    if (language == language_) return;
    language_ = language;
    emit languageChanged();
    publish();
}

void VoiceRoomScreen::publish() {
    std::vector<QVariantMap> rows;
    // The rows come from pageTiles itself, so the model and the list property show the same page.
    // They are set before changed is emitted, so a handler of that signal already finds the new
    // rows.
    for (const QVariant& tile : pageTiles()) rows.push_back(tile.toMap());
    tileModel_.setRows(std::move(rows));
    emit changed();
}

const AppLocalizations& VoiceRoomScreen::texts() const {
    return lookupAppLocalizations(language_);
}

bool VoiceRoomScreen::inRoom() const {
    return voice::inRoom(voice_.roomState(), inputs_.channelId);
}

bool VoiceRoomScreen::connecting() const {
    return inRoom() && voice_.roomState().status == VoiceChannelStatus::connecting;
}

// Looks at the status alone, whichever channel the session is in. The toggles therefore ask inRoom
// as well, which ties the session to this screen's channel.
bool VoiceRoomScreen::inChannel() const {
    return voice_.roomState().status == VoiceChannelStatus::inChannel;
}

void VoiceRoomScreen::rebuild() {
    const VoiceChannelState& state = voice_.roomState();
    const bool here = voice::inRoom(state, inputs_.channelId);
    // Outside the room the view starts over at the first page, so a later join doesn't open on an
    // old one.
    if (!here) page_ = 0;
    RoomTileInputs in;
    in.ownUserId = voice_.ownUserId();
    in.outside = !here;
    if (here && presence_) in.presence = presence_->presence();
    if (muted_)
        for (const QString& id : muted_->mutedUserIds()) in.mutedForMe.insert(id);
    // These flags describe the session the user is in, which may be in another channel. Left at
    // their defaults here, they can't leak onto this channel's tiles.
    if (here) {
        in.ownMuted = state.isMuted;
        in.ownDeafened = state.isDeafened;
        in.ownCameraOn = state.camera.on;
        in.ownShareRunning = state.isSharing();
        in.remoteShares = video_.remoteShares();
        in.hasLocalCameraTrack = video_.localCameraTrack() != nullptr;
        in.hasLocalShareTrack = video_.localShareTrack() != nullptr;
    }
    in.ownFacing = state.camera.facing;
    tiles_ = buildRoomTiles(occupants_.occupantsOf(inputs_.channelId), in);
    // Another person's camera shows once its picture has arrived; until
    // then the tile keeps the avatar.
    for (RoomTile& tile : tiles_) {
        // With the flag cleared, pageTiles hands out a null cameraTrack. When the track arrives,
        // trackChanges triggers another rebuild, which finds it and leaves the flag set.
        if (!tile.isSelf && tile.hasCameraTrack && !cameraTrackOf(tile)) tile.hasCameraTrack = false;
    }
    publish();
}

QString VoiceRoomScreen::sectionLine() const {
    return roomSectionLine(texts(), static_cast<int>(tiles_.size()));
}

QString VoiceRoomScreen::countLine() const {
    return kRoomCount.pick(texts()).arg(tiles_.size());
}

namespace {

const char* roomScreenPictureName(RoomTilePictureKind kind) {
    switch (kind) {
    case RoomTilePictureKind::share:
        return "share";
    case RoomTilePictureKind::camera:
        return "camera";
    case RoomTilePictureKind::avatar:
        return "avatar";
    }
    return "avatar";
}

}  // namespace

QObject* VoiceRoomScreen::cameraTrackOf(const RoomTile& tile) const {
    if (tile.isSelf) return video_.localCameraTrack();
    // A tile without a camera identity of its own is looked up by its user id.
    return video_.cameraTrack(tile.cameraIdentity.value_or(tile.occupant.userId));
}

// There is no fallback to the user id here, unlike for cameras: a remote tile without a share
// identity has no share picture.
QObject* VoiceRoomScreen::shareTrackOf(const RoomTile& tile) const {
    if (tile.isSelf) return tile.hasShareTrack ? video_.localShareTrack() : nullptr;
    return tile.shareIdentity ? video_.shareTrack(*tile.shareIdentity) : nullptr;
}

QVariantList VoiceRoomScreen::pageTiles() const {
    const auto& l10n = texts();
    const auto span = roomPage(pageShown(), static_cast<int>(tiles_.size()));
    QVariantList list;
    for (int i = span.first; i < span.first + span.count; ++i) {
        const RoomTile& tile = tiles_[static_cast<size_t>(i)];
        // Muted is passed on only without deafened: a tile with both set gives deafened true and
        // muted false, so the view marks one state, not two.
        list.append(QVariantMap{
            {QStringLiteral("seatKey"), seatKeyFor(tile)},
            {QStringLiteral("userId"), tile.occupant.userId},
            {QStringLiteral("name"), tile.nameIn(l10n)},
            {QStringLiteral("spoken"), roomTileSpoken(l10n, tile, false)},
            {QStringLiteral("isSelf"), tile.isSelf},
            {QStringLiteral("isBot"), tile.occupant.isBot},
            {QStringLiteral("sharing"), tile.isSharing},
            {QStringLiteral("deafened"), tile.isDeafened},
            {QStringLiteral("muted"), tile.isMuted && !tile.isDeafened},
            {QStringLiteral("serverMuted"), tile.occupant.serverMuted},
            {QStringLiteral("mutedForMe"), tile.mutedForMe},
            {QStringLiteral("speaking"), tile.isSpeaking},
            {QStringLiteral("picture"), QString::fromLatin1(roomScreenPictureName(tile.pictureKind(false)))},
            {QStringLiteral("cameraTrack"), QVariant::fromValue(tile.hasCameraTrack ? cameraTrackOf(tile) : nullptr)},
            {QStringLiteral("shareTrack"), QVariant::fromValue(shareTrackOf(tile))},
            {QStringLiteral("mirrored"), tile.mirrorsCamera()},
        });
    }
    return list;
}

// Pages count from zero inside and from one in the label: page 0 of 3 reads "1 / 3".
QString VoiceRoomScreen::pageLabel() const {
    return QStringLiteral("%1 / %2").arg(pageShown() + 1).arg(pageCount());
}

JoinFoot VoiceRoomScreen::foot() const {
    return joinFootFor(texts(), voice_.roomState(), inputs_.channelId);
}

QString VoiceRoomScreen::joinLabel() const {
    return (foot().rejoin ? kRoomRejoin : kRoomJoin).pick(texts());
}

// A server mute counts as muted in the label, while the tooltip below names it as such, ahead of
// the user's own mute.
QString VoiceRoomScreen::muteLabel() const {
    return (muted() || serverMuted() ? kRowUnmute : kRowMute).pick(texts());
}

QString VoiceRoomScreen::muteTooltip() const {
    if (serverMuted()) return kRowServerMuted.pick(texts());
    return (muted() ? kRowUnmute : kRowMute).pick(texts());
}

QString VoiceRoomScreen::deafenTooltip() const {
    return (deafened() ? kRowUndeafen : kRowDeafen).pick(texts());
}

QString VoiceRoomScreen::cameraTooltip() const {
    return (cameraOn() ? kRowCameraOff : kRowCameraOn).pick(texts());
}

void VoiceRoomScreen::previousPage() {
    const int shown = pageShown();
    if (shown <= 0) return;
    page_ = shown - 1;
    publish();
}

void VoiceRoomScreen::nextPage() {
    // Steps from the page actually shown, not from page_, since the number of tiles may have
    // changed since page_ was set. With 3 pages, page 2 is the last: 2 >= 3 - 1 stops here and
    // nothing is published.
    const int shown = pageShown();
    if (shown >= pageCount() - 1) return;
    page_ = shown + 1;
    publish();
}

void VoiceRoomScreen::join() {
    if (inRoom() || !joinEnabled()) return;
    const VoiceChannelState& state = voice_.roomState();
    voice_.addEvent(VoiceChannelJoinRequested{inputs_.channelId,
                                              inputs_.serverId.value_or(state.serverId.value_or(QString())),
                                              inputs_.channelName, state.serverName, false, false});
}

void VoiceRoomScreen::toggleMute() {
    if (inChannel() && inRoom() && !serverMuted()) voice_.addEvent(VoiceChannelMuteToggled{});
}

void VoiceRoomScreen::toggleDeafen() {
    if (inChannel() && inRoom()) voice_.addEvent(VoiceChannelDeafenToggled{});
}

void VoiceRoomScreen::toggleCamera() {
    // A press while the camera is still starting is dropped, so it can't toggle a start that
    // hasn't settled.
    if (inChannel() && inRoom() && !cameraStarting()) voice_.addEvent(VoiceChannelCameraToggled{});
}

void VoiceRoomScreen::leave() {
    // Needs no inChannel, unlike the toggles, so the user can also leave while the room is still
    // connecting.
    if (inRoom()) voice_.addEvent(VoiceChannelLeaveRequested{});
}

}  // namespace kavru::voice
