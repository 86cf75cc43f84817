/*
 * Carries one line of UTF-8 text from a second start to the first over a local socket. Both sides
 * derive the same socket path from the user id and data folder, so a successful connection means
 * that a program for that pair is running. The sender works with blocking waits, as it runs before
 * the event loop; the server is driven by signals and gives each connection its own timer. The
 * newline marks the end of the message on both sides.
 */
#include "host/link_handoff.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace kavru::host {

namespace {

bool peerIsThisUser(const QLocalSocket& socket) {
    struct ucred cred {};
    socklen_t size = sizeof(cred);
    const auto fd = static_cast<int>(socket.socketDescriptor());
    // The kernel supplies the peer's user id, not the peer itself. A failed query counts as a
    // different user.
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return false;
    return cred.uid == getuid();
}

}  // namespace

QString handoffSocketPath(const QString& runtimeDir, const QString& dataFolder) {
    if (runtimeDir.isEmpty() || !QDir(runtimeDir).exists()) return {};
    // Cleaning the path first gives /a/b and /a/b/ the same key. Sixteen hex digits keep the name
    // short, as socket paths have a small length limit. User 1000 gets kavru-1000-, the key, then
    // .sock.
    const QByteArray key =
        QCryptographicHash::hash(QDir::cleanPath(dataFolder).toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QDir(runtimeDir).filePath(QStringLiteral("kavru-%1-%2.sock").arg(getuid()).arg(QString::fromLatin1(key)));
}

std::optional<QString> linkArgument(const QStringList& arguments) {
    // Index 0 is the program's own name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg.isEmpty() || arg.startsWith(QLatin1Char('-'))) continue;
        return arg;
    }
    return std::nullopt;
}

bool handOver(const QString& socketPath, const QString& link) {
    if (socketPath.isEmpty()) return false;
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    // Nobody listening is the normal case for a first start; the caller then becomes the server.
    if (!socket.waitForConnected(1000)) return false;
    QByteArray line = link.toUtf8();
    // A newline inside the link would end the message early, so it becomes a space.
    line.replace('\n', ' ');
    line.append('\n');
    // The limit counts UTF-8 bytes with the newline, so a link may take up to 4095.
    if (line.size() > kMaxHandoffLine) return false;
    socket.write(line);
    if (!socket.waitForBytesWritten(kHandoffReadMs)) return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kHandoffReadMs);
    return true;
}

HandoffServer::HandoffServer(QObject* parent) : QObject(parent) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &HandoffServer::accept);
}

bool HandoffServer::listen(const QString& socketPath) {
    if (socketPath.isEmpty()) return false;
    // With access options the server binds beside the path and renames its
    // socket over it, so a dead program's socket is replaced; without a
    // rename (some file systems) remove it first.
    if (server_.listen(socketPath)) return true;
    QLocalServer::removeServer(socketPath);
    return server_.listen(socketPath);
}

void HandoffServer::accept() {
    // One signal can stand for several waiting connections, so the queue is drained.
    while (QLocalSocket* raw = server_.nextPendingConnection()) {
        QPointer<QLocalSocket> socket(raw);
        if (!peerIsThisUser(*raw)) {
            raw->abort();
            raw->deleteLater();
            continue;
        }
        // As a child of the socket, the timer is deleted with it.
        auto* limit = new QTimer(raw);
        limit->setSingleShot(true);
        // A coarse timer may end up to 5 % early; the line has its full 2 s.
        limit->setTimerType(Qt::PreciseTimer);
        connect(limit, &QTimer::timeout, raw, [socket] {
            if (socket) {
                socket->abort();
                socket->deleteLater();
            }
        });
        limit->start(kHandoffReadMs);
        connect(raw, &QLocalSocket::disconnected, raw, &QObject::deleteLater);
        connect(raw, &QLocalSocket::readyRead, this, [this, socket, limit] {
            if (!socket) return;
            // Data may arrive in pieces, so an unfinished line waits for the next signal unless
            // over 4096 bytes are already buffered.
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxHandoffLine) {
                    socket->abort();
                    socket->deleteLater();
                }
                return;
            }
            const QByteArray line = socket->readLine(kMaxHandoffLine + 1);
            limit->stop();
            socket->disconnectFromServer();
            // A line cut by the read limit has no newline and is dropped. A bare newline yields an
            // empty link, the wish to raise the window.
            if (!line.endsWith('\n')) return;
            emit received(QString::fromUtf8(line.chopped(1)).trimmed());
        });
    }
}

}  // namespace kavru::host
