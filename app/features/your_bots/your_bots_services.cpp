#include "features/your_bots/your_bots_services.h"

namespace kavru::your_bots {

QCoro::Task<MakerBots> ServiceBotMaker::mine() {
    co_return co_await api_.mine();
}

QCoro::Task<MakerBot> ServiceBotMaker::create(QString displayName, QString username, QString verifier) {
    co_return co_await api_.create(displayName, username, verifier);
}

QCoro::Task<MakerBot> ServiceBotMaker::update(QString botId, BotUpdate update) {
    co_return co_await api_.update(botId, update);
}

QCoro::Task<> ServiceBotMaker::setPicture(QString botId, QByteArray jpeg) {
    co_await api_.setPicture(botId, jpeg);
}

QCoro::Task<MakerBot> ServiceBotMaker::newSecretKey(QString botId, QString verifier) {
    co_return co_await api_.newSecretKey(botId, verifier);
}

QCoro::Task<> ServiceBotMaker::deleteBot(QString botId) {
    co_await api_.deleteBot(botId);
}

QCoro::Task<> DirectoryBotFaces::stamp(std::map<QString, std::optional<QString>> stamps,
                                       std::map<QString, BotFaceNames> names) {
    std::map<QString, media::FaceNamesIn> in;
    for (auto& [id, n] : names) in[id] = media::FaceNamesIn{n.displayName, n.username};
    co_await faces_.upsertManyStamped(FaceKind::user, std::move(stamps), std::move(in));
}

}  // namespace kavru::your_bots
