#pragma once

#include <QString>

namespace kavru {

// "user " followed by the first 8 characters (code points) of the user id,
// or the whole id when it is shorter. The same in both languages.
QString shortUserLabel(const QString& userId);

// How every screen and notification names a user: the trimmed display name
// when not empty, else the trimmed user name when not empty, else the short
// label of the id. A missing (null) name counts as empty.
QString resolveUserName(const QString& displayName, const QString& userId, const QString& userName = {});

}  // namespace kavru
