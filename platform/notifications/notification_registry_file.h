#pragma once

// The registry's state file: which of our notification ids the server
// knows under which of its ids, with their kind, thread, category and
// payload, kept for one bus and one server.

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavru::platform {

struct StoredNotification {
    int id = 0;
    uint32_t serverId = 0;
    std::string kind;  // a kind's name; an unknown one reads as a message
    QString thread;
    QString category;
    QString payload;
};

// The entries of a state file written for this bus and server; none when
// it names another bus or server. A text that is not a state file throws
// JsonReadError.
std::optional<std::vector<StoredNotification>> readNotificationState(std::string_view text, const QString& busId,
                                                                     const QString& server);

}  // namespace kavru::platform
