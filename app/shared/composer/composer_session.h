#pragma once

// The unsent state of one writing surface: the field (a ComposerController),
// the row the next message replies to, the row being edited, the slash
// command being filled in, the surface's kept draft and the outbox hold.
//
// The session never sends by itself. A send or an edit goes to the surface
// through its ComposerAdapter with a Completer<bool>; anything but true puts
// the text back into the field, ahead of whatever was typed meanwhile.

#include "base/async/completer.h"
#include "base/async/guarded.h"
#include "base/async/lifetime.h"
#include "base/async/spawn.h"
#include "core/settings/draft_store.h"
#include "shared/composer/command_draft.h"
#include "shared/composer/composer_controller.h"
#include "shared/composer/composer_session_base.h"
#include "shared/composer/message_outbox.h"

#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace kavru {

class AppLocalizations;

// What the session asks of its surface. The three writing surfaces (chats,
// text channels, secret channels) each have one adapter kind.
template <class T>
class ComposerAdapter {
public:
    virtual ~ComposerAdapter() = default;
    // Hands a new message to the surface's state holder.
    virtual void send(const QString& body, const std::optional<T>& replyTo, Completer<bool> done) = 0;
    // Hands an edit to the surface's state holder.
    virtual void edit(const T& row, const QString& body, Completer<bool> done) = 0;
    virtual bool offersEdit(const T& row) const = 0;
    virtual bool offersDelete(const T& row) const = 0;
    virtual bool offersReply(const T& row) const = 0;
    // Whether an edit to `body` may be sent (words, or an attachment).
    virtual bool takesWords(const T& row, const QString& body) const = 0;
    // The kind's deletion mark.
    virtual bool isDeleted(const T& row) const = 0;
    virtual std::optional<QString> idOf(const T& row) const = 0;
    virtual QString textOf(const T& row) const = 0;
    // A stored or wire text as field text with picks.
    virtual MentionDraft draftOf(const QString& text) const = 0;
};

// The line shown under the composer for a handed-back send; empty for none.
QString handedBackLine(const AppLocalizations& texts, std::optional<SendHoldReason> reason);

template <class T>
class ComposerSession final : public ComposerSessionBase {
public:
    struct Options {
        bool mayMentionEveryone = false;
        MessageOutbox* outbox = nullptr;
    };

    ComposerSession(ComposerAdapter<T>& adapter, DraftStore* drafts, const QString& key, Options options = {})
        : adapter_(adapter), outbox_(options.outbox), controller_(options.mayMentionEveryone) {
        if (drafts) slot_.emplace(drafts->open(key));
        if (slot_) {
            if (const auto kept = slot_->draft()) {
                controller_.restore(kept->text, kept->mentions ? *kept->mentions : std::vector<MentionPick>{});
                command_ = kept->command;
            }
        }
        keeping_ = QObject::connect(&controller_, &ComposerController::changed, this, [this] { keep(); });
        if (outbox_) {
            subscriptions_.push_back(outbox_->watchPending([this](int64_t count) { onPending(count); }));
            subscriptions_.push_back(outbox_->watchReturned([this](const HandedBackSend& send) { onReturned(send); }));
        }
    }
    ~ComposerSession() override { dispose(); }

    ComposerController& field() override { return controller_; }
    ComposerController& controller() { return controller_; }
    const ComposerController& controller() const { return controller_; }
    const std::optional<T>& replyTarget() const { return replyTarget_; }
    const std::optional<T>& editTarget() const { return editTarget_; }
    bool editing() const override { return editTarget_.has_value(); }
    bool replying() const override { return replyTarget_.has_value(); }
    std::optional<SendHoldReason> notice() const override { return notice_; }
    bool outboxFull() const override { return pending_ >= kOutboxLimit; }
    bool editSendsEmpty() const override { return editTarget_ && adapter_.takesWords(*editTarget_, QString()); }
    int64_t pending() const { return pending_; }
    const std::shared_ptr<const CommandDraft>& command() const { return command_; }
    const std::vector<T>& thread() const { return thread_; }
    bool disposed() const { return disposed_; }
    // What the field held when the current edit began (empty outside edits).
    const Draft& heldDraft() const { return heldDraft_; }

    bool offersReply(const T& row) const { return adapter_.offersReply(row); }
    bool offersEdit(const T& row) const { return adapter_.offersEdit(row); }
    bool offersDelete(const T& row) const { return adapter_.offersDelete(row); }

