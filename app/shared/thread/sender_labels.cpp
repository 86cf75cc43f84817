#include "shared/thread/sender_labels.h"

#include "shared/thread/thread_texts.h"

#include "base/json/json.h"
#include "core/messages/change_rules.h"
#include "core/text/user_labels.h"

namespace kavru::thread {

QStringList memberIdsOf(const std::optional<QString>& memberIdsJson) {
    QStringList out;
    if (!memberIdsJson || memberIdsJson->trimmed().isEmpty()) return out;
    Json list;
    try {
        list = parseJson(memberIdsJson->toStdString());
    } catch (...) {
        return out;
    }
    if (!list.is_array()) return out;
    for (const auto& item : list) {
        if (item.is_string()) out << QString::fromStdString(item.get<std::string>());
    }
    return out;
}

QStringList labelCandidates(const QStringList& ids, const std::optional<QString>& ownUserId) {
    QStringList out;
    QSet<QString> seen;
    for (const auto& id : ids) {
        if (id.isEmpty() || (ownUserId && id == *ownUserId) || seen.contains(id)) continue;
        seen.insert(id);
        out << id;
    }
    return out;
}

QHash<QString, QString> labelsFrom(const std::map<QString, storage::FaceNames>& rows) {
    QHash<QString, QString> out;
    for (const auto& [id, names] : rows) {
        const QString display = names.displayName.value_or(QString()).trimmed();
        const QString user = names.username.value_or(QString()).trimmed();
        if (display.isEmpty() && user.isEmpty()) continue;
        out.insert(id, resolveUserName(display, id, user));
    }
    return out;
}

std::optional<QString> SenderLabels::nameOf(const QString& userId, bool isGroup,
                                            const std::optional<QString>& peerName) const {
    if (const auto found = labels_.constFind(userId); found != labels_.constEnd()) return *found;
    if (!isGroup) return peerName;
    return std::nullopt;
}

std::optional<QString> SenderLabels::groupSenderLabel(const QString& senderId, const AppLocalizations& texts) const {
    if (const auto found = labels_.constFind(senderId); found != labels_.constEnd()) return *found;
    if (deleted_.contains(senderId)) return thread::texts::kDeletedAccount.pick(texts);
    return std::nullopt;
}

QStringList SenderLabels::takeUnasked(const std::vector<storage::Message>& thread,
                                      const std::optional<QString>& ownUserId) {
    QStringList out;
    if (pending_) return out;
    for (const auto& m : thread) {
        const QString& sender = m.senderId;
        if (sender.isEmpty() || (ownUserId && sender == *ownUserId) || messages::isSystemRow(m)) continue;
        if (labels_.contains(sender) || asked_.contains(sender)) continue;
        asked_.insert(sender);
        out << sender;
    }
    return out;
}

bool SenderLabels::markDeleted(const std::map<QString, storage::FaceNames>& rows) {
    bool any = false;
    for (const auto& [id, names] : rows) {
        if (!names.deleted || deleted_.contains(id)) continue;
        deleted_.insert(id);
        any = true;
    }
    return any;
}

}  // namespace kavru::thread
