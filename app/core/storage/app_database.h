#pragma once

// The local database: one SQLite file ("mavrel.db") served by one worker
// thread that owns the only connection. Callers on the UI loop await one
// task per job; a job is a synchronous closure given the connection:
//
//   co_await db.transaction([&](Conn& c) {
//       q::insertMessage(c, row, now);
//       q::updateConversationOnNewMessage(c, convId, at, true);
//   });
//
// Nested `Conn::transaction` calls become savepoints. Change announcements
// (table names) reach the UI loop after commit, never after a rollback, and
// drive the watched queries (`Watch<T>`).
//
// Inside a coroutine, name a capturing closure before awaiting the job:
//   const auto job = [id](Conn& c) { return q::messageById(c, id); };
//   auto row = co_await db.run(job);
// GCC 12 destroys a capturing closure written inside the co_await
// expression itself twice (a double free).

#include "core/storage/queries.h"
#include "core/storage/rows.h"
#include "core/storage/sql.h"

#include "base/async/completer.h"
#include "base/async/spawn.h"
#include "base/stream/stream.h"
#include "base/stream/subscription.h"
#include "base/time/clock.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

class QTimer;

#include <atomic>
#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <type_traits>
#include <variant>

class QObject;

namespace kavru::storage {

using TableSet = std::set<QString>;

// The database file could not be opened; the next statement tries again.
class DatabaseOpenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct AppDatabaseOptions {
    // Folder of "mavrel.db"; empty: the application's data location.
    QString folder;
    // SQLite waits this long for a lock before reporting busy.
    int busyTimeoutMs = 5000;
    // The media layer's "exclude from back-up" action; any failure is ignored.
    std::function<QCoro::Task<void>(QString path)> excludeFromBackup;
    // Deletes one keychain item (upgrade wipe of a database at version 1..32).
    std::function<QCoro::Task<void>(QString key)> deleteKeychainItem;
    // Folders emptied by the upgrade wipe, in order (`upgradeWipeFolders()`
    // of storage_paths.h in the program).
    QStringList wipeFolders;
    // Time for device-side defaults and the sweep; the system clock if null.
    Clock* clock = nullptr;
};

// The keychain items the upgrade wipe deletes, in order.
const QStringList& upgradeWipeKeychainKeys();
// Deletes every entry inside `folder` (symbolic links themselves, never
// what they point to); the folder stays. A missing folder is skipped.
void emptyFolder(const QString& folder);

class AppDatabase;

// A query re-run after every announced change of one of its tables. Each
// listener has its own run: the first at once, then one after each change
// (changes arriving during a run are folded into one re-run).
template <class T>
class Watch {
public:
    // `distinct`: a result equal to the last one emitted is not emitted again.
    // `emitIf`: results it refuses are not emitted (nor remembered).
    Watch(AppDatabase* db, TableSet tables, std::function<T(Conn&)> query, bool distinct,
          std::function<bool(const T&)> emitIf = {})
        : db_(db),
          tables_(std::move(tables)),
          query_(std::move(query)),
          distinct_(distinct),
          emitIf_(std::move(emitIf)) {}

    Subscription listen(std::function<void(const T&)> onValue,
                        std::function<void(std::exception_ptr)> onError = {}) const;

private:
    AppDatabase* db_;
    TableSet tables_;
    std::function<T(Conn&)> query_;
    bool distinct_;
    std::function<bool(const T&)> emitIf_;
};

class AppDatabase {
public:
    explicit AppDatabase(AppDatabaseOptions options = {});
    ~AppDatabase();
    AppDatabase(const AppDatabase&) = delete;
    AppDatabase& operator=(const AppDatabase&) = delete;

    static constexpr int schemaVersion() { return 45; }
    static QString fileName() { return QStringLiteral("mavrel.db"); }
    QString folder() const { return folder_; }
    QString databaseFile() const;

    // Opens the file and creates or migrates the schema (runs "SELECT 1").
    QCoro::Task<void> open();

    // ------------------------------------------------------------ jobs
    // A closure on the worker without a transaction of its own.
    template <class F>
    auto run(F fn) -> QCoro::Task<std::invoke_result_t<F&, Conn&>>;
    // A closure inside BEGIN … COMMIT; its exception rolls back.
    template <class F>
    auto transaction(F fn) -> QCoro::Task<std::invoke_result_t<F&, Conn&>>;
    // As `transaction`, re-run from the start while SQLite reports busy
    // (primary code 5, extended codes included), at most 5 attempts.
    template <class F>
    auto rerunnableTransaction(F fn) -> QCoro::Task<std::invoke_result_t<F&, Conn&>>;
    static constexpr int kRerunAttempts = 5;

