#pragma once

// The channel list of one server as the workspace's channels column shows
// it: sections for text, secret and voice channels (each can be collapsed),
// the unread marks of text and secret rows, the reader count of a secret
// channel the user does not read, the voice rows with who is inside, the
// row and section menus, and the name and delete dialogs of the channel
// actions, answered by the view.

#include "base/state/keyed_list_model.h"
#include "base/state/state_facade.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "features/channel/notification_level_views.h"

#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "base/async/completer.h"
#include "base/async/lifetime.h"
#include "core/community/channel_actions.h"
#include "core/community/server_channels_state.h"
#include "core/settings/other_prefs.h"
#include "core/social/presence_stores.h"
#endif

#include <optional>
#include <vector>

namespace kavru {
class ThemeController;
}

namespace kavru::channel {

using ServerChannelsHolder = community::ServerChannelsRequests;

// One line of the list: a section's header or a channel's row.
struct ChannelListItem {
    QString key;
    QVariantMap fields;
    bool operator==(const ChannelListItem&) const = default;
};

// What the list shows, worked out from the holder's rows.
struct ChannelListInputs {
    const std::vector<community::ServerChannelRow>* rows = nullptr;
    QString serverId;
    QString selectedId;
    bool wide = true;
    // Channel kinds by wire name whose sections are collapsed.
    QStringList collapsed;
};

// The list's lines: per kind (text, secret, voice) with rows, its header
// keyed "channel-section-<kind>", then its rows (a collapsed section keeps
// only the selected channel's row).
std::vector<ChannelListItem> channelListItems(const AppLocalizations& texts, const ChannelListInputs& inputs,
                                              const social::VoicePresenceStore& presence);
// "1 reader", "N readers".
QString readerCountLabel(const AppLocalizations& texts, int64_t count);
// Empty below 1, else "N in channel".
QString voiceCountLabel(const AppLocalizations& texts, int64_t count);
QString channelGlyphLabel(const AppLocalizations& texts, ChannelKind kind);

class ChannelListModel final : public KeyedListModel<ChannelListItem> {
    Q_OBJECT
public:
    enum Role { RowRole = Qt::UserRole + 1, KeyRole };
    using KeyedListModel::KeyedListModel;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    QString keyOf(const ChannelListItem& item) const override { return item.key; }
};

class ChannelListFacade final : public StateFacade, public community::ChannelDialogs {
    Q_OBJECT
    Q_PROPERTY(QString serverId READ serverId CONSTANT)
    Q_PROPERTY(bool mayManage READ mayManage CONSTANT)
    Q_PROPERTY(kavru::channel::ChannelListModel* items READ items CONSTANT)
    // The first list arrived.
    Q_PROPERTY(bool ready READ ready NOTIFY stateChanged)
    // Ready without a channel: "No channels yet".
    Q_PROPERTY(bool empty READ empty NOTIFY stateChanged)
    Q_PROPERTY(QString emptyLine READ emptyLine NOTIFY stateChanged)
    // Why the last refresh failed (the rows are kept), or empty.
    Q_PROPERTY(QString syncFailure READ syncFailure NOTIFY stateChanged)
    // The channel shown beside the list; set by the owner.
    Q_PROPERTY(QString selectedId READ selectedId WRITE setSelectedId NOTIFY stateChanged)
    // The level popover of a row's "Notifications".
    Q_PROPERTY(kavru::channel::NotificationLevelsFacade* levels READ levels CONSTANT)

public:
    // Every reference must outlive the facade; `mayManage`: the user may
    // manage the server's channels.
    ChannelListFacade(ServerChannelsHolder& holder, ThemeController& theme, CollapsedSectionsService& collapsed,
                      social::VoicePresenceStore& presence, community::NotificationLevels& levels, QString serverId,
                      bool mayManage, QObject* parent = nullptr);
    ~ChannelListFacade() override;

    QString serverId() const { return serverId_; }
    bool mayManage() const { return mayManage_; }
    ChannelListModel* items() { return &items_; }
    NotificationLevelsFacade* levels() { return &levels_; }
    bool ready() const;
    bool empty() const;
    QString emptyLine() const;
    QString syncFailure() const;
    QString selectedId() const { return selectedId_; }
    void setSelectedId(const QString& id);

    Q_INVOKABLE void retry();
    Q_INVOKABLE void toggleSection(const QString& kind);
    // The menu of a row: [{verb, label, icon, key, destructive}] with verbs
    // "notifications", "rename", "up", "down" and "delete".
    Q_INVOKABLE QVariantList rowActions(const QString& channelId) const;
    // The menu of a section's header: its new-channel entry (for a
    // manager) and "Expand" or "Collapse" (verbs "create", "toggle").
    Q_INVOKABLE QVariantList sectionActions(const QString& kind) const;
    // The list's background: new text, voice and secret channels (for a
    // manager).
    Q_INVOKABLE QVariantList backgroundActions() const;
    // Runs a verb of a row's menu (not "notifications", which the view opens).
    Q_INVOKABLE void runRowAction(const QString& channelId, const QString& verb);
    // Asks for the name of a new channel of the kind ("text" or "voice");
    // a new secret channel is asked of the list's owner (creationAsked).
    Q_INVOKABLE void createChannel(const QString& kind);
    // Whether a tap on the row opens it (not a secret channel the user does not read).
    Q_INVOKABLE bool opens(const QString& channelId) const;

    // The view's answers to the dialogs asked for: the form's trimmed
    // name (undefined or empty when dismissed); whether the user confirmed.
    Q_INVOKABLE void answerName(const QVariant& name);
    Q_INVOKABLE void answerConfirm(bool confirmed);

    // The dialogs, through the view.
    QCoro::Task<std::optional<QString>> askName(community::ChannelNameForm form) override;
    QCoro::Task<bool> confirm(community::ChannelDeleteConfirm dialog) override;

signals:
    // A new channel of a kind made by its own form.
    void creationAsked(const QString& kind);
    void nameAsked(const QString& title, const QString& fieldLabel, const QString& confirmLabel,
                   const QString& initial);
    // `typedName` is empty unless the name must be typed.
    void confirmAsked(const QString& title, const QString& message, const QString& confirmLabel,
                      const QString& typedName);

private:
    const AppLocalizations& texts() const;
    const community::ServerChannelRow* rowOf(const QString& channelId) const;
    QStringList collapsedKinds() const;
    void rebuild();

    ServerChannelsHolder& holder_;
    ThemeController& theme_;
    CollapsedSectionsService& collapsed_;
    social::VoicePresenceStore& presence_;
    QString serverId_;
    bool mayManage_ = false;
    QString selectedId_;
    ChannelListModel items_;
    NotificationLevelsFacade levels_;
    std::optional<Completer<std::optional<QString>>> pendingName_;
    std::optional<Completer<bool>> pendingConfirm_;
    Subscription collapsedSub_;
    Subscription presenceSub_;
    Lifetime lifetime_;
};

}  // namespace kavru::channel
