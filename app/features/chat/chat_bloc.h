#pragma once

#include "features/chat/chat_namespace.h"

// The state holder of one direct or group conversation while its thread is
// on screen: it opens the thread (unread count reset, the conversation's
// facts, the window's watches), relays every action to the send pipeline,
// turns refusals into the failure of its ready state, brings quoted
// messages into view, and sends read receipts while the conversation is on
// screen in the focused window.

#include "base/state/state_holder.h"
#include "base/time/clock.h"
#include "core/settings/other_prefs.h"
#include "core/social/window_states.h"
#include "core/storage/app_database.h"
#include "features/chat/chat_ports.h"
#include "features/chat/chat_state.h"
#include "features/chat/thread_window.h"

#include <QSet>

#include <memory>

namespace kavru::chat {

class ChatBloc final : public Bloc<ChatState, ChatEvent> {
public:
    static constexpr int64_t kReadDelayMs = 400;

    struct Collaborators {
        storage::AppDatabase& db;
        ChatSends& sends;
        ConversationOnScreen& screen;
        ReadFrames& reads;
        social::WindowStates& window;
        ReadReceiptToggleService& receipts;
        Clock& clock;
    };

    ChatBloc(Collaborators with, QString conversationId);
    ~ChatBloc() override;

    const QString& conversationId() const { return conversationId_; }
    // The ready state, if the holder has one.
    const ChatReady* ready() const { return std::get_if<ChatReady>(&state()); }
    const ThreadWindow& window() const { return window_; }

protected:
    void onClose() override;

private:
    struct Facts {
        bool direct = false;
        std::optional<QString> peerId;
    };

    QCoro::Task<> load();
    QCoro::Task<std::optional<Facts>> readFacts();
    QCoro::Task<> resetUnread();
    void watchWindow();
    void onMessages(std::vector<storage::Message> rows);
    void onReactions(storage::ReactionMap reactions);
    void withdraw(const QString& messageId);
    void armReadTimer();
    QCoro::Task<> reconcileRead();
    QCoro::Task<sync::MessageSendResult> sendText(QString text, std::optional<storage::Message> replyTo,
                                                  std::optional<Completer<bool>> done, bool forwarded = false);
    QCoro::Task<> edit(EditMessage event);
    QCoro::Task<> retry(QString messageId);
    QCoro::Task<> reveal(QString messageId);
    QCoro::Task<> viewAt(ViewThreadAt at);
    void emitFailure(const sync::MessageSendFailure& failure);
    void emitPlain();
    ChatReady freshReady() const;
    void emitReady(ChatReady next);

    Collaborators w_;
    QString conversationId_;
    ThreadWindow window_;
    storage::ReactionMap reactions_;
    std::optional<Facts> facts_;
    int64_t newestSeenMs_ = 0;
    int64_t readSentMs_ = 0;
    QSet<QString> retrying_;
    // Rows deleted before the watch's next re-read: kept out of every
    // snapshot until one comes without them.
    QSet<QString> withdrawn_;
    // The rows of the window's last read, withdrawn ones included: the
    // window's start is told from it, not from the rows left on screen.
    size_t readRows_ = 0;
    Subscription messagesWatch_;
    Subscription reactionsWatch_;
    Subscription receiptsWatch_;
    Subscription windowWatch_;
    Subscription screenWatch_;
    TimerHandle readTimer_;
    bool lastViewing_ = false;
    bool moving_ = false;
    bool viewPending_ = false;
    Lifetime lifetime_;
};

}  // namespace kavru::chat
