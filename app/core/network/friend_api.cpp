#include "core/network/friend_api.h"

#include "base/net/path_builder.h"
#include "core/network/api_call.h"

namespace kavru {

namespace {

PathBuilder requests() {
    return PathBuilder(QStringLiteral("/v1")).seg(QStringLiteral("friends")).seg(QStringLiteral("requests"));
}

PathBuilder blocks() {
    return PathBuilder(QStringLiteral("/v1"))
        .seg(QStringLiteral("users"))
        .seg(QStringLiteral("me"))
        .seg(QStringLiteral("blocks"));
}

std::vector<FriendRequestDto> requestList(const Json& obj, const char* key) {
    std::vector<FriendRequestDto> out;
    const Json* list = memberOf(obj, key);
    if (!list) {
        return out;
    }
    if (!list->is_array()) {
        throw JsonReadError(key, "expected a list");
    }
    return readObjects<FriendRequestDto>(*list, key, &FriendRequestDto::fromJson);
}

QString stateOf(const Json& obj) {
    return lenient<QString>(obj, "state").value_or(QStringLiteral("pending"));
}

}  // namespace

FriendDto FriendDto::fromJson(const Json& obj) {
    return {required<QString>(obj, "user_id"), lenient<QString>(obj, "username"), lenient<QString>(obj, "display_name"),
            lenient<QString>(obj, "avatar")};
}

FriendRequestDto FriendRequestDto::fromJson(const Json& obj) {
    return {required<QString>(obj, "user_id"), lenient<QString>(obj, "username"), lenient<QString>(obj, "display_name"),
            lenient<QString>(obj, "avatar"), lenient<QDateTime>(obj, "created_at")};
}

FriendRequestsDto FriendRequestsDto::fromJson(const Json& obj) {
    return {requestList(obj, "incoming"), requestList(obj, "outgoing")};
}

BlockedUserDto BlockedUserDto::fromJson(const Json& obj) {
    return {required<QString>(obj, "user_id"), lenient<QString>(obj, "username"), lenient<QString>(obj, "display_name"),
            lenient<QString>(obj, "avatar"), lenient<QDateTime>(obj, "blocked_at")};
}

QCoro::Task<std::vector<FriendDto>> FriendApi::listFriends() const {
    return call::readOrEmpty<std::vector<FriendDto>>(
        client_, call::request("GET", QStringLiteral("/v1/friends")), [](const Json& obj) {
            return readObjects<FriendDto>(optionalList(obj, "friends"), "friends", &FriendDto::fromJson);
        });
}

QCoro::Task<FriendRequestsDto> FriendApi::listRequests() const {
    return call::readOrEmpty<FriendRequestsDto>(client_, call::request("GET", requests().build()),
                                                &FriendRequestsDto::fromJson);
}

QCoro::Task<QString> FriendApi::sendRequest(const QString& username) const {
    Json body{{"username", toStd(username.trimmed())}};
    return call::readOrEmpty<QString>(client_, call::request("POST", requests().build(), std::move(body)), &stateOf);
}

QCoro::Task<QString> FriendApi::sendRequestById(const QString& userId) const {
    Json body{{"user_id", toStd(userId)}};
    return call::readOrEmpty<QString>(
        client_, call::request("POST", requests().seg(QStringLiteral("by-id")).build(), std::move(body)), &stateOf);
}

QCoro::Task<> FriendApi::accept(const QString& userId) const {
    return call::send(client_, call::request("POST", requests().id(userId).seg(QStringLiteral("accept")).build()));
}

QCoro::Task<> FriendApi::decline(const QString& userId) const {
    return call::send(client_, call::request("POST", requests().id(userId).seg(QStringLiteral("decline")).build()));
}

QCoro::Task<> FriendApi::cancel(const QString& userId) const {
    return call::send(client_, call::request("DELETE", requests().id(userId).build()));
}

QCoro::Task<> FriendApi::unfriend(const QString& userId) const {
    return call::send(
        client_,
        call::request("DELETE", PathBuilder(QStringLiteral("/v1")).seg(QStringLiteral("friends")).id(userId).build()));
}

QCoro::Task<std::vector<BlockedUserDto>> BlockApi::list() const {
    return call::readOrEmpty<std::vector<BlockedUserDto>>(
        client_, call::request("GET", blocks().build()), [](const Json& obj) {
            return readObjects<BlockedUserDto>(optionalList(obj, "blocks"), "blocks", &BlockedUserDto::fromJson);
        });
}

QCoro::Task<> BlockApi::block(const QString& userId) const {
    return call::send(client_, call::request("PUT", blocks().id(userId).build()));
}

QCoro::Task<> BlockApi::unblock(const QString& userId) const {
    return call::send(client_, call::request("DELETE", blocks().id(userId).build()));
}

}  // namespace kavru
