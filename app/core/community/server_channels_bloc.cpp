#include "core/community/server_channels_bloc.h"

#include "base/async/completer.h"
#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "core/community/community_adapters.h"
#include "core/community/community_unread.h"
#include "core/community/community_unread_sync.h"
#include "core/community/role_ladder.h"
#include "core/community/secret_reader_rules.h"
#include "core/community/server_screens.h"
#include "core/settings/draft_store.h"
#include "core/social/presence_stores.h"
#include "core/storage/app_database.h"
#include "core/storage/queries.h"
#include "core/storage/watches.h"

#include <algorithm>
#include <utility>

namespace kavru::community {

namespace {

const ServerChannelsReady* channelsReadyOf(const ServerChannelsState& state) {
    return std::get_if<ServerChannelsReady>(&state);
}

std::optional<ChannelKind> channelKindOfWire(const QString& wire) {
    for (const ChannelKind kind : {ChannelKind::text, ChannelKind::voice, ChannelKind::secret}) {
        if (wire == QLatin1String(wireName(kind))) return kind;
    }
    return std::nullopt;
}

QStringList splitCachedIds(const std::optional<QString>& joined) {
    if (!joined || joined->isEmpty()) return {};
    return joined->split(QLatin1Char(','));
}

ServerChannelRow channelRowOfCached(const storage::CachedChannel& cached, ChannelKind kind) {
    ServerChannelRow row;
    row.id = cached.id;
    row.kind = kind;
    row.name = cached.name;
    row.permissions = Permissions::fromCache(cached.permissions);
    if (cached.readers) {
        ReaderList readers;
        readers.readerIds = splitCachedIds(cached.readers);
        readers.revision = cached.readerRevision.value_or(0);
        readers.isReader = cached.isReader.value_or(false);
        readers.manageMessages = splitCachedIds(cached.moderators);
        row.readers = std::move(readers);
    }
    return row;
}

ServerChannelRow channelRowOfSummary(const ChannelSummary& channel) {
    return ServerChannelRow{channel.id, channel.kind, channel.name, channel.readers, channel.permissions, 0, 0, false};
}

}  // namespace

// ------------------------------------------------------------------ ports

ApiServerChannelsPorts::ApiServerChannelsPorts(ServerApi& servers, NotificationLevelApi& levels,
                                               CommunityUnreadSync& unread, ApiSecretNoticePorts& secrets,
                                               ChannelMedia& media, DraftStore& drafts)
    : servers_(servers), levels_(levels), unread_(unread), secrets_(secrets), media_(media), drafts_(drafts) {}

QCoro::Task<ChannelListing> ApiServerChannelsPorts::listChannels(QString serverId) {
    co_return co_await servers_.channelListing(serverId);
}

QCoro::Task<void> ApiServerChannelsPorts::createChannel(QString serverId, ChannelKind kind, QString name,
                                                        QStringList readerIds) {
    co_await servers_.createChannel(serverId, kind, name, readerIds);
}

QCoro::Task<void> ApiServerChannelsPorts::renameChannel(QString channelId, QString name) {
    co_await servers_.renameChannel(channelId, name);
}

QCoro::Task<void> ApiServerChannelsPorts::deleteChannel(QString channelId) {
    co_await servers_.deleteChannel(channelId);
}

QCoro::Task<void> ApiServerChannelsPorts::reorderChannels(QString serverId, QStringList channelIds) {
    co_await servers_.reorderChannels(serverId, channelIds);
}

QCoro::Task<std::vector<Role>> ApiServerChannelsPorts::listRoles(QString serverId) {
    co_return co_await servers_.listRoles(serverId);
}

QCoro::Task<NotificationLevelState> ApiServerChannelsPorts::channelLevel(QString channelId) {
    co_return co_await levels_.getChannelLevel(channelId);
}

Subscription ApiServerChannelsPorts::watchLevels(std::function<void()> onChange) {
    return levels_.levelChanges().listen([onChange = std::move(onChange)](const WsSignal&) { onChange(); });
}

void ApiServerChannelsPorts::pullUnread(const QString& serverId) {
    spawn(unread_.pull(serverId), "server channel unread pull");
}

QCoro::Task<void> ApiServerChannelsPorts::clearSecretChannels(QStringList channelIds) {
    for (const QString& id : channelIds) co_await secrets_.clearChannel(id);
}

QCoro::Task<void> ApiServerChannelsPorts::pruneChannelMedia(QSet<QString> channelIds) {
    co_await media_.pruneChannelMedia(std::move(channelIds));
}

void ApiServerChannelsPorts::forgetDraft(const QString& channelId) {
    drafts_.forget(channelId);
}

// ------------------------------------------------------------------ holder

ServerChannelsBloc::ServerChannelsBloc(ServerChannelsPorts& ports, storage::AppDatabase& db,
                                       CommunityUnreadStore& unread, social::ServerPermissionsNudge& nudge,
                                       QString serverId)
    : Bloc(ServerChannelsInitial{}, BlocEvents::concurrent),
      ports_(ports),
      db_(db),
      unread_(unread),
      serverId_(std::move(serverId)) {
    on<ServerChannelsLoadRequested>([this](const ServerChannelsLoadRequested&) { return onLoad(); });
    on<ServerChannelsRefreshRequested>([this](const ServerChannelsRefreshRequested&) -> QCoro::Task<> {
        const auto guard = lifetime_.guard();
        auto reading = currentRows();
        std::vector<ServerChannelRow> rows = co_await guarded(guard, std::move(reading));
        co_await guarded(guard, sync(std::move(rows), true, false));
    });
    on<ServerChannelsPermissionsNudged>([this](const ServerChannelsPermissionsNudged&) -> QCoro::Task<> {
        const auto guard = lifetime_.guard();
        auto reading = currentRows();
        std::vector<ServerChannelRow> rows = co_await guarded(guard, std::move(reading));
        co_await guarded(guard, sync(std::move(rows), true, true));
    });
    on<ServerChannelCreateRequested>([this](const ServerChannelCreateRequested& e) {
        auto call = [this, e] { return ports_.createChannel(serverId_, e.kind, e.name, e.readerIds); };
        return act(std::move(call), nullptr);
    });
    on<ServerChannelRenameRequested>([this](const ServerChannelRenameRequested& e) {
        auto call = [this, e] { return ports_.renameChannel(e.channelId, e.name); };
        return act(std::move(call), nullptr);
    });
    on<ServerChannelDeleteRequested>([this](const ServerChannelDeleteRequested& e) {
        const QString id = e.channelId;
        deletingIds_.insert(id);
        auto call = [this, id] { return ports_.deleteChannel(id); };
        return act(std::move(call), [this, id] { deletingIds_.remove(id); });
    });
    on<ServerChannelsReorderRequested>([this](const ServerChannelsReorderRequested& e) {
        auto call = [this, e] { return ports_.reorderChannels(serverId_, e.channelIds); };
        return act(std::move(call), nullptr);
    });
    on<ServerChannelsUnreadChanged>([this](const ServerChannelsUnreadChanged&) { return onUnreadChanged(); });

    const auto guard = lifetime_.guard();
    nudgeSub_ = nudge.about(serverId_, [this, guard] {
        if (guard.alive()) add(ServerChannelsPermissionsNudged{});
    });
    unreadSub_ = unread_.changes().listen([this, guard](const QSet<QString>& changed) {
        if (!guard.alive()) return;
        ++unreadGeneration_;
        const ServerChannelsReady* ready = channelsReadyOf(state());
        if (!ready) return;
        const bool ours = std::any_of(ready->rows.begin(), ready->rows.end(),
                                      [&](const ServerChannelRow& row) { return changed.contains(row.id); });
        if (ours) add(ServerChannelsUnreadChanged{});
    });
    secretUnreadSub_ = storage::q::watchSecretChannelUnread(db_, [this, guard] {
        if (!guard.alive()) return;
        ++unreadGeneration_;
        add(ServerChannelsUnreadChanged{});
    });
    levelsSub_ = ports_.watchLevels([this, guard] {
        if (!guard.alive()) return;
        forgetLevels();
        add(ServerChannelsUnreadChanged{});
    });
}

ServerChannelsBloc::~ServerChannelsBloc() {
    close();
}

void ServerChannelsBloc::onClose() {
    nudgeSub_.cancel();
    unreadSub_.cancel();
    secretUnreadSub_.cancel();
    levelsSub_.cancel();
}

void ServerChannelsBloc::publish(ServerChannelsState next) {
    ++published_;
    emitState(std::move(next));
}

std::optional<QString> ServerChannelsBloc::channelNameOf(const QString& channelId) const {
    if (const ServerChannelsReady* ready = channelsReadyOf(state())) {
        for (const ServerChannelRow& row : ready->rows) {
            if (row.id == channelId) return row.name;
        }
    }
    return std::nullopt;
}

QCoro::Task<ServerChannelsReady> ServerChannelsBloc::refresh() {
    Completer<ServerChannelsReady> next;
    Subscription watching = stream().listen([next](const ServerChannelsState& s) mutable {
        if (const ServerChannelsReady* ready = channelsReadyOf(s)) next.complete(*ready);
    });
    add(ServerChannelsRefreshRequested{});
    co_return co_await next.future();
}

void ServerChannelsBloc::forgetLevels() {
    ++levelEpoch_;
    silencedCache_.clear();
    levelReads_.clear();
}

QCoro::Task<> ServerChannelsBloc::onLoad() {
    const auto guard = lifetime_.guard();
    publish(ServerChannelsLoading{});
    auto readingRoles = readCachedRoles(db_, serverId_);
    roles_ = co_await guarded(guard, std::move(readingRoles));
    auto reading = readCache();
    std::vector<ServerChannelRow> cached = co_await guarded(guard, std::move(reading));
    if (!cached.empty()) publish(ServerChannelsReady{cached, roles_, {}, std::nullopt});
    co_await guarded(guard, sync(std::move(cached), true, true));
}

QCoro::Task<std::vector<ServerChannelRow>> ServerChannelsBloc::currentRows() {
    if (const ServerChannelsReady* ready = channelsReadyOf(state())) {
        std::vector<ServerChannelRow> rows = ready->rows;
        co_return rows;
    }
    const auto guard = lifetime_.guard();
    auto reading = readCache();
    co_return co_await guarded(guard, std::move(reading));
}

QCoro::Task<std::vector<ServerChannelRow>> ServerChannelsBloc::readCache() {
    const auto guard = lifetime_.guard();
    auto reading = db_.run(storage::q::cachedChannels, serverId_);
    const std::vector<storage::CachedChannel> cached = co_await guarded(guard, std::move(reading));
    std::vector<ServerChannelRow> rows;
    rows.reserve(cached.size());
    for (const storage::CachedChannel& c : cached) {
        if (const auto kind = channelKindOfWire(c.kind)) rows.push_back(channelRowOfCached(c, *kind));
    }
    co_return co_await guarded(guard, withUnread(std::move(rows)));
}

QCoro::Task<> ServerChannelsBloc::sync(std::vector<ServerChannelRow> previous, bool diff, bool withRoles) {
    const auto guard = lifetime_.guard();
    const int64_t mine = ++syncsStarted_;
    ports_.pullUnread(serverId_);
    forgetLevels();
    std::exception_ptr failure;
    try {
        auto listing = ports_.listChannels(serverId_);
        const ChannelListing listed = co_await guarded(guard, std::move(listing));
        if (!listed.complete) throw JsonReadError("channels", "is missing");
        auto reading = db_.run(storage::q::cachedChannels, serverId_);
        const std::vector<storage::CachedChannel> cached = co_await guarded(guard, std::move(reading));

        QSet<QString> fetchedIds;
        std::vector<storage::CachedChannel> fresh;
        QStringList predating;
        fresh.reserve(listed.channels.size());
        for (const ChannelSummary& channel : listed.channels) {
            fetchedIds.insert(channel.id);
            fresh.push_back(cachedChannelOf(channel));
            if (channel.kind == ChannelKind::secret && channel.readers && channel.readers->isReader) {
                predating << channel.id;
            }
        }
        // Only the first listing on this device marks what came before it.
        if (cached.empty() && !predating.isEmpty()) {
            co_await guarded(guard, db_.run(storage::q::markConversationsPredateDevice, predating));
        }
        auto replacing = db_.run(storage::q::replaceChannels, serverId_, keepHeldReaderLists(cached, fresh));
        const QSet<QString> gone = co_await guarded(guard, std::move(replacing));
        if (!gone.isEmpty()) {
            try {
                co_await guarded(guard, ports_.pruneChannelMedia(gone));
            } catch (const OwnerGone&) {
                throw;
            } catch (...) {
                // The files stay until the next prune.
            }
        }
        // The list is stored: vanished secret channels lose their local
        // history, unless a newer sync took over meanwhile.
        QStringList vanishedSecret;
        for (const storage::CachedChannel& c : cached) {
            if (c.kind == QLatin1String(wireName(ChannelKind::secret)) && !fetchedIds.contains(c.id)) {
                vanishedSecret << c.id;
            }
        }
        if (!vanishedSecret.isEmpty() && mine == syncsStarted_) {
            co_await guarded(guard, ports_.clearSecretChannels(vanishedSecret));
        }
        if (withRoles) co_await guarded(guard, syncRoles());

        const int64_t generation = unreadGeneration_;
        std::vector<ServerChannelRow> rows;
        rows.reserve(listed.channels.size());
        for (const ChannelSummary& channel : listed.channels) rows.push_back(channelRowOfSummary(channel));
        auto joining = withUnread(std::move(rows));
        std::vector<ServerChannelRow> joined = co_await guarded(guard, std::move(joining));
        const QSet<QString> dropped = diff ? droppedOf(joined, previous) : QSet<QString>{};
        for (const QString& id : dropped) ports_.forgetDraft(id);
        publish(ServerChannelsReady{std::move(joined), roles_, dropped, std::nullopt});
        if (unreadGeneration_ != generation) add(ServerChannelsUnreadChanged{});
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) publish(ServerChannelsReady{std::move(previous), roles_, {}, FailureText::of(failure)});
}

QSet<QString> ServerChannelsBloc::droppedOf(const std::vector<ServerChannelRow>& now,
                                            const std::vector<ServerChannelRow>& before) const {
    QSet<QString> kept;
    for (const ServerChannelRow& row : now) kept.insert(row.id);
    QSet<QString> dropped;
    for (const ServerChannelRow& row : before) {
        if (!kept.contains(row.id) && !deletingIds_.contains(row.id)) dropped.insert(row.id);
    }
    return dropped;
}

QCoro::Task<> ServerChannelsBloc::syncRoles() {
    const auto guard = lifetime_.guard();
    std::vector<Role> roles;
    try {
        auto listing = ports_.listRoles(serverId_);
        roles = co_await guarded(guard, std::move(listing));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        co_return;  // the roles read before stay
    }
    roles_ = roles;
    co_await guarded(guard, writeCachedRoles(db_, serverId_, std::move(roles)));
}

QCoro::Task<> ServerChannelsBloc::act(std::function<QCoro::Task<void>()> call, std::function<void()> refused) {
    const auto guard = lifetime_.guard();
    auto reading = currentRows();
    std::vector<ServerChannelRow> before = co_await guarded(guard, std::move(reading));
    std::exception_ptr failure;
    try {
        co_await guarded(guard, call());
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (refused) refused();
        publish(ServerChannelsReady{std::move(before), roles_, {}, FailureText::of(failure)});
        co_return;
    }
    // Nothing counts as dropped after the user's own change.
    co_await guarded(guard, sync(std::move(before), false, false));
}

QCoro::Task<std::vector<ServerChannelRow>> ServerChannelsBloc::withUnread(std::vector<ServerChannelRow> rows) {
    const auto guard = lifetime_.guard();
    for (ServerChannelRow& row : rows) {
        std::optional<storage::UnreadCounts> counts;
        switch (row.kind) {
        case ChannelKind::text: {
            const auto& entries = unread_.channels();
            if (const auto it = entries.find(row.id); it != entries.end()) {
                counts = storage::UnreadCounts{it->second.mentionCount(), it->second.isUnread() ? 1 : 0};
            }
            break;
        }
        case ChannelKind::voice:
            break;
        case ChannelKind::secret:
            if (row.readers && row.readers->isReader) {
                auto reading = db_.run(storage::q::secretChannelUnread, row.id);
                counts = co_await guarded(guard, std::move(reading));
            }
            break;
        }
        if (counts && (counts->unread != 0 || counts->mentions != 0)) {
            row.unread = counts->unread;
            row.mentions = counts->mentions;
            const auto cachedLevel = silencedCache_.find(row.id);
            if (cachedLevel != silencedCache_.end()) {
                row.silenced = cachedLevel->second;
            } else {
                row.silenced = co_await guarded(guard, isSilenced(row.id));
            }
        } else {
            row.unread = 0;
            row.mentions = 0;
            row.silenced = false;
        }
    }
    co_return rows;
}

QCoro::Task<bool> ServerChannelsBloc::isSilenced(QString channelId) {
    const auto guard = lifetime_.guard();
    if (const auto it = silencedCache_.find(channelId); it != silencedCache_.end()) {
        const bool cached = it->second;
        co_return cached;
    }
    auto running = levelReads_.find(channelId);
    if (running == levelReads_.end()) {
        running = levelReads_.emplace(channelId, SharedTask<bool>(readSilenced(channelId, levelEpoch_))).first;
    }
    const SharedTask<bool> read = running->second;
    co_return co_await guarded(guard, read.wait());
}

QCoro::Task<bool> ServerChannelsBloc::readSilenced(QString channelId, int64_t epoch) {
    const auto guard = lifetime_.guard();
    bool silenced = false;
    try {
        auto asking = ports_.channelLevel(channelId);
        const NotificationLevelState level = co_await guarded(guard, std::move(asking));
        silenced = level.level == NotificationLevel::never;
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        // Not silenced, and not asked again until the next sync or level change.
    }
    if (epoch == levelEpoch_) {
        silencedCache_[channelId] = silenced;
        levelReads_.erase(channelId);
    }
    co_return silenced;
}

QCoro::Task<> ServerChannelsBloc::onUnreadChanged() {
    const auto guard = lifetime_.guard();
    if (redrawRunning_) {
        redrawAgain_ = true;
        co_return;
    }
    redrawRunning_ = true;
    try {
        do {
            redrawAgain_ = false;
            co_await guarded(guard, redraw());
        } while (redrawAgain_ && !isClosed());
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        redrawRunning_ = false;
        throw;
    }
    redrawRunning_ = false;
}

QCoro::Task<> ServerChannelsBloc::redraw() {
    const auto guard = lifetime_.guard();
    const ServerChannelsReady* ready = channelsReadyOf(state());
    if (!ready) co_return;
    const int64_t seen = published_;
    std::vector<Role> roles = ready->roles;
    std::optional<FailureText> error = ready->error;
    auto joining = withUnread(ready->rows);
    std::vector<ServerChannelRow> rows = co_await guarded(guard, std::move(joining));
    if (isClosed()) co_return;
    if (published_ != seen) {
        // A newer state came meanwhile: join its rows instead.
        redrawAgain_ = true;
        co_return;
    }
    publish(ServerChannelsReady{std::move(rows), std::move(roles), {}, std::move(error)});
}

}  // namespace kavru::community
