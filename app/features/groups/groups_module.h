#pragma once

// The groups area: friend presence, the friend picker, creating a group and
// group info. Its holders and services in the registry, its QML module
// (Kavru.Groups), its route screens and the group info pane.

#include "features/groups/groups_ports.h"
#include "features/shell/route_screens.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace kavru {
class ServiceRegistry;
class DesignRuntime;
class ThemeController;
}  // namespace kavru

namespace kavru::social {
class FriendPresenceStore;
}

namespace kavru::conversation {
class UserLookup;
}

namespace kavru::groups {

class CreateGroupFacade;
class FriendPickers;
class GroupInfoFacade;

// The shell's friends holder (one for the process), the services the
// area's screens call, each bound to its port, and the route screens
// "create-group" and "group-info" (their texts follow `theme`). Its screens
// need what the program binds to the area's ports: `GroupsNavigator`,
// `GroupPictures` and `ConversationListRefresh`.
void registerGroups(ServiceRegistry& registry, std::function<ThemeController&()> theme);

// The QML module Kavru.Groups: "GroupsTexts", "FriendPresenceLink" (the
// friends' presence over the registry's friends holder and friend presence
// store, carried by the engines), the screens' maker and the facades.
void registerGroupsQmlTypes(DesignRuntime& design, ServiceRegistry& registry);

// Makes the area's screens over the area's ports: the routes' pages, the
// workspace's info pane and group creation from the window, whose doors
// hand this object to the views (`shell::ViewDoors::createGroup`).
class GroupsScreens final : public QObject {
    Q_OBJECT
public:
    // Every reference must outlive the screens' maker.
    struct Collaborators {
        GroupCreator& creator;
        FriendsReader& friends;
        social::FriendPresenceStore& presence;
        conversation::UserLookup& users;
        GroupInfoServices& info;
        TextClipboard& clipboard;
        GroupPictures& pictures;
        ConversationListRefresh& listRefresh;
        GroupsNavigator& navigator;
    };
    GroupsScreens(Collaborators collaborators, ThemeController& theme, QObject* parent = nullptr);

    // The dialog form of group creation (owned by the caller's view).
    Q_INVOKABLE QObject* createGroupDialogForm();
    // Opens a conversation the dialog has just created.
    Q_INVOKABLE void openCreatedConversation(const QString& conversationId);
    // The compact form: the creation page.
    Q_INVOKABLE void pushCreateGroup();

    std::unique_ptr<CreateGroupFacade> createGroupPage();
    std::unique_ptr<GroupInfoFacade> groupInfo(const QString& conversationId, std::function<void()> close);

private:
    FriendPickers pickers();
    std::unique_ptr<CreateGroupFacade> createGroup(bool inDialog);

    Collaborators c_;
    ThemeController& theme_;
};

// The group info view for the workspace's side pane: its screen and the QML
// file that shows it. `closePane` runs when the user has left the group.
struct GroupInfoPane {
    std::unique_ptr<shell::RouteScreen> screen;
    QString qmlFile;
};
GroupInfoPane groupInfoPaneScreen(ServiceRegistry& registry, const QString& conversationId,
                                  std::function<void()> closePane);

// Adds the area's QML module (Kavru.Groups) to the registry's `QmlModules`; its
// `registerGroups` does.
void addGroupsQmlModule(ServiceRegistry& registry);

}  // namespace kavru::groups
