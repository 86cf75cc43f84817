#pragma once

// The friend picker: the friends read once, a search that filters them and
// looks up a full username, and the choice (ticked friends in the order
// they were ticked, then the people looked up, in the order they were
// added). No limit on how many are chosen.

#include "base/async/lifetime.h"
#include "base/state/state_holder.h"
#include "base/stream/subscription.h"
#include "core/conversation/user_lookup.h"
#include "features/groups/friends_picker_model.h"
#include "features/groups/groups_ports.h"
#include "l10n/app_localizations.h"

#include <QSet>

#include <optional>
#include <vector>

namespace kavru::groups {

enum class ResolveError { notFound, failed, bot };

struct FriendsPickerState {
    // None until the friends have been read.
    std::optional<std::vector<storage::Friend>> friends;
    QString query;
    std::vector<PickedUser> picked;
    std::vector<PickedUser> resolved;
    std::optional<ResolveError> resolveError;
    bool resolving = false;
    // Raised on every presence change (the order follows presence live).
    int presenceRevision = 0;

    // Ticked friends, then the people looked up.
    std::vector<PickedUser> choice() const;
    bool operator==(const FriendsPickerState&) const = default;
};

TextPair resolveErrorText(ResolveError error);

class FriendsPicker final : public Cubit<FriendsPickerState> {
public:
    FriendsPicker(FriendsReader& friends, social::FriendPresenceStore& presence, conversation::UserLookup& lookup,
                  QSet<QString> alreadyMemberIds);

    const QSet<QString>& alreadyMemberIds() const { return alreadyMemberIds_; }
    // The friends in picking order, those the query shows, and the username
    // the query offers to look up (none when it is already looked up).
    std::vector<PickerFriend> ordered() const;
    std::vector<PickerFriend> shown() const;
    std::optional<QString> lookupOffered() const;
    bool showsEmptyState() const;

    void setQuery(const QString& text);
    // Ticks or unticks a friend; friends already in the group stay as they are.
    void toggle(const QString& userId, bool ticked);
    // Looks up the offered username; nothing while one runs or without one.
    void lookUp();
    void removeResolved(const QString& userId);

private:
    void onClose() override;
    QCoro::Task<> readFriends();
    QCoro::Task<> resolve(QString name);

    FriendsReader& friends_;
    social::FriendPresenceStore& presence_;
    conversation::UserLookup& lookup_;
    QSet<QString> alreadyMemberIds_;
    Subscription presenceSub_;
    Lifetime lifetime_;
};

}  // namespace kavru::groups
