#pragma once

// The bot maker's ports over the real services.

#include "core/auth/maker_approval_store.h"
#include "core/media/face_directory.h"
#include "core/network/bot_api.h"
#include "features/your_bots/your_bots_ports.h"

namespace kavru::your_bots {

class ServiceBotMaker final : public BotMaker {
public:
    explicit ServiceBotMaker(std::shared_ptr<ApiClient> client) : api_(std::move(client)) {}
    QCoro::Task<MakerBots> mine() override;
    QCoro::Task<MakerBot> create(QString displayName, QString username, QString verifier) override;
    QCoro::Task<MakerBot> update(QString botId, BotUpdate update) override;
    QCoro::Task<> setPicture(QString botId, QByteArray jpeg) override;
    QCoro::Task<MakerBot> newSecretKey(QString botId, QString verifier) override;
    QCoro::Task<> deleteBot(QString botId) override;

private:
    BotApi api_;
};

class StoreMakerApprovals final : public MakerApprovals {
public:
    explicit StoreMakerApprovals(auth::MakerApprovalStore& store) : store_(store) {}
    void heard(MakerApproval approval) override { store_.heard(approval); }

private:
    auth::MakerApprovalStore& store_;
};

class DirectoryBotFaces final : public BotFaces {
public:
    explicit DirectoryBotFaces(media::FaceDirectory& faces) : faces_(faces) {}
    QCoro::Task<> stamp(std::map<QString, std::optional<QString>> stamps,
                        std::map<QString, BotFaceNames> names) override;

private:
    media::FaceDirectory& faces_;
};

}  // namespace kavru::your_bots
