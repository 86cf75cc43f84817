#pragma once

// Who a stored attachment file belongs to.

#include <QString>

#include <cstddef>

namespace kavru {

// `surface` "dm" for end-to-end encrypted conversations (direct, group,
// secret channel), "com" for server text channels (conversationId is then
// the channel id and every message of the channel shares one folder); the
// conversation or channel, and the message row.
struct MediaOwner {
    QString surface;
    QString conversationId;
    QString messageId;

    bool operator==(const MediaOwner&) const = default;
    // "MediaOwner(dm, c1, m1)".
    QString toString() const;
};

size_t qHash(const MediaOwner& owner, size_t seed = 0);

}  // namespace kavru
