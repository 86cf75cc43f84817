/*
 * Finds a caller's name in the app database, asking the face directory first and the conversation
 * second. Blank text counts as no name at either step, and the result is empty when both fail.
 */
#include "features/calls/stored_caller_names.h"

#include "core/storage/app_database.h"
#include "core/storage/queries.h"
#include "core/text/user_labels.h"

namespace kavru::calls {

QCoro::Task<std::optional<QString>> StoredCallerNames::callerName(QString peerUserId, QString conversationId) {
    const QString kind = QStringLiteral("user");
    const QStringList ids{peerUserId};
    const auto names = co_await db_.run(storage::q::faceDirectoryNames, kind, ids);
    if (const auto known = names.find(peerUserId); known != names.end()) {
        const QString displayName = known->second.displayName.value_or(QString());
        const QString username = known->second.username.value_or(QString());
        // One usable name of the two is enough; a row with both blank falls through to the
        // conversation.
        if (!displayName.trimmed().isEmpty() || !username.trimmed().isEmpty()) {
            co_return resolveUserName(displayName, peerUserId, username);
        }
    }
    // Without a conversation id there is nothing more to look up, so the second query is skipped.
    if (conversationId.isEmpty()) co_return std::nullopt;
    const auto conversation = co_await db_.run(storage::q::conversationById, conversationId);
    if (!conversation || !conversation->participantName) co_return std::nullopt;
    const QString name = conversation->participantName->trimmed();
    if (name.isEmpty()) co_return std::nullopt;
    co_return name;
}

}  // namespace kavru::calls