    // PRAGMA wal_checkpoint(TRUNCATE); true when it completed.
    QCoro::Task<bool> checkpoint();
    // Announces an insert into "messages" and an update of "conversations".
    void notifyMessagesChanged();
    // Announces changes of the named tables (after raw writes outside a job).
    void announce(TableSet tables);
    // Every delivered announcement, on the UI loop.
    Stream<TableSet>& changes() { return changes_; }
    int64_t wipeCount() const { return wipeCount_; }
    int64_t nowMs() const;

    // ------------------------------------------------------- messages
    QCoro::Task<int64_t> insertMessage(MessagesCompanion m);
    QCoro::Task<std::optional<Message>> messageById(QString id);
    QCoro::Task<int64_t> deleteMessage(QString id);
    QCoro::Task<void> setMessageDeliveryStatus(QString id, int64_t status);
    QCoro::Task<void> advanceMessageDeliveryStatus(QString id, int64_t proposed);
    QCoro::Task<void> applyDeliveredWatermark(QString conversationId, QString senderId, DateTime at);
    QCoro::Task<void> applyReadWatermark(QString conversationId, QString senderId, DateTime at);
    QCoro::Task<int64_t> setMessageServerStamp(QString id, DateTime at);
    Watch<std::vector<Message>> watchMessagesByConversation(QString conversationId, int64_t limit);
    QCoro::Task<std::optional<int64_t>> threadDepthOf(QString conversationId, QString messageId);
    static QString threadOrder(bool newestFirst = false) { return q::threadOrder(newestFirst); }
    static std::optional<QString> blankToNull(const std::optional<QString>& text) { return q::blankToNull(text); }
    QCoro::Task<std::optional<std::vector<Message>>> messageWithRowsBefore(QString conversationId, QString messageId,
                                                                           int64_t count);
    QCoro::Task<std::optional<DateTime>> latestMessageCreatedAt(QString conversationId);
    QCoro::Task<std::map<QString, Message>> latestMessages();
    QCoro::Task<std::vector<Message>> recentIncomingMessages(QString conversationId, QString ownUserId);
    QCoro::Task<UnreadTail> unreadFromOthers(QString conversationId, QString ownUserId, int64_t lineLimit,
                                             int64_t unreadCount);
    QCoro::Task<void> updateConversationOnNewMessage(QString conversationId, DateTime at, bool countsAsUnread);
    QCoro::Task<int64_t> uncountConversationMessage(QString conversationId);
    QCoro::Task<void> resetUnreadCount(QString conversationId);
    QCoro::Task<void> markMessageConsumed(QString messageId, DateTime at);
    QCoro::Task<bool> isMessageConsumed(QString messageId);

    // ------------------------------------------------------ reactions
    QCoro::Task<std::vector<WaitingReaction>> waitingReactions(QString conversationId, QString ownUserId, int64_t limit,
                                                               bool fromBlockedOnly = false);
    QCoro::Task<void> markReactionWaiting(QString messageId, QString reactorId, QString emoji);
    QCoro::Task<std::vector<ReactionTally>> reactionsOf(QString messageId);
    Watch<ReactionMap> watchReactions(QString conversationId, int64_t windowSize);

    // ------------------------------------------ conversations, outbox
    QCoro::Task<void> enqueueOutbox(OutboxCompanion row);
    QCoro::Task<void> dequeueOutbox(QString id);
    QCoro::Task<std::vector<OutboxData>> listPendingOutbox();
    QCoro::Task<void> markOutboxFailed(QString id);
    QCoro::Task<int64_t> outboxPendingCount();
    Watch<int64_t> watchOutboxPendingCount();
    QCoro::Task<bool> insertConversationIfAbsent(ConversationsCompanion row);
    Watch<std::vector<Conversation>> watchConversations();
    QCoro::Task<std::vector<Conversation>> getConversations();
    QCoro::Task<QSet<QString>> conversationUserIds();
    QCoro::Task<bool> conversationPredatesDevice(QString conversationId);
    QCoro::Task<void> markConversationsPredateDevice(QStringList conversationIds);
    QCoro::Task<void> setBootstrapPredatesPending(bool pending);
    QCoro::Task<bool> bootstrapPredatesPending();

