#pragma once

// The state holder of one open text channel. A text channel's history
// lives on the service: the holder keeps a window of it in memory, pages it
// older and newer, moves it to a quoted message and back to the newest
// ones, follows the channel live through the socket's typed frames, sends,
// edits, deletes and reacts, and moves the read position while the channel
// is in front of the user.
//
// Handlers interleave at their waits: the window's guards (`generation_`,
// `loadingNewer_`, `catchingUp_`, the ready state's `loadingOlder`) keep
// answers that arrive late from undoing newer ones.

#include "base/async/lifetime.h"
#include "base/random/random_source.h"
#include "base/state/state_holder.h"
#include "base/time/clock.h"
#include "core/settings/token_storage.h"
#include "core/storage/queries.h"
#include "features/channel/channel_chat_state.h"
#include "features/channel/channel_ports.h"

#include <map>
#include <set>
#include <vector>

namespace kavru::channel {

class ChannelChatBloc final : public Bloc<ChannelChatState, ChannelChatEvent> {
public:
    static constexpr int kPageSize = 50;
    static constexpr int kHalfPage = kPageSize / 2;
    static constexpr int64_t kReadDelayMs = 400;
    // A send the service has not answered by then is shown as not sent; a
    // late answer still confirms it.
    static constexpr int64_t kAnswerLimitMs = 30000;

    ChannelChatBloc(ChannelHistory& history, ChannelSocket& socket, ChannelReading& reading, ChannelFiles& files,
                    ChannelUploads& uploads, SignedInDevice& device, Clock& clock, RandomSource& random,
                    QString channelId, QString serverId, bool canManage);
    ~ChannelChatBloc() override;

    const QString& channelId() const { return channelId_; }
    Clock& clock() const { return clock_; }
    const ChannelChatReady* ready() const { return std::get_if<ChannelChatReady>(&state()); }
    // The highest position sent to the service.
    int64_t readUpTo() const { return readUpTo_; }
    // Who reacted to one of the channel's messages: one tally per emoji the
    // service names, with the user ids in its order (no count, no own
    // flag). A refusal reaches the caller as the task's failure.
    QCoro::Task<std::vector<storage::ReactionTally>> whoReacted(int64_t messageId);

protected:
    void onClose() override;

private:
    struct HeldEdit {
        QDateTime at;
        QString text;
    };
    // The newest page merged into the rows.
    struct CatchUpMerge {
        std::vector<ChannelChatRow> rows;
        bool hasMore = false;
        bool gap = false;
    };
    using Rows = std::vector<ChannelChatRow>;
    using Page = std::vector<ChannelMessage>;

    // Frames, as the socket's typed families carry them.
    void onCommunityFrame(const CommunityEvent& event);
    void onAnswerFrame(const AnswerEvent& event);
    bool namesThis(const Json& payload, const char* key, const QString& id) const;

    // The timeline.
    QCoro::Task<> opened();
    QCoro::Task<> older();
    QCoro::Task<> newer();
    QCoro::Task<> reveal(int64_t target);
    QCoro::Task<> backToNewest();
    QCoro::Task<> reconnected();
    QCoro::Task<> catchUp();
    QCoro::Task<> rereadHeld(std::optional<int64_t> bound);
    QCoro::Task<Page> page(HistoryWindow window);

    // Sending and the service's answers.
    QCoro::Task<> send(ChannelChatSendRequested request);
    void resend(const QString& clientMsgId);
    void acked(const ChannelChatAckReceived& ack);
    void refused(const QString& clientMsgId, const FailureText& text);
    std::optional<ChannelQuote> quoteFor(const std::optional<ChannelChatRow>& replyTo) const;

    // Pictures: staged, carried one at a time, then sent with their
    // attachment object.
    QCoro::Task<> attach(ChannelChatAttachmentRequested request);
    QCoro::Task<> carry(QString uploadId, QString clientId, QString caption, std::optional<int64_t> replyTo);
    void retryAttachment(const QString& clientId);
    void cancelAttachment(const QString& clientId);
    void failUpload(const QString& clientId, std::exception_ptr failure);
    // An upload failure as the complaint bar shows it.
    void complain(std::exception_ptr failure);
    QCoro::Task<> filesMoved(QString clientMsgId, int64_t messageId);
    // The message's frame was answered: its picture needs no second send.
    void settledSend(const QString& clientMsgId);

