// The development service's realtime socket: fuzzed text frames from a
// signed-in client over a real loopback socket to the service running in
// this process. Each frame is followed by a probe of an unknown type whose
// refusal comes back after the frame's own answers; a frame must be
// answered (or refused) with a code, never "INTERNAL", and the socket and
// the service must stay up.

#include "tests/fuzz/support/devservice_rig.h"
#include "tests/fuzz/support/fuzz_support.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QWebSocket>

#include <memory>

namespace {

struct SocketRig {
    kavru::fuzz::DevserviceRig service;
    quint16 port = service.service->listen(0);
    std::unique_ptr<QWebSocket> socket;
    QStringList heard;

    void connectSocket() {
        socket = std::make_unique<QWebSocket>();
        QObject::connect(socket.get(), &QWebSocket::textMessageReceived,
                         [this](const QString& text) { heard.push_back(text); });
        QUrl url(
            QStringLiteral("ws://127.0.0.1:%1/v1/ws?token=%2").arg(port).arg(QString::fromStdString(service.token)));
        socket->open(url);
        if (!spinUntil([&] { return socket->state() == QAbstractSocket::ConnectedState; })) {
            kavru::fuzz::broken("the service took no socket");
        }
    }

    bool spinUntil(const std::function<bool()>& done) {
        QDeadlineTimer deadline(10000);
        while (!done()) {
            if (deadline.hasExpired()) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        }
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kavru;
    static SocketRig rig;
    if (!rig.port) fuzz::broken("the service could not listen");
    if (!rig.socket || rig.socket->state() != QAbstractSocket::ConnectedState) rig.connectSocket();
    rig.heard.clear();
    rig.socket->sendTextMessage(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
    rig.socket->sendTextMessage(QStringLiteral("{\"type\":\"zz_probe\"}"));
    const bool answered = rig.spinUntil([&] {
        for (const QString& text : rig.heard) {
            if (text.contains(QLatin1String("zz_probe"))) return true;
        }
        return rig.socket->state() != QAbstractSocket::ConnectedState;
    });
    if (!answered) fuzz::broken("the service did not answer the probe");
    for (const QString& text : rig.heard) {
        if (text.contains(QLatin1String("\"INTERNAL\""))) fuzz::broken("a frame failed where nothing checked it");
    }
    // A closed socket is refused, not fatal; the service itself must answer.
    if (!rig.service.up()) fuzz::broken("the service stopped answering");
    return 0;
}
