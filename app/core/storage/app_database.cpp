#include "core/storage/app_database.h"

#include "core/storage/schema.h"

#include "base/log/log.h"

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

#include <filesystem>
#include <mutex>

namespace kavru::storage {

namespace {

// About 20–50 µs of polling (a pause is some tens of cycles).
constexpr int kPollSpins = 2000;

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

AppDatabase::AppDatabase(AppDatabaseOptions options) : options_(std::move(options)) {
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

int64_t AppDatabase::nowMs() const {
    return options_.clock ? options_.clock->nowMs() : QDateTime::currentMSecsSinceEpoch();
}

void AppDatabase::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        queued_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_one();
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
            for (int spin = 0; spin < kPollSpins && queued_.load(std::memory_order_acquire) == 0; ++spin) {
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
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
        conn->exec(QStringLiteral("PRAGMA journal_mode = WAL"));
        conn->exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(options_.busyTimeoutMs));
        conn->exec(QStringLiteral("PRAGMA secure_delete = ON"));
        conn->exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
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
        if (options_.deleteKeychainItem) {
            for (const auto& key : upgradeWipeKeychainKeys()) co_await options_.deleteKeychainItem(key);
        }
        for (const auto& folder : options_.wipeFolders) emptyFolder(folder);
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

// ------------------------------------------------------------------ messages

QCoro::Task<int64_t> AppDatabase::insertMessage(MessagesCompanion m) {
    const int64_t now = nowMs();
    return run([m = std::move(m), now](Conn& c) { return q::insertMessage(c, m, now); });
}
QCoro::Task<std::optional<Message>> AppDatabase::messageById(QString id) {
    return run([id](Conn& c) { return q::messageById(c, id); });
}
QCoro::Task<int64_t> AppDatabase::deleteMessage(QString id) {
    return run([id](Conn& c) { return q::deleteMessage(c, id); });
}
QCoro::Task<void> AppDatabase::setMessageDeliveryStatus(QString id, int64_t status) {
    return run([id, status](Conn& c) { q::setMessageDeliveryStatus(c, id, status); });
}
QCoro::Task<void> AppDatabase::advanceMessageDeliveryStatus(QString id, int64_t proposed) {
    return run([id, proposed](Conn& c) { q::advanceMessageDeliveryStatus(c, id, proposed); });
}
QCoro::Task<void> AppDatabase::applyDeliveredWatermark(QString conversationId, QString senderId, DateTime at) {
    return run([=](Conn& c) { q::applyDeliveredWatermark(c, conversationId, senderId, at); });
}
QCoro::Task<void> AppDatabase::applyReadWatermark(QString conversationId, QString senderId, DateTime at) {
    return run([=](Conn& c) { q::applyReadWatermark(c, conversationId, senderId, at); });
}
QCoro::Task<int64_t> AppDatabase::setMessageServerStamp(QString id, DateTime at) {
    return run([=](Conn& c) { return q::setMessageServerStamp(c, id, at); });
}
Watch<std::vector<Message>> AppDatabase::watchMessagesByConversation(QString conversationId, int64_t limit) {
    return Watch<std::vector<Message>>(
        this, {QStringLiteral("messages")},
        [conversationId, limit](Conn& c) { return q::threadWindow(c, conversationId, limit); }, false);
}
QCoro::Task<std::optional<int64_t>> AppDatabase::threadDepthOf(QString conversationId, QString messageId) {
    return run([=](Conn& c) { return q::threadDepthOf(c, conversationId, messageId); });
}
QCoro::Task<std::optional<std::vector<Message>>> AppDatabase::messageWithRowsBefore(QString conversationId,
                                                                                    QString messageId, int64_t count) {
    return run([=](Conn& c) { return q::messageWithRowsBefore(c, conversationId, messageId, count); });
}
QCoro::Task<std::optional<DateTime>> AppDatabase::latestMessageCreatedAt(QString conversationId) {
    return run([=](Conn& c) { return q::latestMessageCreatedAt(c, conversationId); });
}
QCoro::Task<std::map<QString, Message>> AppDatabase::latestMessages() {
    return run([](Conn& c) { return q::latestMessages(c); });
}
QCoro::Task<std::vector<Message>> AppDatabase::recentIncomingMessages(QString conversationId, QString ownUserId) {
    return run([=](Conn& c) { return q::recentIncomingMessages(c, conversationId, ownUserId); });
}
QCoro::Task<UnreadTail> AppDatabase::unreadFromOthers(QString conversationId, QString ownUserId, int64_t lineLimit,
                                                      int64_t unreadCount) {
    return run([=](Conn& c) { return q::unreadFromOthers(c, conversationId, ownUserId, lineLimit, unreadCount); });
}
QCoro::Task<void> AppDatabase::updateConversationOnNewMessage(QString conversationId, DateTime at,
                                                              bool countsAsUnread) {
    return run([=](Conn& c) { q::updateConversationOnNewMessage(c, conversationId, at, countsAsUnread); });
}
QCoro::Task<int64_t> AppDatabase::uncountConversationMessage(QString conversationId) {
    return run([=](Conn& c) { return q::uncountConversationMessage(c, conversationId); });
}
QCoro::Task<void> AppDatabase::resetUnreadCount(QString conversationId) {
    const int64_t now = nowMs();
    return run([=](Conn& c) { q::resetUnreadCount(c, conversationId, now); });
}
QCoro::Task<void> AppDatabase::markMessageConsumed(QString messageId, DateTime at) {
    return run([=](Conn& c) { q::markMessageConsumed(c, messageId, at); });
}
QCoro::Task<bool> AppDatabase::isMessageConsumed(QString messageId) {
    return run([=](Conn& c) { return q::isMessageConsumed(c, messageId); });
}

// ----------------------------------------------------------------- reactions

QCoro::Task<std::vector<WaitingReaction>> AppDatabase::waitingReactions(QString conversationId, QString ownUserId,
                                                                        int64_t limit, bool fromBlockedOnly) {
    return run([=](Conn& c) { return q::waitingReactions(c, conversationId, ownUserId, limit, fromBlockedOnly); });
}
QCoro::Task<void> AppDatabase::markReactionWaiting(QString messageId, QString reactorId, QString emoji) {
    const int64_t now = nowMs();
    return run([=](Conn& c) { q::markReactionWaiting(c, messageId, reactorId, emoji, now); });
}
QCoro::Task<std::vector<ReactionTally>> AppDatabase::reactionsOf(QString messageId) {
    return run([=](Conn& c) { return q::reactionsOf(c, messageId); });
}
Watch<ReactionMap> AppDatabase::watchReactions(QString conversationId, int64_t windowSize) {
    return Watch<ReactionMap>(
        this, {QStringLiteral("message_reactions"), QStringLiteral("messages")},
        [=](Conn& c) { return q::reactionsWindow(c, conversationId, windowSize); }, false);
}

// ----------------------------------------------------- conversations, outbox

QCoro::Task<void> AppDatabase::enqueueOutbox(OutboxCompanion row) {
    return run([row = std::move(row)](Conn& c) { q::enqueueOutbox(c, row); });
}
QCoro::Task<void> AppDatabase::dequeueOutbox(QString id) {
    return run([=](Conn& c) { q::dequeueOutbox(c, id); });
}
QCoro::Task<std::vector<OutboxData>> AppDatabase::listPendingOutbox() {
    return run([](Conn& c) { return q::listPendingOutbox(c); });
}
QCoro::Task<void> AppDatabase::markOutboxFailed(QString id) {
    return run([=](Conn& c) { q::markOutboxFailed(c, id); });
}
QCoro::Task<int64_t> AppDatabase::outboxPendingCount() {
    return run([](Conn& c) { return q::outboxPendingCount(c); });
}
Watch<int64_t> AppDatabase::watchOutboxPendingCount() {
    return Watch<int64_t>(
        this, {QStringLiteral("outbox")}, [](Conn& c) { return q::outboxPendingCount(c); }, true);
}
QCoro::Task<bool> AppDatabase::insertConversationIfAbsent(ConversationsCompanion row) {
    return run([row = std::move(row)](Conn& c) { return q::insertConversationIfAbsent(c, row); });
}
Watch<std::vector<Conversation>> AppDatabase::watchConversations() {
    return Watch<std::vector<Conversation>>(
        this, {QStringLiteral("conversations")}, [](Conn& c) { return q::orderedConversations(c); }, false);
}
QCoro::Task<std::vector<Conversation>> AppDatabase::getConversations() {
    return run([](Conn& c) { return q::orderedConversations(c); });
}
QCoro::Task<QSet<QString>> AppDatabase::conversationUserIds() {
    return run([](Conn& c) { return q::conversationUserIds(c); });
}
QCoro::Task<bool> AppDatabase::conversationPredatesDevice(QString conversationId) {
    return run([=](Conn& c) { return q::conversationPredatesDevice(c, conversationId); });
}
QCoro::Task<void> AppDatabase::markConversationsPredateDevice(QStringList conversationIds) {
    return run([=](Conn& c) { q::markConversationsPredateDevice(c, conversationIds); });
}
QCoro::Task<void> AppDatabase::setBootstrapPredatesPending(bool pending) {
    return run([=](Conn& c) { q::setBootstrapPredatesPending(c, pending); });
}
QCoro::Task<bool> AppDatabase::bootstrapPredatesPending() {
    return run([](Conn& c) { return q::bootstrapPredatesPending(c); });
}

// --------------------------------------------------------------------- caches

QCoro::Task<QSet<QString>> AppDatabase::replaceServers(std::vector<CachedServer> servers) {
    return run([servers = std::move(servers)](Conn& c) { return q::replaceServers(c, servers); });
}
QCoro::Task<std::vector<CachedServer>> AppDatabase::cachedServers() {
    return run([](Conn& c) { return q::cachedServers(c); });
}
QCoro::Task<QSet<QString>> AppDatabase::replaceChannels(QString serverId, std::vector<CachedChannel> channels) {
    return run(
        [serverId, channels = std::move(channels)](Conn& c) { return q::replaceChannels(c, serverId, channels); });
}
QCoro::Task<std::vector<CachedChannel>> AppDatabase::cachedChannels(QString serverId) {
    return run([=](Conn& c) { return q::cachedChannels(c, serverId); });
}
Watch<std::optional<QString>> AppDatabase::watchCachedChannelName(QString channelId) {
    return Watch<std::optional<QString>>(
        this, {QStringLiteral("server_channels")}, [=](Conn& c) { return q::cachedChannelName(c, channelId); }, true,
        [](const std::optional<QString>& name) { return name.has_value(); });
}
QCoro::Task<std::optional<ChannelPlace>> AppDatabase::channelPlace(QString channelId) {
    return run([=](Conn& c) { return q::channelPlace(c, channelId); });
}
QCoro::Task<QSet<QString>> AppDatabase::serversWithCachedChannels() {
    return run([](Conn& c) { return q::serversWithCachedChannels(c); });
}
QCoro::Task<std::vector<ForwardChannelDest>> AppDatabase::forwardChannelDestinations() {
    return run([](Conn& c) { return q::forwardChannelDestinations(c); });
}
QCoro::Task<void> AppDatabase::replaceRoles(QString serverId, std::vector<CachedRole> roles) {
    return run([serverId, roles = std::move(roles)](Conn& c) { q::replaceRoles(c, serverId, roles); });
}
QCoro::Task<std::vector<CachedRole>> AppDatabase::cachedRoles(QString serverId) {
    return run([=](Conn& c) { return q::cachedRoles(c, serverId); });
}

// ------------------------------------------------------- people and audio

QCoro::Task<void> AppDatabase::replaceFriends(std::vector<FriendsCompanion> rows) {
    return run([rows = std::move(rows)](Conn& c) { q::replaceFriends(c, rows); });
}
QCoro::Task<void> AppDatabase::upsertFriend(FriendsCompanion row) {
    return run([row = std::move(row)](Conn& c) { q::upsertFriend(c, row); });
}
QCoro::Task<void> AppDatabase::deleteFriend(QString userId) {
    return run([=](Conn& c) { q::deleteFriend(c, userId); });
}
QCoro::Task<std::optional<Friend>> AppDatabase::friendById(QString userId) {
    return run([=](Conn& c) { return q::friendById(c, userId); });
}
QCoro::Task<std::vector<Friend>> AppDatabase::getFriends() {
    return run([](Conn& c) { return q::getFriends(c); });
}
Watch<std::vector<Friend>> AppDatabase::watchFriends() {
    return Watch<std::vector<Friend>>(
        this, {QStringLiteral("friends")}, [](Conn& c) { return q::getFriends(c); }, false);
}
QCoro::Task<int64_t> AppDatabase::friendCount() {
    return run([](Conn& c) { return q::friendCount(c); });
}
QCoro::Task<void> AppDatabase::replaceFriendRequests(std::vector<FriendRequestsCompanion> rows) {
    return run([rows = std::move(rows)](Conn& c) { q::replaceFriendRequests(c, rows); });
}
QCoro::Task<void> AppDatabase::upsertFriendRequest(FriendRequestsCompanion row) {
    return run([row = std::move(row)](Conn& c) { q::upsertFriendRequest(c, row); });
}
QCoro::Task<void> AppDatabase::deleteFriendRequest(QString userId) {
    return run([=](Conn& c) { q::deleteFriendRequest(c, userId); });
}
QCoro::Task<std::optional<FriendRequest>> AppDatabase::friendRequestById(QString userId) {
    return run([=](Conn& c) { return q::friendRequestById(c, userId); });
}
Watch<std::vector<FriendRequest>> AppDatabase::watchFriendRequests() {
    return Watch<std::vector<FriendRequest>>(
        this, {QStringLiteral("friend_requests")}, [](Conn& c) { return q::friendRequests(c); }, false);
}
Watch<int64_t> AppDatabase::watchIncomingRequestCount() {
    return Watch<int64_t>(
        this, {QStringLiteral("friend_requests")}, [](Conn& c) { return q::incomingRequestCount(c); }, false);
}
QCoro::Task<void> AppDatabase::replaceBlockedUsers(std::vector<BlockedUserRow> rows, QSet<QString> untouched) {
    return run([rows = std::move(rows), untouched](Conn& c) { q::replaceBlockedUsers(c, rows, untouched); });
}
QCoro::Task<void> AppDatabase::upsertBlockedUser(BlockedUserRow row) {
    return run([row = std::move(row)](Conn& c) { q::upsertBlockedUser(c, row); });
}
QCoro::Task<void> AppDatabase::deleteBlockedUser(QString userId) {
    return run([=](Conn& c) { q::deleteBlockedUser(c, userId); });
}
QCoro::Task<std::vector<BlockedUserRow>> AppDatabase::listBlockedUsers() {
    return run([](Conn& c) { return q::listBlockedUsers(c); });
}
QCoro::Task<bool> AppDatabase::isUserBlocked(QString userId) {
    return run([=](Conn& c) { return q::isUserBlocked(c, userId); });
}
QCoro::Task<std::vector<UserAudioPref>> AppDatabase::allUserAudioPrefs() {
    return run([](Conn& c) { return q::allUserAudioPrefs(c); });
}
QCoro::Task<void> AppDatabase::upsertUserAudioPref(UserAudioPrefsCompanion row) {
    return run([row = std::move(row)](Conn& c) { q::upsertUserAudioPref(c, row); });
}

// ------------------------------------------------------------- wipe, sweep

QCoro::Task<void> AppDatabase::wipeLocalData() {
    const auto wipe = [](Conn& c) { q::wipeLocalData(c); };
    co_await run(wipe);
    ++wipeCount_;
    // Wiped rows must not linger in the write-ahead log.
    try {
        if (!co_await checkpoint()) log::warning("Database", "checkpoint after the wipe was incomplete");
    } catch (const std::exception& e) {
        log::warning("Database", QStringLiteral("checkpoint after the wipe failed: %1").arg(e.what()));
    }
}

QCoro::Task<void> AppDatabase::sweepSavedState() {
    const int64_t now = nowMs();
    const auto sweep = [now](Conn& c) { q::sweepSavedState(c, now); };
    co_await rerunnableTransaction(sweep);
    co_await checkpoint();
}

// --------------------------------------------------------- secret channels

QCoro::Task<std::vector<SecretChannel>> AppDatabase::cachedSecretChannels() {
    return run([](Conn& c) { return q::cachedSecretChannels(c); });
}
QCoro::Task<std::optional<SecretChannelReaders>> AppDatabase::cachedSecretChannelList(QString channelId) {
    return run([=](Conn& c) { return q::cachedSecretChannelList(c, channelId); });
}
QCoro::Task<std::optional<QStringList>> AppDatabase::cachedSecretChannelReaders(QString channelId) {
    return run([=](Conn& c) { return q::cachedSecretChannelReaders(c, channelId); });
}
QCoro::Task<void> AppDatabase::updateSecretChannelReaders(QString channelId, QStringList readers, int64_t revision,
                                                          std::optional<bool> isReader) {
    return run([=](Conn& c) { q::updateSecretChannelReaders(c, channelId, readers, revision, isReader); });
}
QCoro::Task<bool> AppDatabase::moderates(QString scopeId, QString userId) {
    return run([=](Conn& c) { return q::moderates(c, scopeId, userId); });
}
QCoro::Task<void> AppDatabase::clearSecretChannel(QString channelId) {
    return run([=](Conn& c) { q::clearSecretChannel(c, channelId); });
}
QCoro::Task<void> AppDatabase::deleteScopeKeys(QString scopeId) {
    return run([=](Conn& c) { q::deleteScopeKeys(c, scopeId); });
}
QCoro::Task<UnreadCounts> AppDatabase::secretChannelUnread(QString channelId) {
    return run([=](Conn& c) { return q::secretChannelUnread(c, channelId); });
}
QCoro::Task<void> AppDatabase::bumpSecretChannelUnread(QString channelId, bool mentioned) {
    return run([=](Conn& c) { q::bumpSecretChannelUnread(c, channelId, mentioned); });
}
QCoro::Task<void> AppDatabase::uncountSecretChannelMessage(QString channelId, bool mentioned) {
    return run([=](Conn& c) { q::uncountSecretChannelMessage(c, channelId, mentioned); });
}
QCoro::Task<void> AppDatabase::clearSecretChannelUnread(QString channelId) {
    return run([=](Conn& c) { q::clearSecretChannelUnread(c, channelId); });
}
QCoro::Task<std::vector<ChannelUnread>> AppDatabase::secretChannelUnreadByServer() {
    return run([](Conn& c) { return q::secretChannelUnreadByServer(c); });
}
Subscription AppDatabase::watchSecretChannelUnread(std::function<void()> onChange) {
    return changes_.listen([onChange = std::move(onChange)](const TableSet& tables) {
        if (tables.count(QStringLiteral("secret_channel_unread"))) onChange();
    });
}

// ------------------------------------------------------ faces and devices

QCoro::Task<void> AppDatabase::upsertFaceDirectoryRow(QString kind, QString id, std::optional<QString> displayName,
                                                      QString source, std::optional<QString> stamp,
                                                      std::optional<QString> username,
                                                      std::optional<int64_t> lookedUpAt) {
    return run(
        [=](Conn& c) { q::upsertFaceDirectoryRow(c, kind, id, displayName, source, stamp, username, lookedUpAt); });
}
QCoro::Task<void> AppDatabase::upsertFaceDirectoryNames(QString kind, QString id, std::optional<QString> displayName,
                                                        std::optional<QString> username) {
    return run([=](Conn& c) { q::upsertFaceDirectoryNames(c, kind, id, displayName, username); });
}
QCoro::Task<void> AppDatabase::setFaceDirectoryOwnNames(QString ownUserId, std::optional<QString> displayName,
                                                        std::optional<QString> username) {
    return run([=](Conn& c) { q::setFaceDirectoryOwnNames(c, ownUserId, displayName, username); });
}
QCoro::Task<void> AppDatabase::markFaceDirectoryDeleted(QString userId) {
    return run([=](Conn& c) { q::markFaceDirectoryDeleted(c, userId); });
}
QCoro::Task<std::map<QString, FaceNames>> AppDatabase::faceDirectoryNames(QString kind, QStringList ids) {
    return run([=](Conn& c) { return q::faceDirectoryNames(c, kind, ids); });
}
QCoro::Task<std::optional<FaceRow>> AppDatabase::faceDirectoryRow(QString kind, QString id) {
    return run([=](Conn& c) { return q::faceDirectoryRow(c, kind, id); });
}
QCoro::Task<QSet<QString>> AppDatabase::faceDirectoryIds(QString kind) {
    return run([=](Conn& c) { return q::faceDirectoryIds(c, kind); });
}
QCoro::Task<void> AppDatabase::deleteFaceDirectoryLookupsBefore(int64_t cutoffMs) {
    return run([=](Conn& c) { q::deleteFaceDirectoryLookupsBefore(c, cutoffMs); });
}
QCoro::Task<void> AppDatabase::setAvatarCacheHash(QString kind, QString id, QString stamp) {
    return run([=](Conn& c) { q::setAvatarCacheHash(c, kind, id, stamp); });
}
QCoro::Task<std::optional<QString>> AppDatabase::avatarCacheHash(QString kind, QString id) {
    return run([=](Conn& c) { return q::avatarCacheHash(c, kind, id); });
}
QCoro::Task<void> AppDatabase::deleteAvatarCacheRow(QString kind, QString id) {
    return run([=](Conn& c) { q::deleteAvatarCacheRow(c, kind, id); });
}
QCoro::Task<QSet<QString>> AppDatabase::avatarCacheIds(QString kind) {
    return run([=](Conn& c) { return q::avatarCacheIds(c, kind); });
}
QCoro::Task<QSet<int64_t>> AppDatabase::learnDevices(QString userId, std::vector<int64_t> deviceIds) {
    return run([=](Conn& c) { return q::learnDevices(c, userId, deviceIds); });
}
QCoro::Task<QSet<int64_t>> AppDatabase::knownDevices(QString userId) {
    return run([=](Conn& c) { return q::knownDevices(c, userId); });
}
QCoro::Task<int64_t> AppDatabase::highestDeviceSeen(QString userId) {
    return run([=](Conn& c) { return q::highestDeviceSeen(c, userId); });
}
QCoro::Task<bool> AppDatabase::raiseHighestDeviceSeen(QString userId, int64_t deviceId) {
    return run([=](Conn& c) { return q::raiseHighestDeviceSeen(c, userId, deviceId); });
}
QCoro::Task<void> AppDatabase::bumpHighestDeviceSeen(QString userId, int64_t deviceId) {
    return run([=](Conn& c) { q::bumpHighestDeviceSeen(c, userId, deviceId); });
}
QCoro::Task<void> AppDatabase::setPendingDeviceBanner(bool pending) {
    return run([=](Conn& c) { q::setPendingDeviceBanner(c, pending); });
}
QCoro::Task<bool> AppDatabase::pendingDeviceBanner() {
    return run([](Conn& c) { return q::pendingDeviceBanner(c); });
}

}  // namespace kavru::storage
