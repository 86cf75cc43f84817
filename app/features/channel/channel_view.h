#pragma once

// The view of one open text channel: the rows the list draws (newest
// first, as the list grows upwards), the placeholder, failure and empty
// states, the complaint bar, the composer over the channel's adapter and
// the permission gates the route's permissions allow. It binds the
// channel's state holder and forwards the view's intents; the view holds
// no rules.

#include "base/async/lifetime.h"
#include "base/state/keyed_list_model.h"
#include "base/state/state_facade.h"
#include "core/notification/notification_router.h"
#include "features/channel/channel_chat_bloc.h"
#include "features/channel/channel_popups.h"
#include "features/channel/notification_level_views.h"
#include "shared/composer/composer_adapters.h"
#include "shared/composer/composer_facade.h"

#include <QDateTime>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace kavru {
class ThemeController;
class DraftStore;
}  // namespace kavru

namespace kavru::emoji {
class ReactionChoiceHandle;
}  // namespace kavru::emoji

namespace kavru::channel {

// One item of the list as the view draws it; the words are in the
// language the rows were made in.
struct ChannelViewRow {
    QString key;
    QVariantMap fields;
    bool operator==(const ChannelViewRow&) const = default;
};

// Whether `row` opens a group of messages after `older` (the row before it
// in the list, or none): a reply, the first message after a system line, a
// new sender, a bot's answer to a command, a private answer, or more than
// five minutes after the one before.
bool channelRowStartsGroup(const ChannelChatRow& row, const ChannelChatRow* older);

// A row's identity in the list: its client id (kept through the
// acknowledgement), else its message id.
QString channelRowKey(const ChannelChatRow& row);

// What the report sheet about someone's message opens with.
struct ChannelMessageReport {
    QString channelId;
    QString messageId;
    QString senderId;
    bool senderIsBot = false;
    QString displayName;
    QString handle;
};

// The list's items, newest first.
class ChannelRowsModel final : public KeyedListModel<ChannelViewRow> {
    Q_OBJECT
public:
    enum Role { RowRole = Qt::UserRole + 1, KeyRole };
    using KeyedListModel::KeyedListModel;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    QString keyOf(const ChannelViewRow& row) const override { return row.key; }
};

class ChannelViewFacade final : public StateFacade, private ChannelChatSurface<ChannelChatRow> {
    Q_OBJECT
    Q_PROPERTY(QString channelId READ channelId CONSTANT)
    // The newest name the channel is cached under while the view is open.
    Q_PROPERTY(QString channelName READ channelName NOTIFY channelNameChanged)
    // Not compact: the page follows its window, the workspace sets it.
    Q_PROPERTY(bool wide READ wide WRITE setWide NOTIFY wideChanged)
    Q_PROPERTY(kavru::channel::ChannelRowsModel* rows READ rows CONSTANT)
    Q_PROPERTY(kavru::ComposerFacade* composer READ composer CONSTANT)
    // The slash menu, the mention picker and the command form.
    Q_PROPERTY(kavru::channel::ChannelPopups* popups READ popups CONSTANT)
    // "loading", "failed" or "ready".
    Q_PROPERTY(QString phase READ phase NOTIFY stateChanged)
    Q_PROPERTY(int skeletonRows READ skeletonRows NOTIFY wideChanged)
    Q_PROPERTY(QString failureText READ failureText NOTIFY stateChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY stateChanged)
    Q_PROPERTY(bool loadingOlder READ loadingOlder NOTIFY stateChanged)
    // The failed action's line, or empty.
    Q_PROPERTY(QString complaint READ complaint NOTIFY stateChanged)
    // The gates follow the user's rights in the channel while it is open.
    Q_PROPERTY(bool maySend READ maySend NOTIFY gatesChanged)
    Q_PROPERTY(bool mayAttach READ mayAttach NOTIFY gatesChanged)
    Q_PROPERTY(bool mayReact READ mayReact NOTIFY gatesChanged)
    Q_PROPERTY(bool mayMentionEveryone READ mayMentionEveryone NOTIFY gatesChanged)
    // The composer offers to attach a photo: the user may send and attach,
    // no edit is open and no command form.
    Q_PROPERTY(bool attachOffered READ attachOffered NOTIFY attachOfferedChanged)
    // The composer's hints, longest first.
    Q_PROPERTY(QStringList hints READ hints NOTIFY stateChanged)
    // The message a reply is being written to, as the reply bar draws it;
    // null without one.
    Q_PROPERTY(QVariant replyQuote READ replyQuote NOTIFY stateChanged)
    // The user's commands in flight, in the order sent: [{key (the client
    // command id), text, ended}].
    Q_PROPERTY(QVariantList askerLines READ askerLines NOTIFY askerLinesChanged)
    // Moves whenever a row's reaction choice was made anew.
    Q_PROPERTY(int choiceRevision READ choiceRevision NOTIFY choicesChanged)
    // The channel's notification levels for the header's bell; null while
    // none are offered.
    Q_PROPERTY(kavru::channel::NotificationLevelsFacade* levels READ levels NOTIFY levelsChanged)
    // The channel's permission exceptions are offered: the user may manage
    // the channel, it is not secret and the route can open them.
    Q_PROPERTY(bool permissionsOffered READ permissionsOffered NOTIFY gatesChanged)

public:
    ChannelViewFacade(ChannelChatBloc& bloc, ThemeController& theme, ChannelPictures& pictures, DraftStore* drafts,
                      notification::ChannelRouteArgs args, bool wide, QObject* parent = nullptr);
    ~ChannelViewFacade() override;

