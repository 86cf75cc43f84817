#pragma once

// The state holder of one thread while it is on screen, whatever room it
// belongs to: it opens the thread (unread mark reset, whose messages are
// read, the window's watches), relays every action to the room's send
// pipeline, turns refusals into the failure of its ready state, brings
// quoted messages into view, tells when the jump to the newest message
// shows, and tells the room's party what was read while the room is on
// screen in the focused window. The room (its scope) and where its
// messages are kept (its store) are given; the holder never asks which
// kind of room it shows.

#include "base/state/state_holder.h"
#include "base/time/clock.h"
#include "core/settings/other_prefs.h"
#include "core/social/window_states.h"
#include "shared/thread/thread_scope.h"
#include "shared/thread/thread_state.h"
#include "shared/thread/thread_store.h"
#include "shared/thread/thread_window.h"

#include <QSet>

#include <memory>

namespace kavru::thread {

class ThreadBloc final : public Bloc<ThreadState, ThreadEvent> {
public:
    static constexpr int64_t kReadDelayMs = 400;
    // Past this many pixels from the newest message the jump shows.
    static constexpr double kJumpDistance = 320;

    ThreadBloc(ThreadScope& scope, ThreadStore& store, social::WindowStates& window, ReadReceiptToggleService& receipts,
               Clock& clock);
    ~ThreadBloc() override;

    const QString& roomId() const { return scope_.roomId(); }
    ThreadScope& scope() const { return scope_; }
    // The ready state, if the holder has one.
    const ThreadReady* ready() const { return std::get_if<ThreadReady>(&state()); }
    const ThreadWindow& window() const { return window_; }

protected:
    void onClose() override;

private:
    QCoro::Task<> load();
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
    void scrolled(double distance);
    void emitFailure(const sync::MessageSendFailure& failure);
    void emitPlain();
    ThreadReady freshReady() const;
    void emitReady(ThreadReady next);

    ThreadScope& scope_;
    ThreadStore& store_;
    social::WindowStates& windowStates_;
    ReadReceiptToggleService& receipts_;
    Clock& clock_;
    ThreadWindow window_;
    storage::ReactionMap reactions_;
    std::optional<ReadParty> party_;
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
    // What the last ready state carried: a failure is told once.
    bool wasReady_ = false;
    std::optional<sync::MessageSendFailure> lastFailure_;
    Lifetime lifetime_;
};

}  // namespace kavru::thread
