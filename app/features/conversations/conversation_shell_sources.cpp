#include "features/conversations/conversation_shell_sources.h"

namespace kavru::conversations {

std::vector<shell::ShellConversation> shellConversationsOf(const ConversationListReady& ready) {
    std::vector<shell::ShellConversation> out;
    out.reserve(ready.rows.size());
    for (const ConversationListRow& row : ready.rows) {
        shell::ShellConversation c;
        c.id = row.id;
        c.title = row.title;
        c.group = row.isGroup();
        c.peerUserId = row.peerId;
        if (row.memberCount) c.memberCount = static_cast<int>(*row.memberCount);
        if (row.lastMessageAt) c.lastActivityMs = row.lastMessageAt->toMSecsSinceEpoch();
        c.unread = static_cast<int>(row.unreadCount);
        out.push_back(std::move(c));
    }
    return out;
}

ConversationShellSources::ConversationShellSources(ConversationListBloc& list, shell::FriendBadge& friendBadge)
    : list_(list), friendBadge_(friendBadge) {
    follow_ = list_.stream().listen([this](const ConversationListState&) { changes_.add(++revision_); });
    followBadge_ = friendBadge_.stream().listen([this](const int&) { changes_.add(++revision_); });
}

std::optional<std::vector<shell::ShellConversation>> ConversationShellSources::conversations() const {
    const auto* ready = std::get_if<ConversationListReady>(&list_.state());
    if (!ready) return std::nullopt;
    return shellConversationsOf(*ready);
}

}  // namespace kavru::conversations
