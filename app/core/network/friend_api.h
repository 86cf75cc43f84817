#pragma once

#include "core/network/api_client.h"

#include <QDateTime>

namespace kavru {

struct FriendDto {
    QString userId;
    std::optional<QString> username;
    std::optional<QString> displayName;
    std::optional<QString> avatar;
    static FriendDto fromJson(const Json& obj);
};

struct FriendRequestDto {
    QString userId;
    std::optional<QString> username;
    std::optional<QString> displayName;
    std::optional<QString> avatar;
    std::optional<QDateTime> createdAt;
    static FriendRequestDto fromJson(const Json& obj);
};

struct FriendRequestsDto {
    std::vector<FriendRequestDto> incoming;
    std::vector<FriendRequestDto> outgoing;
    static FriendRequestsDto fromJson(const Json& obj);
};

struct BlockedUserDto {
    QString userId;
    std::optional<QString> username;
    std::optional<QString> displayName;
    std::optional<QString> avatar;
    std::optional<QDateTime> blockedAt;
    static BlockedUserDto fromJson(const Json& obj);
};

class FriendApi {
public:
    explicit FriendApi(std::shared_ptr<ApiClient> client) : client_(std::move(client)) {}
    QCoro::Task<std::vector<FriendDto>> listFriends() const;
    QCoro::Task<FriendRequestsDto> listRequests() const;
    // The answer's "state", "pending" when it has none.
    QCoro::Task<QString> sendRequest(const QString& username) const;
    QCoro::Task<QString> sendRequestById(const QString& userId) const;
    QCoro::Task<> accept(const QString& userId) const;
    QCoro::Task<> decline(const QString& userId) const;
    QCoro::Task<> cancel(const QString& userId) const;
    QCoro::Task<> unfriend(const QString& userId) const;

private:
    std::shared_ptr<ApiClient> client_;
};

// The block list's service calls; refusals reach the caller unchanged. A
// test fakes it by overriding the three calls.
class BlockApi {
public:
    explicit BlockApi(std::shared_ptr<ApiClient> client) : client_(std::move(client)) {}
    virtual ~BlockApi() = default;
    // Blocked people as the service lists them; a missing time is none.
    virtual QCoro::Task<std::vector<BlockedUserDto>> list() const;
    virtual QCoro::Task<> block(const QString& userId) const;
    virtual QCoro::Task<> unblock(const QString& userId) const;

protected:
    BlockApi() = default;

private:
    std::shared_ptr<ApiClient> client_;
};

}  // namespace kavru