    // -------------------------------------------------------- caches
    QCoro::Task<QSet<QString>> replaceServers(std::vector<CachedServer> servers);
    QCoro::Task<std::vector<CachedServer>> cachedServers();
    QCoro::Task<QSet<QString>> replaceChannels(QString serverId, std::vector<CachedChannel> channels);
    QCoro::Task<std::vector<CachedChannel>> cachedChannels(QString serverId);
    Watch<std::optional<QString>> watchCachedChannelName(QString channelId);
    QCoro::Task<std::optional<ChannelPlace>> channelPlace(QString channelId);
    QCoro::Task<QSet<QString>> serversWithCachedChannels();
    QCoro::Task<std::vector<ForwardChannelDest>> forwardChannelDestinations();
    QCoro::Task<void> replaceRoles(QString serverId, std::vector<CachedRole> roles);
    QCoro::Task<std::vector<CachedRole>> cachedRoles(QString serverId);

    // -------------------------------------- friends, blocks, per-user audio
    QCoro::Task<void> replaceFriends(std::vector<FriendsCompanion> rows);
    QCoro::Task<void> upsertFriend(FriendsCompanion row);
    QCoro::Task<void> deleteFriend(QString userId);
    QCoro::Task<std::optional<Friend>> friendById(QString userId);
    QCoro::Task<std::vector<Friend>> getFriends();
    Watch<std::vector<Friend>> watchFriends();
    QCoro::Task<int64_t> friendCount();
    QCoro::Task<void> replaceFriendRequests(std::vector<FriendRequestsCompanion> rows);
    QCoro::Task<void> upsertFriendRequest(FriendRequestsCompanion row);
    QCoro::Task<void> deleteFriendRequest(QString userId);
    QCoro::Task<std::optional<FriendRequest>> friendRequestById(QString userId);
    Watch<std::vector<FriendRequest>> watchFriendRequests();
    Watch<int64_t> watchIncomingRequestCount();
    QCoro::Task<void> replaceBlockedUsers(std::vector<BlockedUserRow> rows, QSet<QString> untouched);
    QCoro::Task<void> upsertBlockedUser(BlockedUserRow row);
    QCoro::Task<void> deleteBlockedUser(QString userId);
    QCoro::Task<std::vector<BlockedUserRow>> listBlockedUsers();
    QCoro::Task<bool> isUserBlocked(QString userId);
    QCoro::Task<std::vector<UserAudioPref>> allUserAudioPrefs();
    QCoro::Task<void> upsertUserAudioPref(UserAudioPrefsCompanion row);

    // ------------------------------------------------- wipe and sweep
    QCoro::Task<void> wipeLocalData();
    QCoro::Task<void> sweepSavedState();

    // ------------------------------------- secret channels and counts
    QCoro::Task<std::vector<SecretChannel>> cachedSecretChannels();
    QCoro::Task<std::optional<SecretChannelReaders>> cachedSecretChannelList(QString channelId);
    QCoro::Task<std::optional<QStringList>> cachedSecretChannelReaders(QString channelId);
    QCoro::Task<void> updateSecretChannelReaders(QString channelId, QStringList readers, int64_t revision,
                                                 std::optional<bool> isReader = std::nullopt);
    QCoro::Task<bool> moderates(QString scopeId, QString userId);
    QCoro::Task<void> clearSecretChannel(QString channelId);
    QCoro::Task<void> deleteScopeKeys(QString scopeId);
    QCoro::Task<UnreadCounts> secretChannelUnread(QString channelId);
    QCoro::Task<void> bumpSecretChannelUnread(QString channelId, bool mentioned);
    QCoro::Task<void> uncountSecretChannelMessage(QString channelId, bool mentioned);
    QCoro::Task<void> clearSecretChannelUnread(QString channelId);
    QCoro::Task<std::vector<ChannelUnread>> secretChannelUnreadByServer();
    // A payload-free signal after every change of the counts.
    Subscription watchSecretChannelUnread(std::function<void()> onChange);

