#pragma once

// The voice bar and the rail's return mark: what they show of the user's
// voice session, worked out from the voice-channel controller's state and
// who shares in the channel, and the events their controls add. The views
// bind to it and decide nothing.

#include "base/stream/subscription.h"
#include "features/shell/shell_ports.h"
#include "features/voice/audio_devices.h"
#include "features/voice/voice_bar_rules.h"
#include "features/voice/voice_channel_ports.h"
#include "features/voice/voice_room_screen.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

namespace kavru {
class ThemeController;
}  // namespace kavru

namespace kavru::voice {

// Where the bar's door goes while the session is not lost or closed.
class VoiceBarDoors {
public:
    virtual ~VoiceBarDoors() = default;
    virtual void openRoom() = 0;
};

struct VoiceBarControlView {
    QString key;
    QString icon;
    QString label;
    // "plain", "on", "caution" or "danger".
    QString tone;
    double iconScale = 1;
    bool enabled = true;
    bool deviceChevron = false;
    bool pushToTalkCaption = false;
    bool operator==(const VoiceBarControlView&) const = default;
};
std::vector<VoiceBarControlView> voiceBarControlViews(const AppLocalizations& texts, const VoiceChannelState& state);

// The return mark's tooltip and spoken label; `serverName` when known.
struct VoiceReturnMarkLines {
    QString tooltip;
    QString spoken;
    bool operator==(const VoiceReturnMarkLines&) const = default;
};
VoiceReturnMarkLines voiceReturnMarkLines(const AppLocalizations& texts, const VoiceChannelState& state,
                                          const std::optional<QString>& serverName, bool anyoneSharing);

// The name line: the channel's name, or "Voice channel".
QString voiceBarName(const AppLocalizations& texts, const VoiceChannelState& state);

class VoiceBarScreen final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY changed)
    // Empty: the bar shows for every server's session.
    Q_PROPERTY(QString serverId READ serverId WRITE setServerId NOTIFY changed)
    // The bar sits in a server's workspace: its door opens the room there
    // (`openHere`) rather than on a page of its own.
    Q_PROPERTY(bool opensHere READ opensHere WRITE setOpensHere NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString detail READ detail NOTIFY changed)
    Q_PROPERTY(bool detailWarning READ detailWarning NOTIFY changed)
    Q_PROPERTY(bool lost READ lost NOTIFY changed)
    Q_PROPERTY(bool closed READ closed NOTIFY changed)
    Q_PROPERTY(bool alarming READ alarming NOTIFY changed)
    Q_PROPERTY(bool sharing READ sharing NOTIFY changed)
    Q_PROPERTY(bool live READ live NOTIFY changed)
    Q_PROPERTY(QString glyph READ glyph NOTIFY changed)
    Q_PROPERTY(QVariantList controls READ controls NOTIFY changed)
    Q_PROPERTY(QString leaveIcon READ leaveIcon NOTIFY changed)
    Q_PROPERTY(QString leaveTone READ leaveTone NOTIFY changed)
    Q_PROPERTY(QString leaveLabel READ leaveLabel NOTIFY changed)
    Q_PROPERTY(bool doorActive READ doorActive NOTIFY changed)
    Q_PROPERTY(QString doorHint READ doorHint NOTIFY changed)
    Q_PROPERTY(QString markIcon READ markIcon NOTIFY changed)
    Q_PROPERTY(QString markTooltip READ markTooltip NOTIFY changed)
    Q_PROPERTY(QString markSpoken READ markSpoken NOTIFY changed)
    // The device chevron beside Mute.
    Q_PROPERTY(kavru::voice::AudioDeviceChevron* chevron READ chevron CONSTANT)
    // Whether push-to-talk is on: the microphone controls' caption.
    Q_PROPERTY(kavru::voice::PushToTalkState* pushToTalk READ pushToTalk CONSTANT)

