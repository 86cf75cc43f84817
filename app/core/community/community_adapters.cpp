#include "core/community/community_adapters.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "base/log/error_text.h"
#include "base/log/log.h"
#include "core/crypto/sender_key_manager.h"
#include "core/network/session_tokens.h"
#include "core/settings/draft_store.h"
#include "core/settings/token_storage.h"
#include "core/storage/app_database.h"
#include "core/text/user_labels.h"

#include <algorithm>
#include <stdexcept>

namespace kavru::community {

// ---------------------------------------------------------------- mappings

ReadPosition readPositionOf(const ChannelReadPosition& position) {
    return ReadPosition{position.channelId, position.lastReadMessageId, position.latestMessageId};
}

QString channelMessageKindName(ChannelMessageKind kind) {
    switch (kind) {
    case ChannelMessageKind::message:
        return QStringLiteral("message");
    case ChannelMessageKind::botAdded:
        return QStringLiteral("bot_added");
    case ChannelMessageKind::readAllOn:
        return QStringLiteral("read_all_on");
    case ChannelMessageKind::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

UnreadMessageFacts unreadFactsOf(const ChannelMessage& message, const QString& ownUserId) {
    UnreadMessageFacts facts;
    facts.id = message.id;
    facts.kind = channelMessageKindName(message.kind);
    facts.deleted = message.deleted.has_value();
    facts.authorId = message.fromUser;
    facts.text = message.text;
    facts.sentAt = message.serverTime;
    facts.answersUser = !ownUserId.isEmpty() && message.answers(ownUserId);
    return facts;
}

std::optional<OwnMemberRecord> ownMemberRecordOf(const std::vector<ServerMember>& members, const QString& ownUserId) {
    if (ownUserId.isEmpty()) return std::nullopt;
    const auto it =
        std::find_if(members.begin(), members.end(), [&](const ServerMember& m) { return m.userId == ownUserId; });
    if (it == members.end()) return std::nullopt;
    QSet<QString> roles;
    if (it->roleIds) roles = QSet<QString>(it->roleIds->begin(), it->roleIds->end());
    return OwnMemberRecord{MentionIdentity{ownUserId, roles}, it->joinedAt};
}

storage::CachedChannel cachedChannelOf(const ChannelSummary& channel) {
    storage::CachedChannel row;
    row.id = channel.id;
    row.kind = QString::fromLatin1(wireName(channel.kind));
    row.position = channel.position;
    row.name = channel.name;
    if (channel.permissions) row.permissions = channel.permissions->cache();
    if (channel.readers) {
        row.readers = channel.readers->readerIds.join(QLatin1Char(','));
        row.readerRevision = channel.readers->revision;
        row.isReader = channel.readers->isReader;
        row.moderators = channel.readers->manageMessages.join(QLatin1Char(','));
    }
    return row;
}

// ------------------------------------------------- server-channel unread

ApiCommunityUnreadPorts::ApiCommunityUnreadPorts(WsManager& ws, SocketEvents& events, ServerApi& servers,
                                                 ReadPositionApi& positions, ChannelApi& channels,
                                                 SessionTokens& tokens, social::WindowStates& window,
                                                 ServerScreens& screens)
    : ws_(ws),
      events_(events),
      servers_(servers),
      positions_(positions),
      channels_(channels),
      tokens_(tokens),
      window_(window),
      screens_(screens) {}

bool ApiCommunityUnreadPorts::socketConnected() const {
    return ws_.state() == WsConnectionState::connected;
}

Subscription ApiCommunityUnreadPorts::onConnected(std::function<void()> listener) {
    warmOwnUserId();
    return social::listenConnected(ws_, std::move(listener));
}

Subscription ApiCommunityUnreadPorts::onChannelEvent(std::function<void(const CommunityEvent&)> listener) {
    warmOwnUserId();
    return events_.community().listen(std::move(listener));
}

void ApiCommunityUnreadPorts::warmOwnUserId() {
    if (ownId_ && ownIdGeneration_ == tokens_.sessionGeneration()) return;
    spawn(ownUserId(), "own user id");
}

QCoro::Task<std::optional<QStringList>> ApiCommunityUnreadPorts::openServers() {
    try {
        const auto all = co_await servers_.listServers();
        QStringList ids;
        for (const auto& s : openable(all)) ids << s.id;
        co_return std::optional<QStringList>(ids);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<std::vector<ReadPosition>>> ApiCommunityUnreadPorts::readPositions(QString serverId) {
    try {
        const auto list = co_await positions_.listReadPositions(serverId);
        std::vector<ReadPosition> out;
        out.reserve(list.size());
        for (const auto& p : list) out.push_back(readPositionOf(p));
        co_return std::optional<std::vector<ReadPosition>>(std::move(out));
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<std::vector<UnreadMessageFacts>>> ApiCommunityUnreadPorts::historyAfter(
    QString channelId, std::optional<int64_t> after) {
    const auto guard = lifetime_.guard();
    try {
        HistoryWindow window;
        window.after = after;
        const auto page = co_await guarded(guard, channels_.history(channelId, kHistoryPage, window));
        const QString own = co_await ownUserId();
        std::vector<UnreadMessageFacts> out;
        out.reserve(page.size());
        for (const auto& m : page) out.push_back(unreadFactsOf(m, own));
        co_return std::optional<std::vector<UnreadMessageFacts>>(std::move(out));
    } catch (const OwnerGone&) {
        throw;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<OwnMemberRecord>> ApiCommunityUnreadPorts::ownMember(QString serverId) {
    const auto guard = lifetime_.guard();
    auto it = rosterReads_.find(serverId);
    if (it == rosterReads_.end() || it->second.isDone()) {
        auto read = readRoster(serverId);
        it = rosterReads_.insert_or_assign(serverId, SharedTask<std::optional<OwnMemberRecord>>(std::move(read))).first;
    }
    SharedTask<std::optional<OwnMemberRecord>> running = it->second;
    const auto record = co_await running.wait();
    if (guard.alive()) {
        const auto mine = rosterReads_.find(serverId);
        if (mine != rosterReads_.end() && mine->second.isDone()) rosterReads_.erase(mine);
    }
    co_return record;
}

QCoro::Task<std::optional<OwnMemberRecord>> ApiCommunityUnreadPorts::readRoster(QString serverId) {
    const auto guard = lifetime_.guard();
    try {
        const QString own = co_await guarded(guard, ownUserId());
        const auto members = co_await servers_.listMembers(serverId);
        co_return ownMemberRecordOf(members, own);
    } catch (const OwnerGone&) {
        throw;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<QString> ApiCommunityUnreadPorts::ownUserId() {
    const auto guard = lifetime_.guard();
    const int64_t generation = tokens_.sessionGeneration();
    if (ownId_ && ownIdGeneration_ == generation) {
        const QString known = *ownId_;
        co_return known;
    }
    const auto stored = co_await guarded(guard, tokens_.getUserId());
    const QString id = stored.value_or(QString());
    // Kept only once known, and only for the session it was read in.
    if (!id.isEmpty() && tokens_.sessionGeneration() == generation) {
        ownId_ = id;
        ownIdGeneration_ = generation;
    }
    co_return id;
}

QCoro::Task<bool> ApiCommunityUnreadPorts::viewingFocused(QString channelId) {
    if (!screens_.viewingChannel(channelId)) co_return false;
    auto confirm = window_.confirmedWindowState();
    const social::WindowState state = co_await confirm;
    co_return state == social::WindowState::focused;
}

std::optional<LiveChannelMessage> ApiCommunityUnreadPorts::readChannelMessage(const Json& payload) {
    if (!ChannelMessage::isParsable(payload)) return std::nullopt;
    try {
        const ChannelMessage message = ChannelMessage::fromJson(payload);
        const bool known = ownId_ && ownIdGeneration_ == tokens_.sessionGeneration();
        if (!known) warmOwnUserId();
        return LiveChannelMessage{message.channelId, unreadFactsOf(message, known ? *ownId_ : QString())};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// ------------------------------------------------- secret-channel notices

ApiSecretNoticePorts::ApiSecretNoticePorts(storage::AppDatabase& db, SessionTokens& tokens,
                                           crypto::SenderKeyManager& senderKeys, ServerApi& servers, UserApi& users,
                                           DraftStore& drafts, ChannelMedia& media)
    : db_(db),
      tokens_(tokens),
      senderKeys_(senderKeys),
      servers_(servers),
      users_(users),
      drafts_(drafts),
      media_(media) {}

QCoro::Task<std::optional<QString>> ApiSecretNoticePorts::ownUserId() {
    const auto id = co_await tokens_.getUserId();
    if (id && id->isEmpty()) co_return std::nullopt;
    co_return id;
}

void ApiSecretNoticePorts::forgetDevicesOf(const QString& userId) {
    senderKeys_.invalidateDeviceCacheForUser(userId.toStdString());
}

QCoro::Task<void> ApiSecretNoticePorts::mustRenew(QString channelId) {
    auto task = senderKeys_.mustRenew(channelId.toStdString());
    co_await task;
}

QCoro::Task<void> ApiSecretNoticePorts::refetchChannels(QString serverId) {
    auto it = refetches_.find(serverId);
    if (it != refetches_.end() && !it->second.isDone()) {
        askedAgain_.insert(serverId);
    } else {
        auto loop = refetchLoop(serverId);
        it = refetches_.insert_or_assign(serverId, SharedTask<void>(std::move(loop))).first;
    }
    SharedTask<void> running = it->second;
    co_await running.wait();
}

QCoro::Task<void> ApiSecretNoticePorts::refetchLoop(QString serverId) {
    const auto guard = lifetime_.guard();
    do {
        askedAgain_.remove(serverId);
        try {
            co_await guarded(guard, fetchChannels(serverId));
        } catch (const OwnerGone&) {
            throw;
        } catch (const std::exception&) {
            log::warning(
                "Secret",
                QStringLiteral("channel list not refetched: %1").arg(log::errorText(std::current_exception())));
        }
    } while (askedAgain_.contains(serverId));
}

QCoro::Task<void> ApiSecretNoticePorts::fetchChannels(QString serverId) {
    const auto guard = lifetime_.guard();
    const auto fetched = co_await guarded(guard, servers_.channelListing(serverId));
    // An answer without its list says nothing of which channels went: read
    // as empty it would clear every secret channel of the server.
    if (!fetched.complete) throw std::runtime_error("the channel list answer holds no list");
    QSet<QString> listed;
    std::vector<storage::CachedChannel> rows;
    for (const auto& ch : fetched.channels) {
        listed.insert(ch.id);
        rows.push_back(cachedChannelOf(ch));
    }
    // Secret channels of this server that the list no longer holds are gone.
    auto clearing = clearChannelsOutside(serverId, listed);
    co_await guarded(guard, std::move(clearing));
    const auto cachedNow = co_await guarded(guard, db_.run(storage::q::cachedChannels, serverId));
    auto kept = keepHeldReaderLists(cachedNow, rows);
    auto replace = db_.run(storage::q::replaceChannels, serverId, std::move(kept));
    const QSet<QString> gone = co_await guarded(guard, std::move(replace));
    if (gone.isEmpty()) co_return;
    auto prune = media_.pruneChannelMedia(gone);
    co_await prune;
}

QCoro::Task<void> ApiSecretNoticePorts::clearChannel(QString channelId) {
    const auto guard = lifetime_.guard();
    drafts_.forget(channelId);
    // Reader rows being prepared for the channel are dropped (see clearCount).
    ++clears_[channelId];
    try {
        auto remove = media_.removeChannelMedia(channelId);
        co_await guarded(guard, std::move(remove));
    } catch (const OwnerGone&) {
        throw;
    } catch (const std::exception&) {
        log::warning("Secret",
                     QStringLiteral("channel media not removed: %1").arg(log::errorText(std::current_exception())));
    }
    co_await db_.run(storage::q::clearSecretChannel, channelId);
}

QCoro::Task<void> ApiSecretNoticePorts::clearChannelsOutside(QString serverId, QSet<QString> channelIds) {
    auto clearing = clearSecretChannelsWhere(
        [&](const QString& id, const QString& server) { return server == serverId && !channelIds.contains(id); });
    co_await clearing;
}

QCoro::Task<void> ApiSecretNoticePorts::clearServersOutside(QSet<QString> serverIds) {
    auto clearing =
        clearSecretChannelsWhere([&](const QString&, const QString& server) { return !serverIds.contains(server); });
    co_await clearing;
}

QCoro::Task<bool> ApiSecretNoticePorts::cachesSecretChannelsOf(QString serverId) {
    const QString secret = QString::fromLatin1(wireName(ChannelKind::secret));
    auto reading = db_.run([secret, serverId](storage::Conn& c) {
        return c.scalarInt(
                    QStringLiteral("SELECT EXISTS (SELECT 1 FROM server_channels WHERE kind = ? AND server_id = ?)"),
                    {secret, serverId})
                   .value_or(0) != 0;
    });
    co_return co_await reading;
}

QCoro::Task<void> ApiSecretNoticePorts::clearSecretChannelsWhere(
    std::function<bool(const QString& id, const QString& serverId)> pick) {
    const auto guard = lifetime_.guard();
    const QString secret = QString::fromLatin1(wireName(ChannelKind::secret));
    auto reading = db_.run([secret](storage::Conn& c) {
        std::vector<std::pair<QString, QString>> cached;
        c.select(QStringLiteral("SELECT id, server_id FROM server_channels WHERE kind = ? ORDER BY rowid"), {secret},
                 [&](const storage::Statement& s) { cached.emplace_back(s.text(0), s.text(1)); });
        return cached;
    });
    const auto cached = co_await guarded(guard, std::move(reading));
    for (const auto& [id, server] : cached) {
        if (!pick(id, server)) continue;
        co_await guarded(guard, clearChannel(id));
    }
}

int64_t ApiSecretNoticePorts::clearCount(const QString& channelId) const {
    const auto it = clears_.find(channelId);
    return it == clears_.end() ? 0 : it->second;
}

QCoro::Task<std::vector<ServerMember>> ApiSecretNoticePorts::roster(QString serverId) {
    auto it = rosterLoads_.find(serverId);
    if (it == rosterLoads_.end() || it->second.isDone()) {
        auto load = readRoster(serverId);
        it = rosterLoads_.insert_or_assign(serverId, SharedTask<std::vector<ServerMember>>(std::move(load))).first;
    }
    SharedTask<std::vector<ServerMember>> running = it->second;
    const auto members = co_await running.wait();
    co_return members;
}

QCoro::Task<std::vector<ServerMember>> ApiSecretNoticePorts::readRoster(QString serverId) {
    try {
        const auto members = co_await servers_.listMembers(serverId);
        co_return members;
    } catch (const std::exception&) {
        co_return std::vector<ServerMember>{};
    }
}

QCoro::Task<std::map<QString, NoticeName>> ApiSecretNoticePorts::namesOf(QString serverId, QStringList userIds) {
    const auto guard = lifetime_.guard();
    std::map<QString, storage::FaceNames> names =
        co_await guarded(guard, db_.run(storage::q::faceDirectoryNames, QStringLiteral("user"), userIds));
    const auto unnamed = [&] {
        QStringList out;
        for (const auto& id : userIds) {
            const auto it = names.find(id);
            const bool named =
                it != names.end() && (it->second.deleted || it->second.displayName || it->second.username);
            if (!named && !out.contains(id)) out << id;
        }
        return out;
    };
    QStringList missing = unnamed();
    if (!missing.isEmpty()) {
        const auto members = co_await guarded(guard, roster(serverId));
        for (const auto& m : members) {
            if (!missing.contains(m.userId)) continue;
            names[m.userId] = storage::FaceNames{m.isDeletedUser(), m.displayName, m.username};
        }
        missing = unnamed();
    }
    for (const auto& id : missing) {
        try {
            const auto profile = co_await guarded(guard, users_.getUserById(id));
            names[id] = storage::FaceNames{profile.isDeletedUser(), profile.displayName, profile.username};
        } catch (const OwnerGone&) {
            throw;
        } catch (const std::exception&) {
            // Left unnamed: the label falls back to the short form of the id.
        }
    }
    std::map<QString, NoticeName> out;
    for (const auto& id : userIds) {
        const auto it = names.find(id);
        if (it == names.end()) {
            out[id] = NoticeName{shortUserLabel(id), false};
            continue;
        }
        const auto& n = it->second;
        out[id] = NoticeName{resolveUserName(n.displayName.value_or(QString()), id, n.username.value_or(QString())),
                             n.deleted};
    }
    co_return out;
}

}  // namespace kavru::community
