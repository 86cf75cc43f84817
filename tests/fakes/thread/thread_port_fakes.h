#pragma once

// Fakes of what every room's thread takes, shared by the rooms' tests (the
// chat, the secret channel): a send pipeline that records and answers what
// the test says, whether the room is on screen, the window's state and the
// signed-in user.

#include "base/async/completer.h"
#include "base/stream/stream.h"
#include "core/settings/token_storage.h"
#include "core/social/window_states.h"
#include "shared/thread/thread_scope.h"

#include <deque>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kavru::thread::test {

// The fakes answer copies of what they hold: a task's co_return moves from
// what it is given.
class RecordingThreadSends final : public ThreadSends {
public:
    struct Call {
        QString kind;  // "send", "edit", "delete", "react", "attach", "retry-attach", "cancel"
        QString text;
        std::optional<storage::Message> row;
        std::optional<QString> replyToId;
        bool on = true;
        bool forwarded = false;
    };

    // What the next calls answer, in order; a success once the queue is empty.
    std::deque<sync::MessageSendResult> answers;
    // Set: the next call throws it.
    bool throwNext = false;
    // Set: sends wait until release() (a send in flight).
    bool hold = false;
    // Called on each text send (e.g. to store the new row like the pipeline).
    std::function<void(const QString& text)> onSend;
    // Called on each reaction (e.g. to store it like the pipeline).
    std::function<void(const storage::Message& row, const QString& emoji, bool on)> onReact;
    std::function<void()> onAttach;
    std::vector<Call> calls;

    void release() {
        auto waiting = std::move(held_);
        held_.clear();
        for (auto& c : waiting) c.complete();
    }

    QCoro::Task<sync::MessageSendResult> send(QString conversationId, QString text,
                                              std::optional<storage::Message> replyTo, bool forwarded) override {
        Q_UNUSED(conversationId);
        calls.push_back({QStringLiteral("send"), text, std::nullopt,
                         replyTo ? std::optional<QString>(replyTo->id) : std::nullopt, true, forwarded});
        if (onSend) onSend(text);
        return answer();
    }
    QCoro::Task<sync::MessageSendResult> sendEdit(storage::Message row, QString text) override {
        calls.push_back({QStringLiteral("edit"), text, row, std::nullopt});
        return answer();
    }
    QCoro::Task<sync::MessageSendResult> sendDelete(storage::Message row) override {
        calls.push_back({QStringLiteral("delete"), QString(), row, std::nullopt});
        return answer();
    }
    QCoro::Task<sync::MessageSendResult> sendReaction(storage::Message row, QString emoji, bool on) override {
        calls.push_back({QStringLiteral("react"), emoji, row, std::nullopt, on});
        if (onReact) onReact(row, emoji, on);
        return answer();
    }
    QCoro::Task<sync::MessageSendResult> sendAttachment(QString, QString caption, QString fileName,
                                                        sync::AttachmentContent) override {
        calls.push_back({QStringLiteral("attach"), fileName + QLatin1Char('|') + caption, std::nullopt, std::nullopt});
        if (onAttach) onAttach();
        return answer();
    }
    QCoro::Task<sync::MessageSendResult> retryAttachment(QString messageId) override {
        calls.push_back({QStringLiteral("retry-attach"), messageId, std::nullopt, std::nullopt});
        return answer();
    }
    QCoro::Task<bool> cancelAttachment(QString messageId) override {
        calls.push_back({QStringLiteral("cancel"), messageId, std::nullopt, std::nullopt});
        co_return true;
    }

    int count(const QString& kind) const {
        int n = 0;
        for (const auto& c : calls) n += c.kind == kind ? 1 : 0;
        return n;
    }

private:
    QCoro::Task<sync::MessageSendResult> answer() {
        const bool fail = std::exchange(throwNext, false);
        sync::MessageSendResult result = sync::MessageSendSuccess{};
        if (!answers.empty()) {
            result = answers.front();
            answers.pop_front();
        }
        if (hold) {
            Completer<void> gate;
            held_.push_back(gate);
            auto waiting = gate.future();
            co_await std::move(waiting);
        }
        if (fail) throw std::runtime_error("pipeline fault");
        co_return result;
    }
    std::vector<Completer<void>> held_;
};

// Which room is on screen, as the test shows it; `Port` is the room's own
// face of it (`viewing`, `onChange`).
template <class Port>
class FakeRoomOnScreen final : public Port {
public:
    QString viewed;
    bool viewing(const QString& roomId) const override { return roomId == viewed; }
    Subscription onChange(std::function<void()> listener) override {
        return changes_.listen([listener = std::move(listener)](int) { listener(); });
    }
    void show(const QString& roomId) {
        viewed = roomId;
        changes_.add(0);
    }

private:
    Stream<int> changes_;
};

class FakeWindowStates final : public social::WindowStates {
public:
    social::WindowState state = social::WindowState::focused;
    social::WindowState windowState() const override { return state; }
    Subscription onWindowState(std::function<void(social::WindowState)> listener) override {
        return states_.listen(std::move(listener));
    }
    QCoro::Task<social::WindowState> confirmedWindowState() override { co_return state; }
    void set(social::WindowState next) {
        state = next;
        states_.add(next);
    }

private:
    Stream<social::WindowState> states_;
};

// The signed-in user "me" on device 1 (or none, when the test says so).
class FixedSignedInUser final : public SignedInDevice {
public:
    std::optional<QString> userId = QStringLiteral("me");
    QCoro::Task<std::optional<QString>> getUserId() override { co_return std::optional<QString>(userId); }
    QCoro::Task<std::optional<int64_t>> getDeviceId() override { co_return 1; }
};

}  // namespace kavru::thread::test
