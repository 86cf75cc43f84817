/*
 * Declares four adapters, each deriving from one friends port and holding the services it needs by
 * reference, so the friends holders and page can be written against the ports alone. The adapters
 * own none of those services, which must outlive them. friends_module.cpp makes each adapter as a
 * lazy singleton and publishes it under its port type. The services are only forward declared
 * here, so including this header does not bring in their definitions.
 */
#pragma once

// The friends holders' ports over the program's services: the friend API,
// the friends sync manager, the database's friend tables, and calls placed
// through the conversation screens' call checks.

#include "base/async/lifetime.h"
#include "features/friends/friends_ports.h"

namespace kavru {
class FriendApi;
class ThemeController;
}  // namespace kavru

namespace kavru::storage {
class AppDatabase;
}

namespace kavru::social {
class FriendsSyncManager;
}

namespace kavru::conversation {
class ConversationServices;
class ConversationRows;
}  // namespace kavru::conversation

namespace kavru::conversations {
class CallPlacing;
class ConversationNavigation;
}  // namespace kavru::conversations

namespace kavru::friends {

// FriendsCubit takes a task that ends normally as success and one that throws as a refusal, so a
// failure has to leave these tasks as an exception.
class ApiFriendActions final : public FriendActions {
public:
    explicit ApiFriendActions(FriendApi& api) : api_(api) {}
    QCoro::Task<> sendRequest(QString username) override;
    QCoro::Task<> sendRequestById(QString userId) override;
    QCoro::Task<> accept(QString userId) override;
    QCoro::Task<> decline(QString userId) override;
    QCoro::Task<> cancel(QString userId) override;
    QCoro::Task<> unfriend(QString userId) override;

private:
    FriendApi& api_;
};

// The cubit reads `isSettled` once while it is built, awaits `settled` when its lists are empty,
// and listens to `resets` until it closes.
class ManagerFriendsSync final : public FriendsSync {
public:
    explicit ManagerFriendsSync(social::FriendsSyncManager& manager) : manager_(manager) {}
    bool isSettled() const override;
    QCoro::Task<> refresh() override;
    QCoro::Task<> settled() override;
    Stream<int>& resets() override;

private:
    social::FriendsSyncManager& manager_;
};

class DatabaseFriendTables final : public FriendTables {
public:
    explicit DatabaseFriendTables(storage::AppDatabase& db) : db_(db) {}
    Subscription watchFriends(std::function<void(const std::vector<storage::Friend>&)> onRows) override;
    Subscription watchRequests(std::function<void(const std::vector<storage::FriendRequest>&)> onRows) override;
    Subscription watchIncomingCount(std::function<void(std::int64_t)> onCount) override;
    QCoro::Task<std::vector<storage::Friend>> readFriends() override;
    QCoro::Task<std::vector<storage::FriendRequest>> readRequests() override;

private:
    storage::AppDatabase& db_;
};

class ConversationFriendCalls final : public FriendCalls {
public:
    // Every reference must outlive this object.
    ConversationFriendCalls(conversation::ConversationServices& services, conversation::ConversationRows& rows,
                            conversations::ConversationNavigation& navigation, conversations::CallPlacing& calls,
                            ThemeController& theme)
        : services_(services), rows_(rows), navigation_(navigation), calls_(calls), theme_(theme) {}
    // `view` is a QPointer because the object can be destroyed while the call is being placed; the
    // pointer then reads null instead of dangling.
    QCoro::Task<std::optional<QString>> placeCall(QString userId, bool video, QPointer<QObject> view) override;

private:
    conversation::ConversationServices& services_;
    conversation::ConversationRows& rows_;
    conversations::ConversationNavigation& navigation_;
    conversations::CallPlacing& calls_;
    ThemeController& theme_;
    Lifetime lifetime_;
};

}  // namespace kavru::friends
