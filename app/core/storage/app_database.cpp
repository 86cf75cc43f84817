#include "core/storage/app_database.h"

#include "core/storage/schema.h"

#include "base/log/error_text.h"
#include "base/log/log.h"
#include "platform/keychain/keychain_store.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>

namespace kavru::storage {

namespace {

// How long the worker polls for the next job before it sleeps. Bounded by
// time, not by a count of pauses: a pause lasts from some tens to some
// hundreds of cycles depending on the processor.
constexpr auto kPollTime = std::chrono::microseconds(20);

constexpr QFileDevice::Permissions kOwnerOnlyDir =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// SQLite's temporary files go to a folder only this user can enter, made
// once per process (SQLite's temporary directory is process-wide).
void usePrivateTempDirectory() {
    static std::once_flag once;
    std::call_once(once, [] {
        static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/kavru-sqlite-XXXXXX"));  // made 0700
        if (!dir.isValid()) return;  // SQLite falls back to its own choice
        QFile::setPermissions(dir.path(), kOwnerOnlyDir);
        const QByteArray path = QFile::encodeName(dir.path());
        sqlite3_temp_directory = sqlite3_mprintf("%s", path.constData());
    });
}

void ownerOnlyFile(const QString& path) {
    const QByteArray p = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(p.constData(), &st) == 0 && S_ISREG(st.st_mode)) ::chmod(p.constData(), 0600);
}

}  // namespace

void configureSqlite(Conn& c, int busyTimeoutMs) {
    // SQLite answers the mode in force: the old one when the log cannot be
    // used (a file system without shared memory, an in-memory database).
    const QString mode = c.scalarText(QStringLiteral("PRAGMA journal_mode = WAL")).value_or(QString());
    const bool wal = mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
    if (!wal) {
        log::warning("Database", QStringLiteral("the write-ahead log could not be enabled; the database runs in "
                                                "journal mode \"%1\" and readers wait for writers")
                                     .arg(mode.isEmpty() ? QStringLiteral("unknown") : mode));
    }
    c.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(busyTimeoutMs));
    c.exec(QStringLiteral("PRAGMA secure_delete = ON"));
    // NORMAL is safe against power loss with the log only; a rollback
    // journal keeps SQLite's FULL.
    c.exec(wal ? QStringLiteral("PRAGMA synchronous = NORMAL") : QStringLiteral("PRAGMA synchronous = FULL"));
}

const QStringList& upgradeWipeKeychainKeys() {
    static const QStringList keys = {"auth_access_token",
                                     "auth_refresh_token",
                                     "auth_api_base_url",
                                     "auth_user_id",
                                     "auth_device_id",
                                     "auth_username",
                                     "owner_marker",
                                     "voip_push_token_last",
                                     "signal_identity_key_pair_b64",
                                     "signal_registration_id",
                                     "signal_next_pre_key_start",
                                     "signal_next_signed_pre_key_id",
                                     "signal_signed_pre_key_created_ms",
                                     "identity_signing_key_b64",
                                     "identity_agreement_key_b64",
                                     "next_one_time_prekey_id",
                                     "next_pq_one_time_prekey_id",
                                     "next_weekly_prekey_id",
                                     "weekly_prekey_created_ms"};
    return keys;
}

void emptyFolder(const QString& folder) {
    namespace fs = std::filesystem;
    const fs::path root(QFile::encodeName(folder).toStdString());
    std::error_code ec;
    // A folder that is itself a link is not followed; a missing one is skipped.
    const auto st = fs::symlink_status(root, ec);
    if (ec || !fs::is_directory(st)) return;
    for (const auto& entry : fs::directory_iterator(root)) {
        // remove_all removes a symbolic link itself and never descends through it.
        fs::remove_all(entry.path());
    }
}

// ---------------------------------------------------------------- AppDatabase

AppDatabase::AppDatabase(Clock& clock, KeychainStore& keychain, QStringList wipeFolders, AppDatabaseOptions options)
    : clock_(clock), keychain_(keychain), wipeFolders_(std::move(wipeFolders)), options_(std::move(options)) {
    folder_ =
        options_.folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) : options_.folder;
    home_ = std::make_unique<QObject>();
    homeTimer_ = new QTimer(home_.get());
    homeTimer_->setSingleShot(true);
    homeTimer_->setInterval(1);
    homeTimer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(homeTimer_, &QTimer::timeout, home_.get(), [this] { drainHome(); });
    worker_ = std::thread([this] { workerLoop(); });
}

AppDatabase::~AppDatabase() {
    homeToken_.reset();  // a drain running below this call stops touching the database
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();  // runs every job already queued
    // Hand the finished jobs' results to their awaiting tasks now, so no
    // task is left suspended for ever; announcements are no longer delivered.
    alive_.reset();
    if (home_ && home_->thread() == QThread::currentThread()) {
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard lock(homeMutex_);
                if (homeQueue_.empty()) break;
                fn = std::move(homeQueue_.front());
                homeQueue_.pop_front();
            }
            fn();
        }
    }
}

