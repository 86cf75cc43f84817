#pragma once

// What the groups area needs of services other areas own, each as narrow as
// its callers use it. The module binds them to the real services; tests
// bind fakes (tests/fakes/groups).

#include "core/network/conversation_api.h"
#include "core/network/user_api.h"
#include "core/storage/rows.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kavru::groups {

// The stored friends, read once (ordered by username, then user id).
class FriendsReader {
public:
    virtual ~FriendsReader() = default;
    virtual QCoro::Task<std::vector<storage::Friend>> getFriends() = 0;
};

// Creating a group through the sync engine: the new conversation's id.
// Throws conversation::GroupFormException for a refused form.
class GroupCreator {
public:
    virtual ~GroupCreator() = default;
    virtual QCoro::Task<QString> createGroup(QStringList memberIds, QString name) = 0;
};

// What the group info view asks of the service, the database and the sync
// engine.
class GroupInfoServices {
public:
    virtual ~GroupInfoServices() = default;
    virtual QCoro::Task<std::optional<QString>> ownUserId() = 0;
    // The stored conversation row's group name as stored; none when the
    // conversation is not stored or has no name.
    virtual QCoro::Task<std::optional<QString>> storedGroupName(QString conversationId) = 0;
    virtual QCoro::Task<std::vector<ConversationMember>> getMembers(QString conversationId) = 0;
    // Records the members' names and pictures in the face directory.
    virtual QCoro::Task<void> recordMembers(std::vector<ConversationMember> members) = 0;
    // At the service, then in the stored row.
    virtual QCoro::Task<void> renameGroup(QString conversationId, QString name) = 0;
    // The invite's address as the service returns it.
    virtual QCoro::Task<QString> createInvite(QString conversationId) = 0;
    // One request per user, in order; then the stored roster.
    virtual QCoro::Task<void> addMembers(QString conversationId, QStringList userIds) = 0;
    // The service, the stored roster and a renewal of the group's sender key.
    virtual QCoro::Task<void> removeMember(QString conversationId, QString userId) = 0;
    // Removes the signed-in user at the service; the stored conversation stays.
    virtual QCoro::Task<void> leave(QString conversationId, QString ownId) = 0;
};

// Setting and removing a group's picture (the picture flow: picking,
// cropping, uploading, its own refusal toasts). Each answers whether it
// succeeded.
class GroupPictures {
public:
    virtual ~GroupPictures() = default;
    virtual QCoro::Task<bool> pickAndUpload(QString conversationId) = 0;
    virtual QCoro::Task<bool> removePicture(QString conversationId) = 0;
};

// Asks the conversation list to read again (a group's name or picture
// changed).
class ConversationListRefresh {
public:
    virtual ~ConversationListRefresh() = default;
    virtual void refreshConversationList() = 0;
};

// Plain text on the system clipboard.
class TextClipboard {
public:
    virtual ~TextClipboard() = default;
    virtual void setText(const QString& text) = 0;
};

// Where the area's flows lead.
class GroupsNavigator {
public:
    virtual ~GroupsNavigator() = default;
    // Opens a conversation the user has just created; `fromPage` when the
    // compact creation page is on top (it leaves first).
    virtual void openCreatedConversation(const QString& conversationId, bool fromPage) = 0;
    // Leaves the page on top (the group info page after leaving the group).
    virtual void popPage() = 0;
    // Pushes the compact creation page.
    virtual void pushCreateGroup() = 0;
    // Opens a person's card (their profile until server cards exist).
    virtual void openUserCard(const QString& userId) = 0;
};

}  // namespace kavru::groups
