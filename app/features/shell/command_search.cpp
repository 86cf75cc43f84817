#include "features/shell/command_search.h"

#include "core/text/turkish_case.h"
#include "shared/design/shell_size.h"

#include <QRegularExpression>

#include <algorithm>
#include <set>

namespace kavru::shell {

namespace {

const TextPair kPeople{"People", "Kişiler"};
const TextPair kChannels{"Channels", "Kanallar"};
const TextPair kChats{"Chats", "Sohbetler"};
const TextPair kServers{"Servers", "Sunucular"};
const TextPair kStart{"Start", "Başlat"};
const TextPair kRecent{"Recent", "Son sohbetler"};
const TextPair kDirectChat{"Direct chat", "Birebir sohbet"};
const TextPair kMembers{" members", " üye"};
const TextPair kNewDirectChat{"New direct chat", "Yeni birebir sohbet"};
const TextPair kStartChatWith{"Start a chat with %1", "%1 ile sohbet başlat"};

bool knownChannelKind(const QString& kind) {
    return kind == u"text" || kind == u"voice" || kind == u"secret";
}

}  // namespace

CommandSearch::CommandSearch(const CommandIndex& index, QString language)
    : language_(std::move(language)),
      people_(fold(index.people)),
      chats_(fold(index.chats)),
      channels_(fold(index.channels)),
      servers_(fold(index.servers)) {
    for (const CommandHit& hit : index.people) {
        if (!hit.conversationId.isEmpty()) recent_.push_back(hit);
    }
    for (const CommandHit& hit : index.chats) recent_.push_back(hit);
    std::stable_sort(recent_.begin(), recent_.end(), [](const CommandHit& a, const CommandHit& b) {
        if (a.lastActivityMs.has_value() != b.lastActivityMs.has_value()) return a.lastActivityMs.has_value();
        return a.lastActivityMs.value_or(0) > b.lastActivityMs.value_or(0);
    });
    if (recent_.size() > kHitsPerGroup) recent_.resize(kHitsPerGroup);
}

std::vector<CommandSearch::Entry> CommandSearch::fold(const std::vector<CommandHit>& hits) const {
    std::vector<Entry> entries;
    entries.reserve(hits.size());
    for (const CommandHit& hit : hits) entries.push_back(Entry{&hit, foldForSearch(hit.title)});
    return entries;
}

std::vector<CommandHit> CommandSearch::matchingFolded(const std::vector<Entry>& entries, const QString& q) const {
    std::vector<const CommandHit*> prefix;
    std::vector<const CommandHit*> inside;
    for (const Entry& entry : entries) {
        if (entry.folded.startsWith(q)) {
            prefix.push_back(entry.hit);
            if (prefix.size() == kHitsPerGroup) break;
        } else if (inside.size() < kHitsPerGroup && entry.folded.contains(q)) {
            inside.push_back(entry.hit);
        }
    }
    std::vector<CommandHit> hits;
    for (const CommandHit* hit : prefix) hits.push_back(*hit);
    for (const CommandHit* hit : inside) {
        if (hits.size() == kHitsPerGroup) break;
        hits.push_back(*hit);
    }
    return hits;
}

std::vector<CommandGroup> CommandSearch::recent() const {
    if (recent_.empty()) return {};
    return {CommandGroup{text(kRecent), recent_}};
}

std::vector<CommandGroup> CommandSearch::query(const QString& typed) const {
    const QString trimmed = typed.trimmed();
    const QString q = foldForSearch(trimmed);
    if (q.isEmpty()) return recent();
    std::vector<CommandHit> people = matchingFolded(people_, q);
    std::vector<CommandHit> chats = matchingFolded(chats_, q);
    std::vector<CommandHit> channels = matchingFolded(channels_, q);
    std::vector<CommandHit> servers = matchingFolded(servers_, q);
    const bool offerStart = people.empty() && chats.empty() && looksLikeUsername(trimmed);
    std::vector<CommandGroup> groups;
    if (!people.empty()) groups.push_back({text(kPeople), std::move(people)});
    if (!channels.empty()) groups.push_back({text(kChannels), std::move(channels)});
    if (!chats.empty()) groups.push_back({text(kChats), std::move(chats)});
    if (!servers.empty()) groups.push_back({text(kServers), std::move(servers)});
    if (offerStart) {
        CommandHit start;
        start.kind = CommandKind::startChat;
        start.id = trimmed;
        start.title = text(kStartChatWith).arg(trimmed);
        start.subtitle = text(kNewDirectChat);
        groups.push_back({text(kStart), {std::move(start)}});
    }
    return groups;
}

bool CommandSearch::looksLikeUsername(const QString& text) {
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_.]{2,32}$"));
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return name.match(text).hasMatch() || uuid.match(text).hasMatch();
}