    // ------------------------------------- faces, avatar stamps, devices
    QCoro::Task<void> upsertFaceDirectoryRow(QString kind, QString id, std::optional<QString> displayName,
                                             QString source, std::optional<QString> stamp,
                                             std::optional<QString> username,
                                             std::optional<int64_t> lookedUpAt = std::nullopt);
    QCoro::Task<void> upsertFaceDirectoryNames(QString kind, QString id, std::optional<QString> displayName,
                                               std::optional<QString> username);
    QCoro::Task<void> setFaceDirectoryOwnNames(QString ownUserId, std::optional<QString> displayName,
                                               std::optional<QString> username);
    QCoro::Task<void> markFaceDirectoryDeleted(QString userId);
    QCoro::Task<std::map<QString, FaceNames>> faceDirectoryNames(QString kind, QStringList ids);
    QCoro::Task<std::optional<FaceRow>> faceDirectoryRow(QString kind, QString id);
    QCoro::Task<QSet<QString>> faceDirectoryIds(QString kind);
    QCoro::Task<void> deleteFaceDirectoryLookupsBefore(int64_t cutoffMs);
    QCoro::Task<void> setAvatarCacheHash(QString kind, QString id, QString stamp);
    QCoro::Task<std::optional<QString>> avatarCacheHash(QString kind, QString id);
    QCoro::Task<void> deleteAvatarCacheRow(QString kind, QString id);
    QCoro::Task<QSet<QString>> avatarCacheIds(QString kind);
    QCoro::Task<QSet<int64_t>> learnDevices(QString userId, std::vector<int64_t> deviceIds);
    QCoro::Task<QSet<int64_t>> knownDevices(QString userId);
    QCoro::Task<int64_t> highestDeviceSeen(QString userId);
    QCoro::Task<bool> raiseHighestDeviceSeen(QString userId, int64_t deviceId);
    QCoro::Task<void> bumpHighestDeviceSeen(QString userId, int64_t deviceId);
    QCoro::Task<void> setPendingDeviceBanner(bool pending);
    QCoro::Task<bool> pendingDeviceBanner();

private:
    template <class R>
    struct JobState {
        using Value = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
        std::optional<Value> value;
        std::exception_ptr error;
        TableSet announced;
        std::coroutine_handle<> waiter;
    };

    template <class R>
    struct JobAwaiter {
        AppDatabase* db;
        std::function<R()> job;  // runs on the worker
        std::shared_ptr<JobState<R>> state = std::make_shared<JobState<R>>();

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) {
            state->waiter = h;
            std::weak_ptr<int> alive = db->alive_;
            db->post([db = db, alive, job = std::move(job), state = state]() mutable {
                Conn* c = db->conn_.get();
                try {
                    if constexpr (std::is_void_v<R>) {
                        job();
                        state->value.emplace();
                    } else {
                        state->value.emplace(job());
                    }
                } catch (...) {
                    state->error = std::current_exception();
                    if (c) c->dropPendingAnnouncements();
                }
                if (c) c->abandonOpenTransaction();
                if (c) state->announced = c->takeCommittedAnnouncements();
                db->postHome([db, alive, state] {
                    if (!alive.expired() && !state->announced.empty()) db->deliver(std::move(state->announced));
                    state->waiter.resume();
                });
            });
        }
        R await_resume() {
            if (state->error) std::rethrow_exception(state->error);
            if constexpr (!std::is_void_v<R>) return std::move(*state->value);
        }
    };

    // Runs `job` on the worker once the file is open.
    template <class R>
    QCoro::Task<R> submit(std::function<R(Conn&)> job) {
        co_await ensureOpen();
        // A named awaiter: GCC 12 mishandles temporaries in co_await expressions.
        JobAwaiter<R> awaiter{this, [this, job = std::move(job)]() -> R {
                                  if (!conn_) throw DatabaseOpenError("the database connection is not open");
                                  return job(*conn_);
                              }};
        co_return co_await awaiter;
    }
    // Runs `fn` on the worker without the opening (used by the opening itself).
    template <class R>
    QCoro::Task<R> onWorker(std::function<R()> fn) {
        JobAwaiter<R> awaiter{this, std::move(fn)};
        co_return co_await awaiter;
    }

    QCoro::Task<void> ensureOpen();
    QCoro::Task<void> openSteps();
    void post(std::function<void()> job);
    void openOnWorker(bool* needsWipe);
    void postHome(std::function<void()> fn);
    void drainHome();
    void deliver(TableSet tables);
    void workerLoop();

    AppDatabaseOptions options_;
    QString folder_;
    std::unique_ptr<QObject> home_;  // lives on the UI loop; results are posted to it
    // Finished jobs' results waiting for the UI loop (see postHome).
    static constexpr qint64 kHomeSliceMs = 4;
    std::mutex homeMutex_;
    std::deque<std::function<void()>> homeQueue_;
    bool homeDrainPending_ = false;
    QTimer* homeTimer_ = nullptr;  // owned by home_
    std::shared_ptr<int> homeToken_ = std::make_shared<int>(0);
    Stream<TableSet> changes_;
    int64_t wipeCount_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    // Opening.
    bool open_ = false;
    std::exception_ptr failed_;
    std::optional<Completer<void>> opening_;

