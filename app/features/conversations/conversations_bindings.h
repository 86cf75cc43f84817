#pragma once

// The conversation screens joined to the groups area: a group's list
// refresh and created-conversation hand-off on the conversation screens,
// and their "New group" as the groups area's creation through the window's
// doors.

#include "features/conversations/conversations_ports.h"
#include "features/groups/groups_ports.h"
#include "features/shell/view_doors.h"

namespace kavru::groups {
class GroupsScreens;
}

namespace kavru {
class ServiceRegistry;
}

namespace kavru::conversations {

class ConversationListBloc;

// A group's name or picture changed: the conversation list reads again.
class ListRefreshOnChange final : public groups::ConversationListRefresh {
public:
    explicit ListRefreshOnChange(ConversationListBloc& list) : list_(list) {}
    void refreshConversationList() override;

private:
    ConversationListBloc& list_;
};

// The groups area's flows on the conversation screens' navigation: a
// created group opens as the start-chat flow's conversations do (leaving
// the creation page first).
class ConversationGroupsNavigator final : public groups::GroupsNavigator {
public:
    explicit ConversationGroupsNavigator(ConversationNavigation& navigation) : navigation_(navigation) {}
    void openCreatedConversation(const QString& conversationId, bool fromPage) override;
    void popPage() override;
    void pushCreateGroup() override;
    void openUserCard(const QString& userId) override;

private:
    ConversationNavigation& navigation_;
};

// "New group" of the conversation screens as the groups area's creation:
// the dialog on wider windows, the creation page on compact ones, made by
// the groups area's screens the doors hand to the window's views.
class CreateGroupThroughDoors final : public GroupCreation {
public:
    CreateGroupThroughDoors(shell::ViewDoors& doors, groups::GroupsScreens& screens)
        : doors_(doors), screens_(screens) {}
    void openCreateGroup() override;

private:
    shell::ViewDoors& doors_;
    groups::GroupsScreens& screens_;
};

// Registers the bindings above; before the groups area looks for its
// ports.
void registerConversationsBindings(ServiceRegistry& registry);

}  // namespace kavru::conversations