    // Live changes.
    void inbound(const ChannelMessage& message);
    void inboundRow(const ChannelMessage& message);
    QCoro::Task<> edit(ChannelChatEditRequested request);
    void edited(const ChannelChatMessageEdited& change);
    void deleteRequested(int64_t messageId);
    void deleted(const ChannelChatMessageDeleted& change);
    void react(const ChannelChatReactRequested& request);
    void reacted(const ChannelChatReactionReceived& change);

    // Bot commands in flight, the menu and the bots' private answers.
    void commandRequested(const CommandDraft& draft);
    void commandRefused(const community::CommandRefusalFrame& refusal);
    void menuRead(const std::vector<CommandBot>& bots);
    void askersChanged();
    void privateAnswered(const community::PrivateAnswerFrame& answer);
    void privateAnswerDismissed(const ChannelChatRow& row);

    // The read position.
    void scheduleRead();
    QCoro::Task<> reconcileRead();
    QCoro::Task<> markRead();

    // Rows from the service's messages, with the held edits and deletions.
    ChannelChatRow rowOf(const ChannelMessage& message);
    void learned(int64_t messageId, const QString& text, const QDateTime& at);
    ChannelChatRow withEdits(ChannelChatRow row) const;
    ChannelChatRow withDeletes(ChannelChatRow row) const;
    ChannelChatRow refreshed(const ChannelChatRow& held, const ChannelChatRow& fresh) const;
    Rows rowsOfPage(const Page& page);
    Rows withWaiting(Rows rows);
    CatchUpMerge caughtUp(const ChannelChatReady& ready, const Page& page, const std::set<int64_t>& heldIds);
    ChannelChatReady taught(ChannelChatReady ready, const Page& page) const;
    std::vector<ChannelReaction> reactedList(const std::vector<ChannelReaction>& reactions,
                                             const ChannelChatReactionReceived& change) const;
    // A row sent from here and the service's copy of it are one row: the
    // copy stands, under the row's client id.
    Rows settled(Rows rows);
    void emitReady(ChannelChatReady next);
    void awaitAnswer(const QString& clientMsgId);
    bool isHeldDeleted(int64_t messageId) const { return heldDeletes_.contains(messageId); }

    ChannelHistory& history_;
    ChannelSocket& socket_;
    ChannelReading& reading_;
    ChannelFiles& files_;
    ChannelUploads& uploads_;
    SignedInDevice& device_;
    Clock& clock_;
    RandomSource& random_;
    const QString channelId_;
    const QString serverId_;
    bool canManage_;

    QString selfUserId_;
    int64_t generation_ = 0;
    bool loadingNewer_ = false;
    bool catchingUp_ = false;
    bool catchUpAgain_ = false;
    bool reconnectPending_ = false;
    Page waitingMessages_;
    std::map<int64_t, HeldEdit> heldEdits_;
    std::map<int64_t, storage::MessageDeletedBy> heldDeletes_;
    int64_t readUpTo_ = 0;
    TimerHandle readTimer_;
    QSet<QString> askedForNames_;
    std::map<QString, TimerHandle> answerTimers_;
    bool lastViewing_ = false;
    std::vector<Subscription> subscriptions_;
    community::AskerLedger askers_;
    community::CommandMenuRefresher menu_;
    int64_t privateAnswers_ = 0;
    // Uploads whose message frame was written: no longer cancelled.
    QSet<QString> sentUploadIds_;
    // The frames of pictures sent and not yet answered, by client id: a
    // refused one goes again as it was, without uploading anew.
    struct SentPicture {
        Json attachment;
        QString caption;
        std::optional<int64_t> replyTo;
    };
    std::map<QString, SentPicture> sentPictures_;
    Lifetime lifetime_;
};

// Rows in service order: a row without a message id goes at the end;
// another goes before the first row with a higher id.
std::vector<ChannelChatRow> insertedRow(std::vector<ChannelChatRow> rows, ChannelChatRow row);
// The attachment of a picture sent from here, as its row shows it.
ChannelAttachmentDescriptor localDescriptorOf(const chat::v1::Attachment& attachment);
// `merged` (confirmed rows in id order) with the rows of `old` that have
// no message id put back right after the confirmed row they followed.
std::vector<ChannelChatRow> withLocalRows(std::vector<ChannelChatRow> merged, const std::vector<ChannelChatRow>& old);

}  // namespace kavru::channel
