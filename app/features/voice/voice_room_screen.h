#pragma once

// The voice room's screen: what the room view of one channel shows, worked
// out from the voice-channel controller's state, the channel's occupants,
// the room's presence and the people muted for the user, and the events its
// controls add. The view binds to it and decides nothing.

#include "base/state/keyed_list_model.h"
#include "base/stream/subscription.h"
#include "core/calls/room_presence.h"
#include "core/calls/room_video.h"
#include "features/voice/room_rules.h"
#include "features/voice/voice_channel_ports.h"
#include "features/voice/voice_channel_state.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <set>

namespace kavru {
class LocalAudioPrefs;
}  // namespace kavru

namespace kavru::voice {

class VoiceChannelBloc;

// What the room screen reads of the voice-channel controller and adds to it.
class VoiceRoomSource {
public:
    virtual ~VoiceRoomSource() = default;
    virtual const VoiceChannelState& roomState() const = 0;
    virtual Stream<VoiceChannelState>& roomStates() = 0;
    // The user id the controller learned at its first join, none before.
    virtual std::optional<QString> ownUserId() const = 0;
    virtual void addEvent(VoiceChannelEvent event) = 0;
};

// The people the user muted for themselves, as they change.
class MutedForMeSource {
public:
    virtual ~MutedForMeSource() = default;
    virtual std::set<QString> mutedUserIds() const = 0;
    virtual Stream<QString>& mutedChanges() = 0;
};

// The per-user audio preferences' muted people.
class PrefsMutedForMe final : public MutedForMeSource {
public:
    explicit PrefsMutedForMe(LocalAudioPrefs& prefs) : prefs_(prefs) {}
    std::set<QString> mutedUserIds() const override;
    Stream<QString>& mutedChanges() override;

private:
    LocalAudioPrefs& prefs_;
};

class BlocRoomSource final : public VoiceRoomSource {
public:
    explicit BlocRoomSource(VoiceChannelBloc& voice) : voice_(voice) {}
    const VoiceChannelState& roomState() const override;
    Stream<VoiceChannelState>& roomStates() override;
    std::optional<QString> ownUserId() const override;
    void addEvent(VoiceChannelEvent event) override;

private:
    VoiceChannelBloc& voice_;
};

// The tiles of the page shown, one row per seat (its "seat:<user id>" key),
// each seen by its delegate as `tileData`. A tile that changes is updated
// in place; its delegate (and the video it draws) stays.
class RoomTilesModel final : public KeyedListModel<QVariantMap> {
    Q_OBJECT
public:
    enum Role { TileRole = Qt::UserRole + 1 };
    using KeyedListModel::KeyedListModel;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override { return {{TileRole, "tileData"}}; }

protected:
    QString keyOf(const QVariantMap& row) const override;
};

class VoiceRoomScreen final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(QString channelName READ channelName CONSTANT)
    Q_PROPERTY(bool inRoom READ inRoom NOTIFY changed)
    Q_PROPERTY(bool connecting READ connecting NOTIFY changed)
    Q_PROPERTY(bool inChannel READ inChannel NOTIFY changed)
    Q_PROPERTY(QString sectionLine READ sectionLine NOTIFY changed)
    Q_PROPERTY(QString countLine READ countLine NOTIFY changed)
    Q_PROPERTY(QVariantList pageTiles READ pageTiles NOTIFY changed)
    // The same tiles as a model whose rows are kept while they change.
    Q_PROPERTY(QObject* pageTileModel READ pageTileModel CONSTANT)
    Q_PROPERTY(int pageShown READ pageShown NOTIFY changed)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY changed)
    Q_PROPERTY(QString pageLabel READ pageLabel NOTIFY changed)
    Q_PROPERTY(QString joinLine READ joinLine NOTIFY changed)
    Q_PROPERTY(bool joinLineQuiet READ joinLineQuiet NOTIFY changed)
    Q_PROPERTY(QString joinLabel READ joinLabel NOTIFY changed)
    Q_PROPERTY(bool joinEnabled READ joinEnabled NOTIFY changed)
    Q_PROPERTY(bool muted READ muted NOTIFY changed)
    Q_PROPERTY(bool serverMuted READ serverMuted NOTIFY changed)
    Q_PROPERTY(bool deafened READ deafened NOTIFY changed)
    Q_PROPERTY(bool cameraOn READ cameraOn NOTIFY changed)
    Q_PROPERTY(bool cameraStarting READ cameraStarting NOTIFY changed)
    Q_PROPERTY(QString muteLabel READ muteLabel NOTIFY changed)
    Q_PROPERTY(QString muteTooltip READ muteTooltip NOTIFY changed)
    Q_PROPERTY(QString deafenTooltip READ deafenTooltip NOTIFY changed)
    Q_PROPERTY(QString cameraTooltip READ cameraTooltip NOTIFY changed)

