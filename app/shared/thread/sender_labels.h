#pragma once

// Who wrote what in a thread: the labels of group members (from the face
// directory, fetched from the service once when the stored member list is
// empty), the senders known to be deleted accounts, and the name lookup the
// quotes, the reply bar, the reaction chips and reports share.

#include "core/storage/queries.h"
#include "core/storage/rows.h"
#include "l10n/app_localizations.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace kavru::thread {

// The string items of a stored member list, in order; a missing, blank or
// malformed value, or one that is not a list, gives none.
QStringList memberIdsOf(const std::optional<QString>& memberIdsJson);

// The ids worth a directory read: not empty, not the user's own, once each.
QStringList labelCandidates(const QStringList& ids, const std::optional<QString>& ownUserId);

// Labels from directory rows: ids whose row has a display name or a
// username; others get none.
QHash<QString, QString> labelsFrom(const std::map<QString, storage::FaceNames>& rows);

class SenderLabels {
public:
    void setLabels(QHash<QString, QString> labels) { labels_ = std::move(labels); }
    const QHash<QString, QString>& labels() const { return labels_; }
    void setPending(bool pending) { pending_ = pending; }
    bool pending() const { return pending_; }

    // The label; else, in a direct chat, the peer's name; else none.
    std::optional<QString> nameOf(const QString& userId, bool isGroup, const std::optional<QString>& peerName) const;
    // The label of another member's bubble in a group: the label, else
    // "Deleted account" for a known deleted sender, else none.
    std::optional<QString> groupSenderLabel(const QString& senderId, const AppLocalizations& texts) const;

    // The senders of `thread` to ask about: not the user, not system rows,
    // no label, not asked before (each is asked once in the view's life).
    // Nothing while the labels are pending.
    QStringList takeUnasked(const std::vector<storage::Message>& thread, const std::optional<QString>& ownUserId);
    // Records the deletion marks of an answer; whether any was new.
    bool markDeleted(const std::map<QString, storage::FaceNames>& rows);
    bool isDeleted(const QString& userId) const { return deleted_.contains(userId); }

private:
    QHash<QString, QString> labels_;
    bool pending_ = false;
    QSet<QString> deleted_;
    QSet<QString> asked_;
};

}  // namespace kavru::thread
