#pragma once

#include "features/chat/chat_namespace.h"

// The view of one conversation's thread: the rows the list draws (newest
// first, as the list grows upwards), the composer or the line that stands
// in its place, the sender labels, the verbs of each message, the jump to
// the latest message, failure toasts and reveals. It binds the thread
// holder's state and the room's facts and forwards the view's intents; the
// list model and the reaction choices it hands to the view are made from
// them.

#include "base/async/lifetime.h"
#include "base/state/keyed_list_model.h"
#include "base/state/state_facade.h"
#include "base/time/clock.h"
#include "features/chat/chat_adapters.h"
#include "features/chat/chat_verbs.h"
#include "features/media_views/clipboard_paste_door.h"
#include "shared/composer/composer_adapters.h"
#include "shared/composer/composer_facade.h"
#include "shared/thread/thread_bloc.h"
#include "shared/thread/thread_row.h"
#include "shared/thread/thread_row_item.h"
#include "shared/thread/thread_rows_model.h"

#include <QDateTime>
#include <QPointer>
#include <QVariant>

#include <map>
#include <memory>
#include <optional>

namespace kavru {
class ThemeController;
class DraftStore;
class ThreadSelection;
}  // namespace kavru

namespace kavru::emoji {
class ReactionChoiceHandle;
}

namespace kavru::conversations {
class ConversationVerbs;
}

namespace kavru::chat {

class ChatViewFacade final : public StateFacade, private ChatSurface {
    Q_OBJECT
    Q_PROPERTY(QString conversationId READ conversationId CONSTANT)
    // The wide layout: always in the workspace; on the page whenever the
    // window is not compact (the page follows its window).
    Q_PROPERTY(bool wide READ wide WRITE setWide NOTIFY wideChanged)
    Q_PROPERTY(kavru::thread::ThreadRowsModel* rows READ rows CONSTANT)
    Q_PROPERTY(kavru::ComposerFacade* composer READ composer CONSTANT)
    // Placeholder rows until the thread and the view's own load answered.
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(int skeletonRows READ skeletonRows NOTIFY wideChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY stateChanged)
    Q_PROPERTY(bool predatesDevice READ predatesDevice NOTIFY stateChanged)
    // The list holds the thread's first message (the protection line stands
    // above it) / its newest one.
    Q_PROPERTY(bool atStart READ atStart NOTIFY stateChanged)
    Q_PROPERTY(bool atNewest READ atNewest NOTIFY stateChanged)
    Q_PROPERTY(bool isGroup READ isGroup NOTIFY stateChanged)
    // "composer", "deleted" (the cannot-reply line) or "blocked" (the banner).
    Q_PROPERTY(QString composerArea READ composerArea NOTIFY stateChanged)
    Q_PROPERTY(QString peerId READ peerId NOTIFY stateChanged)
    Q_PROPERTY(QString peerName READ peerName NOTIFY stateChanged)
    Q_PROPERTY(QString hint READ hint NOTIFY stateChanged)
    Q_PROPERTY(QStringList shorterHints READ shorterHints NOTIFY stateChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY stateChanged)
    Q_PROPERTY(bool readReceipts READ readReceipts NOTIFY stateChanged)
    // The reply bar's quote, or null.
    Q_PROPERTY(QVariant replyQuote READ replyQuote NOTIFY stateChanged)
    Q_PROPERTY(bool showJump READ showJump NOTIFY showJumpChanged)
    Q_PROPERTY(bool attachOffered READ attachOffered CONSTANT)
    // Where a pasted picture is read from (null: the chat takes no pastes).
    Q_PROPERTY(kavru::media_views::ClipboardImages* clipboardImages READ clipboardImages CONSTANT)
    // The page's header: none until the route's facts or the stored row
    // are known; then the conversation's title (a group without a name is
    // "Group (" + members + ")").
    Q_PROPERTY(bool hasPageFacts READ hasPageFacts NOTIFY stateChanged)
    Q_PROPERTY(QString pageTitle READ pageTitle NOTIFY stateChanged)
    Q_PROPERTY(bool pageIsGroup READ pageIsGroup NOTIFY stateChanged)
    Q_PROPERTY(QString pagePeerId READ pagePeerId NOTIFY stateChanged)
    // -1 without one.
    Q_PROPERTY(int pageMemberCount READ pageMemberCount NOTIFY stateChanged)
    // The verbs of the page's header.
    Q_PROPERTY(QObject* conversationVerbs READ conversationVerbs CONSTANT)
    // Moves whenever a message's reaction choice was made anew.
    Q_PROPERTY(int choiceRevision READ choiceRevision NOTIFY choicesChanged)
    // The texts a selection across the thread can take (message bodies), in
    // thread order, with their messages' ids.
    Q_PROPERTY(QStringList selectableKeys READ selectableKeys NOTIFY selectableChanged)
    Q_PROPERTY(QStringList selectableTexts READ selectableTexts NOTIFY selectableChanged)
public:
    // `outbox`: the composer's view of the outbox, bound to this thread;
    // `drafts`: where unsent texts wait; `clipboard`: where pasted pictures
    // come from; `conversationVerbs`: the header's verbs.
    ChatViewFacade(thread::ThreadBloc& thread, MessageOutbox& outbox, DraftStore& drafts, ThemeController& theme,
                   ShownConversations& shown, ChatNavigation& navigation, MessageForwarding& forwarding,
                   MessageReporting& reporting, AttachmentSources& sources, AttachPicker& picker,
                   AttachPreview& preview, AttachmentViewers& viewers, media_views::ClipboardImages& clipboard,
                   std::unique_ptr<conversations::ConversationVerbs> conversationVerbs, Clock& clock, bool wide,
                   QObject* parent = nullptr);
    ~ChatViewFacade() override;