public:
    struct Inputs {
        QString channelId;
        QString channelName;
        std::optional<QString> serverId;
    };
    // `video`: the channel's room pictures; `presence`: the room's presence
    // while the device's media room has one; `muted`: none when the
    // surroundings keep no per-user audio preferences (nobody is muted for
    // the user then).
    VoiceRoomScreen(Inputs inputs, VoiceRoomSource& voice, VoiceOccupants& occupants, calls::RoomVideo& video,
                    calls::RoomVolumeView* presence, MutedForMeSource* muted, QObject* parent = nullptr);
    ~VoiceRoomScreen() override;

    QString language() const { return language_; }
    void setLanguage(const QString& language);
    QString channelName() const { return inputs_.channelName; }
    bool inRoom() const;
    bool connecting() const;
    bool inChannel() const;
    QString sectionLine() const;
    QString countLine() const;
    QVariantList pageTiles() const;
    QObject* pageTileModel() { return &tileModel_; }
    int pageShown() const { return roomPageShown(page_, static_cast<int>(tiles_.size())); }
    int pageCount() const { return roomPageCount(static_cast<int>(tiles_.size())); }
    QString pageLabel() const;
    QString joinLine() const { return foot().line.value_or(QString()); }
    bool joinLineQuiet() const { return foot().lineQuiet; }
    QString joinLabel() const;
    bool joinEnabled() const { return foot().enabled; }
    bool muted() const { return voice_.roomState().isMuted; }
    bool serverMuted() const { return voice_.roomState().isServerMuted; }
    bool deafened() const { return voice_.roomState().isDeafened; }
    bool cameraOn() const { return voice_.roomState().camera.on; }
    bool cameraStarting() const { return voice_.roomState().camera.starting; }
    QString muteLabel() const;
    QString muteTooltip() const;
    QString deafenTooltip() const;
    QString cameraTooltip() const;

    // Columns of the grid for an available width.
    Q_INVOKABLE int columnsFor(double width) const { return roomGridColumns(width); }
    Q_INVOKABLE void previousPage();
    Q_INVOKABLE void nextPage();
    Q_INVOKABLE void join();
    Q_INVOKABLE void toggleMute();
    Q_INVOKABLE void toggleDeafen();
    Q_INVOKABLE void toggleCamera();
    Q_INVOKABLE void leave();

    const std::vector<RoomTile>& tiles() const { return tiles_; }

signals:
    void languageChanged();
    void changed();

private:
    void rebuild();
    // Tells the view: the model's rows, then every property.
    void publish();
    JoinFoot foot() const;
    const AppLocalizations& texts() const;
    // The tracks a tile's picture draws; null where there is none.
    QObject* cameraTrackOf(const RoomTile& tile) const;
    QObject* shareTrackOf(const RoomTile& tile) const;

    Inputs inputs_;
    VoiceRoomSource& voice_;
    VoiceOccupants& occupants_;
    calls::RoomVideo& video_;
    calls::RoomVolumeView* presence_;
    MutedForMeSource* muted_;
    QString language_ = QStringLiteral("en");
    std::vector<RoomTile> tiles_;
    RoomTilesModel tileModel_;
    int page_ = 0;
    SubscriptionBag subscriptions_;
};

}  // namespace kavru::voice
