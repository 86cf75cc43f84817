#include "features/friends/friends_adapters.h"

#include "base/async/guarded.h"
#include "core/conversation/conversation_creation.h"
#include "core/network/friend_api.h"
#include "core/network/refusal_texts.h"
#include "core/social/friends_sync.h"
#include "core/storage/queries.h"
#include "core/storage/watches.h"
#include "features/conversations/conversation_calls.h"
#include "features/conversations/conversations_ports.h"
#include "shared/theme/theme_controller.h"

namespace kavru::friends {

QCoro::Task<> ApiFriendActions::sendRequest(QString username) {
    co_await api_.sendRequest(username);
}
QCoro::Task<> ApiFriendActions::sendRequestById(QString userId) {
    co_await api_.sendRequestById(userId);
}
QCoro::Task<> ApiFriendActions::accept(QString userId) {
    co_await api_.accept(userId);
}
QCoro::Task<> ApiFriendActions::decline(QString userId) {
    co_await api_.decline(userId);
}
QCoro::Task<> ApiFriendActions::cancel(QString userId) {
    co_await api_.cancel(userId);
}
QCoro::Task<> ApiFriendActions::unfriend(QString userId) {
    co_await api_.unfriend(userId);
}

bool ManagerFriendsSync::isSettled() const {
    return manager_.isSettled();
}
QCoro::Task<> ManagerFriendsSync::refresh() {
    return manager_.refresh();
}
QCoro::Task<> ManagerFriendsSync::settled() {
    return manager_.settled();
}
Stream<int>& ManagerFriendsSync::resets() {
    return manager_.resets();
}

Subscription DatabaseFriendTables::watchFriends(std::function<void(const std::vector<storage::Friend>&)> onRows) {
    return storage::q::watchFriends(db_).listen(std::move(onRows));
}
Subscription DatabaseFriendTables::watchRequests(
    std::function<void(const std::vector<storage::FriendRequest>&)> onRows) {
    return storage::q::watchFriendRequests(db_).listen(std::move(onRows));
}
Subscription DatabaseFriendTables::watchIncomingCount(std::function<void(std::int64_t)> onCount) {
    return storage::q::watchIncomingRequestCount(db_).listen(
        [onCount = std::move(onCount)](const std::int64_t& count) { onCount(count); });
}
QCoro::Task<std::vector<storage::Friend>> DatabaseFriendTables::readFriends() {
    return db_.run(storage::q::getFriends);
}
QCoro::Task<std::vector<storage::FriendRequest>> DatabaseFriendTables::readRequests() {
    return db_.run(storage::q::friendRequests);
}

QCoro::Task<std::optional<QString>> ConversationFriendCalls::placeCall(QString userId, bool video,
                                                                       QPointer<QObject> view) {
    const auto guard = lifetime_.guard();
    QString conversationId;
    std::exception_ptr failure;
    try {
        auto ensuring = conversation::ensureDirectConversation(services_, rows_, userId);
        conversationId = co_await guarded(guard, std::move(ensuring));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (view.isNull()) co_return std::nullopt;
    const AppLocalizations& texts = lookupAppLocalizations(theme_.language());
    if (failure) co_return apiFailureLine(texts, failure);
    navigation_.push(QStringLiteral("/chat/") + conversationId);
    auto placing = calls_.place(conversationId, video, view);
    const std::optional<conversations::CallRefusal> refusal = co_await guarded(guard, std::move(placing));
    if (!refusal) co_return std::nullopt;
    co_return conversations::callRefusalText(*refusal, texts);
}

}  // namespace kavru::friends
