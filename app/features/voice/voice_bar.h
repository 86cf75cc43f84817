#pragma once

// The voice bar and the rail's return mark: what they show of the user's
// voice session, worked out from the voice-channel controller's state and
// who shares in the channel, and the events their controls add. The views
// bind to it and decide nothing.

#include "base/stream/subscription.h"
#include "features/voice/voice_bar_rules.h"
#include "features/voice/voice_channel_ports.h"
#include "features/voice/voice_room_screen.h"

#include <QObject>
#include <QQmlParserStatus>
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

public:
    VoiceBarScreen(VoiceRoomSource& voice, VoiceOccupants& occupants, VoiceBarDoors& doors, QObject* parent = nullptr);
    ~VoiceBarScreen() override;

    QString language() const { return language_; }
    void setLanguage(const QString& language);
    QString serverId() const { return serverId_; }
    void setServerId(const QString& serverId);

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

    // A control's press by its key; a disabled control does nothing.
    Q_INVOKABLE void press(const QString& key);
    Q_INVOKABLE void leave();
    // Rejoins when lost, opens the room otherwise; nothing when closed.
    Q_INVOKABLE void pressDoor();
    // The mark's click: rejoins when lost, nothing when closed; answers
    // whether it goes on to the channel.
    Q_INVOKABLE bool pressMark();

signals:
    void changed();
    // The share box may open over the whole window.
    void shareBoxAsked();

private:
    VoiceBarFlags flags() const;
    void rejoin();
    void occupantsChanged();
    const AppLocalizations& texts() const;

    VoiceRoomSource& voice_;
    VoiceOccupants& occupants_;
    VoiceBarDoors& doors_;
    QString language_ = QStringLiteral("en");
    QString serverId_;
    std::vector<social::VoiceOccupant> people_;
    SubscriptionBag subscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// What the bars made in QML are made over: one voice controller, its
// occupants and the bar's doors.
class VoiceBarServices {
public:
    using Factory = std::function<std::unique_ptr<VoiceBarScreen>()>;
    explicit VoiceBarServices(Factory make) : make_(std::move(make)) {}
    std::unique_ptr<VoiceBarScreen> makeScreen() const { return make_(); }

private:
    Factory make_;
};

// The bar's screen as a view makes it: its holder comes and goes with the
// view.
class VoiceBarLink : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(kavru::voice::VoiceBarScreen* screen READ screen CONSTANT)

public:
    explicit VoiceBarLink(QObject* parent = nullptr);
    ~VoiceBarLink() override;
    void classBegin() override;
    void componentComplete() override {}
    VoiceBarScreen* screen() const { return screen_.get(); }

private:
    std::unique_ptr<VoiceBarScreen> screen_;
};

}  // namespace kavru::voice