    // Sends the field as a new message, or the open edit.
    void send() override {
        if (disposed_ || outboxFull()) return;
        const QString body = controller_.body().trimmed();
        if (!editTarget_) {
            if (controller_.text().trimmed().isEmpty()) return;
            const auto reply = replyTarget_;
            Completer<bool> done;
            auto answer = done.future();
            adapter_.send(body, reply, std::move(done));
            replyTarget_.reset();
            notice_.reset();
            controller_.clear();
            emit changed();
            spawn(afterSend(std::move(answer), body, reply), "composer send");
            return;
        }
        if (!adapter_.takesWords(*editTarget_, body)) return;
        const T target = *editTarget_;
        Completer<bool> done;
        auto answer = done.future();
        adapter_.edit(target, body, std::move(done));
        endEdit();
        spawn(afterEdit(std::move(answer), target, body), "composer edit");
    }

    void startReply(const T& row) {
        endEdit();
        replyTarget_ = row;
        emit changed();
        emit focusRequested();
    }
    void cancelReply() override {
        if (!replyTarget_) return;
        replyTarget_.reset();
        emit changed();
    }
    std::optional<T> takeReply() {
        auto taken = replyTarget_;
        cancelReply();
        return taken;
    }

    void startEdit(const T& row) {
        openEdit(row, adapter_.draftOf(adapter_.textOf(row)));
        emit changed();
        emit focusRequested();
    }
    // Opens the newest row the user may edit; false when there is none.
    bool editLast() override {
        for (auto it = thread_.rbegin(); it != thread_.rend(); ++it) {
            if (adapter_.offersEdit(*it)) {
                startEdit(*it);
                return true;
            }
        }
        return false;
    }
    void endEdit() override {
        if (!editTarget_) return;
        Draft held = std::move(heldDraft_);
        heldDraft_ = Draft{};
        editTarget_.reset();
        command_ = held.command;
        if (!replyTarget_) replyTarget_ = heldReply_;
        heldReply_.reset();
        controller_.restore(held.text, held.mentions ? *held.mentions : std::vector<MentionPick>{});
        keep();
        emit changed();
    }

    // The rows the surface shows now, oldest first.
    void threadChanged(std::vector<T> rows) {
        thread_ = std::move(rows);
        takeBackReturned();
        if (heldReply_ && deletedIn(*heldReply_)) heldReply_.reset();
        if (editTarget_ && deletedIn(*editTarget_)) endEdit();
        if (replyTarget_ && deletedIn(*replyTarget_)) {
            replyTarget_.reset();
            emit changed();
        }
    }

    // The user changed the field.
    void typed() override {
        if (!notice_) return;
        notice_.reset();
        emit changed();
    }

    void setCommand(std::shared_ptr<const CommandDraft> command) {
        const bool had = command_ != nullptr;
        command_ = std::move(command);
        keep();
        if (had != (command_ != nullptr)) emit changed();
    }

    void dispose() {
        if (disposed_) return;
        keepReturnedWaiting();
        disposed_ = true;
        subscriptions_.clear();
        QObject::disconnect(keeping_);
        lifetime_.end();
    }

private:
    Draft currentDraft() const {
        return Draft{controller_.text(), std::make_shared<const std::vector<MentionPick>>(controller_.picks()),
                     command_};
    }

    void keep() {
        if (disposed_ || editTarget_ || !slot_) return;
        slot_->keep(currentDraft());
    }

    bool deletedIn(const T& target) const {
        const auto id = adapter_.idOf(target);
        if (!id) return false;
        for (const auto& row : thread_) {
            if (adapter_.idOf(row) == id && adapter_.isDeleted(row)) return true;
        }
        return false;
    }

    void openEdit(const T& row, const MentionDraft& draft) {
        if (!editTarget_) {
            heldDraft_ = currentDraft();
            heldReply_.reset();
        }
        editTarget_ = row;
        replyTarget_.reset();
        notice_.reset();
        command_.reset();
        controller_.restore(draft.text, draft.picks);
    }

    // The returned text first, a line feed, then what the field holds.
    static Draft ahead(const MentionDraft& returned, const Draft& current) {
        const qsizetype shift = returned.text.size() + 1;
        std::vector<MentionPick> picks = returned.picks;
        if (current.mentions) {
            for (auto pick : *current.mentions) {
                pick.start += shift;
                picks.push_back(std::move(pick));
            }
        }
        const QString text = current.text.isEmpty() ? returned.text : returned.text + QLatin1Char('\n') + current.text;
        return Draft{text, std::make_shared<const std::vector<MentionPick>>(std::move(picks)), current.command};
    }

    void putBack(const QString& text) {
        const auto returned = adapter_.draftOf(text);
        if (!editTarget_) {
            const Draft merged = ahead(returned, currentDraft());
            controller_.restore(merged.text, *merged.mentions);
            return;
        }
        heldDraft_ = ahead(returned, heldDraft_);
        if (slot_) slot_->keep(heldDraft_);
    }

