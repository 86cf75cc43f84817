/*
 * Works out who can be picked, how readers are counted and which controls are offered, from the
 * arguments alone. It keeps no state, so the creation form and the picker reach the same results
 * from the same input.
 */
#include "features/secret_channel/secret_reader_limits.h"

#include "core/text/turkish_case.h"
#include "core/text/user_labels.h"

#include <algorithm>

namespace kavru::secret_channel {

std::vector<ServerMember> readerCandidates(const std::vector<ServerMember>& members, const QStringList& excluded) {
    std::vector<ServerMember> out;
    std::copy_if(members.begin(), members.end(), std::back_inserter(out),
                 [&](const ServerMember& m) { return !m.isBot && !excluded.contains(m.userId); });
    return out;
}

std::optional<QString> ownerOf(const std::vector<ServerMember>& members) {
    const auto owner =
        std::find_if(members.begin(), members.end(), [](const ServerMember& m) { return m.role == ServerRole::owner; });
    if (owner == members.end()) return std::nullopt;
    return owner->userId;
}

// With readers a, b and c and owner b the result is 2; with an unknown owner it is 3.
int chosenReaders(const QStringList& readers, const std::optional<QString>& ownerId) {
    return static_cast<int>(
        std::count_if(readers.begin(), readers.end(), [&](const QString& id) { return !ownerId || id != *ownerId; }));
}

int creationReaderCount(int picked, bool userIsOwner) {
    return picked + (userIsOwner ? 0 : 1);
}

QString memberLabel(const ServerMember& member) {
    return resolveUserName(member.displayName.value_or(QString()), member.userId, member.username.value_or(QString()));
}

// Both sides are folded the same way, so they compare alike. A query of blanks is trimmed to
// nothing and matches every label.
bool labelMatches(const QString& label, const QString& query) {
    const QString folded = foldForSearch(query.trimmed());
    return folded.isEmpty() || foldForSearch(label).contains(folded);
}

// A manager who is not a reader can delete the channel or join it, but manages other readers only
// after joining. The server's owner is not offered to leave.
SecretInfoControls secretInfoControls(bool isReader, bool manager, bool userIsOwner) {
    SecretInfoControls c;
    c.addReaders = isReader && manager;
    c.removeReaders = isReader && manager;
    c.leave = isReader && !userIsOwner;
    c.deleteChannel = manager;
    c.addMyself = !isReader && manager;
    return c;
}

}  // namespace kavru::secret_channel
