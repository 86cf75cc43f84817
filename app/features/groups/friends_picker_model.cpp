/*
 * Builds the rows a friend picker shows from stored friends and decides what a typed query does
 * with them. Ordering attaches presence and membership to each friend and sorts; filtering keeps
 * the order it is given, so it can run on the sorted list again for each new query. The filter,
 * the candidate check and the empty state all pass the query through normalizePickerQuery, so they
 * agree on when a query counts as empty. The functions share no state.
 */
#include "features/groups/friends_picker_model.h"

#include "core/text/turkish_case.h"

#include <algorithm>

namespace kavru::groups {

namespace {

int presenceRank(social::FriendPresenceState state) {
    switch (state) {
    case social::FriendPresenceState::online:
        return 0;
    case social::FriendPresenceState::away:
        return 1;
    case social::FriendPresenceState::offline:
        break;
    }
    return 2;
}

}  // namespace

QString PickerFriend::label() const {
    // A missing username and one made only of spaces both fall back to the user id.
    const QString name = username.value_or(QString()).trimmed();
    return name.isEmpty() ? userId : name;
}

bool matchesPickerUsername(const QString& name) {
    if (name.size() < 3 || name.size() > 20) return false;
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_';
    });
}

QString normalizePickerQuery(const QString& query) {
    QString folded = foldForSearch(query.trimmed());
    // Trimming comes first, so a sign typed after spaces is still found at the start. Only one is
    // dropped: a doubled "@" leaves one behind, which matchesPickerUsername rejects.
    if (folded.startsWith(QLatin1Char('@'))) folded.remove(0, 1);
    return folded;
}

std::vector<PickerFriend> orderFriendsForPicker(
    const std::vector<storage::Friend>& friends,
    const std::function<social::FriendPresenceState(const QString&)>& stateOf, const QSet<QString>& alreadyMemberIds) {
    struct Keyed {
        PickerFriend row;
        int rank;
        QString key;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(friends.size());
    for (const storage::Friend& f : friends) {
        PickerFriend row{f.userId, f.username, stateOf(f.userId), alreadyMemberIds.contains(f.userId)};
        const int rank = presenceRank(row.presence);
        // The key must be taken before the row is moved on the next line. Storing it also spares
        // folding the label again in each comparison.
        QString key = foldForSearch(row.label());
        keyed.push_back({std::move(row), rank, std::move(key)});
    }
    // Friends with equal rank and equal key keep the order they came in.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        // QString's operator< compares UTF-16 code units.
        return a.key < b.key;
    });
    std::vector<PickerFriend> out;
    out.reserve(keyed.size());
    for (Keyed& k : keyed) out.push_back(std::move(k.row));
    return out;
}

std::vector<PickerFriend> filterPickerFriends(const std::vector<PickerFriend>& friends, const QString& query) {
    const QString needle = normalizePickerQuery(query);
    if (needle.isEmpty()) return friends;
    std::vector<PickerFriend> out;
    for (const PickerFriend& f : friends) {
        if (foldForSearch(f.label()).contains(needle)) out.push_back(f);
    }
    return out;
}

std::optional<QString> addByUsernameCandidate(const std::vector<PickerFriend>& friends, const QString& query) {
    const QString name = normalizePickerQuery(query);
    if (!matchesPickerUsername(name)) return std::nullopt;
    for (const PickerFriend& f : friends) {
        // A stored "Ali_1 " blocks the query "ali_1"; a friend without a username never blocks
        // one.
        if (f.username && f.username->trimmed().toLower() == name) return std::nullopt;
    }
    return name;
}

bool showPickerEmptyState(bool hasRows, const QString& query) {
    // A lone "@" normalises to nothing, so it does not bring up the empty state.
    return !hasRows && !normalizePickerQuery(query).isEmpty();
}

}  // namespace kavru::groups
