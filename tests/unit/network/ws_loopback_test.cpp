/*
 * Runs the real WebSocket manager over real sockets on the loopback address, with its waits tied
 * to a manual clock. One peer is a plain TCP server that refuses the upgrade with a canned HTTP
 * answer, the other a QWebSocketServer that accepts it. Socket traffic moves while the Qt event
 * loop is pumped, so a test first waits for a condition, then advances the clock to release the
 * next attempt. Advancing before the manager is in its reconnecting state would test nothing.
 */
#include "ws_support.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

namespace kavru {
namespace {

using S = WsConnectionState;
using test::pumpUntil;
using test::run;

// Answers every upgrade request with one fixed HTTP answer and keeps what it was asked.
class RefusingServer {
public:
    explicit RefusingServer(QByteArray answer) : answer_(std::move(answer)) {
        // Port 0 lets the system pick a free port, so parallel runs don't collide; base() reads
        // the chosen port back.
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                // The socket is also the context object, so the handler goes away together with
                // the socket.
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // TCP may deliver a request in pieces, so bytes are gathered until the blank
                    // line that ends the headers. The buffer is shared by all connections, which
                    // works as long as they come one after another.
                    buffer_ += socket->readAll();
                    if (buffer_.contains("\r\n\r\n")) {
                        requests.push_back(buffer_);
                        buffer_.clear();
                        socket->write(answer_);
                        socket->flush();
                        // Qt sends the bytes still waiting to be written before it closes, so the
                        // answer isn't cut short.
                        socket->disconnectFromHost();
                    }
                });
            }
        });
    }
    QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort())); }
    std::vector<QByteArray> requests;

private:
    QTcpServer server_;
    QByteArray answer_;
    QByteArray buffer_;
};

