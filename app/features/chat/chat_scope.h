#pragma once

#include "features/chat/chat_namespace.h"

// A direct or group conversation as the thread holder's room: its send
// pipeline, its unread count and read frames, whether it is on screen, and
// the facts its page shows (header, the user's rights, the peer's deletion
// and block marks, the group members' labels), read from the database and
// followed while the thread is open. The thread made of it bundles the
// room, its stored rows and the holder.

#include "base/async/lifetime.h"
#include "base/time/clock.h"
#include "core/settings/other_prefs.h"
#include "core/settings/token_storage.h"
#include "core/social/window_states.h"
#include "core/storage/app_database.h"
#include "features/chat/chat_ports.h"
#include "features/conversations/conversation_facts.h"
#include "shared/thread/thread_bloc.h"
#include "shared/thread/thread_scope.h"
#include "shared/thread/thread_store.h"

#include <memory>
#include <optional>

namespace kavru::chat {

// What a conversation's thread opens with.
struct ConversationOpening {
    QString conversationId;
    // What the route knew of the conversation (the list's row), if anything.
    std::optional<conversations::ConversationFacts> known;
};

class ConversationScope final : public thread::ThreadScope {
public:
    ConversationScope(storage::AppDatabase& db, thread::ThreadSends& sends, ReadFrames& reads,
                      ConversationOnScreen& screen, SignedInDevice& account, Clock& clock, PeerBlocks& blocks,
                      PeerDeletion& deletion, GroupMembers& members, ConversationOpening opening);
    ~ConversationScope() override;

    const QString& roomId() const override { return conversationId_; }
    thread::ThreadSends& sends() override { return sends_; }
    QCoro::Task<std::optional<thread::ReadParty>> readParty() override;
    QCoro::Task<> markSeen() override;
    QCoro::Task<std::optional<int64_t>> newestFrom(QString senderId) override;
    void sendRead(int64_t readUpToMs) override;
    bool viewing() const override { return screen_.viewing(conversationId_); }
    Subscription onViewingChange(std::function<void()> listener) override {
        return screen_.onChange(std::move(listener));
    }

    void open() override;
    const thread::RoomFacts& facts() const override { return facts_; }
    Subscription onFactsChange(std::function<void()> listener) override;
    void rowsShown(thread::MessageRows rows) override;

private:
    QCoro::Task<> load();
    QCoro::Task<> fetchLabels();
    QCoro::Task<> askDeleted(QStringList ids);
    void askUnlabelled();
    void watchPeer();
    void watchGroupFacts();
    void settleBlocked();
    void changed();

    storage::AppDatabase& db_;
    thread::ThreadSends& sends_;
    ReadFrames& reads_;
    ConversationOnScreen& screen_;
    SignedInDevice& account_;
    Clock& clock_;
    PeerBlocks& blocks_;
    PeerDeletion& deletion_;
    GroupMembers& members_;
    QString conversationId_;
    thread::RoomFacts facts_;
    thread::MessageRows shown_;
    bool opened_ = false;
    Stream<int> changes_;
    Subscription peerWatch_;
    Subscription blockWatch_;
    // The stored group's name and member count, followed while the page is
    // open (a rename changes the title and the composer's hint; members
    // added, removed or leaving change the header's count).
    Subscription membersWatch_;
    Lifetime lifetime_;
};

// One open conversation: its room, its stored rows and the thread holder
// over both.
class ConversationThread {
public:
    ConversationThread(storage::AppDatabase& db, std::unique_ptr<ConversationScope> scope, social::WindowStates& window,
                       ReadReceiptToggleService& receipts, Clock& clock);
    ~ConversationThread();

    ConversationScope& scope() { return *scope_; }
    thread::ThreadBloc& holder() { return holder_; }

private:
    std::unique_ptr<ConversationScope> scope_;
    thread::StoredThread store_;
    thread::ThreadBloc holder_;
};

}  // namespace kavru::chat