public:
    VoiceBarScreen(VoiceRoomSource& voice, VoiceOccupants& occupants, VoiceBarDoors& doors,
                   std::unique_ptr<AudioDeviceChevron> chevron, std::unique_ptr<PushToTalkState> pushToTalk,
                   QObject* parent = nullptr);
    ~VoiceBarScreen() override;

    QString language() const { return language_; }
    void setLanguage(const QString& language);
    QString serverId() const { return serverId_; }
    void setServerId(const QString& serverId);
    bool opensHere() const { return opensHere_; }
    void setOpensHere(bool opensHere);

    bool shown() const;
    QString name() const;
    QString detail() const;
    bool detailWarning() const;
    bool lost() const { return flags().lost; }
    bool closed() const { return flags().closed; }
    bool alarming() const { return flags().alarming; }
    bool sharing() const { return flags().sharing; }
    bool live() const { return flags().live; }
    QString glyph() const;
    QVariantList controls() const;
    QString leaveIcon() const;
    QString leaveTone() const;
    QString leaveLabel() const;
    bool doorActive() const { return !closed(); }
    QString doorHint() const;
    QString markIcon() const;
    QString markTooltip() const;
    QString markSpoken() const;
    AudioDeviceChevron* chevron() const { return chevron_.get(); }
    PushToTalkState* pushToTalk() const { return pushToTalk_.get(); }

    // A control's press by its key; a disabled control does nothing.
    Q_INVOKABLE void press(const QString& key);
    Q_INVOKABLE void leave();
    // Rejoins when lost, opens the room otherwise (here, or on the room's
    // page); nothing when closed.
    Q_INVOKABLE void pressDoor();
    // The mark's click: rejoins when lost, nothing when closed; answers
    // whether it goes on to the channel.
    Q_INVOKABLE bool pressMark();

signals:
    void changed();
    // The share box may open over the whole window.
    void shareBoxAsked();
    // The door of a bar that opens here: the session's channel.
    void openHere(const QString& channelId);

private:
    VoiceBarFlags flags() const;
    void rejoin();
    void occupantsChanged();
    const AppLocalizations& texts() const;

    VoiceRoomSource& voice_;
    VoiceOccupants& occupants_;
    VoiceBarDoors& doors_;
    std::unique_ptr<AudioDeviceChevron> chevron_;
    std::unique_ptr<PushToTalkState> pushToTalk_;
    QString language_ = QStringLiteral("en");
    QString serverId_;
    bool opensHere_ = false;
    std::vector<social::VoiceOccupant> people_;
    SubscriptionBag subscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The voice session's share as the share box sees it: the controller's
// share state and the box's actions as the controller's events.
class RoomShareBox final : public ShareBoxOwner {
public:
    explicit RoomShareBox(VoiceRoomSource& voice);
    const LocalShareState& shareState() const override { return voice_.roomState().share; }
    Stream<LocalShareState>& shareStates() override { return shares_; }
    void listSources() override;
    void startShare(const QString& sourceId, bool sound, ShareQuality quality) override;
    void setShareSound(bool on) override;
    void setShareQuality(ShareQuality quality) override;
    void moveShare(const QString& sourceId) override;
    void stopShare() override;

private:
    VoiceRoomSource& voice_;
    LocalShareState last_;
    Stream<LocalShareState> shares_;
    Subscription states_;
};

// Makes the bars the shell and the workspace place, each over the one
// voice controller with a device chevron of its own; a bar's share button
// opens the share box over the window.
class VoiceBarMaker final : public shell::VoiceFurniture {
public:
    struct Collaborators {
        VoiceRoomSource& voice;
        VoiceOccupants& occupants;
        VoiceBarDoors& doors;
        AudioDeviceSource& devices;
        NoiseSuppressionSource& noise;
        AudioDeviceDoors& deviceDoors;
        ShareBoxWindow& shareBoxes;
        PushToTalkService& pushToTalk;
    };
    // `toasts` is asked for when a bar is made.
    VoiceBarMaker(Collaborators collaborators, std::function<ToastMessenger&()> toasts);

    std::unique_ptr<VoiceBarScreen> make();
    std::unique_ptr<QObject> makeVoiceBar() override { return make(); }
    QString columnBarQml() const override;
    QString returnMarkQml() const override;
    QString stripBarQml() const override;

private:
    Collaborators c_;
    std::function<ToastMessenger&()> toasts_;
    RoomShareBox shareBox_;
};

}  // namespace kavru::voice
