#pragma once

#include "features/chat/chat_namespace.h"

// Which verbs each message of a direct or group thread offers, the reaction
// choice's rule, and the upload queue position of own attachment messages.

#include "core/storage/rows.h"
#include "shared/composer/message_actions.h"

#include <QString>

#include <optional>
#include <vector>

namespace kavru::chat {

// Who the user is in this chat and whether the peer can be written to.
struct ChatParty {
    std::optional<QString> ownUserId;
    bool isGroup = false;
    // The user is the group's admin.
    bool moderates = false;
    bool peerDeleted = false;
    bool peerBlocked = false;

    bool cannotSend() const { return peerDeleted || peerBlocked; }
    bool isOwn(const storage::Message& m) const {
        return ownUserId && !ownUserId->isEmpty() && m.senderId == *ownUserId;
    }
};

// What the verbs of other areas say about one message.
struct VerbFacts {
    // The forwarder offers this message (committed attachment or none).
    bool forwardOffered = false;
    // A committed attachment that is neither stored here nor on the service.
    bool sourceGone = false;
    // A report service is registered.
    bool reportOffered = false;
};

bool isSystemRow(const storage::Message& m);
// The message has a committed attachment (a storage key).
bool attachmentCommitted(const storage::Message& m);

// Whether the reaction choice may add new emoji to the message.
bool reactionsAddable(const storage::Message& m, const ChatParty& party);
// Whether the message has a reaction choice at all.
bool hasReactionChoice(const storage::Message& m);

// The verbs of one message; none for deleted messages and system rows.
OfferedVerbs chatVerbs(const storage::Message& m, const ChatParty& party, const VerbFacts& facts);

// For each message of `thread` (oldest first): the own messages before it
// still uploading an attachment (status 0 with attachment bytes).
std::vector<int> uploadsAhead(const std::vector<storage::Message>& thread, const ChatParty& party);

}  // namespace kavru::chat
