/*
 * Presents the current voice room as a bar and a return mark, and turns presses into events for
 * the room. The getters read the room state afresh each time; the screen itself keeps only the
 * occupants and a few settings, and one `changed` signal covers all of its values. `RoomShareBox`
 * does the same for the share alone, passing requests on as events and repeating changes of the
 * share. `VoiceBarMaker` puts the screens together and links their share button to the one share
 * box.
 */
#include "features/voice/voice_bar.h"

#include "features/voice/voice_moderation.h"
#include "features/voice/voice_texts.h"

#include <QQmlEngine>
#include <QVariantMap>

namespace kavru::voice {

namespace {

// The keys given here are the ones `press` compares with, so a key changed in one place must be
// changed in the other.
VoiceBarControlView voiceBarControlViewOf(const AppLocalizations& texts, const VoiceChannelState& state,
                                          const VoiceBarControl& control) {
    switch (control.kind) {
    case VoiceBarControlKind::share:
        return {QStringLiteral("voice-bar-share"),
                QStringLiteral("screen_share"),
                kBarShare.pick(texts),
                QStringLiteral("plain"),
                1,
                control.enabled};
    case VoiceBarControlKind::stopShare:
        return {QStringLiteral("voice-bar-stop-share"),
                QStringLiteral("stop_screen_share"),
                kBarStopShare.pick(texts),
                QStringLiteral("caution"),
                1,
                control.enabled};
    case VoiceBarControlKind::mute:
        // The icon shows how things are and the label what a press will do: when muted, `mic_off`
        // stands beside the unmute text. The last two values are given for mute alone, the first
        // of them true only while in the channel.
        return {QStringLiteral("voice-bar-mute"),
                state.isMuted ? QStringLiteral("mic_off") : QStringLiteral("mic"),
                (state.isMuted ? kRowUnmute : kRowMute).pick(texts),
                state.isMuted ? QStringLiteral("on") : QStringLiteral("plain"),
                1,
                control.enabled,
                state.status == VoiceChannelStatus::inChannel,
                true};
    case VoiceBarControlKind::deafen:
        return {QStringLiteral("voice-bar-deafen"),
                state.isDeafened ? QStringLiteral("headset_off") : QStringLiteral("headset"),
                (state.isDeafened ? kRowUndeafen : kRowDeafen).pick(texts),
                state.isDeafened ? QStringLiteral("on") : QStringLiteral("plain"),
                0.85,
                control.enabled};
    case VoiceBarControlKind::cameraOff:
        return {QStringLiteral("voice-bar-camera-off"),
                QStringLiteral("videocam"),
                kRowCameraOff.pick(texts),
                QStringLiteral("on"),
                1,
                control.enabled};
    }
    // Reached only by a value outside the listed kinds. The switch has no default, so compilers
    // can warn when a new kind is left out.
    return {};
}

}  // namespace

std::vector<VoiceBarControlView> voiceBarControlViews(const AppLocalizations& texts, const VoiceChannelState& state) {
    std::vector<VoiceBarControlView> views;
    for (const auto& control : voiceBarControls(state)) views.push_back(voiceBarControlViewOf(texts, state, control));
    return views;
}

QString voiceBarName(const AppLocalizations& texts, const VoiceChannelState& state) {
    return state.channelName && !state.channelName->isEmpty() ? *state.channelName : kBarVoiceChannel.pick(texts);
}

// The first state that applies decides, in the order closed, lost, sharing, live, plain. For a
// channel "Lounge" on the server "Club" the tooltip is "Lounge · Club" and the spoken text gets
// "Lounge, Club"; closed and lost leave the server out and put the reason after the dash.
VoiceReturnMarkLines voiceReturnMarkLines(const AppLocalizations& texts, const VoiceChannelState& state,
                                          const std::optional<QString>& serverName, bool anyoneSharing) {
    const auto flags = voiceBarFlags(state, anyoneSharing);
    const QString name = voiceBarName(texts, state);
    const bool knownServer = serverName && !serverName->isEmpty();
    const QString dash = QStringLiteral(" — ");
    if (flags.closed) return {name + dash + kRoomChannelDeleted.pick(texts), kMarkClosed.pick(texts).arg(name)};
    if (flags.lost) return {name + dash + kRoomConnectionLost.pick(texts), kMarkLost.pick(texts).arg(name)};
    const QString tooltip = knownServer ? name + QStringLiteral(" · ") + *serverName : name;
    const QString place = knownServer ? name + QStringLiteral(", ") + *serverName : name;
    if (flags.sharing) return {tooltip, kMarkSharing.pick(texts).arg(place)};
    if (flags.live) return {tooltip, kMarkLiveOthers.pick(texts).arg(place)};
    return {tooltip, kMarkIn.pick(texts).arg(place)};
}

VoiceBarScreen::VoiceBarScreen(VoiceRoomSource& voice, VoiceOccupants& occupants, VoiceBarDoors& doors,
                               std::unique_ptr<AudioDeviceChevron> chevron, std::unique_ptr<PushToTalkState> pushToTalk,
                               QObject* parent)
    : QObject(parent),
      voice_(voice),
      occupants_(occupants),
      doors_(doors),
      chevron_(std::move(chevron)),
      pushToTalk_(std::move(pushToTalk)) {
    // Both objects belong to unique pointers. Unless told otherwise, the QML engine may take a
    // parentless object handed to it by a method for its own and delete it a second time.
    QQmlEngine::setObjectOwnership(chevron_.get(), QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(pushToTalk_.get(), QQmlEngine::CppOwnership);
    // Filled before listening, so the first read already has the occupants.
    occupantsChanged();
    subscriptions_ += voice_.roomStates().listen([this](const VoiceChannelState&) { occupantsChanged(); });
    subscriptions_ += occupants_.changes().listen([this](const QString&) { occupantsChanged(); });
}

VoiceBarScreen::~VoiceBarScreen() {
    *alive_ = false;
}

void VoiceBarScreen::setLanguage(const QString& language) {
    // The texts are looked up by language on each read, so storing the language and signalling is
    // all a change needs.
    if (language == language_) return;
    language_ = language;
    emit changed();
}

void VoiceBarScreen::setServerId(const QString& serverId) {
    if (serverId == serverId_) return;
    serverId_ = serverId;
    emit changed();
}

void VoiceBarScreen::setOpensHere(bool opensHere) {
    if (opensHere == opensHere_) return;
    opensHere_ = opensHere;
    emit changed();
}

// Called for room states as well as occupants, so it signals even when the people are the same:
// the mute or the status may have changed. Without a channel the occupants of an empty id are
// asked for.
void VoiceBarScreen::occupantsChanged() {
    people_ = occupants_.occupantsOf(voice_.roomState().channelId.value_or(QString()));
    emit changed();
}

const AppLocalizations& VoiceBarScreen::texts() const {
    return lookupAppLocalizations(language_);
}

VoiceBarFlags VoiceBarScreen::flags() const {
    return voiceBarFlags(voice_.roomState(), anyoneSharing(people_));
}

bool VoiceBarScreen::shown() const {
    const auto& state = voice_.roomState();
    if (!state.showsBar()) return false;
    // An empty server id shows the bar for a room on any server. With "7" set, a room on "8" or
    // one without a server id stays hidden.
    return serverId_.isEmpty() || state.serverId.value_or(QString()) == serverId_;
}

QString VoiceBarScreen::name() const {
    return voiceBarName(texts(), voice_.roomState());
}

QString VoiceBarScreen::detail() const {
    const auto others = sharingByOthersLine(texts(), people_, voice_.ownUserId().value_or(QString()));
    return voiceBarDetail(texts(), voice_.roomState(), others).text;
}

bool VoiceBarScreen::detailWarning() const {
    // Only the warning is read here, so the line about others sharing is not built.
    return voiceBarDetail(texts(), voice_.roomState(), std::nullopt).warning;
}

QString VoiceBarScreen::glyph() const {
    // Closed is tested before lost, here and in the mark's icon, so a room that is both shows as
    // closed.
    if (closed()) return QStringLiteral("do_not_disturb_on");
    if (lost()) return QStringLiteral("wifi_off");
    return QStringLiteral("headphones");
}

QVariantList VoiceBarScreen::controls() const {
    QVariantList list;
    for (const auto& view : voiceBarControlViews(texts(), voice_.roomState())) {
        // The names are plain strings, so the compiler does not notice when a reader asks for
        // another one. `key` is what comes back to `press`.
        list.append(QVariantMap{{QStringLiteral("key"), view.key},
                                {QStringLiteral("icon"), view.icon},
                                {QStringLiteral("label"), view.label},
                                {QStringLiteral("tone"), view.tone},
                                {QStringLiteral("iconScale"), view.iconScale},
                                {QStringLiteral("enabled"), view.enabled},
                                {QStringLiteral("deviceChevron"), view.deviceChevron},
                                {QStringLiteral("pushToTalkCaption"), view.pushToTalkCaption}});
    }
    return list;
}

QString VoiceBarScreen::leaveIcon() const {
    // With the channel gone there is no call to hang up, so the button looks like a plain
    // dismissal; `leave` sends the same event in both cases.
    return closed() ? QStringLiteral("close") : QStringLiteral("call_end");
}

QString VoiceBarScreen::leaveTone() const {
    return closed() ? QStringLiteral("plain") : QStringLiteral("danger");
}

QString VoiceBarScreen::leaveLabel() const {
    return kRowLeaveChannel.pick(texts());
}

QString VoiceBarScreen::doorHint() const {
    // The hints follow `pressDoor`: nothing when closed, rejoining when lost, opening otherwise.
    if (closed()) return {};
    return (lost() ? kBarRejoinHint : kBarOpenHint).pick(texts());
}

QString VoiceBarScreen::markIcon() const {
    if (closed()) return QStringLiteral("do_not_disturb_on");
    if (lost()) return QStringLiteral("wifi_off");
    return QStringLiteral("volume_up");
}

QString VoiceBarScreen::markTooltip() const {
    const auto& state = voice_.roomState();
    return voiceReturnMarkLines(texts(), state, state.serverName, anyoneSharing(people_)).tooltip;
}

QString VoiceBarScreen::markSpoken() const {
    const auto& state = voice_.roomState();
    return voiceReturnMarkLines(texts(), state, state.serverName, anyoneSharing(people_)).spoken;
}

void VoiceBarScreen::press(const QString& key) {
    const auto& state = voice_.roomState();
    // The controls are worked out again from the present state, so a press on a control that has
    // since gone or been disabled does nothing.
    for (const auto& view : voiceBarControlViews(texts(), state)) {
        if (view.key != key) continue;
        if (!view.enabled) return;
        if (key == u"voice-bar-share") {
            // The room may answer after this screen is gone. The weak copy expires together with
            // the screen's own pointer, and the callback looks at it before touching `this`.
            const std::weak_ptr<bool> alive = alive_;
            voice_.addEvent(VoiceChannelShareBoxRequested{[this, alive] {
                                                              if (!alive.expired()) emit shareBoxAsked();
                                                          },
                                                          ShareRefusalHome::bar});
        } else if (key == u"voice-bar-stop-share") {
            voice_.addEvent(VoiceChannelShareStopRequested{});
        } else if (key == u"voice-bar-mute") {
            // This event, like those for deafen and camera, is a toggle and carries no wanted
            // value.
            voice_.addEvent(VoiceChannelMuteToggled{});
        } else if (key == u"voice-bar-deafen") {
            voice_.addEvent(VoiceChannelDeafenToggled{});
        } else if (key == u"voice-bar-camera-off") {
            voice_.addEvent(VoiceChannelCameraToggled{});
        }
        return;
    }
}

void VoiceBarScreen::leave() {
    voice_.addEvent(VoiceChannelLeaveRequested{});
}

void VoiceBarScreen::rejoin() {
    const auto& state = voice_.roomState();
    // There is nothing to go back to without a channel id. A missing server id or channel name is
    // sent as an empty string, while the server name stays optional.
    if (!state.channelId) return;
    voice_.addEvent(VoiceChannelJoinRequested{*state.channelId, state.serverId.value_or(QString()),
                                              state.channelName.value_or(QString()), state.serverName, false, false});
}

void VoiceBarScreen::pressDoor() {
    if (closed()) return;
    if (lost()) {
        rejoin();
        return;
    }
    const auto& channelId = voice_.roomState().channelId;
    // Opening in place needs both the setting and a channel id; otherwise the doors open the room.
    if (opensHere_ && channelId) {
        emit openHere(*channelId);
        return;
    }
    doors_.openRoom();
}

// True tells the caller that the mark may lead to the room, with nothing sent from here. A lost
// room is rejoined instead and answers false, as do a hidden bar and a closed room.
bool VoiceBarScreen::pressMark() {
    if (!voice_.roomState().showsBar() || closed()) return false;
    if (lost()) {
        rejoin();
        return false;
    }
    return true;
}

RoomShareBox::RoomShareBox(VoiceRoomSource& voice) : voice_(voice), last_(voice.roomState().share) {
    states_ = voice_.roomStates().listen([this](const VoiceChannelState& state) {
        // Room states also change for reasons such as muting; those that leave the share equal are
        // not passed on.
        if (state.share == last_) return;
        // Stored before it is passed on, so a state arriving while listeners run is compared with
        // the newest share.
        last_ = state.share;
        shares_.add(last_);
    });
}

void RoomShareBox::listSources() {
    voice_.addEvent(VoiceChannelMonitorsRequested{});
}

void RoomShareBox::startShare(const QString& sourceId, bool sound, ShareQuality quality) {
    // A refusal of this start is assigned to the surface, while the bar's own share button names
    // the bar.
    voice_.addEvent(VoiceChannelShareRequested{sourceId, sound, quality, ShareRefusalHome::surface});
}

void RoomShareBox::setShareSound(bool on) {
    voice_.addEvent(VoiceChannelShareSoundRequested{on});
}

void RoomShareBox::setShareQuality(ShareQuality quality) {
    voice_.addEvent(VoiceChannelShareQualityRequested{quality});
}

void RoomShareBox::moveShare(const QString& sourceId) {
    voice_.addEvent(VoiceChannelShareMonitorRequested{sourceId});
}

void RoomShareBox::stopShare() {
    voice_.addEvent(VoiceChannelShareStopRequested{});
}

// One share box serves all the screens made here. The toasts come as a function, called in `make`
// and not before.
VoiceBarMaker::VoiceBarMaker(Collaborators collaborators, std::function<ToastMessenger&()> toasts)
    : c_(collaborators), toasts_(std::move(toasts)), shareBox_(collaborators.voice) {}

std::unique_ptr<VoiceBarScreen> VoiceBarMaker::make() {
    auto screen = std::make_unique<VoiceBarScreen>(
        c_.voice, c_.occupants, c_.doors,
        std::make_unique<AudioDeviceChevron>(c_.devices, c_.noise, toasts_(), c_.deviceDoors),
        std::make_unique<PushToTalkState>(c_.pushToTalk));
    // The connection ends with the screen, its context object, but the handler uses this maker,
    // which must therefore outlive the screens it made.
    QObject::connect(screen.get(), &VoiceBarScreen::shareBoxAsked, screen.get(),
                     [this] { c_.shareBoxes.openShareBox(shareBox_); });
    return screen;
}

QString VoiceBarMaker::columnBarQml() const {
    return QStringLiteral("qrc:/qt/qml/Kavru/Voice/VoiceBarColumn.qml");
}

QString VoiceBarMaker::returnMarkQml() const {
    return QStringLiteral("qrc:/qt/qml/Kavru/Voice/VoiceReturnMark.qml");
}

QString VoiceBarMaker::stripBarQml() const {
    return QStringLiteral("qrc:/qt/qml/Kavru/Voice/VoiceBarDock.qml");
}

}  // namespace kavru::voice
