// The loopback media room: signalling over a WebSocket in the room
// protocol's binary envelopes, two WebRTC connections per participant, and
// RTP forwarded from publishers to subscribers without being decoded. The
// service holds no frame keys; what it forwards stays encrypted end to end.
#pragma once

#include <QAbstractHttpServer>
#include <QHttpServerRequest>
#include <QTimer>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QWebSocket;

namespace kavru::mediaroom {

struct ServerOptions {
    std::string tokenSecret;
    bool testControl = false;
    int departureWaitMs = 10'000;
};

struct Room;
struct Participant;

class RoomServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    explicit RoomServer(ServerOptions options, QObject* parent = nullptr);
    ~RoomServer() override;

    // Listens on 127.0.0.1; 0 picks a free port. Returns the port, or 0.
    quint16 listenLoopback(quint16 port);
    // Tokens signed with this secret are accepted from now on.
    void setTokenSecret(std::string secret) { options_.tokenSecret = std::move(secret); }
    // A subscriber asked for a key frame of a track it receives: the
    // publisher is asked for one of the layer the subscriber is given.
    void relayKeyFrameRequest(const std::shared_ptr<Participant>& subscriber, const std::string& trackSid);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    friend struct Participant;
    void accept(QWebSocket* socket);
    void onMessage(const std::shared_ptr<Participant>& p, const QByteArray& bytes);
    void onSocketGone(const std::shared_ptr<Participant>& p, QWebSocket* socket);
    void removeParticipant(const std::shared_ptr<Participant>& p, int reason, bool tell, int action = 0);
    void deleteRoom(const std::string& name, int reason);
    void broadcastParticipant(Room& room, const Participant& p, const Participant* except = nullptr);
    void subscribe(const std::shared_ptr<Participant>& subscriber, Participant& publisher, const std::string& trackSid);
    void unsubscribe(const std::shared_ptr<Participant>& subscriber, const std::string& trackSid);
    void unpublish(const std::shared_ptr<Participant>& publisher, const std::vector<std::string>& trackSids);
    void negotiateSubscriber(const std::shared_ptr<Participant>& p);
    void answerPublisher(const std::shared_ptr<Participant>& p, const std::string& sdp, uint32_t id);
    void askForKeyFrame(Room& room, const std::string& publisherSid, const std::string& trackSid, int quality);
    void rebuildRoutes(Room& room);
    void tellQualities(Room& room);
    void tickSpeakers();
    std::string handleControl(const QHttpServerRequest& request, int& status);
    void writeAnswer(const QHttpServerRequest& request, QTcpSocket* socket, int status, const std::string& body);

    ServerOptions options_;
    std::map<std::string, std::unique_ptr<Room>> rooms_;
    std::map<QTcpSocket*, std::pair<int, std::string>> refusals_;
    QTimer speakerTimer_;
};

}  // namespace kavru::mediaroom
