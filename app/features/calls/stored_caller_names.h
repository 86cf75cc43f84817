#pragma once

// A caller's stored names, as the incoming call screen asks for them.

#include "features/calls/call_screen_ports.h"

namespace kavru::storage {
class AppDatabase;
}  // namespace kavru::storage

namespace kavru::calls {

// The face directory's name of the user (display name, else user name),
// else the participant name of the call's conversation.
class StoredCallerNames final : public CallerNames {
public:
    explicit StoredCallerNames(storage::AppDatabase& db) : db_(db) {}
    QCoro::Task<std::optional<QString>> callerName(QString peerUserId, QString conversationId) override;

private:
    storage::AppDatabase& db_;
};

}  // namespace kavru::calls
