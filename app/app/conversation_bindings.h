#pragma once

// The conversation areas joined together: the workspace's panes drawn by
// the chat and group info screens, the chat's forward, report and attach
// verbs on the forwarding and media areas, and the groups area's list
// refresh and created-conversation hand-off on the conversation screens.
// The verbs whose surfaces live in QML (the forward picker, the report
// sheet, the group creation dialog) are asked for through `ViewDoors`,
// which the application root answers with the window as the context.

#include "features/account/account_ports.h"
#include "features/chat/chat_ports.h"
#include "features/conversations/conversations_ports.h"
#include "features/groups/groups_ports.h"

#include <QObject>

#include <functional>

namespace kavru {
class ServiceRegistry;
class ThemeController;
}  // namespace kavru

namespace kavru::conversations {
class ChatWorkspaceCubit;
class ConversationListBloc;
}  // namespace kavru::conversations

namespace kavru::media_views {
class MediaPreviews;
}

namespace kavru {

// The surfaces other views ask the application root to open.
class ViewDoors final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void askForward(const QString& messageId) { emit forwardMessage(messageId); }
    void askReport(const QString& messageId, const QString& place) { emit reportMessage(messageId, place); }
    void askCreateGroup() { emit createGroup(); }
    // The account's cropper over the window, for a picture of a group.
    void askCrop(QObject* cropper) { emit cropPicture(cropper); }
    void askToast(const QString& text, bool failure) { emit toast(text, failure); }
    void askReportUser(bool isBot, const QString& displayName, const QString& userId, const QString& username) {
        emit reportUser(isBot, displayName, userId, username);
    }

signals:
    void forwardMessage(const QString& messageId);
    // `place`: "direct" or "group".
    void reportMessage(const QString& messageId, const QString& place);
    void createGroup();
    void cropPicture(QObject* cropper);
    void toast(const QString& text, bool failure);
    // The report sheet about a user (from a profile).
    void reportUser(bool isBot, const QString& displayName, const QString& userId, const QString& username);
};

// A profile's "Report" through the report sheet over the window.
class UserReportsThroughDoors final : public account::UserReports {
public:
    explicit UserReportsThroughDoors(ViewDoors& doors) : doors_(doors) {}
    void reportUser(bool isBot, const QString& displayName, const QString& userId, const QString& username) override {
        doors_.askReportUser(isBot, displayName, userId, username);
    }

private:
    ViewDoors& doors_;
};

// The workspace's panes: the chat view and the group info pane. Leaving
// the group from its pane closes the pane.
class WorkspacePanes final : public conversations::ConversationPanes {
public:
    WorkspacePanes(ServiceRegistry& registry, std::function<ThemeController&()> theme,
                   conversations::ChatWorkspaceCubit& workspace);
    conversations::ConversationPane chatPane(const QString& conversationId,
                                             const conversations::ConversationFacts& facts) override;
    conversations::ConversationPane groupInfoPane(const QString& conversationId) override;

private:
    ServiceRegistry& registry_;
    std::function<ThemeController&()> theme_;
    conversations::ChatWorkspaceCubit& workspace_;
};

// A chat's forward and report verbs through the forwarding doors.
class ChatDoorVerbs final : public chat::MessageForwarding, public chat::MessageReporting {
public:
    // `reportsOffered`: whether a report service exists.
    ChatDoorVerbs(ViewDoors& doors, bool reportsOffered) : doors_(doors), reportsOffered_(reportsOffered) {}
    bool offersForward(const storage::Message& message) const override;
    void forwardStoredMessage(const storage::Message& message) override;
    bool reportOffered() const override { return reportsOffered_; }
    // The report form reads its own evidence (names included) from the
    // stored message.
    void reportStoredMessage(const storage::Message& message, bool inGroup,
                             std::function<std::optional<QString>(const QString&)> nameOf) override;

private:
    ViewDoors& doors_;
    bool reportsOffered_;
};

// The chat's attach preview as the media preview page.
class ChatMediaPreview final : public chat::AttachPreview {
public:
    explicit ChatMediaPreview(media_views::MediaPreviews& previews) : previews_(previews) {}
    QCoro::Task<std::optional<std::vector<chat::OutgoingFile>>> present(QString composerText,
                                                                        std::vector<media::PickedFile> files) override;

private:
    media_views::MediaPreviews& previews_;
};

// A group's name or picture changed: the conversation list reads again.
class ListRefreshOnChange final : public groups::ConversationListRefresh {
public:
    explicit ListRefreshOnChange(conversations::ConversationListBloc& list) : list_(list) {}
    void refreshConversationList() override;

private:
    conversations::ConversationListBloc& list_;
};

// The groups area's flows on the conversation screens' navigation: a
// created group opens as the start-chat flow's conversations do (leaving
// the creation page first).
class ConversationGroupsNavigator final : public groups::GroupsNavigator {
public:
    explicit ConversationGroupsNavigator(conversations::ConversationNavigation& navigation) : navigation_(navigation) {}
    void openCreatedConversation(const QString& conversationId, bool fromPage) override;
    void popPage() override;
    void pushCreateGroup() override;
    void openUserCard(const QString& userId) override;

private:
    conversations::ConversationNavigation& navigation_;
};

// "New group" of the conversation screens as the groups area's creation:
// the dialog on wider windows, the creation page on compact ones.
class CreateGroupThroughDoors final : public conversations::GroupCreation {
public:
    explicit CreateGroupThroughDoors(ViewDoors& doors) : doors_(doors) {}
    void openCreateGroup() override { doors_.askCreateGroup(); }

private:
    ViewDoors& doors_;
};

// The bindings above, registered before the areas look for their ports.
// `theme` answers the program's theme when a pane is first made.
void registerConversationBindings(ServiceRegistry& registry, std::function<ThemeController&()> theme);

}  // namespace kavru
