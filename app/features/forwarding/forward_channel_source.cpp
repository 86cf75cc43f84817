#include "features/forwarding/forward_channel_source.h"

#include <QHash>

#include <algorithm>
#include <memory>

namespace kavru::forwarding {

namespace {

// A server's listing, or none when the request failed.
QCoro::Task<std::optional<std::vector<ListedChannel>>> listingOf(ForwardReads& reads, QString serverId) {
    try {
        auto listing = reads.listChannels(std::move(serverId));
        co_return co_await std::move(listing);
    } catch (...) {
        co_return std::nullopt;
    }
}

}  // namespace

QCoro::Task<std::vector<storage::ForwardChannelDest>> ForwardChannelSource::held() {
    auto reading = reads_.channelDestinations();
    co_return co_await std::move(reading);
}

QCoro::Task<std::vector<storage::ForwardChannelDest>> ForwardChannelSource::all() {
    auto readingServers = reads_.servers();
    const std::vector<storage::CachedServer> servers = co_await std::move(readingServers);
    auto readingHeld = held();
    std::vector<storage::ForwardChannelDest> stored = co_await std::move(readingHeld);
    auto readingWith = reads_.serversWithChannels();
    const QSet<QString> withChannels = co_await std::move(readingWith);

    std::vector<const storage::CachedServer*> missing;
    for (const storage::CachedServer& server : servers)
        if (!withChannels.contains(server.id)) missing.push_back(&server);
    if (missing.empty()) co_return stored;

    // Every request starts before the first is awaited.
    std::vector<QCoro::Task<std::optional<std::vector<ListedChannel>>>> requests;
    requests.reserve(missing.size());
    for (const storage::CachedServer* server : missing) requests.push_back(listingOf(reads_, server->id));
    QHash<QString, std::vector<storage::ForwardChannelDest>> fetched;
    for (size_t i = 0; i < missing.size(); ++i) {
        std::optional<std::vector<ListedChannel>> listing = co_await std::move(requests[i]);
        if (!listing) continue;
        std::vector<ListedChannel> text;
        for (ListedChannel& channel : *listing)
            if (channel.text) text.push_back(std::move(channel));
        std::stable_sort(text.begin(), text.end(),
                         [](const ListedChannel& a, const ListedChannel& b) { return a.position < b.position; });
        std::vector<storage::ForwardChannelDest>& into = fetched[missing[i]->id];
        for (const ListedChannel& channel : text) {
            storage::ForwardChannelDest dest;
            dest.channelId = channel.id;
            dest.serverId = missing[i]->id;
            dest.channelName = channel.name;
            dest.serverName = missing[i]->name;
            dest.permissions = channel.permissions;
            dest.isSecret = false;
            into.push_back(std::move(dest));
        }
    }

    QHash<QString, std::vector<storage::ForwardChannelDest>> storedByServer;
    QStringList storedOrder;
    for (storage::ForwardChannelDest& dest : stored) {
        if (!storedByServer.contains(dest.serverId)) storedOrder << dest.serverId;
        storedByServer[dest.serverId].push_back(std::move(dest));
    }
    std::vector<storage::ForwardChannelDest> out;
    QSet<QString> placed;
    const auto place = [&](const QString& serverId) {
        if (placed.contains(serverId)) return;
        placed.insert(serverId);
        for (auto* group : {&fetched, &storedByServer}) {
            auto it = group->find(serverId);
            if (it == group->end()) continue;
            for (storage::ForwardChannelDest& dest : *it) out.push_back(std::move(dest));
        }
    };
    for (const storage::CachedServer& server : servers) place(server.id);
    // Stored channels of a server no longer among the stored servers keep their place at the end.
    for (const QString& serverId : storedOrder) place(serverId);
    co_return out;
}

}  // namespace kavru::forwarding