    QString conversationId() const { return thread_.roomId(); }
    bool wide() const { return wide_; }
    void setWide(bool wide) {
        if (wide == wide_) return;
        wide_ = wide;
        emit wideChanged();
    }
    thread::ThreadRowsModel* rows() { return &rows_; }
    ComposerFacade* composer() { return composerFacade_.get(); }
    bool loading() const { return !thread_.ready() || !facts().known; }
    int skeletonRows() const { return wide_ ? 6 : 3; }
    bool empty() const;
    bool predatesDevice() const { return facts().predatesDevice; }
    bool atStart() const;
    bool atNewest() const;
    bool isGroup() const { return facts().isGroup; }
    QString composerArea() const;
    QString peerId() const { return facts().peerId.value_or(QString()); }
    QString peerName() const { return facts().peerName.value_or(QString()); }
    QString hint() const;
    QStringList shorterHints() const;
    QString notice() const;
    bool readReceipts() const;
    QVariant replyQuote() const;
    bool showJump() const;
    bool attachOffered() const;
    media_views::ClipboardImages* clipboardImages() const { return &clipboard_; }
    bool hasPageFacts() const { return facts().header.has_value(); }
    QString pageTitle() const;
    bool pageIsGroup() const { return facts().header && facts().header->isGroup; }
    QString pagePeerId() const { return facts().header ? facts().header->peerId.value_or(QString()) : QString(); }
    int pageMemberCount() const {
        const auto& header = facts().header;
        return header && header->memberCount ? static_cast<int>(*header->memberCount) : -1;
    }
    QObject* conversationVerbs() const;

    int choiceRevision() const { return choiceRevision_; }
    QStringList selectableKeys() const { return selectableKeys_; }
    QStringList selectableTexts() const { return selectableTexts_; }