    void putBackReply(const T& row) {
        if (!editTarget_) {
            if (replyTarget_) return;
            replyTarget_ = row;
            emit changed();
        } else if (!heldReply_) {
            heldReply_ = row;
        }
    }

    void editRefused(const T& target, const QString& body) {
        if (editTarget_) return;
        const auto id = adapter_.idOf(target);
        if (!id) return;
        const T* found = nullptr;
        for (const auto& row : thread_) {
            if (adapter_.idOf(row) == id) {
                found = &row;
                break;
            }
        }
        if (!found || !adapter_.offersEdit(*found)) return;
        const T row = *found;
        const auto aside = replyTarget_;
        openEdit(row, adapter_.draftOf(body));
        heldReply_ = aside;
        emit changed();
    }

    void onPending(int64_t count) {
        const bool wasHeld = outboxFull();
        pending_ = count;
        if (wasHeld != outboxFull()) emit changed();
    }

    // A returned send comes back into the field once the thread no longer
    // shows its message, so the words are never in both places.
    void onReturned(const HandedBackSend& send) {
        if (disposed_) return;
        if (!send.messageId.isEmpty() && inThread(send.messageId)) {
            returnedWaiting_.push_back(send);
            return;
        }
        takeBack(send);
    }

    bool inThread(const QString& id) const {
        for (const T& row : thread_)
            if (adapter_.idOf(row) == id) return true;
        return false;
    }

    void takeBackReturned() {
        if (returnedWaiting_.empty()) return;
        std::vector<HandedBackSend> waiting = std::move(returnedWaiting_);
        returnedWaiting_.clear();
        for (const HandedBackSend& send : waiting) onReturned(send);
    }

    // Closing while a returned send still waits for the thread to drop its
    // message: the outbox no longer holds it, so the draft takes the words
    // (ahead of what the field, or the draft held during an edit, holds).
    void keepReturnedWaiting() {
        if (returnedWaiting_.empty() || !slot_) return;
        Draft kept = editTarget_ ? heldDraft_ : currentDraft();
        for (const HandedBackSend& send : returnedWaiting_) kept = ahead(adapter_.draftOf(send.text), kept);
        returnedWaiting_.clear();
        slot_->keep(kept);
    }

    void takeBack(const HandedBackSend& send) {
        putBack(send.text);
        notice_ = send.reason;
        emit changed();
        if constexpr (std::is_same_v<T, storage::Message>) {
            if (send.replyTo && outbox_) spawn(restoreReply(*send.replyTo), "composer reply lookup");
        }
    }

    QCoro::Task<void> restoreReply(QString id) {
        auto guard = lifetime_.guard();
        auto lookup = outbox_->replyTarget(std::move(id));
        const auto row = co_await guarded(guard, std::move(lookup));
        if (disposed_ || !row) co_return;
        putBackReply(*row);
    }

    // Anything but a true completion (a false one, a failure, a dropped
    // completer) is a refusal.
    static QCoro::Task<bool> accepted(QCoro::Task<bool> answer) {
        try {
            const bool ok = co_await std::move(answer);
            co_return ok;
        } catch (...) {
            co_return false;
        }
    }

    QCoro::Task<void> afterSend(QCoro::Task<bool> answer, QString body, std::optional<T> reply) {
        auto guard = lifetime_.guard();
        auto waiting = accepted(std::move(answer));
        const bool ok = co_await guarded(guard, std::move(waiting));
        if (ok || disposed_) co_return;
        putBack(body);
        if (reply) putBackReply(*reply);
    }

    QCoro::Task<void> afterEdit(QCoro::Task<bool> answer, T target, QString body) {
        auto guard = lifetime_.guard();
        auto waiting = accepted(std::move(answer));
        const bool ok = co_await guarded(guard, std::move(waiting));
        if (ok || disposed_) co_return;
        editRefused(target, body);
    }

    ComposerAdapter<T>& adapter_;
    MessageOutbox* outbox_;
    std::optional<DraftSlot> slot_;
    std::vector<Subscription> subscriptions_;
    ComposerController controller_;
    std::optional<T> replyTarget_;
    std::optional<T> editTarget_;
    Draft heldDraft_;
    // Returned sends whose message the thread still shows.
    std::vector<HandedBackSend> returnedWaiting_;
    std::optional<T> heldReply_;
    std::shared_ptr<const CommandDraft> command_;
    std::optional<SendHoldReason> notice_;
    int64_t pending_ = 0;
    std::vector<T> thread_;
    bool disposed_ = false;
    QMetaObject::Connection keeping_;
    Lifetime lifetime_;
};

}  // namespace kavru
