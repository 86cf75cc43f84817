/*
 * Adapts the conversation screens to the ports of the groups area, and group creation to the
 * conversation screens. Each adapter only forwards to an object it holds by reference, so those
 * objects must outlive it. The registration function puts the adapters in the registry under their
 * interface types, so users ask for the port and do not see the class behind it.
 */
#include "features/conversations/conversations_bindings.h"

#include "base/registry/service_registry.h"
#include "features/conversations/conversation_list_bloc.h"
#include "features/conversations/start_chat.h"
#include "features/groups/groups_module.h"
#include "features/shell/view_doors.h"

namespace kavru::conversations {

void ListRefreshOnChange::refreshConversationList() {
    list_.add(ConversationListRefreshRequested{});
}

// The unnamed flag is ignored: the creation page's path is passed along whether or not the flow
// ran on a page.
void ConversationGroupsNavigator::openCreatedConversation(const QString& conversationId, bool) {
    // The creation page, when it is on top, is the flow's own page.
    conversations::openCreatedConversation(navigation_, conversationId, {QStringLiteral("/group/create")});
}

void ConversationGroupsNavigator::popPage() {
    navigation_.pop();
}

void ConversationGroupsNavigator::pushCreateGroup() {
    navigation_.push(QStringLiteral("/group/create"));
}

void ConversationGroupsNavigator::openUserCard(const QString& userId) {
    navigation_.push(QStringLiteral("/users/") + userId);
}

void CreateGroupThroughDoors::openCreateGroup() {
    doors_.askCreateGroup(&screens_);
}

// The dependencies are looked up inside the lambdas, so they are needed when an adapter is made,
// not when this runs.
void registerConversationsBindings(ServiceRegistry& registry) {
    registry.registerLazySingleton<groups::ConversationListRefresh>(
        [](ServiceRegistry& r) -> std::unique_ptr<groups::ConversationListRefresh> {
            return std::make_unique<ListRefreshOnChange>(r.get<ConversationListBloc>());
        });
    registry.registerLazySingleton<GroupCreation>([](ServiceRegistry& r) -> std::unique_ptr<GroupCreation> {
        return std::make_unique<CreateGroupThroughDoors>(r.get<shell::ViewDoors>(), r.get<groups::GroupsScreens>());
    });
    registry.registerLazySingleton<groups::GroupsNavigator>(
        [](ServiceRegistry& r) -> std::unique_ptr<groups::GroupsNavigator> {
            return std::make_unique<ConversationGroupsNavigator>(r.get<ConversationNavigation>());
        });
}

}  // namespace kavru::conversations
