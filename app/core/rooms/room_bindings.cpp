#include "core/rooms/room_bindings.h"

#include "base/log/log.h"
#include "core/network/user_api.h"

#include <QStringList>

namespace kavru::rooms {

namespace {

RoomAddress roomAddressOf(const CallTokenResponse& answer) {
    return RoomAddress{answer.livekitUrl, answer.livekitToken};
}

}  // namespace

QCoro::Task<RoomAddress> ApiRoomTokens::callRoom(QString conversationId) {
    auto asking = calls_.getToken(conversationId);
    const CallTokenResponse answer = co_await std::move(asking);
    co_return roomAddressOf(answer);
}

QCoro::Task<RoomAddress> ApiRoomTokens::channelRoom(QString channelId) {
    // The voice controller tells a full channel and a gone one by these.
    try {
        auto asking = channels_.getToken(channelId);
        const CallTokenResponse answer = co_await std::move(asking);
        co_return roomAddressOf(answer);
    } catch (const VoiceChannelFullException&) {
        throw calls::VoiceChannelFullException();
    } catch (const VoiceChannelGoneException&) {
        throw calls::VoiceChannelGoneException();
    }
}

RoomFrameEncryption::RoomFrameEncryption(const std::function<std::vector<std::string>()>& missingElements) {
    const std::vector<std::string> missing = missingElements();
    here_ = missing.empty();
    if (here_) return;
    QStringList names;
    for (const std::string& name : missing) names << QString::fromStdString(name);
    log::warning("rooms", QStringLiteral("media frames cannot be encrypted here; missing media elements: ") +
                              names.join(QStringLiteral(", ")));
}

}  // namespace kavru::rooms
