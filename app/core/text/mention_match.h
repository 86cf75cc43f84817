#pragma once

// The one matcher of mention tokens in message texts, shared by the views,
// the composer, the notifications and the unread counting:
//   "<@user-id>"  a user ("<@&>" is a user whose id is "&"),
//   "<@&role-id>" a role,
//   "@everyone"   everyone, when no word character follows it.
// Ids are one or more characters other than white space, '<' and '>'.
// Word characters and white space follow Unicode, so "@everyoneé" names
// nobody. There is no escape: whoever typed a token, it is a mention.

#include <QSet>
#include <QString>

#include <vector>

namespace kavru {

enum class MentionMatchKind { user, role, everyone };

// One match, as a stretch of the text in UTF-16 code units.
struct MentionMatch {
    qsizetype start = 0;
    qsizetype length = 0;
    MentionMatchKind kind = MentionMatchKind::user;
    QString id;  // empty for everyone

    qsizetype end() const { return start + length; }
    bool operator==(const MentionMatch&) const = default;
};

// Every user token, role token and "@everyone" of the text, left to right,
// never overlapping.
std::vector<MentionMatch> mentionMatches(const QString& text);

// The user and role tokens only ("@everyone" is left as written).
std::vector<MentionMatch> mentionTokenMatches(const QString& text);

// Who "me" is: the signed-in user and the roles held in the server (secret
// channels have no roles).
struct MentionIdentity {
    QString userId;
    QSet<QString> roleIds;
};

// Whether the text mentions the user: "@everyone" anywhere, a role token of
// one of the identity's roles, or a user token of the identity's user.
bool tokensMentionMe(const QString& text, const MentionIdentity& me);

}  // namespace kavru
