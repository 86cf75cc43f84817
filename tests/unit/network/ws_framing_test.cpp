/*
 * Runs the WebSocket client against a real loopback socket whose server end is written by hand, so
 * the exact bytes in both directions are under test. UpgradingServer answers the HTTP upgrade,
 * then collects what the client sends; serverFrame builds the frames written back and clientFrames
 * decodes the collected ones. Sockets need a turning event loop, so the tests wait with pumpUntil
 * on a condition before they check or send. A test must see the upgrade finished before it writes
 * frames, because the server's peer is null until a client connects.
 */
#include "core/network/ws_channel.h"
#include "ws_support.h"

#include <QCryptographicHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

namespace kavru {
namespace {

using test::pumpUntil;

// Builds one unmasked frame, as servers send them. The first byte holds the final-fragment bit and
// the opcode: 0x81 is a whole text, 0x01 a text to be continued, 0x80 its last part. Payloads must
// stay below 65536 bytes, as the longest length form isn't written.
QByteArray serverFrame(quint8 first, const QByteArray& payload) {
    QByteArray f;
    f.append(char(first));
    if (payload.size() < 126) {
        f.append(char(payload.size()));
    } else {
        // 126 announces a 16-bit length, high byte first. A payload of 300 bytes gives 126, 0x01,
        // 0x2C.
        f.append(char(126));
        f.append(char((payload.size() >> 8) & 0xFF));
        f.append(char(payload.size() & 0xFF));
    }
    return f + payload;
}

// Reads client frames (masked) from a buffer: opcode and unmasked payload.
std::vector<std::pair<int, QByteArray>> clientFrames(QByteArray buffer) {
    std::vector<std::pair<int, QByteArray>> out;
    // Six bytes are the smallest masked frame: two of header and four of mask. The buffer is a
    // copy, so callers can decode the same bytes again while waiting for more; it is expected to
    // hold whole frames.
    while (buffer.size() >= 6) {
        const int opcode = quint8(buffer[0]) & 0x0F;
        EXPECT_TRUE(quint8(buffer[1]) & 0x80) << "client frames are masked";
        qsizetype len = quint8(buffer[1]) & 0x7F;
        qsizetype offset = 2;
        if (len == 126) {
            len = (qsizetype(quint8(buffer[2])) << 8) | quint8(buffer[3]);
            offset = 4;
        }
        const QByteArray mask = buffer.mid(offset, 4);
        QByteArray payload = buffer.mid(offset + 4, len);
        for (qsizetype i = 0; i < payload.size(); ++i) {
            // The four mask bytes repeat over the payload, and applying XOR a second time restores
            // the original.
            payload[i] = char(payload[i] ^ mask[i % 4]);
        }
        out.emplace_back(opcode, payload);
        buffer.remove(0, offset + 4 + len);
    }
    return out;
}

// A service end that answers the upgrade and keeps what the client sent.
struct UpgradingServer {
    QTcpServer server;
    // Owned by the server, and null until the first connection. A reconnect replaces it.
    QTcpSocket* peer = nullptr;
    QByteArray fromClient;
    // Limits the handshake to one answer; later bytes are frames. It has to be reset before a
    // second client can be upgraded.
    bool upgradedSent = false;

