#pragma once

// Mention tokens in message texts: "<@user-id>" names a user, "<@&role-id>"
// a role, and "@everyone" as a whole word names everyone. The composer puts
// the tokens in place; the engine only finds them.

#include <QSet>
#include <QString>

#include <optional>

namespace kavru::sync {

struct MentionIdentity {
    QString userId;
    QSet<QString> roleIds;
};

struct MentionToken {
    qsizetype start = 0;
    qsizetype end = 0;  // one past the closing '>'
    bool role = false;
    QString id;
};

// The user or role token that starts exactly at `offset`, if any.
std::optional<MentionToken> mentionTokenAt(const QString& text, qsizetype offset);

// True when the text holds "@everyone" as a whole word or a token naming
// the identity's user or one of its roles.
bool tokensMentionMe(const QString& text, const MentionIdentity& me);

}  // namespace kavru::sync
