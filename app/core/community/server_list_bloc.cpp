/*
 * Turns requests and nudges into reads of the service's server list and publishes the outcome as
 * one state. Loads, refreshes, nudges and successful leaves or deletes all go through sync(),
 * which joins the read still waiting for its turn or queues a new syncOnce(); that one brings the
 * local stores in line with the answer before it emits the rows. Failures go through
 * publishFailure(), which keeps the rows. Handlers overlap, so state() is read again after a wait
 * instead of being carried across it. A wait after which members are used goes through the
 * lifetime guard, and OwnerGone is rethrown before any member is touched.
 */
#include "core/community/server_list_bloc.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "core/storage/queries.h"
#include "core/text/turkish_case.h"

#include <QRegularExpression>
#include <QStringList>

namespace kavru::community {

namespace {

QString serverRoleWire(ServerRole role) {
    return role == ServerRole::owner ? QStringLiteral("owner") : QStringLiteral("member");
}

// Only the exact text "owner" gives the owner role; any other stored text falls back to member.
ServerRow rowOfCached(const storage::CachedServer& cached) {
    return ServerRow{cached.id, cached.role == QStringLiteral("owner") ? ServerRole::owner : ServerRole::member,
                     cached.name, Permissions::fromCache(cached.permissions)};
}

ServerRow rowOfSummary(const ServerSummary& s) {
    return ServerRow{s.id, s.role, s.name, s.permissions};
}

storage::CachedServer cachedOfSummary(const ServerSummary& s) {
    return storage::CachedServer{s.id, serverRoleWire(s.role), s.createdAt, s.name,
                                 s.permissions ? std::optional<QString>(s.permissions->cache()) : std::nullopt};
}

// Points into the given state and copies nothing, so the pointer must be fetched again after an
// emit or a wait.
const ServerListReady* readyOf(const ServerListState& state) {
    return std::get_if<ServerListReady>(&state);
}

}  // namespace

// For "  ada lovelace king" the split drops the leading blanks, the loop stops after two words
// with "al", and the result is "AL". A name of blanks only has no words and gives "?".
QString ServerRow::initialsFor(const QString& name, QStringView localeName) {
    const QStringList words = name.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (words.isEmpty()) return QStringLiteral("?");
    QString initials;
    for (qsizetype i = 0; i < words.size() && i < 2; ++i) {
        const QString& word = words[i];
        // A character outside the Basic Multilingual Plane, such as an emoji, takes two QChars;
        // taking one would leave half a surrogate pair. The size check keeps word[1] in range.
        const qsizetype length = word.size() > 1 && word[0].isHighSurrogate() && word[1].isLowSurrogate() ? 2 : 1;
        initials += word.left(length);
    }
    return upperFor(initials, localeName);
}

std::optional<QString> ServerListReady::failureLine(TextLanguage lang) const {
    if (!failure) return std::nullopt;
    return apiFailureLine(lang, failure);
}

ServerListBloc::ServerListBloc(ServerDirectory& service, storage::AppDatabase& db, ServerPictures& pictures,
                               ChannelMedia& media, social::ServerPermissionsNudge& nudge, SecretServerData& secrets,
                               CommunityUnreadStore& unread)
    : Bloc(ServerListInitial{}, BlocEvents::concurrent),
      service_(service),
      db_(db),
      pictures_(pictures),
      media_(media),
      secrets_(secrets),
      unread_(unread) {
    on<ServerListLoadRequested>([this](const ServerListLoadRequested&) { return onLoad(); });
    // The lambdas are not coroutines themselves: they pass the event's fields by value into the
    // handler, whose frame then owns them through every wait.
    on<ServerListRefreshRequested>([this](const ServerListRefreshRequested& e) { return onRefresh(e.done); });
    on<ServerListLeaveRequested>(
        [this](const ServerListLeaveRequested& e) { return onLeaveOrDelete(e.serverId, false); });
    on<ServerListDeleteRequested>(
        [this](const ServerListDeleteRequested& e) { return onLeaveOrDelete(e.serverId, true); });
    on<ServerListNudged>([this](const ServerListNudged&) { return onNudged(); });
    // The server id is ignored, since a change in one server reads the whole list again.
    changes_ = nudge.changes([this](const QString&) { nudged(); });
    reconnects_ = nudge.reconnects([this] { nudged(); });
}

ServerListBloc::~ServerListBloc() {
    close();
}

void ServerListBloc::onClose() {
    changes_.cancel();
    reconnects_.cancel();
}

QCoro::Task<std::vector<ServerRow>> ServerListBloc::cachedRows() {
    const auto guard = lifetime_.guard();
    auto reading = db_.run(storage::q::cachedServers);
    const std::vector<storage::CachedServer> cached = co_await guarded(guard, std::move(reading));
    std::vector<ServerRow> rows;
    rows.reserve(cached.size());
    for (const auto& c : cached) rows.push_back(rowOfCached(c));
    co_return rows;
}

// A failure never empties the list: rows already shown are emitted again with the failure, and
// without any the local copy is read. Another handler may publish rows during that read, so the
// state is checked a second time and those rows win over the copy.
QCoro::Task<void> ServerListBloc::publishFailure(std::exception_ptr failure) {
    const auto guard = lifetime_.guard();
    // The rows to keep are those shown now, read after every wait.
    if (const ServerListReady* ready = readyOf(state())) {
        emitState(ServerListReady{ready->servers, ready->takenDown, failure});
        co_return;
    }
    auto reading = cachedRows();
    std::vector<ServerRow> rows = co_await guarded(guard, std::move(reading));
    const ServerListReady* ready = readyOf(state());
    emitState(ServerListReady{ready ? ready->servers : std::move(rows),
                              ready ? ready->takenDown : std::vector<TakenDownServerRow>{}, failure});
}

QCoro::Task<void> ServerListBloc::sync() {
    if (!queued_ || !queuedWaiting_) {
        // Set before enqueue(), because the chain may start the read at once and clear the flag
        // inside that call. Setting it afterwards would leave it true for a read already running,
        // and later requests would join an answer asked for before them.
        queuedWaiting_ = true;
        auto read = reads_.enqueue([this]() -> QCoro::Task<void> {
            // Its turn came (maybe at once): later requests queue the next read.
            queuedWaiting_ = false;
            co_await syncOnce();
        });
        queued_.emplace(std::move(read));
    }
    // A copy, because a later request may replace queued_ while this caller still waits for its
    // own read.
    const SharedTask<void> joined = *queued_;
    co_await joined.wait();
}

QCoro::Task<void> ServerListBloc::syncOnce() {
    const auto guard = lifetime_.guard();
    ++readsStarted_;
    std::vector<TakenDownServerRow> takenDown;
    std::vector<ServerSummary> servers;
    QSet<QString> dropped;
    std::exception_ptr failure;
    try {
        auto listing = service_.listServers();
        const std::vector<ServerSummary> listed = co_await guarded(guard, std::move(listing));
        std::map<QString, std::optional<QString>> icons;
        QSet<QString> openableIds;
        // Two sets, because a server that was taken down is still listed but cannot be opened: its
        // id goes into listedIds only. With A open and B taken down, listedIds is {A, B} and
        // openableIds is {A}.
        QSet<QString> listedIds;
        for (const auto& s : listed) {
            icons[s.id] = s.icon;
            listedIds.insert(s.id);
            if (s.takenDown) {
                takenDown.push_back(TakenDownServerRow{s.id, s.name, s.takenDown->reason});
            } else {
                servers.push_back(s);
                openableIds.insert(s.id);
            }
        }
        auto clearing = secrets_.clearServersOutside(openableIds);
        co_await guarded(guard, std::move(clearing));
        std::vector<storage::CachedServer> cached;
        cached.reserve(servers.size());
        for (const auto& s : servers) cached.push_back(cachedOfSummary(s));
        auto replacing = db_.run(storage::q::replaceServers, std::move(cached));
        dropped = co_await guarded(guard, std::move(replacing));
        auto recording = pictures_.record(std::move(icons));
        co_await guarded(guard, std::move(recording));
        // Pruned by listedIds, so a server that was taken down keeps its picture, while its secret
        // channels and unread data are judged by openableIds.
        auto pruning = pictures_.prune(listedIds);
        co_await guarded(guard, std::move(pruning));
        unread_.retainServers(openableIds);
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Steps already done stay done.
        auto publishing = publishFailure(failure);
        co_await guarded(guard, std::move(publishing));
        co_return;
    }
    // Kept out of the first try block: the list is already good here, so a failed prune must not
    // publish a failure.
    try {
        auto pruning = media_.pruneChannelMedia(dropped);
        co_await guarded(guard, std::move(pruning));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        // Stored media of dropped channels stays until the next prune.
    }
    std::vector<ServerRow> rows;
    rows.reserve(servers.size());
    for (const auto& s : servers) rows.push_back(rowOfSummary(s));
    emitState(ServerListReady{std::move(rows), std::move(takenDown), nullptr});
}

QCoro::Task<> ServerListBloc::onLoad() {
    const auto guard = lifetime_.guard();
    emitState(ServerListLoading{});
    auto reading = cachedRows();
    std::vector<ServerRow> rows = co_await guarded(guard, std::move(reading));
    // A read that ended meanwhile showed newer rows than the copy.
    if (!rows.empty() && std::holds_alternative<ServerListLoading>(state())) {
        emitState(ServerListReady{std::move(rows), {}, nullptr});
    }
    auto syncing = sync();
    co_await guarded(guard, std::move(syncing));
}

QCoro::Task<> ServerListBloc::onRefresh(std::optional<Completer<void>> done) {
    try {
        auto syncing = sync();
        co_await std::move(syncing);
    } catch (...) {
        // Completed on every way out, or the caller waiting in refresh() would hang. The completer
        // lives in this coroutine's frame, so no member is touched after the wait.
        if (done) done->complete();
        throw;
    }
    if (done) done->complete();
}

QCoro::Task<> ServerListBloc::onLeaveOrDelete(QString serverId, bool deleting) {
    const auto guard = lifetime_.guard();
    std::exception_ptr failure;
    try {
        auto asking = deleting ? service_.deleteServer(serverId) : service_.leaveServer(serverId);
        co_await guarded(guard, std::move(asking));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        auto publishing = publishFailure(failure);
        co_await guarded(guard, std::move(publishing));
        co_return;
    }
    // The row is not removed here; the new read drops it and clears its local data in the same
    // pass.
    auto syncing = sync();
    co_await guarded(guard, std::move(syncing));
}

void ServerListBloc::nudged() {
    add(ServerListNudged{});
}

QCoro::Task<> ServerListBloc::onNudged() {
    // Nudges during a read fold into the one read queued after it.
    auto syncing = sync();
    co_await std::move(syncing);
}

// Asks the service directly, outside the chain of reads, and touches neither the local stores nor
// the state.
QCoro::Task<std::optional<ServerSummary>> ServerListBloc::memberOf(QString serverId) {
    auto listing = service_.listServers();
    const std::vector<ServerSummary> listed = co_await std::move(listing);
    for (const auto& s : openable(listed)) {
        if (s.id == serverId) co_return s;
    }
    co_return std::nullopt;
}

QCoro::Task<ServerSummary> ServerListBloc::createServer(QString name) {
    const auto guard = lifetime_.guard();
    auto creating = service_.createServer(name);
    const ServerSummary created = co_await guarded(guard, std::move(creating));
    // Reached only when the creation succeeded. The read is not awaited, so the caller can hold
    // the new server before its row is shown.
    add(ServerListRefreshRequested{});
    co_return created;
}

std::optional<std::optional<Permissions>> ServerListBloc::permissionsOf(const QString& serverId) const {
    if (const ServerListReady* ready = readyOf(state())) {
        for (const auto& row : ready->servers) {
            // A row without permissions yields a filled outer optional around an empty inner one,
            // which callers can tell from "no such row".
            if (row.id == serverId) return row.permissions;
        }
    }
    return std::nullopt;
}

QCoro::Task<void> ServerListBloc::refresh() {
    // The completer is finished by onRefresh(), so a closed holder returns here instead of waiting
    // for a handler.
    if (isClosed()) co_return;
    Completer<void> done;
    add(ServerListRefreshRequested{done});
    co_await done.future();
}

}  // namespace kavru::community
