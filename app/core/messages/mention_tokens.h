#pragma once

// Mention tokens in message texts: "<@user-id>" names a user, "<@&role-id>"
// a role, and "@everyone" as a whole word names everyone. The composer puts
// the tokens in place; the engine only finds them.

#include "core/text/mention_match.h"

#include <QSet>
#include <QString>

#include <optional>

namespace kavru::messages {

// Who "me" is, and whether a text mentions them: the one shared matcher.
using kavru::MentionIdentity;
using kavru::tokensMentionMe;

struct MentionToken {
    qsizetype start = 0;
    qsizetype end = 0;  // one past the closing '>'
    bool role = false;
    QString id;
};

// The user or role token that starts exactly at `offset`, if any.
std::optional<MentionToken> mentionTokenAt(const QString& text, qsizetype offset);

}  // namespace kavru::messages
