// The realtime socket's transport: our WebSocket client reading what a
// hostile service sends over a real loopback connection. The first byte
// picks the part: 'H', the rest is the service's answer to the upgrade;
// otherwise the upgrade is answered properly and the rest is the frames
// that follow (lengths, fragments, control frames, close reasons). The
// service then hangs up; the channel must end closed, having handed over
// only whole text messages within the limit.

#include "tests/fuzz/support/fuzz_support.h"

#include "core/network/ws_channel.h"
#include "core/network/ws_frames.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

struct TransportRig {
    QTcpServer server;
    QByteArray answer;  // what the service sends after the request
    bool answerIsUpgrade = false;

    TransportRig() {
        if (!server.listen(QHostAddress::LocalHost, 0)) kavru::fuzz::broken("no loopback port");
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            QTcpSocket* peer = server.nextPendingConnection();
            auto request = std::make_shared<QByteArray>();
            QObject::connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
            QObject::connect(peer, &QTcpSocket::readyRead, [this, peer, request] {
                *request += peer->readAll();
                if (!request->contains("\r\n\r\n") || request->isEmpty()) return;
                QByteArray out;
                if (answerIsUpgrade) {
                    out = answer;
                } else {
                    const qsizetype at = request->indexOf("Sec-WebSocket-Key: ") + 19;
                    const QByteArray key = request->mid(at, request->indexOf("\r\n", at) - at);
                    const QByteArray accept =
                        QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1)
                            .toBase64();
                    out =
                        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Accept: " +
                        accept + "\r\n\r\n" + answer;
                }
                request->clear();
                request->append("done");
                peer->write(out);
                peer->disconnectFromHost();
            });
        });
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kavru;
    static TransportRig rig;
    if (size < 1) return 0;
    rig.answerIsUpgrade = data[0] == 'H';
    rig.answer = fuzz::bytesOf(data + 1, size - 1);
    const QUrl url(QStringLiteral("ws://127.0.0.1:%1/v1/ws?token=t").arg(rig.server.serverPort()));
    auto channel = TcpWsChannel::open(url, {{"X-Kavru-App-Version", "1.0.9"}});
    bool closed = false;
    bool failed = false;
    QObject::connect(channel.get(), &WsChannel::closed, [&] { closed = true; });
    QObject::connect(channel.get(), &WsChannel::upgradeFailed, [&](std::optional<int>) { failed = true; });
    QObject::connect(channel.get(), &WsChannel::textReceived, [&](const QByteArray& text) {
        if (text.size() > kTransportMessageLimitBytes) fuzz::broken("a message above the transport's limit");
        (void)tryParseWsEvent(std::string_view(text.constData(), size_t(text.size())));
    });
    QDeadlineTimer deadline(10000);
    while (!closed && !failed) {
        if (deadline.hasExpired()) fuzz::broken("the channel did not end after the service hung up");
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return 0;
}
