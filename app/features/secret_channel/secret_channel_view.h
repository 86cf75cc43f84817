#pragma once

// The view of one open secret channel: the rows the list draws (newest
// first, as the list grows upwards), the composer with "@everyone" always
// offered and only the other readers to mention, the header's reader line,
// the line about messages older than this device, the failure of the last
// change, and reveals. It binds the thread holder's state and the room's
// facts and forwards the view's intents.

#include "base/async/lifetime.h"
#include "base/state/keyed_list_model.h"
#include "base/state/state_facade.h"
#include "base/time/clock.h"
#include "core/community/mention_picker_state.h"
#include "features/secret_channel/secret_channel_info.h"
#include "features/secret_channel/secret_channel_scope.h"
#include "shared/composer/composer_adapters.h"
#include "shared/composer/composer_facade.h"
#include "shared/thread/thread_row.h"
#include "shared/thread/thread_rows_model.h"

#include <QDateTime>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <memory>

namespace kavru {
class ThemeController;
class DraftStore;
}  // namespace kavru

namespace kavru::secret_channel {

// Where a channel's info opens from: the server's name, and whether the
// user holds "manage_channels" in the channel.
struct SecretInfoPlace {
    QString serverName;
    bool manager = false;
};

class SecretChannelViewFacade final : public StateFacade, private SecretChannelSurface {
    Q_OBJECT
    Q_PROPERTY(QString channelId READ channelId CONSTANT)
    Q_PROPERTY(QString channelName READ channelName CONSTANT)
    Q_PROPERTY(bool wide READ wide WRITE setWide NOTIFY wideChanged)
    Q_PROPERTY(kavru::thread::ThreadRowsModel* rows READ rows CONSTANT)
    Q_PROPERTY(kavru::ComposerFacade* composer READ composer CONSTANT)
    // Placeholder rows until the facts and the first rows are read.
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(int skeletonRows READ skeletonRows NOTIFY wideChanged)
    Q_PROPERTY(bool predatesDevice READ predatesDevice NOTIFY stateChanged)
    // The failure of the last change, until a change succeeds ("" for none).
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    // N + " readers · End-to-end encrypted" once the facts are read.
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY stateChanged)
    // The owner's line at the head of the thread ("" while unknown).
    Q_PROPERTY(QString ownerLine READ ownerLine NOTIFY stateChanged)
    // Whom the composer may mention: the readers other than the user.
    Q_PROPERTY(QStringList readerNames READ readerNames NOTIFY stateChanged)
    Q_PROPERTY(QStringList readerHandles READ readerHandles NOTIFY stateChanged)
    Q_PROPERTY(QVariant replyQuote READ replyQuote NOTIFY stateChanged)
    // The composer's hint.
    Q_PROPERTY(QString hint READ hint NOTIFY stateChanged)
    Q_PROPERTY(bool showJump READ showJump NOTIFY stateChanged)
    // The mention picker's rows for the "@" being typed: the other readers
    // and "@everyone" ({label, handle, everyone, highlighted}); empty when
    // it is closed.
    Q_PROPERTY(QVariantList mentionRows READ mentionRows NOTIFY mentionsChanged)
public:
    SecretChannelViewFacade(SecretChannelBloc& channel, DraftStore* drafts, SecretChannelService& service,
                            SecretInfoPlace place, ThemeController& theme, Clock& clock, bool wide,
                            QObject* parent = nullptr);
    ~SecretChannelViewFacade() override;

    QString channelId() const { return channel_.scope().roomId(); }
    QString channelName() const { return channel_.scope().opening().channelName; }
    bool wide() const { return wide_; }
    void setWide(bool wide) {
        if (wide == wide_) return;
        wide_ = wide;
        emit wideChanged();
    }
    thread::ThreadRowsModel* rows() { return &rows_; }
    ComposerFacade* composer() { return composerFacade_.get(); }
    bool loading() const;
    int skeletonRows() const { return wide_ ? 6 : 3; }
    bool predatesDevice() const { return facts().predatesDevice; }
    QString errorText() const;
    QString subtitle() const;
    QString ownerLine() const;
    QStringList readerNames() const { return secret().readerNames(facts().ownUserId); }
    QStringList readerHandles() const { return secret().readerHandles(facts().ownUserId); }
    QVariant replyQuote() const;
    QString hint() const;
    bool showJump() const;

