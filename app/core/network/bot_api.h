/*
 * Declares the client-side calls for managing one's own bots, with BotUpdate as the set of changes
 * for a PATCH. botUpdateBody and jpegRequest are free functions, so a request body can be built
 * without a BotApi.
 */
#pragma once

#include "core/network/api_client.h"
#include "core/network/bot_models.h"

namespace kavru {

// An empty optional means "leave as it is", which differs from a value that is empty or false:
// askReadAll = false is sent, an unset askReadAll is not.
struct BotUpdate {
    std::optional<QString> displayName;
    std::optional<QString> about;
    std::optional<QString> whoCanAdd;
    std::optional<Permissions> askPermissions;
    std::optional<bool> askReadAll;
    std::optional<QString> askReason;
};

Json botUpdateBody(const BotUpdate& update);

// The bots the signed-in user makes.
class BotApi {
public:
    explicit BotApi(std::shared_ptr<ApiClient> client) : client_(std::move(client)) {}
    QCoro::Task<MakerBots> mine() const;
    QCoro::Task<MakerBot> create(const QString& displayName, const QString& username,
                                 const QString& secretVerifier) const;
    QCoro::Task<MakerBot> update(const QString& botId, const BotUpdate& update) const;
    QCoro::Task<> setPicture(const QString& botId, const QByteArray& jpeg) const;
    QCoro::Task<MakerBot> newSecretKey(const QString& botId, const QString& secretVerifier) const;
    QCoro::Task<> deleteBot(const QString& botId) const;

private:
    std::shared_ptr<ApiClient> client_;
};

// A PUT of JPEG bytes as they are.
HttpRequest jpegRequest(QString path, const QByteArray& jpeg);

}  // namespace kavru
