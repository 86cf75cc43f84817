#include "core/conversation/conversation_creation.h"

#include "base/json/json.h"
#include "core/storage/app_database.h"
#include "core/storage/queries.h"
#include "core/storage/sql.h"

#include <algorithm>

namespace kavru::conversation {
namespace {

QString idsJson(const QStringList& ids) {
    Json a = Json::array();
    for (const auto& id : ids) a.push_back(id.toStdString());
    return QString::fromStdString(a.dump());
}

QCoro::Task<QStringList> storeRoster(ConversationServices& services, ConversationRows& rows, QString conversationId) {
    auto members = co_await services.getMembers(conversationId);
    QStringList ids;
    for (const auto& m : members) ids.push_back(m.userId);
    storage::ConversationsCompanion changes;
    changes.memberIdsJson = std::optional<QString>(idsJson(ids));
    changes.memberCount = static_cast<int64_t>(ids.size());
    co_await rows.update(conversationId, changes);
    co_await services.upsertMembers(std::move(members));
    co_return ids;
}

}  // namespace

GroupForm checkGroupForm(const QStringList& memberIds, const QString& name, const QString& ownUserId) {
    QStringList others;
    for (const auto& id : memberIds) {
        if (id != ownUserId && !others.contains(id)) others.push_back(id);
    }
    // Ascending order of character codes.
    std::sort(others.begin(), others.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    if (others.size() < 2) throw GroupFormException("Pick at least two other members", GroupFormRefusal::tooFewMembers);
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) throw GroupFormException("Group name required", GroupFormRefusal::noName);
    return GroupForm{others, trimmed};
}

QCoro::Task<bool> DatabaseConversationRows::insertIfAbsent(storage::ConversationsCompanion row) {
    // The job is named: GCC 12 destroys a lambda temporary in a co_await expression twice.
    auto job = [row](storage::Conn& c) { return storage::q::insertConversationIfAbsent(c, row); };
    auto task = db_.run(std::move(job));
    auto result = co_await task;
    co_return result;
}

QCoro::Task<void> DatabaseConversationRows::update(QString id, storage::ConversationsCompanion changes) {
    // The job is named: GCC 12 destroys a lambda temporary in a co_await expression twice.
    auto job = [id, changes](storage::Conn& c) {
        const auto columns = changes.toColumns();
        if (columns.empty()) return;
        QStringList sets;
        std::vector<storage::SqlValue> params;
        for (const auto& [name, value] : columns) {
            sets << storage::quoteIdentifier(QString::fromLatin1(name)) + QStringLiteral(" = ?");
            params.push_back(value);
        }
        params.emplace_back(id);
        if (c.execute(QStringLiteral("UPDATE conversations SET %1 WHERE id = ?").arg(sets.join(QStringLiteral(", "))),
                      params) > 0) {
            c.announce(QStringLiteral("conversations"));
        }
    };
    auto task = db_.run(std::move(job));
    co_await task;
}

QCoro::Task<QString> ensureDirectConversation(ConversationServices& services, ConversationRows& rows, QString userId) {
    std::optional<QString> participantName;
    try {
        const auto profile = co_await services.getUserById(userId);
        if (profile.isDeletedUser()) {
            co_await services.markDeleted(userId);
        } else {
            co_await services.upsertUserStamp(userId, profile.avatar);
            const QString name = profile.username.value_or(QString()).trimmed();
            if (!name.isEmpty()) participantName = name;
        }
    } catch (...) {
        // The lookup is a courtesy: the conversation is made without a name.
        participantName.reset();
    }
    const auto created = co_await services.createConversation(userId);
    auto row = storage::ConversationsCompanion::insert(created.id, userId);
    if (participantName) row.participantName = std::optional<QString>(*participantName);
    row.lastMessageAt = std::optional<storage::DateTime>(created.createdAt);
    row.unreadCount = 0;
    if (!co_await rows.insertIfAbsent(row)) {
        storage::ConversationsCompanion changes;
        changes.participantId = userId;
        if (participantName) changes.participantName = std::optional<QString>(*participantName);
        co_await rows.update(created.id, changes);
    }
    co_return created.id;
}

QCoro::Task<QString> createGroupConversation(ConversationServices& services, ConversationRows& rows,
                                             QStringList memberIds, QString name) {
    const auto own = co_await services.ownUserId();
    if (!own || own->isEmpty()) throw std::logic_error("Not signed in");
    const GroupForm form = checkGroupForm(memberIds, name, *own);
    const auto created = co_await services.createGroup(form.name.toUtf8(), form.others);
    const QStringList members = QStringList{*own} + form.others;
    const QString admin = created.groupAdminId.value_or(*own);
    auto row = storage::ConversationsCompanion::insert(created.id, form.others.front());
    row.lastMessageAt = std::optional<storage::DateTime>(created.createdAt);
    row.unreadCount = 0;
    row.convType = QStringLiteral("group");
    row.memberIdsJson = std::optional<QString>(idsJson(members));
    row.groupName = std::optional<QString>(form.name);
    row.memberCount = static_cast<int64_t>(members.size());
    row.groupAdminId = std::optional<QString>(admin);
    if (!co_await rows.insertIfAbsent(row)) {
        storage::ConversationsCompanion changes;
        changes.convType = QStringLiteral("group");
        changes.memberIdsJson = row.memberIdsJson;
        changes.groupName = row.groupName;
        changes.memberCount = row.memberCount;
        changes.groupAdminId = row.groupAdminId;
        co_await rows.update(created.id, changes);
    }
    co_return created.id;
}

QCoro::Task<QStringList> addGroupMembers(ConversationServices& services, ConversationRows& rows, QString conversationId,
                                         QStringList memberIds) {
    for (const auto& id : memberIds) co_await services.addMember(conversationId, id);
    for (const auto& id : memberIds) services.invalidateDeviceCacheForUser(id);
    auto result = co_await storeRoster(services, rows, conversationId);
    co_return result;
}

QCoro::Task<QStringList> removeGroupMember(ConversationServices& services, ConversationRows& rows,
                                           QString conversationId, QString userId) {
    co_await services.removeMember(conversationId, userId);
    const QStringList ids = co_await storeRoster(services, rows, conversationId);
    co_await services.mustRenew(conversationId);
    co_return ids;
}

}  // namespace kavru::conversation