    UpgradingServer() {
        // Port 0 lets the system pick a free one, which url() then reads back.
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            peer = server.nextPendingConnection();
            QObject::connect(peer, &QTcpSocket::readyRead, [this] {
                fromClient += peer->readAll();
                if (!upgradedSent && fromClient.contains("\r\n\r\n")) {
                    // 19 is the length of the header name with its colon and blank, so the
                    // position lands on the key itself.
                    const qsizetype at = fromClient.indexOf("Sec-WebSocket-Key: ") + 19;
                    const QByteArray key = fromClient.mid(at, fromClient.indexOf("\r\n", at) - at);
                    // The accept value defined by the WebSocket standard: SHA-1 of the key and a
                    // fixed identifier, in Base64. A client drops the connection if it doesn't
                    // match.
                    const QByteArray accept =
                        QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1)
                            .toBase64();
                    peer->write(
                        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: "
                        "Upgrade\r\nSec-WebSocket-Accept: " +
                        accept + "\r\n\r\n");
                    // Removes the request, so that the buffer starts at a frame boundary for
                    // clientFrames.
                    fromClient.remove(0, fromClient.indexOf("\r\n\r\n") + 4);
                    upgradedSent = true;
                }
            });
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/v1/ws?token=t").arg(server.serverPort())); }
};

TEST(WsFraming, HandshakeFragmentsPingAndClose) {
    UpgradingServer service;
    // A reference to the pointer, since the connection is made later and a copy would stay null.
    QTcpSocket*& peer = service.peer;
    QByteArray& fromClient = service.fromClient;
    auto channel = TcpWsChannel::open(service.url(), {{"X-Kavru-App-Version", "1.0.9"}});
    bool upgraded = false;
    bool closed = false;
    std::vector<QByteArray> texts;
    QObject::connect(channel.get(), &WsChannel::upgraded, [&] { upgraded = true; });
    QObject::connect(channel.get(), &WsChannel::textReceived, [&](const QByteArray& t) { texts.push_back(t); });
    QObject::connect(channel.get(), &WsChannel::closed, [&] { closed = true; });
    ASSERT_TRUE(pumpUntil([&] { return upgraded; }));

    // Long enough to need the 16-bit length form.
    const QByteArray big(300, 'x');
    // A ping, a text in two fragments with a ping between them, a binary message, a plain text.
    peer->write(serverFrame(0x89, "hi") + serverFrame(0x01, "{\"type\":") + serverFrame(0x89, "") +
                serverFrame(0x80, "\"frag\"}") + serverFrame(0x82, "bin") + serverFrame(0x81, big));
    // Two texts from six frames: the fragments are joined across the ping, and the binary message
    // isn't reported as text.
    ASSERT_TRUE(pumpUntil([&] { return texts.size() == 2; }));
    EXPECT_EQ(texts[0], QByteArray("{\"type\":\"frag\"}"));
    EXPECT_EQ(texts[1], big);
    channel->sendText(QStringLiteral("çay"));
    ASSERT_TRUE(pumpUntil([&] { return clientFrames(fromClient).size() == 3; }));
    const auto frames = clientFrames(fromClient);
    // Pongs repeat the payload of their ping and keep the order in which the pings came.
    EXPECT_EQ(frames[0], (std::pair<int, QByteArray>{0xA, "hi"}));
    EXPECT_EQ(frames[1], (std::pair<int, QByteArray>{0xA, ""}));
    EXPECT_EQ(frames[2], (std::pair<int, QByteArray>{0x1, QStringLiteral("çay").toUtf8()}));

    // The service closes with a reason.
    QByteArray close;
    close.append(char(0x03));
    close.append(char(0xF0));  // 1008
    peer->write(serverFrame(0x88, close + "suspended"));
    ASSERT_TRUE(pumpUntil([&] { return closed; }));
    EXPECT_EQ(channel->closeReason(), QStringLiteral("suspended"));
}

TEST(WsFraming, ABacklogArrivesWholeInOrderWhileTheLoopKeepsTurning) {
    UpgradingServer service;
    auto channel = TcpWsChannel::open(service.url(), {});
    bool upgraded = false;
    std::vector<QByteArray> texts;
    std::vector<size_t> receivedAtTurn;
    QObject::connect(channel.get(), &WsChannel::upgraded, [&] { upgraded = true; });
    QObject::connect(channel.get(), &WsChannel::textReceived, [&](const QByteArray& t) {
        texts.push_back(t);
        QThread::usleep(100);  // a listener with real work to do
    });
    ASSERT_TRUE(pumpUntil([&] { return upgraded && service.peer; }));

    // Thousands of frames in one write, mostly taken in by one read.
    constexpr int kFrames = 2000;
    QByteArray burst;
    // The dot after the number keeps frame 1 from matching frame 10 in the prefix check.
    for (int i = 0; i < kFrames; ++i) burst += serverFrame(0x81, QByteArray::number(i) + QByteArray(150, '.'));
    service.peer->write(burst);
    service.peer->flush();
    QTimer turn;
    // A zero timer fires as the loop turns, so each entry is the number of texts received up to
    // that turn.
    QObject::connect(&turn, &QTimer::timeout, [&] { receivedAtTurn.push_back(texts.size()); });
    turn.start(0);
    ASSERT_TRUE(pumpUntil([&] { return texts.size() == size_t(kFrames); }));
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_TRUE(texts[size_t(i)].startsWith(QByteArray::number(i) + '.')) << "frame " << i;
    }
    // Each frame holds the loop for at least 0.1 ms, and one pass over the
    // buffer stops after a few milliseconds: the loop turned every few dozen
    // frames, not once per read.
    size_t largestPass = 0;
    // The difference between neighbours is what one turn delivered: entries 40 and 85 mean 45
    // frames. Starting at 1 also covers an empty list.
    for (size_t i = 1; i < receivedAtTurn.size(); ++i) {
        largestPass = std::max(largestPass, receivedAtTurn[i] - receivedAtTurn[i - 1]);
    }
    EXPECT_LE(largestPass, 100u);
}

TEST(WsFraming, PingsGoOutWhenAskedAndEveryFrameIsHeard) {
    UpgradingServer service;
    auto channel = TcpWsChannel::open(service.url(), {});
    bool upgraded = false;
    int heard = 0;
    QObject::connect(channel.get(), &WsChannel::upgraded, [&] { upgraded = true; });
    QObject::connect(channel.get(), &WsChannel::heard, [&] { ++heard; });
    ASSERT_TRUE(pumpUntil([&] { return upgraded; }));
    channel->ping();
    ASSERT_TRUE(pumpUntil([&] { return clientFrames(service.fromClient).size() == 1; }));
    EXPECT_EQ(clientFrames(service.fromClient)[0], (std::pair<int, QByteArray>{0x9, ""}));
    // Neither the upgrade answer nor the client's own ping counts as hearing from the service.
    EXPECT_EQ(heard, 0);
    service.peer->write(serverFrame(0x8A, ""));  // the pong
    ASSERT_TRUE(pumpUntil([&] { return heard == 1; }));
    service.peer->write(serverFrame(0x81, "{}"));
    ASSERT_TRUE(pumpUntil([&] { return heard == 2; }));
}

// The manager against a loopback service that answers pings until it stops
// answering, as a half-open connection does: given up after two silent ping
// intervals of the manual clock, then reconnected as after any loss.
TEST(WsFraming, AServiceThatStopsAnsweringIsGivenUpAndReconnected) {
    UpgradingServer service;
    ManualClock clock;
    auto tokens = std::make_shared<test::FakeTokens>();
    tokens->access = QStringLiteral("t");
    WsManager::Options o;
    o.tokens = tokens;
    o.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(service.server.serverPort()));
    // A fixed value takes chance out of the reconnect delay, so the 1000 ms advance below is
    // enough.
    o.random = [] { return 0.0; };
    WsManager ws(clock, std::move(o));
    test::run(ws.start());
    ASSERT_TRUE(pumpUntil([&] { return ws.state() == WsConnectionState::connected; }));

