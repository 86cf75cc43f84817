#pragma once

// What the bot maker's pages need of other areas, as narrow faces: the
// service's bot calls, the cached maker approval and the face directory.
// `your_bots_services.h` adapts the real services; tests use fakes.

#include "core/network/bot_api.h"
#include "core/network/user_api.h"

#include <QCoroTask>

#include <map>
#include <optional>

namespace kavru::your_bots {

// The signed-in user's bots at the service.
class BotMaker {
public:
    virtual ~BotMaker() = default;
    virtual QCoro::Task<MakerBots> mine() = 0;
    virtual QCoro::Task<MakerBot> create(QString displayName, QString username, QString verifier) = 0;
    virtual QCoro::Task<MakerBot> update(QString botId, BotUpdate update) = 0;
    virtual QCoro::Task<> setPicture(QString botId, QByteArray jpeg) = 0;
    virtual QCoro::Task<MakerBot> newSecretKey(QString botId, QString verifier) = 0;
    virtual QCoro::Task<> deleteBot(QString botId) = 0;
};

// The approval held for the signed-in user.
class MakerApprovals {
public:
    virtual ~MakerApprovals() = default;
    virtual void heard(MakerApproval approval) = 0;
};

struct BotFaceNames {
    QString displayName;
    QString username;
};

// The pictures and names every other screen shows for the bots.
class BotFaces {
public:
    virtual ~BotFaces() = default;
    virtual QCoro::Task<> stamp(std::map<QString, std::optional<QString>> stamps,
                                std::map<QString, BotFaceNames> names) = 0;
};

}  // namespace kavru::your_bots