    // Worker.
    std::unique_ptr<Conn> conn_;  // touched on the worker only
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::atomic<size_t> queued_{0};  // jobs_.size(), readable without the lock
    bool stopping_ = false;
    std::thread worker_;

    template <class T>
    friend class Watch;
};

// -------------------------------------------------------------- templates

template <class F>
auto AppDatabase::run(F fn) -> QCoro::Task<std::invoke_result_t<F&, Conn&>> {
    using R = std::invoke_result_t<F&, Conn&>;
    return submit<R>(std::function<R(Conn&)>(std::move(fn)));
}

template <class F>
auto AppDatabase::transaction(F fn) -> QCoro::Task<std::invoke_result_t<F&, Conn&>> {
    using R = std::invoke_result_t<F&, Conn&>;
    return submit<R>(std::function<R(Conn&)>([fn = std::move(fn)](Conn& c) mutable -> R { return c.transaction(fn); }));
}

template <class F>
auto AppDatabase::rerunnableTransaction(F fn) -> QCoro::Task<std::invoke_result_t<F&, Conn&>> {
    using R = std::invoke_result_t<F&, Conn&>;
    return submit<R>(std::function<R(Conn&)>([fn = std::move(fn)](Conn& c) mutable -> R {
        // Inside a running transaction a retry belongs to the outermost one.
        if (c.inTransaction()) return c.transaction(fn);
        for (int attempt = 1;; ++attempt) {
            try {
                return c.transaction(fn);
            } catch (const SqliteError& e) {
                if (!e.isBusy() || attempt >= kRerunAttempts) throw;
            }
        }
    }));
}

namespace detail {
template <class T>
class WatchRun final : public kavru::detail::SubscriptionTarget, public std::enable_shared_from_this<WatchRun<T>> {
public:
    WatchRun(AppDatabase* db, TableSet tables, std::function<T(Conn&)> query, bool distinct,
             std::function<bool(const T&)> emitIf, std::function<void(const T&)> onValue,
             std::function<void(std::exception_ptr)> onError)
        : db_(db),
          tables_(std::move(tables)),
          query_(std::move(query)),
          distinct_(distinct),
          emitIf_(std::move(emitIf)),
          onValue_(std::move(onValue)),
          onError_(std::move(onError)) {}

    void start(Stream<TableSet>& changes) {
        std::weak_ptr<WatchRun> weak = this->weak_from_this();
        changes_ = changes.listen([weak](const TableSet& tables) {
            auto self = weak.lock();
            if (!self || !self->active()) return;
            for (const auto& t : tables) {
                if (self->tables_.count(t)) {
                    self->trigger();
                    return;
                }
            }
        });
        trigger();
    }

    void cancel() noexcept override {
        cancelled_ = true;
        changes_.cancel();
    }
    bool active() const noexcept override { return !cancelled_; }

private:
    void trigger() {
        if (running_) {
            dirty_ = true;
            return;
        }
        running_ = true;
        spawn(runLoop(this->shared_from_this()), "watched query");
    }

    static QCoro::Task<void> runLoop(std::shared_ptr<WatchRun> self) {
        do {
            self->dirty_ = false;
            try {
                T value = co_await self->db_->run(self->query_);
                if (self->cancelled_) break;
                if (self->emitIf_ && !self->emitIf_(value)) continue;
                bool publish = true;
                if constexpr (std::equality_comparable<T>) {
                    if (self->distinct_ && self->last_ && *self->last_ == value) publish = false;
                    if (self->distinct_) self->last_ = value;
                }
                if (publish) self->onValue_(value);
            } catch (...) {
                if (self->cancelled_) break;
                if (self->onError_) self->onError_(std::current_exception());
            }
        } while (self->dirty_ && !self->cancelled_);
        self->running_ = false;
    }

    AppDatabase* db_;
    TableSet tables_;
    std::function<T(Conn&)> query_;
    bool distinct_;
    std::function<bool(const T&)> emitIf_;
    std::function<void(const T&)> onValue_;
    std::function<void(std::exception_ptr)> onError_;
    Subscription changes_;
    std::optional<T> last_;
    bool running_ = false;
    bool dirty_ = false;
    bool cancelled_ = false;
};
}  // namespace detail

template <class T>
Subscription Watch<T>::listen(std::function<void(const T&)> onValue,
                              std::function<void(std::exception_ptr)> onError) const {
    auto run = std::make_shared<detail::WatchRun<T>>(db_, tables_, query_, distinct_, emitIf_, std::move(onValue),
                                                     std::move(onError));
    run->start(db_->changes_);
    return Subscription(run);
}

}  // namespace kavru::storage
