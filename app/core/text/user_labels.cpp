/*
 * Picks the name to show for a user: the trimmed display name, else the trimmed user name, else a
 * label cut from the start of the id.
 */
#include "core/text/user_labels.h"

namespace kavru {

QString shortUserLabel(const QString& userId) {
    // Count code points so a surrogate pair is never split in half.
    constexpr int kShownCodePoints = 8;
    // `end` counts UTF-16 units while `shown` counts code points, so eight surrogate pairs give
    // 16. A shorter id is used whole.
    qsizetype end = 0;
    for (int shown = 0; shown < kShownCodePoints && end < userId.size(); ++shown) {
        if (userId.at(end).isHighSurrogate() && end + 1 < userId.size() && userId.at(end + 1).isLowSurrogate())
            end += 2;
        else
            end += 1;
    }
    return QStringLiteral("user ") + userId.left(end);
}

QString resolveUserName(const QString& displayName, const QString& userId, const QString& userName) {
    const QString display = displayName.trimmed();
    if (!display.isEmpty()) return display;
    const QString user = userName.trimmed();
    if (!user.isEmpty()) return user;
    return shortUserLabel(userId);
}

}  // namespace kavru
