#pragma once

// The conversation screens' registrations: the one list holder and the
// one workspace holder, the call controller, the start-chat flow, the
// route screens ("conversation-list", "start-chat", "new-chat"), the
// redirect of "/chat/:conversationId" into the workspace on wider windows,
// and what the signed-in shell reads of the list. It needs the panes the
// workspace shows (`ConversationPanes`) and the creation of conversations
// (`conversation::ConversationServices`, `ConversationRows`,
// `UserLookup`, which the groups area registers).

#include "features/conversations/conversation_rows.h"
#include "features/shell/route_screens.h"

#include <functional>
#include <vector>

namespace kavru {
class ServiceRegistry;
class DesignRuntime;
class ThemeController;
}  // namespace kavru

namespace kavru::conversations {

void registerConversations(ServiceRegistry& registry, std::function<ThemeController&()> theme);

// The screens of "/home" (the list, or the workspace on wider windows),
// "/chat/start" and "/chat/new/:participantId"; `theme` is asked when a
// screen is made. registerConversations adds them.
std::vector<shell::RouteScreenEntry> conversationRouteScreens(ServiceRegistry& registry,
                                                              std::function<ThemeController&()> theme);

// The QML types of Kavru.Conversations.
void registerConversationsQmlTypes(DesignRuntime& design);

// The words of a system row, as the thread words them.
QString noticeWords(const QString& content, const AppLocalizations& texts);

// Adds the area's QML module (Kavru.Conversations) to the registry's `QmlModules`; its
// `registerConversations` does.
void addConversationsQmlModule(ServiceRegistry& registry);

}  // namespace kavru::conversations
