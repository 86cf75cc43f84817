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
// One query of the `q::` families runs as a job with its arguments after
// the connection (they are copied into the job):
//   std::optional<Message> row = co_await db.run(q::messageById, id);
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
#include <vector>

class QObject;

namespace kavru {
class KeychainStore;
}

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
};

// The settings every opening of the connection makes, in order: the
// write-ahead log (a file that cannot use it stays in rollback mode, and
// that is logged as a warning), the busy timeout, secure deletion and
// NORMAL synchronisation.
void configureSqlite(Conn& c, int busyTimeoutMs);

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
    // The upgrade wipe (a database at version 1..32) deletes the session's
    // items of `keychain` (`upgradeWipeKeychainKeys`) and empties
    // `wipeFolders` in order (`upgradeWipeFolders()` in the program).
    // `clock` gives the sweep its cut-offs.
    AppDatabase(Clock& clock, KeychainStore& keychain, QStringList wipeFolders, AppDatabaseOptions options = {});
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
    // One query function with its arguments (converted to its parameter types).
    template <class R, class... P>
    QCoro::Task<R> run(R (*query)(Conn&, P...), std::type_identity_t<std::decay_t<P>>... args);
    // A closure inside BEGIN … COMMIT; its exception rolls back.
    template <class F>
    auto transaction(F fn) -> QCoro::Task<std::invoke_result_t<F&, Conn&>>;
    // As `transaction`, re-run from the start while SQLite reports busy
    // (primary code 5, extended codes included), at most 5 attempts.
    template <class F>
    auto rerunnableTransaction(F fn) -> QCoro::Task<std::invoke_result_t<F&, Conn&>>;
    static constexpr int kRerunAttempts = 5;
    // As `rerunnableTransaction`, sharing one transaction with the grouped
    // transactions submitted next to it: those queued behind the same job,
    // with no other job between them (the order of jobs stays as
    // submitted), at most `kGroupLimit`. Each runs inside a savepoint of its
    // own, so its exception rolls back only its own writes and reaches only
    // its own caller; every caller gets its result after the group's commit,
    // never before. A busy database reruns the whole group (at most
    // `kRerunAttempts` times; on the last one a busy member fails alone); a
    // failed commit fails every member.
    template <class F>
    auto groupedTransaction(F fn) -> QCoro::Task<std::invoke_result_t<F&, Conn&>>;
    static constexpr std::size_t kGroupLimit = 256;

    // PRAGMA wal_checkpoint(TRUNCATE); true when it completed.
    QCoro::Task<bool> checkpoint();
    // Announces an insert into "messages" and an update of "conversations".
    void notifyMessagesChanged();
    // Announces changes of the named tables (after raw writes outside a job).
    void announce(TableSet tables);
    // Every delivered announcement, on the UI loop.
    Stream<TableSet>& changes() { return changes_; }
    int64_t wipeCount() const { return wipeCount_; }

    // Two queries the sync engine and its tests call in many places.
    QCoro::Task<std::optional<Message>> messageById(QString id) { return run(q::messageById, std::move(id)); }
    QCoro::Task<bool> insertConversationIfAbsent(ConversationsCompanion row) {
        return run(q::insertConversationIfAbsent, std::move(row));
    }

    // Empties every table of the local data, then raises `wipeCount` and
    // truncates the write-ahead log. `sparingDeviceKeys` keeps the two prekey
    // tables: a new identity's keys, made just before, survive the wipe.
    enum class WipeScope { everything, sparingDeviceKeys };
    QCoro::Task<void> wipeLocalData(WipeScope scope = WipeScope::everything);
    // Deletes aged encryption state (cut-offs from the clock) and truncates the log.
    QCoro::Task<void> sweepSavedState();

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

    // One member of a grouped transaction, without its result type.
    struct GroupMember {
        virtual ~GroupMember() = default;
        // Runs inside its own savepoint and keeps its result or its error; a
        // busy error is thrown on when `rethrowBusy` (the group reruns).
        virtual void runIn(Conn& c, bool rethrowBusy) = 0;
        // The group did not commit: the member fails (its own error stays).
        virtual void fail(std::exception_ptr error) = 0;
        // On the UI loop: hands the result to the awaiting task.
        virtual void resume() = 0;
    };
    struct Group {
        std::vector<std::shared_ptr<GroupMember>> members;
    };

    template <class R>
    struct GroupMemberOf final : GroupMember {
        std::function<R(Conn&)> fn;
        std::shared_ptr<JobState<R>> state = std::make_shared<JobState<R>>();

        void runIn(Conn& c, bool rethrowBusy) override {
            state->value.reset();
            state->error = nullptr;
            try {
                if constexpr (std::is_void_v<R>) {
                    c.transaction(fn);
                    state->value.emplace();
                } else {
                    state->value.emplace(c.transaction(fn));
                }
            } catch (const SqliteError& e) {
                if (rethrowBusy && e.isBusy()) throw;
                state->error = std::current_exception();
            } catch (...) {
                state->error = std::current_exception();
            }
        }
        void fail(std::exception_ptr error) override {
            state->value.reset();
            if (!state->error) state->error = error;
        }
        void resume() override { state->waiter.resume(); }
    };

    template <class R>
    struct GroupAwaiter {
        AppDatabase* db;
        std::shared_ptr<GroupMemberOf<R>> member;

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) {
            member->state->waiter = h;
            db->postGrouped(member);
        }
        R await_resume() {
            const auto& state = member->state;
            if (state->error) std::rethrow_exception(state->error);
            if constexpr (!std::is_void_v<R>) return std::move(*state->value);
        }
    };

    template <class R>
    QCoro::Task<R> submitGrouped(std::function<R(Conn&)> job) {
        co_await ensureOpen();
        auto member = std::make_shared<GroupMemberOf<R>>();
        member->fn = std::move(job);
        // A named awaiter: GCC 12 mishandles temporaries in co_await expressions.
        GroupAwaiter<R> awaiter{this, std::move(member)};
        co_return co_await awaiter;
    }
    void postGrouped(std::shared_ptr<GroupMember> member);
    void runGroup(const Group& group);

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

    Clock& clock_;
    KeychainStore& keychain_;
    QStringList wipeFolders_;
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
    // The group of the last queued job while more may join it (under mutex_).
    std::shared_ptr<Group> openGroup_;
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

template <class R, class... P>
QCoro::Task<R> AppDatabase::run(R (*query)(Conn&, P...), std::type_identity_t<std::decay_t<P>>... args) {
    return submit<R>(std::function<R(Conn&)>(
        [query, ... args = std::move(args)](Conn& c) mutable -> R { return query(c, args...); }));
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

template <class F>
auto AppDatabase::groupedTransaction(F fn) -> QCoro::Task<std::invoke_result_t<F&, Conn&>> {
    using R = std::invoke_result_t<F&, Conn&>;
    return submitGrouped<R>(std::function<R(Conn&)>(std::move(fn)));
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