    QString channelId() const { return args_.channelId; }
    QString channelName() const { return channelName_; }
    // The channel was renamed: the header and the composer's hints follow.
    void setChannelName(const QString& name);
    // The user's rights in the channel changed: the gates, mentioning
    // everyone and managing others' messages follow.
    void setPermissions(const std::optional<Permissions>& permissions);
    bool wide() const { return wide_; }
    void setWide(bool wide);
    ChannelRowsModel* rows() { return &rows_; }
    ComposerFacade* composer() { return composerFacade_.get(); }
    ChannelPopups* popups() { return popups_.get(); }
    QString phase() const;
    int skeletonRows() const { return wide_ ? 6 : 3; }
    QString failureText() const;
    bool empty() const;
    bool loadingOlder() const;
    QString complaint() const;
    bool maySend() const override;
    bool mayAttach() const;
    bool mayReact() const;
    bool mayMentionEveryone() const;
    bool permissionsOffered() const;
    bool attachOffered() const;
    QStringList hints() const;
    QVariant replyQuote() const;
    QVariantList askerLines() const { return askerLines_; }
    int choiceRevision() const { return choiceRevision_; }
    NotificationLevelsFacade* levels() const { return levels_.get(); }
    // The bell reads and writes the user's levels there.
    void offerLevels(community::NotificationLevels& levels);

    // What a row offers: {key, copyText (absent when not offered), reply,
    // edit, forward, retry, report, cancelUpload, remove, react}; empty for system
    // lines, deleted rows and private answers.
    Q_INVOKABLE QVariantMap offered(const QString& key) const;
    // The row's reaction choice for its chips and hover strip; null for a
    // row that takes no reactions (no message id yet, a private answer).
    Q_INVOKABLE QObject* choiceOf(const QString& key) const;
    Q_INVOKABLE void reply(const QString& key);
    Q_INVOKABLE void edit(const QString& key);
    // After the user confirmed.
    Q_INVOKABLE void remove(const QString& key);
    // What forwarding the message carries (see the forwarding area's
    // channelMessageFlow); empty when the row offers no forward.
    Q_INVOKABLE QVariantMap forwardSource(const QString& key) const;
    // Opens the report sheet about someone else's message.
    Q_INVOKABLE void report(const QString& key);
    Q_INVOKABLE void dismissAskerLine(const QString& clientCmdId);
    Q_INVOKABLE void dismissPrivateAnswer(const QString& key);
    // The name a user goes by in this channel (reaction chips).
    Q_INVOKABLE QString nameOf(const QString& userId) const;

    // The composer's attach action: one picture from the library, through
    // the preview.
    Q_INVOKABLE void attachPhoto();
    // The picture's controls on a row: stop its upload, download it (only
    // ever at the user's asking), open it in the photo viewer.
    Q_INVOKABLE void cancelUpload(const QString& key);
    Q_INVOKABLE void downloadPicture(const QString& key);
    Q_INVOKABLE void openPicture(const QString& key);

    // The failed first load's "Try again".
    Q_INVOKABLE void reload();
    // A click on a failed row that may go again.
    Q_INVOKABLE void retryRow(const QString& key);
    // The list came within reach of its oldest / newest end.
    Q_INVOKABLE void nearOldest();
    Q_INVOKABLE void nearNewest();
    // A click on a reply quote.
    Q_INVOKABLE void revealQuoted(const QString& messageId);
    // The view came in front of the user (shown in a focused window): the
    // channel's read position may move.
    Q_INVOKABLE void cameOnScreen();
    Q_INVOKABLE void back();
    Q_INVOKABLE void openMembers();
    Q_INVOKABLE void openPermissions();

