#pragma once

#include "features/chat/chat_namespace.h"

// The chat area's registrations: one conversation thread (its room, stored
// rows and thread holder) per opening (a new one on each request), the ports
// it and its view use, the compact route's
// screen "chat", and the workspace's chat pane.

#include "features/conversations/conversation_facts.h"
#include "features/conversations/conversations_ports.h"
#include "features/shell/route_screens.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kavru {
class ServiceRegistry;
class ThemeController;
}  // namespace kavru

namespace kavru::chat {

// `theme` answers the program's theme (the view language) when a chat
// screen is first made.
void registerChat(ServiceRegistry& registry, std::function<ThemeController&()> theme);
void registerChatQmlTypes(ThemeController& theme);

// The chat view of one conversation for the workspace (wide layout), and
// the QML file that shows it.
std::unique_ptr<shell::RouteScreen> chatPaneScreen(ServiceRegistry& registry, const QString& conversationId,
                                                   std::optional<conversations::ConversationFacts> facts);
// The same as the workspace's pane: what conversations::ConversationPanes
// answers for a chat.
conversations::ConversationPane chatPane(ServiceRegistry& registry, const QString& conversationId,
                                         const conversations::ConversationFacts& facts);
inline const char* const kChatViewQml = "qrc:/qt/qml/Kavru/Chat/ChatView.qml";
inline const char* const kChatPageQml = "qrc:/qt/qml/Kavru/Chat/ChatPage.qml";

}  // namespace kavru::chat