    bool answering = true;
    int pingsSeen = 0;
    // Kept because the server's pointer will move to the new connection.
    QTcpSocket* first = service.peer;
    // Connected after the server's own handler, and Qt calls handlers in that order, so the new
    // bytes are already in the buffer.
    QObject::connect(first, &QTcpSocket::readyRead, [&] {
        const auto frames = clientFrames(service.fromClient);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            // The buffer isn't trimmed here, so earlier pings are decoded again and must be
            // skipped. The count doubles as an index, which relies on pings being the only frames
            // sent.
            if (frames[i].first != 0x9 || int(i) < pingsSeen) continue;
            ++pingsSeen;
            if (answering) first->write(serverFrame(0x8A, frames[i].second));
        }
    });
    for (int i = 1; i <= 3; ++i) {
        clock.advance(WsManager::kPingIntervalMs);
        // Waits for the pong to be recorded as well as the ping seen; otherwise the next advance
        // could count an answer still under way as silence.
        ASSERT_TRUE(pumpUntil([&] { return pingsSeen == i && ws.lastHeardAtMs() == clock.nowMs(); })) << i;
    }
    EXPECT_EQ(ws.state(), WsConnectionState::connected);  // thirty seconds, alive by its answers

    answering = false;
    clock.advance(WsManager::kPingIntervalMs);
    ASSERT_TRUE(pumpUntil([&] { return pingsSeen == 4; }));
    EXPECT_EQ(ws.state(), WsConnectionState::connected);
    clock.advance(WsManager::kPingIntervalMs);
    // Checked without pumping: the manager gives up within the clock's advance itself.
    EXPECT_EQ(ws.state(), WsConnectionState::reconnecting);
    ASSERT_TRUE(pumpUntil([&] { return first->state() == QAbstractSocket::UnconnectedState; }));

    // Makes the server ready to answer a second handshake; with the flag still set, the new client
    // would wait for an upgrade that never comes.
    service.peer = nullptr;
    service.fromClient.clear();
    service.upgradedSent = false;
    clock.advance(1000);
    ASSERT_TRUE(pumpUntil([&] { return ws.state() == WsConnectionState::connected; }));
    EXPECT_NE(service.peer, first);
    test::run(ws.stop());
}

TEST(WsFraming, AnswerThatIsNoUpgradeFails) {
    struct Row {
        QByteArray answer;
        std::optional<int> status;
    };
    // A refusal passes on its HTTP status. A 101 with the wrong accept value and an unreadable
    // answer both fail without one.
    const std::vector<Row> rows = {
        {"HTTP/1.1 426 Upgrade Required\r\nContent-Length: 0\r\n\r\n", 426},
        {"HTTP/1.1 429 Too Many Requests\r\n\r\n", 429},
        {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nSec-WebSocket-Accept: wrong\r\n\r\n", std::nullopt},
        {"garbage\r\n\r\n", std::nullopt},
    };
    for (const auto& row : rows) {
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server, &QTcpServer::newConnection, [&] {
            QTcpSocket* peer = server.nextPendingConnection();
            QObject::connect(peer, &QTcpSocket::readyRead, [peer, &row] {
                peer->readAll();
                peer->write(row.answer);
            });
        });
        auto channel = TcpWsChannel::open(QUrl(QStringLiteral("ws://127.0.0.1:%1/v1/ws").arg(server.serverPort())), {});
        // The outer optional tells whether the signal came, the inner one whether it carried a
        // status. A single optional couldn't tell a failure without status from no failure yet.
        std::optional<std::optional<int>> failed;
        bool upgraded = false;
        QObject::connect(channel.get(), &WsChannel::upgradeFailed, [&](std::optional<int> s) { failed = s; });
        QObject::connect(channel.get(), &WsChannel::upgraded, [&] { upgraded = true; });
        ASSERT_TRUE(pumpUntil([&] { return failed.has_value(); })) << row.answer.toStdString();
        EXPECT_EQ(*failed, row.status) << row.answer.toStdString();
        EXPECT_FALSE(upgraded);
    }
}

}  // namespace
}  // namespace kavru