    // The bubble's widest: 560 in the wide layout, else 78 % of the thread.
    Q_INVOKABLE double maxWidthFor(double threadWidth) const { return wide_ ? 560.0 : threadWidth * 0.78; }
    Q_INVOKABLE void scrolled(double distance);
    Q_INVOKABLE void jumpToLatest();
    // What one message offers: {reply, edit, remove, retry, cancelUpload, copyText}.
    Q_INVOKABLE QVariantMap offered(const QString& messageId) const;
    Q_INVOKABLE void reply(const QString& messageId);
    Q_INVOKABLE void edit(const QString& messageId);
    Q_INVOKABLE void retry(const QString& messageId);
    Q_INVOKABLE void cancelUpload(const QString& messageId);
    // After the question was answered yes.
    Q_INVOKABLE void remove(const QString& messageId);
    Q_INVOKABLE void react(const QString& messageId, const QString& emoji, bool on);
    Q_INVOKABLE void revealQuoted(const QString& quotedId);
    Q_INVOKABLE QString nameOf(const QString& userId) const { return secret().nameOf(userId); }
    QVariantList mentionRows() const;
    // A key of the composer, offered to the picker first; whether it took it.
    Q_INVOKABLE bool mentionKey(int key, bool enterSends);
    Q_INVOKABLE void pickMention(int index);
    Q_INVOKABLE void hoverMention(int index);
    // The header's title was pressed: the channel's info over the readers
    // the channel knows (`infoShown`); leaving or deleting the channel there
    // leaves the page once the info has closed.
    Q_INVOKABLE void openInfo();
    Q_INVOKABLE void back();

    // Where the page's back leads.
    std::function<void()> onBack;

signals:
    void wideChanged();
    void toast(const QString& text, bool failure);
    // Scroll the list to `index` (0 the newest) and light the message.
    void revealAt(int index, const QString& messageId);
    void scrollToNewest();
    void focusComposer();
    void mentionsChanged();
    // The info to show (owned by the facade, until the next one).
    void infoShown(QObject* info);

private:
    // SecretChannelSurface
    void sendMessage(const QString& text, const std::optional<storage::Message>& replyTo,
                     Completer<bool> done) override;
    void editMessage(const storage::Message& row, const QString& text, Completer<bool> done) override;
    std::optional<QString> selfUserId() const override { return facts().ownUserId; }
    bool moderates() const override { return facts().moderates; }
    MentionDirectory directory() const override;

    const thread::RoomFacts& facts() const { return channel_.scope().facts(); }
    const SecretFacts& secret() const { return channel_.scope().secret(); }
    QString language() const;
    const storage::Message* messageOf(const QString& id) const;
    void onState(const thread::ThreadState& state);
    void rebuildRows();
    void refreshMentions();

    SecretChannelBloc& channel_;
    thread::ThreadBloc& thread_;
    SecretChannelService& service_;
    SecretInfoPlace place_;
    QPointer<SecretChannelInfo> info_;
    ThemeController& theme_;
    Clock& clock_;
    bool wide_;
    thread::ThreadRowsModel rows_;
    SecretChannelComposer adapter_;
    std::unique_ptr<ComposerSession<storage::Message>> session_;
    std::unique_ptr<ComposerFacade> composerFacade_;
    community::ChannelMentionPickerState picker_;
    std::vector<MentionCandidate> candidates_;
    Subscription factsWatch_;
    Lifetime lifetime_;
};

}  // namespace kavru::secret_channel