// Content-Length is taken from the body, here 12 bytes, so the client knows where the answer ends.
QByteArray refusal(int status, const char* reason) {
    const QByteArray body = R"({"code":"X"})";
    return QByteArray("HTTP/1.1 ") + QByteArray::number(status) + " " + reason +
           "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// Members are destroyed in reverse order: the subscriptions go first, then the vectors they write
// to, then the manager, and the clock last.
struct RealRig {
    ManualClock clock;
    std::shared_ptr<test::FakeTokens> tokens = std::make_shared<test::FakeTokens>();
    std::unique_ptr<WsManager> ws;
    std::vector<S> states;
    std::vector<WsEvent> events;
    int tooOld = 0;
    int suspended = 0;
    std::vector<Subscription> subs;

    explicit RealRig(const QUrl& base) {
        // The slash and plus must be escaped in a query, so this token shows whether the address
        // is encoded: it has to arrive as tok%2Fen%2B1.
        tokens->access = QStringLiteral("tok/en+1");
        WsManager::Options o;
        o.tokens = tokens;
        o.baseUrl = base;
        // A random value of 0 takes nothing off the backoff, so the first wait is exactly 1000 ms.
        o.random = [] { return 0.0; };
        ws = std::make_unique<WsManager>(clock, std::move(o));
        subs.push_back(ws->stateChanges().listen([this](S s) { states.push_back(s); }));
        subs.push_back(ws->events().listen([this](const WsEvent& e) { events.push_back(e); }));
        subs.push_back(ws->refusedAsTooOld().listen([this](const WsSignal&) { ++tooOld; }));
        subs.push_back(ws->closedAsSuspended().listen([this](const WsSignal&) { ++suspended; }));
    }
};

TEST(WsLoopback, UpgradeRefusedAsTooOld) {
    RefusingServer server(refusal(426, "Upgrade Required"));
    RealRig rig(server.base());
    run(rig.ws->start());
    ASSERT_TRUE(pumpUntil([&] { return rig.tooOld == 1 && rig.ws->state() == S::reconnecting; }));
    ASSERT_EQ(server.requests.size(), 1u);
    const QByteArray& request = server.requests[0];
    EXPECT_TRUE(request.startsWith("GET /v1/ws?token=tok%2Fen%2B1 HTTP/1.1\r\n")) << request.toStdString();
    EXPECT_TRUE(request.contains("X-Kavru-App-Version: 1.0.9\r\n"));
    EXPECT_TRUE(request.contains("X-Kavru-Platform: macos\r\n"));
    EXPECT_TRUE(request.toLower().contains("upgrade: websocket"));
    // The token travels in the query alone, not in a header as well.
    EXPECT_FALSE(request.toLower().contains("authorization:"));
    EXPECT_FALSE(request.toLower().contains("accept-language:"));
    // The backoff goes on as after any failure.
    rig.clock.advance(1000);
    // The signal comes once for each refusal, not once for the manager's lifetime.
    ASSERT_TRUE(pumpUntil([&] { return rig.tooOld == 2; }));
    run(rig.ws->stop());
}

TEST(WsLoopback, UpgradeRefusedAsTooManyWaitsAMinute) {
    RefusingServer server(refusal(429, "Too Many Requests"));
    RealRig rig(server.base());
    run(rig.ws->start());
    ASSERT_TRUE(pumpUntil([&] { return rig.ws->state() == S::reconnecting; }));
    EXPECT_EQ(rig.tooOld, 0);
    rig.clock.advance(59999);
    // Gives a connection started too early the chance to reach the server; without it the count
    // below could pass by mere timing.
    test::drainEvents();
    EXPECT_EQ(server.requests.size(), 1u);
    EXPECT_EQ(rig.ws->state(), S::reconnecting);
    rig.clock.advance(1);
    ASSERT_TRUE(pumpUntil([&] { return server.requests.size() == 2u; }));
    run(rig.ws->stop());
}

TEST(WsLoopback, ConnectsReceivesSendsAndHearsSuspended) {
    QWebSocketServer server(QStringLiteral("test"), QWebSocketServer::NonSecureMode);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    std::vector<QString> received;
    QWebSocket* peer = nullptr;
    // Declared after the server so that the sockets are deleted first. The server is their Qt
    // parent and would otherwise delete them before these pointers do.
    std::vector<std::unique_ptr<QWebSocket>> peers;  // the server hands its sockets over
    QObject::connect(&server, &QWebSocketServer::newConnection, [&] {
        peer = server.nextPendingConnection();
        peers.emplace_back(peer);
        QObject::connect(peer, &QWebSocket::textMessageReceived, [&](const QString& t) { received.push_back(t); });
    });
    RealRig rig(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort())));
    run(rig.ws->start());
    // The client's state and the server's socket are set by separate events, so both are awaited
    // before peer is used.
    ASSERT_TRUE(pumpUntil([&] { return rig.ws->state() == S::connected && peer; }));
    EXPECT_EQ(peer->requestUrl().path(), QStringLiteral("/v1/ws"));
    EXPECT_EQ(peer->requestUrl().query(QUrl::FullyEncoded), QStringLiteral("token=tok%2Fen%2B1"));
    peer->sendTextMessage(QStringLiteral(R"({"type":"presence","payload":{"user_id":"u"}})"));
    ASSERT_TRUE(pumpUntil([&] { return rig.events.size() == 1u; }));
    EXPECT_EQ(rig.events[0].type, QStringLiteral("presence"));
    rig.ws->sendRead(QStringLiteral("c1"), 5);
    ASSERT_TRUE(pumpUntil([&] { return received.size() == 1u; }));
    EXPECT_EQ(received[0], QStringLiteral(R"({"type":"read","payload":{"conversation_id":"c1","read_up_to_ts":5}})"));
    peer->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("suspended"));
    ASSERT_TRUE(pumpUntil([&] { return rig.suspended == 1 && rig.ws->state() == S::reconnecting; }));
    // The reconnect reaches the server again.
    peer = nullptr;
    rig.clock.advance(1000);
    // The pointer was cleared above, so this wait can end only with a new socket, not with the
    // closed one still kept in peers.
    ASSERT_TRUE(pumpUntil([&] { return rig.ws->state() == S::connected && peer; }));
    run(rig.ws->stop());
    EXPECT_EQ(rig.ws->state(), S::disconnected);
}

}  // namespace
}  // namespace kavru
