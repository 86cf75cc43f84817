#pragma once

// The reader rules the secret channel's screens share: who may be picked,
// how the limit of 50 readers besides the server's owner counts, and which
// controls the channel's info offers.

#include "core/network/server_api.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kavru::secret_channel {

// Readers a secret channel may have besides the server's owner.
inline constexpr int kMaxReaders = 50;

// The members that are not bots and not in `excluded`, in member order.
std::vector<ServerMember> readerCandidates(const std::vector<ServerMember>& members, const QStringList& excluded);

// The user id of the first member whose role is owner.
std::optional<QString> ownerOf(const std::vector<ServerMember>& members);

// The readers other than the owner (an owner not known counts nobody out).
int chosenReaders(const QStringList& readers, const std::optional<QString>& ownerId);

// Whether `count` readers besides the owner are more than allowed (exactly
// 50 is allowed).
inline bool overReaderLimit(int count) {
    return count > kMaxReaders;
}

// The creation form's measure: the picked readers, plus the user unless the
// user is known to be the owner.
int creationReaderCount(int picked, bool userIsOwner);

// A member's label: display name, else user name, else the short label.
QString memberLabel(const ServerMember& member);

// Whether a label matches a search: the query folded for search, the label
// lower-cased with dotted and dotless i made plain; an empty query keeps all.
bool labelMatches(const QString& label, const QString& query);

// What the channel's info offers the user.
struct SecretInfoControls {
    bool addReaders = false;
    // Remove on other readers' rows (never the owner's, never the user's).
    bool removeReaders = false;
    bool leave = false;
    bool deleteChannel = false;
    bool addMyself = false;
    bool operator==(const SecretInfoControls&) const = default;
};
SecretInfoControls secretInfoControls(bool isReader, bool manager, bool userIsOwner);

}  // namespace kavru::secret_channel
