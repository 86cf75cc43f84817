/*
 * Implements the navigation port on the shell's router, and the workspace's panes as plain
 * placeholders. RouterNavigation passes its calls straight on and keeps no state besides the
 * router reference. PlaceholderPanes pairs a new facade, wrapped in a screen that owns it, with
 * the one QML file that draws both kinds of pane.
 */
#include "features/conversations/conversations_ports.h"

#include "features/account/user_profile_screen.h"
#include "features/shell/router.h"

namespace kavru::conversations {

namespace {

constexpr char kPlaceholderPane[] = "qrc:/qt/qml/Kavru/Conversations/PlaceholderPane.qml";

std::unique_ptr<shell::RouteScreen> placeholderScreen(const QString& conversationId, const QString& title,
                                                      const QString& kind) {
    auto facade = std::make_unique<PlaceholderPaneFacade>(conversationId, title, kind);
    return std::make_unique<shell::FacadeScreen>(std::move(facade));
}

}  // namespace

void RouterNavigation::push(const QString& location) {
    router_.push(location);
}

void RouterNavigation::go(const QString& location) {
    router_.go(location);
}

// The id travels twice, in the path and in the arguments, and both must name the same user; the
// arguments also carry fromConversation, which the path does not show.
void RouterNavigation::showUserProfile(const QString& userId, bool fromConversation) {
    router_.push(QStringLiteral("/users/") + userId, account::UserProfileArgs{userId, std::nullopt, fromConversation});
}

bool RouterNavigation::pop() {
    return router_.pop();
}

QString RouterNavigation::topLocation() const {
    return router_.topLocation();
}

ConversationPane PlaceholderPanes::chatPane(const QString& conversationId, const ConversationFacts& facts) {
    return {placeholderScreen(conversationId, facts.title, QStringLiteral("chat")),
            QString::fromLatin1(kPlaceholderPane)};
}

// Unlike chatPane, this receives no conversation facts, so the title stays empty.
ConversationPane PlaceholderPanes::groupInfoPane(const QString& conversationId) {
    return {placeholderScreen(conversationId, QString(), QStringLiteral("group-info")),
            QString::fromLatin1(kPlaceholderPane)};
}

}  // namespace kavru::conversations
