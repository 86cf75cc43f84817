#pragma once

// What the signed-in shell reads of the conversation list: its rows once
// ready (the chats badge and the command menu), and the friend requests'
// badge. Servers stay idle until their area feeds the shell.

#include "base/stream/subscription.h"
#include "features/conversations/conversation_list_bloc.h"
#include "features/shell/shell_ports.h"

namespace kavru::conversations {

std::vector<shell::ShellConversation> shellConversationsOf(const ConversationListReady& ready);

class ConversationShellSources final : public shell::ShellSources {
public:
    ConversationShellSources(ConversationListBloc& list, shell::FriendBadge& friendBadge);

    std::optional<std::vector<shell::ShellConversation>> conversations() const override;
    bool hasServers() const override { return false; }
    std::optional<std::vector<shell::ShellServer>> servers() const override { return std::nullopt; }
    bool hasServerBadges() const override { return false; }
    QString selectedServerId() const override { return {}; }
    int friendRequests() const override { return friendBadge_.state(); }
    void loadServers() override {}
    void selectServer(const QString&) override {}
    Stream<int>& changes() override { return changes_; }
    QCoro::Task<std::vector<shell::ShellChannel>> cachedChannels(QString) override { co_return {}; }
    QCoro::Task<std::vector<shell::ShellMember>> members(QString) override { co_return {}; }

private:
    ConversationListBloc& list_;
    shell::FriendBadge& friendBadge_;
    Stream<int> changes_;
    Subscription follow_;
    Subscription followBadge_;
    int revision_ = 0;
};

}  // namespace kavru::conversations
