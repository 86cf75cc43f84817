#include "core/rooms/room_bindings.h"

#include "base/log/log.h"
#include "core/network/user_api.h"

#include <QStringList>
#include <QUrl>

namespace kavru::rooms {

namespace {

RoomAddress roomAddressOf(const CallTokenResponse& answer) {
    return RoomAddress{answer.livekitUrl, answer.livekitToken, transportIceServers(answer.iceServers)};
}

QString escapedIcePart(const QString& part) {
    return QString::fromLatin1(QUrl::toPercentEncoding(part));
}

}  // namespace

std::vector<std::string> transportIceServers(const std::vector<ICEServer>& servers) {
    std::vector<std::string> out;
    for (const ICEServer& server : servers) {
        for (const QString& url : server.urls) {
            const int colon = url.indexOf(QLatin1Char(':'));
            if (colon <= 0) continue;
            const QString scheme = url.left(colon).toLower();
            QString rest = url.mid(colon + 1);
            while (rest.startsWith(QLatin1Char('/'))) rest.remove(0, 1);
            if (rest.isEmpty()) continue;
            if (scheme == QLatin1String("stun")) {
                out.push_back(QStringLiteral("stun://%1").arg(rest).toStdString());
            } else if (scheme == QLatin1String("turn") || scheme == QLatin1String("turns")) {
                const QString user = escapedIcePart(server.username.value_or(QString()));
                const QString credential = escapedIcePart(server.credential.value_or(QString()));
                out.push_back(QStringLiteral("%1://%2:%3@%4").arg(scheme, user, credential, rest).toStdString());
            }
        }
    }
    return out;
}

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
