/*
 * Builds the HTTP requests that list, create, change and delete the signed-in user's bots, and
 * hands them to the shared client. Paths all grow from myBots(), so a bot is reached as
 * /v1/users/me/bots/<id>. Calls that give back a model go through call::read with that model's
 * fromJson, while setPicture and deleteBot use call::send and yield no value. The methods are
 * plain functions, not coroutines: path and body are put together before the task is returned.
 */
#include "core/network/bot_api.h"

#include "base/net/path_builder.h"
#include "core/network/api_call.h"

namespace kavru {

namespace {

PathBuilder myBots() {
    return PathBuilder(QStringLiteral("/v1"))
        .seg(QStringLiteral("users"))
        .seg(QStringLiteral("me"))
        .seg(QStringLiteral("bots"));
}

}  // namespace

// Writes just the fields that hold a value, so a key that is left out stands for "not touched". A
// field set to an empty string is still written: about = "" gives {"about": ""}, while an update
// with nothing set gives {} and not null.
Json botUpdateBody(const BotUpdate& update) {
    Json body = Json::object();
    if (update.displayName) {
        body["display_name"] = toStd(*update.displayName);
    }
    if (update.about) {
        body["about"] = toStd(*update.about);
    }
    if (update.whoCanAdd) {
        body["who_can_add"] = toStd(*update.whoCanAdd);
    }
    // The nested object is made when at least one of its three parts is set. Otherwise a change of
    // the name alone would also carry an empty "ask".
    if (update.askPermissions || update.askReadAll || update.askReason) {
        Json ask = Json::object();
        if (update.askPermissions) {
            ask["permissions"] = update.askPermissions->wire();
        }
        if (update.askReadAll) {
            ask["read_all"] = *update.askReadAll;
        }
        if (update.askReason) {
            ask["reason"] = toStd(*update.askReason);
        }
        body["ask"] = std::move(ask);
    }
    return body;
}

HttpRequest jpegRequest(QString path, const QByteArray& jpeg) {
    HttpRequest r = call::request("PUT", std::move(path));
    r.raw = jpeg;
    r.setHeader("content-type", "image/jpeg");
    // Counted in bytes from the same array that is the body, so the two must be set together: 2048
    // bytes give "2048".
    r.setHeader("content-length", QByteArray::number(jpeg.size()));
    return r;
}

QCoro::Task<MakerBots> BotApi::mine() const {
    return call::read<MakerBots>(client_, call::request("GET", myBots().build()), &MakerBots::fromJson);
}

QCoro::Task<MakerBot> BotApi::create(const QString& displayName, const QString& username,
                                     const QString& secretVerifier) const {
    Json body{{"username", toStd(username)},
              {"display_name", toStd(displayName)},
              {"secret_verifier", toStd(secretVerifier)}};
    return call::read<MakerBot>(client_, call::request("POST", myBots().build(), std::move(body)), &MakerBot::fromJson);
}

QCoro::Task<MakerBot> BotApi::update(const QString& botId, const BotUpdate& update) const {
    return call::read<MakerBot>(client_, call::request("PATCH", myBots().id(botId).build(), botUpdateBody(update)),
                                &MakerBot::fromJson);
}

QCoro::Task<> BotApi::setPicture(const QString& botId, const QByteArray& jpeg) const {
    return call::send(client_, jpegRequest(myBots().id(botId).seg(QStringLiteral("avatar")).build(), jpeg));
}

// Sends the verifier exactly as the caller passes it; no key is made here.
QCoro::Task<MakerBot> BotApi::newSecretKey(const QString& botId, const QString& secretVerifier) const {
    Json body{{"secret_verifier", toStd(secretVerifier)}};
    return call::read<MakerBot>(
        client_, call::request("POST", myBots().id(botId).seg(QStringLiteral("secret-key")).build(), std::move(body)),
        &MakerBot::fromJson);
}

QCoro::Task<> BotApi::deleteBot(const QString& botId) const {
    return call::send(client_, call::request("DELETE", myBots().id(botId).build()));
}

}  // namespace kavru
