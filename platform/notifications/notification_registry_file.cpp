/*
 * Parses the state file's JSON and returns its entries only when the stored bus id and server name
 * both equal the caller's, so server ids from another session are turned away before an entry is
 * read.
 */
#include "platform/notifications/notification_registry_file.h"

#include "base/json/json.h"

namespace kavru::platform {

std::optional<std::vector<StoredNotification>> readNotificationState(std::string_view text, const QString& busId,
                                                                     const QString& server) {
    const Json doc = parseJson(text);
    if (required<QString>(doc, "bus_id") != busId || required<QString>(doc, "server") != server) return std::nullopt;
    std::vector<StoredNotification> out;
    for (const Json& item : required<std::vector<Json>>(doc, "entries")) {
        StoredNotification entry;
        // Only the two ids are required of an entry; kind, thread, category and payload have
        // defaults.
        entry.serverId = required<uint32_t>(item, "server_id");
        entry.kind = lenient<std::string>(item, "kind", "message");
        entry.thread = lenient<QString>(item, "thread", QString());
        entry.category = lenient<QString>(item, "category", QString());
        entry.payload = lenient<QString>(item, "payload", QString());
        entry.id = required<int>(item, "id");
        out.push_back(std::move(entry));
    }
    // An empty list means the file matched but held no entries; nullopt means another bus or
    // server.
    return out;
}

}  // namespace kavru::platform
