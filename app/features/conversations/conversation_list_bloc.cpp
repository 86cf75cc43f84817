/*
 * Keeps the local conversations table in step with the service and shows it as list states. Load
 * and refresh events go through pull, which lets one drivePulls loop run sync at a time; sync
 * writes rows and faces, while the display is built from the database by emitSnapshot. That
 * happens on an explicit emitStored or through the table watch that ensureListening starts once. A
 * failed pull with rows still stored parks its error in pendingFailure_ for the next Ready state.
 * Member access after an await depends on the lifetime guard, which ends the coroutine with
 * OwnerGone once the holder closes.
 */
#include "features/conversations/conversation_list_bloc.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "core/storage/schema.h"
#include "core/storage/typed.h"
#include "features/conversations/conversation_rows.h"

#include <QStringList>

#include <map>

namespace kavru::conversations {

namespace {

using storage::Conn;

// LIMIT 1 stops at the first row, so the cost does not grow with the table; no value back means no
// row.
bool conversationsEmpty(Conn& c) {
    return !c.scalarInt(QStringLiteral("SELECT 1 FROM conversations LIMIT 1")).has_value();
}

// The ids "a" and "b" become ["a","b"], and an empty list becomes [] rather than null.
QString memberIdsJson(const QStringList& ids) {
    storage::Json array = storage::Json::array();
    for (const QString& id : ids) array.push_back(id.toStdString());
    return QString::fromStdString(array.dump());
}

// What the pull decided for one listed conversation.
struct ListedConversation {
    QString id;
    QString convType;
    QString otherParty;
    bool group = false;
    bool peerDeleted = false;
    std::optional<QString> participantName;
    QStringList memberIds;
    std::optional<QString> groupName;
    std::optional<QString> groupAdminId;
    QDateTime activity;
};

// Optional columns are set only when the listing has a value for them. Unread starts at 0 here,
// and updateStored leaves that column out, so later pulls do not reset a stored count.
storage::ConversationsCompanion insertionOf(const ListedConversation& c) {
    auto row = storage::ConversationsCompanion::insert(c.id, c.otherParty);
    if (c.participantName) row.participantName = std::optional<QString>(*c.participantName);
    row.lastMessageAt = std::optional<QDateTime>(c.activity);
    row.unreadCount = 0;
    row.convType = c.convType;
    if (c.group) row.memberIdsJson = std::optional<QString>(memberIdsJson(c.memberIds));
    if (c.group && c.groupName) row.groupName = std::optional<QString>(*c.groupName);
    row.memberCount = c.memberIds.size();
    if (c.group && c.groupAdminId) row.groupAdminId = std::optional<QString>(*c.groupAdminId);
    return row;
}

// Updates a stored row from the listing; its last message time only moves
// forward.
void updateStored(Conn& c, const ListedConversation& listed) {
    storage::ConversationsCompanion row;
    row.participantId = listed.otherParty;
    // Three outcomes: a deleted peer's name is written as null, a known name is written, and with
    // neither the column stays unset so the stored name survives.
    if (listed.peerDeleted) {
        row.participantName = storage::presentNull<QString>();
    } else if (listed.participantName) {
        row.participantName = std::optional<QString>(*listed.participantName);
    }
    row.convType = listed.convType;
    // The outer optional says that the column is written, the inner one holds its value. A direct
    // conversation therefore clears these group columns instead of leaving old values behind.
    row.memberIdsJson = listed.group ? std::optional<std::optional<QString>>(memberIdsJson(listed.memberIds))
                                     : storage::presentNull<QString>();
    row.groupName = listed.group && listed.groupName ? std::optional<std::optional<QString>>(*listed.groupName)
                                                     : storage::presentNull<QString>();
    row.memberCount = listed.memberIds.size();
    if (listed.group && listed.groupAdminId) row.groupAdminId = std::optional<QString>(*listed.groupAdminId);
    // Both updates share one transaction, so no reader sees the new columns with the old time.
    c.transaction([&](Conn& tx) {
        storage::updateRows(tx, storage::conversationsTable(), row.toColumns(), QStringLiteral("id = ?"), {listed.id});
        const int64_t seconds = storage::toEpochSeconds(listed.activity);
        // With 200 stored, a listing at 150 matches no row and the time stays; one at 250 matches
        // and is announced to the table's watchers. A null time accepts whatever the listing
        // brings.
        if (tx.execute(QStringLiteral("UPDATE conversations SET last_message_at = ? WHERE id = ? AND "
                                      "(last_message_at IS NULL OR last_message_at < ?)"),
                       {seconds, listed.id, seconds}) > 0) {
            tx.announce(QStringLiteral("conversations"));
        }
    });
}

}  // namespace

// Used by both emitStored and the watch, so a direct read and a change notice produce the same
// kind of state.
ConversationListSnapshot readConversationListSnapshot(Conn& c) {
    ConversationListSnapshot snapshot;
    snapshot.conversations = storage::q::orderedConversations(c);
    snapshot.newest = storage::q::latestMessages(c);
    snapshot.deviceBanner = storage::q::pendingDeviceBanner(c);
    return snapshot;
}

ConversationListBloc::ConversationListBloc(ConversationDirectory& directory, SignedInDevice& session,
                                           storage::AppDatabase& db, ConversationFaces& faces,
                                           Stream<QString>& blockLifts)
    : Bloc(ConversationListInitial{}, BlocEvents::concurrent),
      directory_(directory),
      session_(session),
      db_(db),
      faces_(faces) {
    // A lifted block asks for a refresh without a completer, since nobody waits for its end.
    // Events are handled concurrently, so this can overlap a load; pull does the serializing.
    blockLifts_ = blockLifts.listen([this](const QString&) { add(ConversationListRefreshRequested{}); });
    on<ConversationListLoadRequested>([this](const ConversationListLoadRequested&) { return onLoad(); });
    on<ConversationListRefreshRequested>(
        [this](const ConversationListRefreshRequested& e) { return onRefresh(e.done); });
    on<ConversationListDeviceBannerDismissed>(
        [this](const ConversationListDeviceBannerDismissed&) { onBannerDismissed(); });
}

ConversationListBloc::~ConversationListBloc() {
    // Runs while the members still exist. A virtual call made from a destructor resolves to this
    // class's own version.
    onClose();
}

void ConversationListBloc::onClose() {
    // The subscriptions stop first so they bring in no more work; ending the lifetime then makes
    // coroutines waiting in a guarded await leave with OwnerGone.
    blockLifts_.cancel();
    rows_.cancel();
    lifetime_.end();
}

QCoro::Task<void> ConversationListBloc::refresh() {
    Completer<void> done;
    // The event carries a copy of the completer that shares its state with this one. onRefresh
    // completes it without an error on success and failure alike, so a failed pull is not thrown
    // to the caller here.
    add(ConversationListRefreshRequested{done});
    auto finished = done.future();
    co_await std::move(finished);
}

QCoro::Task<> ConversationListBloc::onLoad() {
    const auto guard = lifetime_.guard();
    emitState(ConversationListLoading{});
    std::optional<QString> userId;
    bool unread = false;
    try {
        auto asking = session_.getUserId();
        userId = co_await guarded(guard, std::move(asking));
    } catch (const OwnerGone&) {
        // Must come before the catch-all: otherwise a closed holder would pass for an unreadable
        // keychain and the code below would go on using its members.
        throw;
    } catch (...) {
        // The keychain could not be read: the pull below reads it again and
        // fails like any pull (Error when nothing is stored, else the stored
        // rows with the failure), so the list never stays loading.
        unread = true;
    }
    // Only a read that succeeded and gave no id counts as signed out. The error's first field is
    // true for this case and false for a failed pull.
    if (!unread && (!userId || userId->isEmpty())) {
        emitState(ConversationListError{true, nullptr});
        co_return;
    }
    // Stays true when the user id could not be read. That leads to pull(true), where sync itself
    // checks the table before choosing between Error and the stored rows.
    bool empty = true;
    if (!unread) {
        auto checking = db_.run(conversationsEmpty);
        empty = co_await guarded(guard, std::move(checking));
    }
    if (!empty) {
        // The stored rows show at once; the pull runs behind them.
        if (listening_) {
            // A watch that is already running has no reason to deliver again after the Loading
            // state, so the rows are read directly.
            auto showing = emitStored();
            co_await guarded(guard, std::move(showing));
        } else {
            ensureListening();
        }
        auto pulling = pull(false);
        const bool ok = co_await guarded(guard, std::move(pulling));
        // False means sync has already emitted an Error; a Ready state now would replace it.
        if (!ok) co_return;
        // Needed even if the pull changed no row: this read carries a parked failure into the
        // Ready state.
        auto showing = emitStored();
        co_await std::move(showing);
        co_return;
    }
    auto pulling = pull(true);
    const bool ok = co_await guarded(guard, std::move(pulling));
    if (!ok) co_return;
    if (listening_) {
        auto showing = emitStored();
        co_await std::move(showing);
    } else {
        ensureListening();
    }
}

QCoro::Task<> ConversationListBloc::onRefresh(std::optional<Completer<void>> done) {
    const auto guard = lifetime_.guard();
    std::exception_ptr error;
    try {
        auto pulling = pull(false);
        const bool ok = co_await guarded(guard, std::move(pulling));
        auto showing = emitStored();
        co_await guarded(guard, std::move(showing));
        if (ok && !listening_) ensureListening();
    } catch (const OwnerGone&) {
        // The completer is completed on each way out, or a caller of refresh() would wait forever.
        if (done) done->complete();
        throw;
    } catch (...) {
        error = std::current_exception();
    }
    // The waiting caller is released first; the error then leaves through the event handler.
    if (done) done->complete();
    if (error) std::rethrow_exception(error);
}

void ConversationListBloc::onBannerDismissed() {
    // Set before the write starts, so a snapshot that still reads the stored flag as set cannot
    // show the banner again. The current state is patched below to hide it without waiting for the
    // database.
    bannerDismissed_ = true;
    spawn(clearDeviceBanner(), "dismiss the new-device banner");
    if (const auto* ready = std::get_if<ConversationListReady>(&state())) {
        ConversationListReady next = *ready;
        next.showDeviceBanner = false;
        emitState(std::move(next));
    }
}

QCoro::Task<> ConversationListBloc::clearDeviceBanner() {
    const auto guard = lifetime_.guard();
    // If this write throws, bannerDismissed_ stays set and the banner remains hidden in this
    // holder.
    auto clearing = db_.run(storage::q::setPendingDeviceBanner, false);
    co_await guarded(guard, std::move(clearing));
    // Re-reads are answered in order: any that read the flag before it was
    // cleared has been delivered by now.
    bannerDismissed_ = false;
}

QCoro::Task<bool> ConversationListBloc::pull(bool initial) {
    // There is no await between this test and the assignment, so two callers cannot both start a
    // loop.
    if (!pulling_) {
        pulling_ = true;
        Completer<bool> done;
        // Spawned rather than awaited, because the loop may go on to a follow-up pull after this
        // caller has its answer.
        spawn(drivePulls(initial, done), "conversation list pull");
        auto waiting = done.future();
        co_return co_await std::move(waiting);
    }
    // Folded into the one pull that follows the running one.
    if (!nextPull_) {
        nextPull_ = Completer<bool>();
        nextPullInitial_ = initial;
    } else {
        // If a refresh (false) and a first load (true) both arrive during a pull, they share one
        // follow-up run with initial true, so an empty table still gets its Error state.
        nextPullInitial_ = nextPullInitial_ || initial;
    }
    auto waiting = nextPull_->future();
    co_return co_await std::move(waiting);
}

QCoro::Task<> ConversationListBloc::drivePulls(bool initial, Completer<bool> done) {
    const auto guard = lifetime_.guard();
    for (;;) {
        bool result = false;
        std::exception_ptr error;
        try {
            auto syncing = sync(initial);
            result = co_await std::move(syncing);
        } catch (...) {
            // The error is handed to the waiters through the completer instead of ending the loop,
            // so a queued pull still runs after a failed one.
            error = std::current_exception();
        }
        if (error)
            done.fail(error);
        else
            done.complete(result);
        // OwnerGone is caught above like other errors, so the guard is checked here before members
        // are touched again.
        if (!guard.alive()) co_return;
        if (!nextPull_) break;
        // The queued request is taken out before its run begins. Calls arriving during that run
        // then queue a fresh one instead of joining a pull that may already have read the list.
        done = *nextPull_;
        initial = nextPullInitial_;
        nextPull_.reset();
    }
    // No await lies between finding the queue empty and this line, so a request cannot slip in and
    // be left without a loop.
    pulling_ = false;
}

// Returns false only where it has emitted an Error itself. A failure with rows to show still
// returns true, with the error parked in pendingFailure_.
QCoro::Task<bool> ConversationListBloc::sync(bool initial) {
    const auto guard = lifetime_.guard();
    ++pullsStarted_;
    std::exception_ptr failure;
    try {
        // A keychain that cannot be read fails the pull like the network.
        auto asking = session_.getUserId();
        const std::optional<QString> userId = co_await guarded(guard, std::move(asking));
        if (!userId || userId->isEmpty()) {
            emitState(ConversationListError{true, nullptr});
            co_return false;
        }
        const QString self = *userId;
        auto listing = directory_.listConversations();
        const std::vector<kavru::Conversation> conversations = co_await guarded(guard, std::move(listing));
        auto readingFlag = db_.run(storage::q::bootstrapPredatesPending);
        const bool predates = co_await guarded(guard, std::move(readingFlag));

        std::map<QString, std::optional<QString>> groupIcons;
        // Names read during this pull, by user id. Peers whose read failed or gave no username are
        // not entered, so another conversation with them asks again.
        std::map<QString, QString> usernames;
        QStringList listedIds;
        for (const kavru::Conversation& conversation : conversations) {
            ListedConversation listed;
            listed.id = conversation.id;
            listed.convType = conversation.type;
            listed.group = conversation.type == QLatin1String("group");
            // Recorded before the skips below, so a group that came back without members still
            // keeps its picture.
            if (listed.group) groupIcons[conversation.id] = conversation.icon;
            if (!listed.group && conversation.peerDeleted && conversation.peerUserId) {
                auto marking = faces_.markDeleted(*conversation.peerUserId);
                co_await guarded(guard, std::move(marking));
                listed.peerDeleted = true;
            }
            auto fetching = directory_.getMembers(conversation.id);
            std::vector<kavru::ConversationMember> members = co_await guarded(guard, std::move(fetching));
            for (const kavru::ConversationMember& m : members) listed.memberIds << m.userId;
            const kavru::ConversationMember* other = nullptr;
            // Takes the first member who is not the user: for me, u2, u3 that is u2, in a group as
            // well.
            for (const kavru::ConversationMember& m : members) {
                if (m.userId != self) {
                    other = &m;
                    break;
                }
            }
            if (other) {
                listed.otherParty = other->userId;
                if (other->deleted && !other->isBot) listed.peerDeleted = true;
            } else if (!listed.group && conversation.peerUserId) {
                listed.otherParty = *conversation.peerUserId;
            }
            // Noted before the vector is moved away. From then on `other` is only tested for null,
            // not followed.
            const bool noMembers = members.empty();
            auto storingMembers = faces_.upsertMembers(std::move(members));
            co_await guarded(guard, std::move(storingMembers));
            // Skipped conversations are neither written nor added to listedIds. A group holding
            // only the user is kept, with the user as its other party, while a direct one without
            // a known peer is passed over.
            if (listed.group && noMembers) continue;
            if (listed.group && !other) listed.otherParty = self;
            if (!listed.group && listed.otherParty.isEmpty()) continue;

            if (!listed.group && !listed.peerDeleted && !usernames.count(listed.otherParty)) {
                // A failed profile read leaves the stored name as it is.
                try {
                    auto reading = directory_.getUserById(listed.otherParty);
                    const kavru::UserProfile profile = co_await guarded(guard, std::move(reading));
                    if (profile.isDeletedUser()) {
                        auto marking = faces_.markDeleted(listed.otherParty);
                        co_await guarded(guard, std::move(marking));
                        listed.peerDeleted = true;
                    } else {
                        auto storing =
                            faces_.upsertUser(listed.otherParty, profile.avatar, profile.displayName, profile.username);
                        co_await guarded(guard, std::move(storing));
                        const QString username = profile.username.value_or(QString()).trimmed();
                        if (!username.isEmpty()) usernames[listed.otherParty] = username;
                    }
                } catch (const OwnerGone&) {
                    // Other failures in this block, including those of the face writes, affect
                    // this peer alone. A failed getMembers above, by contrast, fails the whole
                    // pull.
                    throw;
                } catch (...) {}
            }

            auto readingRow = db_.run(storedConversation, listed.id);
            std::optional<storage::Conversation> stored = co_await guarded(guard, std::move(readingRow));
            listedIds << listed.id;
            if (!listed.group && !listed.peerDeleted) {
                // A username read in this pull wins over the stored name. Without one, a stored "
                // Bo " is kept as "Bo"; a blank stored name counts as none.
                if (auto it = usernames.find(listed.otherParty); it != usernames.end()) {
                    listed.participantName = it->second;
                } else if (stored && stored->participantName && !stored->participantName->trimmed().isEmpty()) {
                    listed.participantName = stored->participantName->trimmed();
                }
            }
            listed.groupName = conversation.groupName();
            listed.groupAdminId = conversation.groupAdminId;
            listed.activity = conversation.lastActivity.value_or(conversation.createdAt);

            if (!stored) {
                auto inserting = db_.insertConversationIfAbsent(insertionOf(listed));
                const bool inserted = co_await guarded(guard, std::move(inserting));
                // No insertion means a row with this id appeared after the read above. It is read
                // again and updated like a stored one, or skipped if it has gone in the meantime.
                if (inserted) continue;
                auto again = db_.run(storedConversation, listed.id);
                stored = co_await guarded(guard, std::move(again));
                if (!stored) continue;
            }
            // The listing is captured by value, so the database job does not depend on this loop's
            // frame.
            auto job = [listed](Conn& c) { updateStored(c, listed); };
            auto updating = db_.run(std::move(job));
            co_await guarded(guard, std::move(updating));
        }

        // Waits until the loop has seen the whole list, because the receiver may drop pictures of
        // groups missing from the map. A pull that fails midway does not get here.
        auto keeping = faces_.keepGroupPictures(std::move(groupIcons));
        co_await guarded(guard, std::move(keeping));
        if (predates) {
            auto job = [listedIds](Conn& c) {
                // Marks and flag change together: clearing the flag without the marks would lose
                // them for good. If the pull fails earlier, the flag stays pending for a later
                // one.
                c.transaction([&](Conn& tx) {
                    storage::q::markConversationsPredateDevice(tx, listedIds);
                    storage::q::setBootstrapPredatesPending(tx, false);
                });
            };
            auto marking = db_.run(std::move(job));
            co_await guarded(guard, std::move(marking));
        }
        // Drops an earlier pull's error that no state has shown yet.
        pendingFailure_ = nullptr;
        co_return true;
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        // Only stored here, since C++ does not allow co_await inside a catch handler and the table
        // check below needs one.
        failure = std::current_exception();
    }
    pendingFailure_ = failure;
    // Other pulls skip the check and leave the error to the next Ready state.
    if (initial) {
        auto checking = db_.run(conversationsEmpty);
        const bool empty = co_await guarded(guard, std::move(checking));
        if (empty) {
            emitState(ConversationListError{false, failure});
            // The Error state has delivered the failure, so a later Ready must not repeat it.
            pendingFailure_ = nullptr;
            co_return false;
        }
    }
    co_return true;
}

QCoro::Task<> ConversationListBloc::emitStored() {
    const auto guard = lifetime_.guard();
    auto reading = db_.run(readConversationListSnapshot);
    const ConversationListSnapshot snapshot = co_await guarded(guard, std::move(reading));
    emitSnapshot(snapshot);
}

void ConversationListBloc::emitSnapshot(const ConversationListSnapshot& snapshot) {
    ConversationListReady ready;
    ready.rows.reserve(snapshot.conversations.size());
    for (const storage::Conversation& row : snapshot.conversations) {
        const auto it = snapshot.newest.find(row.id);
        // A conversation without messages has no entry in the map and passes null.
        ready.rows.push_back(listRowOf(row, it == snapshot.newest.end() ? nullptr : &it->second));
    }
    // Taking the failure out lets exactly one Ready state carry it, whether emitStored or the
    // watch comes first.
    ready.failure = std::exchange(pendingFailure_, nullptr);
    ready.showDeviceBanner = snapshot.deviceBanner && !bannerDismissed_;
    emitState(std::move(ready));
}

void ConversationListBloc::ensureListening() {
    if (listening_) return;
    // Not reset anywhere, so the holder opens at most one watch.
    listening_ = true;
    // One watch over both tables: changes that arrive while a re-read runs
    // are folded into one more re-read.
    const storage::Watch<ConversationListSnapshot> watch(
        &db_, {QStringLiteral("conversations"), QStringLiteral("messages")}, readConversationListSnapshot, false);
    rows_ = watch.listen([this](const ConversationListSnapshot& snapshot) { emitSnapshot(snapshot); });
}

}  // namespace kavru::conversations