    // What the page's header buttons do; the route fills them.
    std::function<void()> onBack;
    std::function<void()> onMembers;
    // The channel's permission exceptions, opened with the route's arguments.
    std::function<void(const notification::ChannelRouteArgs&)> onPermissions;
    // Reporting is offered while the route fills this.
    std::function<void(const ChannelMessageReport&)> onReport;

signals:
    void wideChanged();
    void toast(const QString& text);
    // Scroll the list to the item at `index` and light it.
    void revealAt(int index, const QString& messageId);
    void scrollToNewest();
    void focusComposer();
    void choicesChanged();
    void askerLinesChanged();
    void levelsChanged();
    void channelNameChanged();
    void gatesChanged();
    void attachOfferedChanged();

private:
    // ChannelChatSurface
    void sendChannelMessage(const QString& text, const std::optional<ChannelChatRow>& replyTo,
                            Completer<bool> done) override;
    void editChannelMessage(const ChannelChatRow& row, const QString& text, Completer<bool> done) override;
    void toNewest() override;
    bool ready() const override { return bloc_.ready() != nullptr; }
    bool canEdit(const ChannelChatRow& row) const override;
    bool canDelete(const ChannelChatRow& row) const override;
    bool takesWords(const ChannelChatRow& row, const QString& text) const override { return row.takesWords(text); }
    bool isPlainMessage(const ChannelChatRow& row) const override;
    bool isDeleted(const ChannelChatRow& row) const override { return row.deleted(); }
    std::optional<QString> idOf(const ChannelChatRow& row) const override { return channelRowKey(row); }
    QString textOf(const ChannelChatRow& row) const override { return row.text; }
    MentionDirectory directory() const override;

    const AppLocalizations& texts() const;
    QString channelTextOf(const char* name) const;
    void onState(const ChannelChatState& state);
    void followPopups(const ChannelChatReady* ready);
    void rebuildRows();
    void rebuildRows(const ChannelChatReady& ready);
    ChannelViewRow viewRowOf(const ChannelChatReady& ready, const ChannelChatRow& row,
                             const ChannelChatRow* older) const;
    QString nameOf(const ChannelChatReady& ready, const QString& userId) const;
    const ChannelChatRow* rowOf(const QString& key) const;
    void rebuildChoices(const ChannelChatReady& ready);
    // The lines drawn anew only when their words change.
    void rebuildAskerLines();
    QCoro::Task<> pickAndSend();
    QCoro::Task<> presentAndSend(media::PickedFile file);
    QCoro::Task<> download(QString key, QString messageId, ChannelAttachmentDescriptor attachment);
    QVariantMap pictureOf(const ChannelChatRow& row, const QString& key) const;
    std::optional<QString> storedPictureOf(const ChannelChatRow& row) const;

    ChannelChatBloc& bloc_;
    ThemeController& theme_;
    ChannelPictures& pictures_;
    notification::ChannelRouteArgs args_;
    bool wide_;
    QString channelName_;
    ChannelRowsModel rows_;
    ChannelChatComposer<ChannelChatRow> adapter_;
    std::unique_ptr<ComposerSession<ChannelChatRow>> session_;
    std::unique_ptr<ComposerFacade> composerFacade_;
    std::unique_ptr<ChannelPopups> popups_;
    ChannelRows lastRows_;
    std::optional<ChannelReveal> lastReveal_;

    // The reaction choices handed to the view, made anew only for rows
    // whose reactions or rights changed (a view may hold one meanwhile).
    struct HeldChoice {
        std::vector<ChannelReaction> reactions;
        bool canReact = false;
        emoji::ReactionChoiceHandle* handle = nullptr;
    };
    std::map<QString, HeldChoice> choices_;
    int choiceRevision_ = 0;
    QVariantList askerLines_;
    std::shared_ptr<const std::vector<CommandBot>> shownCommandBots_;
    std::unique_ptr<NotificationLevelsFacade> levels_;
    // Downloads the user asked for, by row key: progress (0 to 1) while
    // running, else what stopped them ("failed", "unavailable",
    // "unreadable").
    struct PictureLoad {
        bool downloading = false;
        double progress = 0;
        QString failure;
    };
    std::map<QString, PictureLoad> loads_;
    Lifetime lifetime_;
};

}  // namespace kavru::channel