QString AppDatabase::databaseFile() const {
    return QDir(folder_).filePath(fileName());
}

void AppDatabase::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        openGroup_.reset();  // a grouped job after this one must not run before it
        jobs_.push_back(std::move(job));
        queued_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_one();
}

void AppDatabase::postGrouped(std::shared_ptr<GroupMember> member) {
    {
        std::lock_guard lock(mutex_);
        if (openGroup_ && openGroup_->members.size() < kGroupLimit) {
            openGroup_->members.push_back(std::move(member));
            return;
        }
        auto group = std::make_shared<Group>();
        group->members.push_back(std::move(member));
        openGroup_ = group;
        jobs_.push_back([this, group] {
            {
                // Closed: whatever is submitted from now on starts a new group.
                std::lock_guard closing(mutex_);
                if (openGroup_ == group) openGroup_.reset();
            }
            runGroup(*group);
        });
        queued_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_one();
}

void AppDatabase::runGroup(const Group& group) {
    Conn* c = conn_.get();
    std::exception_ptr groupError;
    if (!c) {
        groupError = std::make_exception_ptr(DatabaseOpenError("the database connection is not open"));
    } else {
        for (int attempt = 1;; ++attempt) {
            const bool lastAttempt = attempt >= kRerunAttempts;
            try {
                if (group.members.size() == 1) {
                    // Alone: its own transaction is the group's, without a
                    // savepoint inside; it keeps its error itself.
                    group.members.front()->runIn(*c, !lastAttempt);
                    break;
                }
                c->transaction([&](Conn& tx) {
                    for (const auto& member : group.members) {
                        member->runIn(tx, !lastAttempt);
                        // Some errors make SQLite roll the whole transaction
                        // back: what the members before wrote is gone too.
                        if (sqlite3_get_autocommit(tx.raw()))
                            throw DataError("the grouped transaction was rolled back by the database");
                    }
                });
                break;
            } catch (const SqliteError& e) {
                if (e.isBusy() && !lastAttempt) continue;
                groupError = std::current_exception();
                break;
            } catch (...) {
                groupError = std::current_exception();
                break;
            }
        }
    }
    TableSet announced;
    if (c) {
        if (groupError) c->dropPendingAnnouncements();
        c->abandonOpenTransaction();
        announced = c->takeCommittedAnnouncements();
    }
    if (groupError) {
        for (const auto& member : group.members) member->fail(groupError);
    }
    // One hand-back per member, so the UI loop can break between them; the
    // first delivers the group's announcements.
    const std::weak_ptr<int> alive = alive_;
    for (const auto& member : group.members) {
        postHome([this, alive, member, announced = std::move(announced)]() mutable {
            if (!alive.expired() && !announced.empty()) deliver(std::move(announced));
            member->resume();
        });
        announced.clear();
    }
}

// Finished jobs wait in one queue, drained on the UI loop by one posted call
// at a time. A drain runs for a few milliseconds at most and leaves the rest
// to a short timer: with one posted call per job, a busy worker would keep
// the loop inside its posted events, away from timers and input.
void AppDatabase::postHome(std::function<void()> fn) {
    bool wake = false;
    {
        std::lock_guard lock(homeMutex_);
        homeQueue_.push_back(std::move(fn));
        if (!homeDrainPending_) {
            homeDrainPending_ = true;
            wake = true;
        }
    }
    if (wake)
        QMetaObject::invokeMethod(
            home_.get(), [this] { drainHome(); }, Qt::QueuedConnection);
}

void AppDatabase::drainHome() {
    const std::weak_ptr<int> token = homeToken_;
    QElapsedTimer slice;
    slice.start();
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(homeMutex_);
            if (homeQueue_.empty()) {
                homeDrainPending_ = false;
                return;
            }
            fn = std::move(homeQueue_.front());
            homeQueue_.pop_front();
        }
        fn();
        if (token.expired()) return;  // the database was destroyed by what ran
        if (slice.elapsed() >= kHomeSliceMs) {
            homeTimer_->start();
            return;
        }
    }
}

void AppDatabase::workerLoop() {
    for (;;) {
        std::function<void()> job;
        {
            // A short poll before sleeping: a caller that awaits one job
            // usually posts the next within microseconds, and catching it
            // here saves a sleep and a wake-up per transaction.
            if (queued_.load(std::memory_order_acquire) == 0) {
                const auto until = std::chrono::steady_clock::now() + kPollTime;
                while (queued_.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < until) {
#if defined(__x86_64__) || defined(__i386__)
                    __builtin_ia32_pause();
#endif
                }
            }
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) break;  // stopping and nothing left
            job = std::move(jobs_.front());
            jobs_.pop_front();
            queued_.fetch_sub(1, std::memory_order_relaxed);
        }
        job();
    }
    conn_.reset();
}

void AppDatabase::deliver(TableSet tables) {
    changes_.add(std::move(tables));
}

void AppDatabase::announce(TableSet tables) {
    if (!tables.empty()) deliver(std::move(tables));
}

void AppDatabase::notifyMessagesChanged() {
    announce({QStringLiteral("messages"), QStringLiteral("conversations")});
}

