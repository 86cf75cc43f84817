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
#include "tests/fakes/thread/thread_port_fakes.h"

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

using FakeChatSends = thread::test::RecordingThreadSends;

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

using FakeOnScreen = thread::test::FakeRoomOnScreen<ConversationOnScreen>;
using FakeWindowStates = thread::test::FakeWindowStates;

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

using FixedUser = thread::test::FixedSignedInUser;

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
