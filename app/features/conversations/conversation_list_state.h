#pragma once

// The conversation list as the list screens, the workspace and the chat page
// read it: one display row per stored conversation and the four states of
// the list's holder.

#include "core/storage/rows.h"

#include <QDateTime>
#include <QString>

#include <exception>
#include <optional>
#include <variant>
#include <vector>

namespace kavru::conversations {

// One displayed conversation, made fresh from the stored row and its newest
// message on every emission.
struct ConversationListRow {
    QString id;
    // Group: the trimmed group name, or empty. Direct: the trimmed stored
    // participant name, else the participant id (over 12 characters cut to
    // its first 8 and "…").
    QString title;
    // The newest message's stored content, empty without a message.
    QString preview;
    // The newest message is a system row.
    bool isNotice = false;
    // Who deleted the newest message, when it is deleted.
    std::optional<storage::MessageDeletedBy> deletedBy;
    std::optional<QDateTime> lastMessageAt;
    int64_t unreadCount = 0;
    // "direct" or "group".
    QString convType;
    // Group: the stored member count. Direct: none.
    std::optional<int64_t> memberCount;
    // Group: the stored group name, untrimmed. Direct: none.
    std::optional<QString> groupName;
    // Direct: the participant id. Group: empty.
    QString peerId;
    // Direct: the stored participant name. Group: none.
    std::optional<QString> peerName;

    bool isGroup() const { return convType == QLatin1String("group"); }
};

// Before the first load.
struct ConversationListInitial {};

// A load is running.
struct ConversationListLoading {};

// The rows in list order, the error of the last failed pull (delivered
// once, null when none) and whether the new-device banner shows.
struct ConversationListReady {
    std::vector<ConversationListRow> rows;
    std::exception_ptr failure;
    bool showDeviceBanner = false;
};

// No signed-in user, or the first pull failed while nothing is stored.
struct ConversationListError {
    bool notSignedIn = false;
    std::exception_ptr error;
};

// The states carry no value equality: every emission reaches the views.
using ConversationListState =
    std::variant<ConversationListInitial, ConversationListLoading, ConversationListReady, ConversationListError>;

}  // namespace kavru::conversations