// ------------------------------------------------------------------ opening

QCoro::Task<void> AppDatabase::open() {
    const auto probe = [](Conn& c) { c.scalarInt(QStringLiteral("SELECT 1")); };
    co_await run(probe);
}

QCoro::Task<void> AppDatabase::ensureOpen() {
    if (open_) co_return;
    if (failed_) std::rethrow_exception(failed_);
    if (opening_) {
        auto pending = *opening_;
        co_await pending.future();
        co_return;
    }
    opening_.emplace();
    Completer<void> done = *opening_;
    std::exception_ptr error;
    bool retryable = false;
    try {
        co_await openSteps();
    } catch (const DatabaseOpenError&) {
        error = std::current_exception();
        retryable = true;
    } catch (...) {
        error = std::current_exception();
    }
    opening_.reset();
    if (error) {
        if (!retryable) failed_ = error;
        done.fail(error);
        std::rethrow_exception(error);
    }
    open_ = true;
    done.complete();
}

void AppDatabase::openOnWorker(bool* needsWipe) {
    const QString path = databaseFile();
    const QByteArray nativePath = QFile::encodeName(path);
    if (!conn_) {
        // Made owner-only before SQLite sees it; the log and shared-memory
        // files take the database file's permissions.
        const int fd = ::open(nativePath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) throw DatabaseOpenError("cannot create the database file " + path.toStdString());
        ::fchmod(fd, 0600);
        ::close(fd);
        ownerOnlyFile(path + QStringLiteral("-wal"));
        ownerOnlyFile(path + QStringLiteral("-shm"));
        sqlite3* raw = nullptr;
        const int rc = sqlite3_open_v2(nativePath.constData(), &raw,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            const std::string msg = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
            sqlite3_close_v2(raw);
            throw DatabaseOpenError("cannot open the database: " + msg);
        }
        sqlite3_extended_result_codes(raw, 1);
        auto conn = std::make_unique<Conn>(raw);
        configureSqlite(*conn, options_.busyTimeoutMs);
        conn_ = std::move(conn);
    }
    Conn& c = *conn_;
    const int version = c.userVersion();
    if (version == 0) {
        c.transaction([](Conn& tx) {
            createSchema(tx);
            tx.setUserVersion(kSchemaVersion);
        });
    } else if (version < 33) {
        dropAllAndCreate(c);
        *needsWipe = true;  // the version is written once the wipe is done
    } else if (version != kSchemaVersion) {
        migrate(c, version);
    }
    ownerOnlyFile(path + QStringLiteral("-wal"));
    ownerOnlyFile(path + QStringLiteral("-shm"));
}

QCoro::Task<void> AppDatabase::openSteps() {
    usePrivateTempDirectory();
    if (!QDir().mkpath(folder_)) throw std::runtime_error("cannot create the folder " + folder_.toStdString());
    QFile::setPermissions(folder_, kOwnerOnlyDir);
    if (options_.excludeFromBackup) {
        try {
            co_await options_.excludeFromBackup(folder_);
        } catch (...) {
            // Back-up exclusion is best effort.
        }
    }
    // Closures are named before they are awaited: GCC 12 destroys a
    // closure written inside a co_await expression twice.
    bool needsWipe = false;
    std::function<void()> openJob = [this, &needsWipe] { openOnWorker(&needsWipe); };
    co_await onWorker<void>(openJob);
    if (needsWipe) {
        for (const auto& key : upgradeWipeKeychainKeys()) {
            auto removal = keychain_.remove(key);
            co_await std::move(removal);
        }
        for (const auto& folder : wipeFolders_) emptyFolder(folder);
        std::function<void()> stampJob = [this] { conn_->setUserVersion(kSchemaVersion); };
        co_await onWorker<void>(stampJob);
    }
}

QCoro::Task<bool> AppDatabase::checkpoint() {
    return run([](Conn& c) {
        Statement s = c.prepare(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        if (!s.step()) return false;
        return s.integer("busy") == 0;
    });
}

// ------------------------------------------------------------- wipe, sweep

QCoro::Task<void> AppDatabase::wipeLocalData(WipeScope scope) {
    const bool sparePrekeys = scope == WipeScope::sparingDeviceKeys;
    const auto wipe = [sparePrekeys](Conn& c) { q::wipeLocalData(c, sparePrekeys); };
    co_await run(wipe);
    ++wipeCount_;
    // Wiped rows must not linger in the write-ahead log.
    try {
        if (!co_await checkpoint()) log::warning("Database", "checkpoint after the wipe was incomplete");
    } catch (const std::exception&) {
        log::warning(
            "Database",
            QStringLiteral("checkpoint after the wipe failed: %1").arg(log::errorText(std::current_exception())));
    }
}

QCoro::Task<void> AppDatabase::sweepSavedState() {
    const int64_t now = clock_.nowMs();
    const auto sweep = [now](Conn& c) { q::sweepSavedState(c, now); };
    co_await rerunnableTransaction(sweep);
    co_await checkpoint();
}

}  // namespace kavru::storage
