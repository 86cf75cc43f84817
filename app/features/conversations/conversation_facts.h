#pragma once

// The few facts of a conversation that the chat page, its header and the
// workspace need before the database has answered.

#include "features/conversations/conversation_list_state.h"

#include <QString>

#include <optional>

namespace kavru {
class AppLocalizations;
}

namespace kavru::conversations {

struct ConversationFacts {
    // Group: the trimmed group name or empty. Direct: the peer's display
    // name when not empty, otherwise the peer's user id.
    QString title;
    bool isGroup = false;
    // Direct: the participant's user id. Group: none.
    std::optional<QString> peerId;
    // Group: the member count. Direct: none.
    std::optional<int64_t> memberCount;
    // The trimmed group name or peer display name; none when empty.
    std::optional<QString> name;

    bool operator==(const ConversationFacts&) const = default;

    // From the five values of a conversation: its type, group name, member
    // count, participant id and participant name.
    static ConversationFacts of(const QString& convType, const std::optional<QString>& groupName,
                                std::optional<int64_t> memberCount, const QString& participantId,
                                const std::optional<QString>& participantName);
    // From a stored conversation row.
    static ConversationFacts ofRow(const storage::Conversation& row);
    // From a conversation list row; a missing member count counts as 0.
    static ConversationFacts ofListRow(const ConversationListRow& row);
    // The facts of the first ready row with the id; none when the list is
    // not ready or has no such row.
    static std::optional<ConversationFacts> fromList(const ConversationListState& state, const QString& conversationId);

    // The title to show: a group without a name is "Group (" + member
    // count + ")".
    QString titleIn(const AppLocalizations& texts) const;
};

}  // namespace kavru::conversations