    // The bubble's widest: 560 in the wide layout, else 78 % of the thread.
    Q_INVOKABLE double maxWidthFor(double threadWidth) const { return wide_ ? 560.0 : threadWidth * 0.78; }
    // The list scrolled: `distance` pixels from the newest end.
    Q_INVOKABLE void scrolled(double distance);
    // The list shows rows `first`..`last` (list indexes, 0 the newest).
    Q_INVOKABLE void shown(int first, int last);
    Q_INVOKABLE void jumpToLatest();
    // The nearest row past `from` (going by `step`, +1 towards older rows)
    // that may hold something taking the keyboard: an attachment tile or a
    // sender that opens; -1 when there is none.
    Q_INVOKABLE int nextKeyRow(int from, int step) const;
    // What one message offers: {key, copyText, reply, edit, forward, retry,
    // report, cancelUpload, remove, react} (booleans; copyText a string or absent).
    Q_INVOKABLE QVariantMap offered(const QString& messageId, bool forMenu) const;
    // The reaction choice of a message: {tallies, canReact, quick}.
    Q_INVOKABLE QVariantMap reactionChoice(const QString& messageId) const;
    // The message's reaction choice for the chips, the hover bar and the
    // sheet (kept while its tallies and rights stay the same); null for a
    // message that carries no reactions.
    Q_INVOKABLE QObject* choiceOf(const QString& messageId) const;
    Q_INVOKABLE void reply(const QString& messageId);
    Q_INVOKABLE void edit(const QString& messageId);
    Q_INVOKABLE void forward(const QString& messageId);
    Q_INVOKABLE void retry(const QString& messageId);
    Q_INVOKABLE void report(const QString& messageId);
    Q_INVOKABLE void cancelUpload(const QString& messageId);
    // After the question was answered yes.
    Q_INVOKABLE void remove(const QString& messageId);
    // A tap on an emoji of the message's reaction choice.
    Q_INVOKABLE void toggleReaction(const QString& messageId, const QString& emoji);
    // A click on a reply quote.
    Q_INVOKABLE void revealQuoted(const QString& quotedId);
    Q_INVOKABLE void openSender(const QString& userId);
    // The page's back button.
    Q_INVOKABLE void back();
    Q_INVOKABLE void attach(const QString& source);
    // Whether the attach sheet offers a source ("library", "camera", "file").
    Q_INVOKABLE bool offersSource(const QString& source) const;
    // A tap on a stored photo or video of the thread: `kind` "photo" or
    // "video", `aspect` width ÷ height (0 when unknown).
    Q_INVOKABLE void openViewer(const QString& kind, const QString& file, double aspect, const QString& fileName);
    // A picture pasted into the chat (the paste door's `media::PickedFile`):
    // it goes through the preview like a picked one.
    Q_INVOKABLE void pasted(const QVariant& file);
    // The name a user goes by here (quotes, chips).
    Q_INVOKABLE QString nameOf(const QString& userId) const;
    // Hands the selectable texts to a thread's selection. Done here, not by
    // reading the two lists in the view: a script copy of every text the
    // window holds, made on each page the window moves by, fed the script
    // heap's collector.
    Q_INVOKABLE void feedSelection(kavru::ThreadSelection* selection) const;

signals:
    void wideChanged();
    void toast(const QString& text, bool failure);
    // Scroll the list to `index` and light the message.
    void revealAt(int index, const QString& messageId);
    void scrollToNewest();
    void showJumpChanged();
    void focusComposer();
    void choicesChanged();
    void selectableChanged();

private:
    // ChatSurface
    void sendMessage(const QString& text, const std::optional<storage::Message>& replyTo,
                     Completer<bool> done) override;
    void editMessage(const storage::Message& row, const QString& text, Completer<bool> done) override;
    std::optional<QString> selfUserId() const override { return facts().ownUserId; }
    bool moderates() const override { return facts().moderates; }
    bool cannotSend() const override { return party().cannotSend(); }

    const thread::RoomFacts& facts() const { return thread_.scope().facts(); }
    ChatParty party() const;
    QString language() const;
    const storage::Message* messageOf(const QString& id) const;
    void onState(const thread::ThreadState& state);
    void rebuildRows();
    void rebuildChoices();
    void rebuildSelectable();
    // A reaction asked for through a message's choice.
    void react(const QString& messageId, const QString& emoji, bool on);
    QCoro::Task<> presentAndSend(std::vector<media::PickedFile> files);
    QCoro::Task<> pickAndSend(AttachSource source);

    thread::ThreadBloc& thread_;
    ThemeController& theme_;
    ShownConversations& shown_;
    ChatNavigation& navigation_;
    MessageForwarding& forwarding_;
    MessageReporting& reporting_;
    AttachmentSources& sources_;
    AttachPicker& picker_;
    AttachPreview& preview_;
    AttachmentViewers& viewers_;
    media_views::ClipboardImages& clipboard_;
    std::unique_ptr<conversations::ConversationVerbs> conversationVerbs_;
    Clock& clock_;
    bool wide_;
    thread::ThreadRowsModel rows_;
    ChatComposer adapter_;
    std::unique_ptr<ComposerSession<storage::Message>> session_;
    std::unique_ptr<ComposerFacade> composerFacade_;

    // The reaction choices handed to the view, made anew only for messages
    // whose tallies or rights changed (a view may hold one meanwhile).
    struct HeldChoice {
        std::vector<storage::ReactionTally> tallies;
        bool canReact = false;
        QString self;
        emoji::ReactionChoiceHandle* handle = nullptr;
    };
    std::map<QString, HeldChoice> choices_;
    int choiceRevision_ = 0;
    QStringList selectableKeys_;
    QStringList selectableTexts_;

    Subscription factsWatch_;
    Lifetime lifetime_;
};

}  // namespace kavru::chat
