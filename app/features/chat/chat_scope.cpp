#include "features/chat/chat_scope.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "core/storage/queries.h"
#include "core/storage/watches.h"

namespace kavru::chat {

using storage::Message;

ConversationScope::ConversationScope(storage::AppDatabase& db, thread::ThreadSends& sends, ReadFrames& reads,
                                     ConversationOnScreen& screen, SignedInDevice& account, Clock& clock,
                                     PeerBlocks& blocks, PeerDeletion& deletion, GroupMembers& members,
                                     ConversationOpening opening)
    : db_(db),
      sends_(sends),
      reads_(reads),
      screen_(screen),
      account_(account),
      clock_(clock),
      blocks_(blocks),
      deletion_(deletion),
      members_(members),
      conversationId_(std::move(opening.conversationId)) {
    if (const auto& known = opening.known) {
        facts_.named = true;
        facts_.header =
            thread::RoomFacts::Header{known->title, known->name, known->isGroup, known->peerId, known->memberCount};
        facts_.isGroup = known->isGroup;
        if (!known->isGroup) facts_.peerName = known->title;
        facts_.composerName = known->name;
        facts_.peerId = known->peerId;
    }
    watchPeer();
    settleBlocked();
    blockWatch_ = blocks_.onChange([this] {
        settleBlocked();
        changed();
    });
}

ConversationScope::~ConversationScope() {
    lifetime_.end();
    peerWatch_.cancel();
    blockWatch_.cancel();
    membersWatch_.cancel();
}

QCoro::Task<std::optional<thread::ReadParty>> ConversationScope::readParty() {
    auto reading = db_.run(storage::q::conversationById, conversationId_);
    const auto row = co_await std::move(reading);
    if (!row) co_return std::nullopt;
    thread::ReadParty party;
    // In a group every message counts, and no read frame is sent.
    if (row->convType == QLatin1String("direct")) party.peerId = row->participantId;
    co_return party;
}

QCoro::Task<> ConversationScope::markSeen() {
    auto resetting = db_.run(storage::q::resetUnreadCount, conversationId_, clock_.nowMs());
    co_await std::move(resetting);
}

QCoro::Task<std::optional<int64_t>> ConversationScope::newestFrom(QString senderId) {
    auto finding = db_.run(storage::q::newestMessageFrom, conversationId_, std::move(senderId));
    const auto newest = co_await std::move(finding);
    if (!newest) co_return std::nullopt;
    co_return storage::toEpochMs(newest->createdAt);
}

void ConversationScope::sendRead(int64_t readUpToMs) {
    reads_.sendRead(conversationId_, readUpToMs);
}

Subscription ConversationScope::onFactsChange(std::function<void()> listener) {
    return changes_.listen([listener = std::move(listener)](int) { listener(); });
}

void ConversationScope::changed() {
    changes_.add(0);
}

void ConversationScope::open() {
    if (std::exchange(opened_, true)) return;
    spawn(load(), "chat room load");
}

void ConversationScope::rowsShown(thread::MessageRows rows) {
    shown_ = std::move(rows);
    askUnlabelled();
}

void ConversationScope::settleBlocked() {
    facts_.peerBlocked = !facts_.isGroup && facts_.peerId && blocks_.isBlocked(*facts_.peerId);
}

void ConversationScope::askUnlabelled() {
    if (!facts_.isGroup || !facts_.known || !shown_) return;
    const QStringList ids = facts_.labels.takeUnasked(*shown_, facts_.ownUserId);
    if (!ids.isEmpty()) spawn(askDeleted(ids), "chat deleted senders");
}

QCoro::Task<> ConversationScope::askDeleted(QStringList ids) {
    auto reading = guarded(lifetime_, db_.run(storage::q::faceDirectoryNames, QStringLiteral("user"), ids));
    const auto names = co_await std::move(reading);
    if (facts_.labels.markDeleted(names)) changed();
}

void ConversationScope::watchPeer() {
    peerWatch_.cancel();
    facts_.peerDeleted = false;
    if (facts_.isGroup || !facts_.peerId) return;
    facts_.peerDeleted = deletion_.knownDeleted(*facts_.peerId);
    peerWatch_ = deletion_.watch(*facts_.peerId, [this](bool deleted) {
        if (deleted == facts_.peerDeleted) return;
        facts_.peerDeleted = deleted;
        changed();
    });
}

void ConversationScope::watchGroupFacts() {
    membersWatch_.cancel();
    if (!facts_.isGroup) return;
    const QString id = conversationId_;
    const storage::Watch<std::optional<conversations::ConversationFacts>> watch(
        &db_, {QStringLiteral("conversations")},
        [id](storage::Conn& c) -> std::optional<conversations::ConversationFacts> {
            const auto row = storage::q::conversationById(c, id);
            if (!row) return std::nullopt;
            return conversations::ConversationFacts::ofRow(*row);
        },
        true);
    membersWatch_ = watch.listen([this](const std::optional<conversations::ConversationFacts>& stored) {
        auto& header = facts_.header;
        if (!header || !stored || !stored->isGroup) return;
        if (header->memberCount == stored->memberCount && header->title == stored->title &&
            header->name == stored->name)
            return;
        header->memberCount = stored->memberCount;
        header->title = stored->title;
        header->name = stored->name;
        facts_.composerName = stored->name;
        changed();
    });
}

// Each wait ends the read when the room went away meanwhile.
QCoro::Task<> ConversationScope::load() {
    const auto guard = lifetime_.guard();
    const QString id = conversationId_;
    auto who = guarded(guard, account_.getUserId());
    auto reading = guarded(guard, db_.run(storage::q::conversationById, id));
    auto predating = guarded(guard, db_.run(storage::q::conversationPredatesDevice, id));
    const auto own = co_await std::move(who);
    const auto row = co_await std::move(reading);
    const bool predates = co_await std::move(predating);

    std::optional<conversations::ConversationFacts> stored;
    if (row) stored = conversations::ConversationFacts::ofRow(*row);
    const bool group = stored && stored->isGroup;
    QHash<QString, QString> cached;
    bool fetch = false;
    if (group) {
        const QStringList members = thread::memberIdsOf(row->memberIdsJson);
        const QStringList wanted = thread::labelCandidates(members, own);
        if (!wanted.isEmpty()) {
            auto names = guarded(guard, db_.run(storage::q::faceDirectoryNames, QStringLiteral("user"), wanted));
            cached = thread::labelsFrom(co_await std::move(names));
        }
        fetch = members.isEmpty();
    }
    bool moderating = false;
    if (own) {
        auto asking = guarded(guard, db_.run(storage::q::moderates, id, *own));
        moderating = co_await std::move(asking);
    }

    facts_.ownUserId = own;
    facts_.predatesDevice = predates;
    if (stored) {
        facts_.header = thread::RoomFacts::Header{stored->title, stored->name, stored->isGroup, stored->peerId,
                                                  stored->memberCount};
    } else {
        facts_.header = thread::RoomFacts::Header{id, std::nullopt, false, std::nullopt, std::nullopt};
    }
    facts_.isGroup = group;
    facts_.moderates = moderating;
    facts_.peerName = stored && !stored->isGroup ? std::optional<QString>(stored->title) : std::nullopt;
    facts_.composerName = stored ? stored->name : std::nullopt;
    if (stored) facts_.peerId = stored->peerId;
    facts_.labels.setLabels(std::move(cached));
    facts_.labels.setPending(fetch);
    facts_.known = true;
    watchPeer();
    settleBlocked();
    watchGroupFacts();
    askUnlabelled();
    changed();
    if (fetch) {
        auto fetching = fetchLabels();
        co_await std::move(fetching);
    }
}

QCoro::Task<> ConversationScope::fetchLabels() {
    const auto guard = lifetime_.guard();
    QHash<QString, QString> fetched;
    try {
        auto asking = guarded(guard, members_.fetchAndStore(conversationId_));
        const QStringList ids = co_await std::move(asking);
        auto names = guarded(guard, db_.run(storage::q::faceDirectoryNames, QStringLiteral("user"),
                                            thread::labelCandidates(ids, facts_.ownUserId)));
        fetched = thread::labelsFrom(co_await std::move(names));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        // A failed fetch leaves the group without names; it is not retried.
        fetched.clear();
    }
    facts_.labels.setLabels(std::move(fetched));
    facts_.labels.setPending(false);
    changed();
}

ConversationThread::ConversationThread(storage::AppDatabase& db, std::unique_ptr<ConversationScope> scope,
                                       social::WindowStates& window, ReadReceiptToggleService& receipts, Clock& clock)
    : scope_(std::move(scope)), store_(db, scope_->roomId()), holder_(*scope_, store_, window, receipts, clock) {}

ConversationThread::~ConversationThread() {
    holder_.close();
}

}  // namespace kavru::chat