QCoro::Task<CommandIndex> ShellCommandIndexLoader::load(QString language) {
    auto pick = [language](const TextPair& pair) { return pair.pick(language); };
    CommandIndex index;
    std::set<QString> listed;
    for (const ShellConversation& row : sources_.conversations().value_or(std::vector<ShellConversation>{})) {
        CommandHit hit;
        hit.id = row.id;
        hit.title = row.title;
        hit.conversationId = row.id;
        hit.lastActivityMs = row.lastActivityMs;
        if (row.group) {
            hit.kind = CommandKind::chat;
            hit.subtitle = QString::number(row.memberCount.value_or(0)) + pick(kMembers);
            index.chats.push_back(std::move(hit));
        } else {
            hit.kind = CommandKind::person;
            hit.subtitle = pick(kDirectChat);
            hit.userId = row.peerUserId;
            if (!row.peerUserId.isEmpty()) listed.insert(row.peerUserId);
            index.people.push_back(std::move(hit));
        }
    }
    const std::vector<ShellServer> servers = sources_.servers().value_or(std::vector<ShellServer>{});
    for (const ShellServer& server : servers) {
        CommandHit hit;
        hit.kind = CommandKind::server;
        hit.id = server.id;
        hit.title = server.name;
        hit.server = server;
        index.servers.push_back(std::move(hit));
    }
    for (const ShellServer& server : servers) {
        std::vector<ShellChannel> channels;
        try {
            auto fetching = sources_.cachedChannels(server.id);
            channels = co_await std::move(fetching);
        } catch (const std::exception&) {
            channels.clear();
        }
        for (const ShellChannel& channel : channels) {
            if (!knownChannelKind(channel.kind)) continue;
            CommandHit hit;
            hit.kind = CommandKind::channel;
            hit.id = channel.id;
            hit.title = channel.name;
            hit.subtitle = server.name;
            hit.server = server;
            hit.channel = channel;
            index.channels.push_back(std::move(hit));
        }
    }
    const QString selected = sources_.selectedServerId();
    const auto selectedServer =
        std::find_if(servers.begin(), servers.end(), [&](const ShellServer& s) { return s.id == selected; });
    if (!selected.isEmpty() && selectedServer != servers.end()) {
        std::vector<ShellMember> members;
        try {
            auto fetching = sources_.members(selected);
            members = co_await std::move(fetching);
        } catch (const std::exception&) {
            members.clear();
        }
        for (const ShellMember& member : members) {
            if (!listed.insert(member.userId).second) continue;
            CommandHit hit;
            hit.kind = CommandKind::person;
            hit.id = member.userId;
            hit.title = member.userName.isEmpty() ? member.userId : member.userName;
            hit.subtitle = selectedServer->name;
            hit.userId = member.userId;
            hit.server = *selectedServer;
            index.people.push_back(std::move(hit));
        }
    }
    co_return index;
}

MenuKey menuKeyOf(int key, Qt::KeyboardModifiers modifiers, bool primaryIsCommand) {
    const PrimaryModifier primary = primaryIsCommand ? PrimaryModifier::command : PrimaryModifier::control;
    if (matchesPrimaryShortcut(primary, key, modifiers, Qt::Key_K)) return MenuKey::dismiss;
    switch (key) {
    case Qt::Key_Down:
        return MenuKey::down;
    case Qt::Key_Up:
        return MenuKey::up;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return MenuKey::choose;
    case Qt::Key_Escape:
        return MenuKey::dismiss;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return MenuKey::swallow;
    default:
        return MenuKey::pass;
    }
}

HitOpening openingOf(const CommandHit& hit) {
    switch (hit.kind) {
    case CommandKind::startChat:
        return {HitOpening::startChat, QStringLiteral("/chat/start")};
    case CommandKind::person:
    case CommandKind::chat:
        if (!hit.conversationId.isEmpty()) return {HitOpening::push, QStringLiteral("/chat/") + hit.conversationId};
        if (hit.kind == CommandKind::person && hit.server) {
            return {HitOpening::push, QStringLiteral("/servers/") + hit.server->id + QStringLiteral("/members")};
        }
        return {};
    case CommandKind::channel:
        if (hit.server && hit.channel) {
            return {HitOpening::push,
                    QStringLiteral("/servers/") + hit.server->id + QStringLiteral("/channels/") + hit.channel->id};
        }
        return {};
    case CommandKind::server:
        if (hit.server) return {HitOpening::go, QStringLiteral("/servers/") + hit.server->id};
        return {};
    }
    return {};
}

}  // namespace kavru::shell
