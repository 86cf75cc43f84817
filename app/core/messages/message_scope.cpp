#include "core/messages/message_scope.h"

#include "base/json/json.h"
#include "core/storage/app_database.h"
#include "core/storage/queries.h"

namespace kavru::messages {

MessageScopeKind messageScopeKindFromConvType(const QString& convType) {
    return convType == QLatin1String("group") ? MessageScopeKind::group : MessageScopeKind::direct;
}

namespace {

QStringList groupMembersOf(const std::optional<QString>& json) {
    QStringList members;
    if (!json || json->isEmpty()) return members;
    try {
        const Json parsed = Json::parse(json->toStdString());
        if (!parsed.is_array()) return members;
        for (const Json& item : parsed) {
            // Anything but a string is not a member id.
            if (item.is_string()) members.push_back(QString::fromStdString(item.get<std::string>()));
        }
    } catch (const std::exception&) {
        return {};
    }
    return members;
}

}  // namespace

MessageScope scopeOfConversation(const storage::Conversation& row) {
    MessageScope scope;
    scope.kind = messageScopeKindFromConvType(row.convType);
    scope.id = row.id;
    if (scope.kind == MessageScopeKind::group) {
        scope.memberIds = groupMembersOf(row.memberIdsJson);
    } else {
        scope.memberIds = QStringList{row.participantId};
    }
    return scope;
}

std::optional<MessageScope> resolveScope(storage::Conn& c, const QString& id) {
    std::optional<storage::Conversation> row;
    c.select(QStringLiteral("SELECT * FROM conversations WHERE id = ?"), {id},
             [&](const storage::Statement& s) { row = storage::Conversation::map(s); });
    if (row) return scopeOfConversation(*row);
    const auto readers = storage::q::cachedSecretChannelReaders(c, id);
    if (!readers) return std::nullopt;
    return MessageScope{MessageScopeKind::secret, id, *readers};
}

std::vector<MessageScope> scopesSharedWith(storage::Conn& c, const QString& userId) {
    std::vector<MessageScope> out;
    for (const auto& row : storage::q::orderedConversations(c)) {
        auto scope = scopeOfConversation(row);
        if (scope.memberIds.contains(userId)) out.push_back(std::move(scope));
    }
    for (const auto& channel : storage::q::cachedSecretChannels(c)) {
        if (channel.readers.contains(userId)) {
            out.push_back(MessageScope{MessageScopeKind::secret, channel.channelId, channel.readers});
        }
    }
    return out;
}

QCoro::Task<std::optional<MessageScope>> MessageScopeResolver::resolve(QString id) {
    // The job is named: GCC 12 destroys a lambda temporary in a co_await expression twice.
    auto job = [id](storage::Conn& c) { return resolveScope(c, id); };
    auto task = db_.run(std::move(job));
    auto result = co_await task;
    co_return result;
}

QCoro::Task<std::vector<MessageScope>> MessageScopeResolver::scopesSharedWith(QString userId) {
    // The job is named: GCC 12 destroys a lambda temporary in a co_await expression twice.
    auto job = [userId](storage::Conn& c) { return messages::scopesSharedWith(c, userId); };
    auto task = db_.run(std::move(job));
    auto result = co_await task;
    co_return result;
}

}  // namespace kavru::messages
