#pragma once

// Fakes of the chat area's ports: a send pipeline that records and answers
// what the test says, a socket that records read frames (or refuses them),
// what is on screen, and the window's focus.

#include "base/stream/stream.h"
#include "core/social/window_states.h"
#include "core/settings/draft_store.h"
#include "core/settings/token_storage.h"
#include "core/sync/outbound/outbox_store_db.h"
#include "features/chat/chat_adapters.h"
#include "features/chat/chat_ports.h"
#include "features/chat/chat_scope.h"
#include "tests/fakes/sync/outbox_fakes.h"

#include <QSet>
#include <QStringList>

#include <deque>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kavru::chat {

// Do-nothing forms of the chat's ports for views drawn over fakes: a chat
// made with them offers none of that verb, source or fact.
class NoMessageVerbs final : public MessageForwarding, public MessageReporting {
public:
    bool offersForward(const storage::Message&) const override { return false; }
    void forwardStoredMessage(const storage::Message&) override {}
    bool reportOffered() const override { return false; }
    void reportStoredMessage(const storage::Message&, bool,
                             std::function<std::optional<QString>(const QString&)>) override {}
};

class NoAttachmentSources final : public AttachmentSources {
public:
    bool gone(const storage::Message&) const override { return false; }
};

class NoAttaching final : public AttachPicker, public AttachPreview, public AttachmentViewers {
public:
    bool offers(AttachSource) const override { return false; }
    QCoro::Task<std::vector<media::PickedFile>> pick(AttachSource) override { co_return {}; }
    QCoro::Task<std::optional<std::vector<OutgoingFile>>> present(QString, std::vector<media::PickedFile>) override {
        co_return std::nullopt;
    }
    void openPhoto(const QString&, const QString&, std::optional<double>) override {}
    void openVideo(const QString&, const QString&) override {}
};

class NoChatNavigation final : public ChatNavigation {
public:
    void showUserProfile(const QString&) override {}
    void openGroupInfo(const QString&) override {}
    void back() override {}
};

class NoPeerMarks final : public PeerBlocks, public PeerDeletion {
public:
    bool isBlocked(const QString&) const override { return false; }
    Subscription onChange(std::function<void()>) override { return {}; }
    bool knownDeleted(const QString&) override { return false; }
    Subscription watch(const QString&, std::function<void(bool)>) override { return {}; }
};

}  // namespace kavru::chat

namespace kavru::chat::test {

class FakeChatSends final : public thread::ThreadSends {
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

class FakeReadFrames final : public ReadFrames {
public:
    bool connected = true;
    std::vector<std::pair<QString, int64_t>> sent;
    void sendRead(const QString& conversationId, int64_t readUpToMs) override {
        if (!connected) throw std::runtime_error("socket not connected");
        sent.emplace_back(conversationId, readUpToMs);
    }
};

// Records where the chat sends the user.
class FakeChatNavigation final : public ChatNavigation {
public:
    QStringList visits;
    void showUserProfile(const QString& userId) override { visits << QStringLiteral("/users/") + userId; }
    void openGroupInfo(const QString& conversationId) override {
        visits << QStringLiteral("/group/") + conversationId + QStringLiteral("/info");
    }
    void back() override { visits << QStringLiteral("back"); }
};

class FakeOnScreen final : public ConversationOnScreen {
public:
    QString viewed;
    bool viewing(const QString& conversationId) const override { return conversationId == viewed; }
    Subscription onChange(std::function<void()> listener) override {
        return changes_.listen([listener = std::move(listener)](int) { listener(); });
    }
    void show(const QString& conversationId) {
        viewed = conversationId;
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

}  // namespace kavru::chat::test

namespace kavru::chat::test {

class FakePeerBlocks final : public PeerBlocks {
public:
    QSet<QString> blocked;
    bool isBlocked(const QString& userId) const override { return blocked.contains(userId); }
    Subscription onChange(std::function<void()> listener) override {
        return changes_.listen([listener = std::move(listener)](int) { listener(); });
    }
    void set(const QString& userId, bool isBlocked) {
        if (isBlocked)
            blocked.insert(userId);
        else
            blocked.remove(userId);
        changes_.add(0);
    }

private:
    Stream<int> changes_;
};

class FakePeerDeletion final : public PeerDeletion {
public:
    QSet<QString> deleted;
    bool knownDeleted(const QString& userId) override { return deleted.contains(userId); }
    Subscription watch(const QString& userId, std::function<void(bool)> onChange) override {
        return marks_.listen([userId, onChange = std::move(onChange)](const QString& id) {
            if (id == userId) onChange(true);
        });
    }
    void markDeleted(const QString& userId) {
        deleted.insert(userId);
        marks_.add(userId);
    }

private:
    Stream<QString> marks_;
};

// Records the viewers the chat opened: "photo <name> <ratio or none>" and
// "video <name>", each with the file it was given.
class FakeAttachmentViewers final : public AttachmentViewers {
public:
    QStringList opened;
    QStringList files;
    std::function<void()> onOpen;
    void openPhoto(const QString& path, const QString& name, std::optional<double> aspectRatio) override {
        opened << QStringLiteral("photo %1 %2").arg(name, aspectRatio ? QString::number(*aspectRatio) : "none");
        files << path;
        if (onOpen) onOpen();
    }
    void openVideo(const QString& path, const QString& name) override {
        opened << QStringLiteral("video ") + name;
        files << path;
        if (onOpen) onOpen();
    }
};

}  // namespace kavru::chat::test

namespace kavru::chat::test {

class FixedUser final : public SignedInDevice {
public:
    QCoro::Task<std::optional<QString>> getUserId() override { co_return QStringLiteral("me"); }
    QCoro::Task<std::optional<int64_t>> getDeviceId() override { co_return 1; }
};

// The ports a conversation's thread reads, as fakes (no block list,
// deletion marks or member fetch unless a test gives its own).
// What a chat view takes beside its thread when drawn over fakes: drafts of
// its own, and an outbox over the test's database that is never started (it
// hands no send back).
struct ChatViewParts {
    ChatViewParts(storage::AppDatabase& db, Clock& clock) : store(db), outbox(store, socket, keys, clock) {}
    DraftStore drafts;
    sync::test::NoOutboxKeys keys;
    sync::test::RecordingOutboxSocket socket;
    sync::DatabaseOutboxStore store;
    sync::OutboxManager outbox;
};

struct FakeConversationPorts {
    FakeChatSends sends;
    FakeOnScreen screen;
    FakeReadFrames reads;
    FakeWindowStates window;
    FixedUser user;
    NoPeerMarks marks;
    NoGroupMembers members;

    // `blocks`, `deletion`, `fetch`: the test's own, else none.
    std::unique_ptr<ConversationThread> open(storage::AppDatabase& db, ReadReceiptToggleService& receipts, Clock& clock,
                                             const QString& id,
                                             std::optional<conversations::ConversationFacts> known = std::nullopt,
                                             PeerBlocks* blocks = nullptr, PeerDeletion* deletion = nullptr,
                                             GroupMembers* fetch = nullptr, SignedInDevice* self = nullptr) {
        auto scope = std::make_unique<ConversationScope>(
            db, sends, reads, screen, self ? *self : user, clock, blocks ? *blocks : marks,
            deletion ? *deletion : marks, fetch ? *fetch : members, ConversationOpening{id, std::move(known)});
        return std::make_unique<ConversationThread>(db, std::move(scope), window, receipts, clock);
    }
};

}  // namespace kavru::chat::test
