/*
 * Runs the client side of a WebSocket over a plain or TLS socket, from the HTTP upgrade to the
 * close. Once connected, the upgrade request goes out, and arriving bytes collect in buffer_,
 * where the answer is checked before what follows it is decoded as frames. Fragments are joined in
 * message_, and whole text messages leave as signals. Sending and receiving share three flags:
 * upgraded_ opens the way for frames, closeSent_ keeps the close frame to one, and finished_ stops
 * further sending and signals. A close frame must therefore be written before finished_ is set.
 */
#include "core/network/ws_channel.h"

#include "base/log/log.h"

#include <QCoroSignal>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QTcpSocket>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTimer>

#include <chrono>

namespace kavru {

namespace {

constexpr quint8 kText = 0x1;
constexpr quint8 kBinary = 0x2;
constexpr quint8 kContinuation = 0x0;
constexpr quint8 kClose = 0x8;
constexpr quint8 kPing = 0x9;
constexpr quint8 kPong = 0xA;
constexpr qsizetype kMaxHandshakeBytes = 16 * 1024;

// Supplies both the handshake key and the frame masks, drawn byte by byte from the system
// generator.
QByteArray randomBytes(int count) {
    QByteArray out(count, Qt::Uninitialized);
    for (int i = 0; i < count; ++i) {
        out[i] = char(QRandomGenerator::system()->bounded(256));
    }
    return out;
}

// Computes the Sec-WebSocket-Accept value that a WebSocket server must return for this key. The
// hash covers the Base64 text of the key as sent in the request, not the 16 raw bytes behind it.
QByteArray acceptFor(const QByteArray& key) {
    return QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
}

}  // namespace

// Signals are connected before the connection attempt starts, so an early error still reaches
// fail(). The key is made once here because readHandshake() must check the answer against the same
// key that onConnected() sent.
TcpWsChannel::TcpWsChannel(const QUrl& url, const std::vector<HttpHeader>& headers)
    : url_(url), headers_(headers), key_(randomBytes(16).toBase64()) {
    const bool secure = url.scheme() == QLatin1String("wss");
    if (secure) {
        socket_ = std::make_unique<QSslSocket>();
    } else {
        socket_ = std::make_unique<QTcpSocket>();
    }
    more_.setSingleShot(true);
    more_.setInterval(1);
    more_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&more_, &QTimer::timeout, this, [this] { readFrames(); });
    QObject::connect(socket_.get(), &QTcpSocket::readyRead, this, [this] { onReadable(); });
    QObject::connect(socket_.get(), &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // The socket's own error text is not logged: it may name the address.
        log::debug("Socket", QStringLiteral("socket error %1").arg(int(error)));
        fail(std::nullopt);
    });
    // An error and a disconnect can both be reported for one broken connection. Both lead to
    // fail(), where finished_ lets just the first one through.
    QObject::connect(socket_.get(), &QAbstractSocket::disconnected, this, [this] { fail(std::nullopt); });
    // A port in the URL wins; otherwise wss uses 443 and other schemes use 80.
    const quint16 port = quint16(url.port(secure ? 443 : 80));
    if (secure) {
        auto* ssl = static_cast<QSslSocket*>(socket_.get());
        // Over TLS the request waits for encrypted, which comes after the TLS handshake, while
        // connected comes before it.
        QObject::connect(ssl, &QSslSocket::encrypted, this, [this] { onConnected(); });
        ssl->connectToHostEncrypted(url.host(), port);
    } else {
        QObject::connect(socket_.get(), &QTcpSocket::connected, this, [this] { onConnected(); });
        socket_->connectToHost(url.host(), port);
    }
}

TcpWsChannel::~TcpWsChannel() {
    finished_ = true;
    if (socket_) {
        // The connections are cut first because abort() can emit disconnected, which would run the
        // handlers on an object being destroyed.
        socket_->disconnect(this);
        socket_->abort();
    }
}

std::shared_ptr<WsChannel> TcpWsChannel::open(const QUrl& url, const std::vector<HttpHeader>& headers) {
    return std::make_shared<TcpWsChannel>(url, headers);
}

// Writes the upgrade request. An empty path becomes "/", so a URL with just the query x=1 asks for
// "/?x=1". The Host header names the port only when the URL spells it out.
void TcpWsChannel::onConnected() {
    QByteArray target = url_.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty()) {
        target = "/";
    }
    if (url_.hasQuery()) {
        target += "?" + url_.query(QUrl::FullyEncoded).toLatin1();
    }
    QByteArray host = url_.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':')) {
        host = "[" + host + "]";  // an IPv6 literal
    }
    if (url_.port() != -1) {
        host += ":" + QByteArray::number(url_.port());
    }
    QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: " + host +
                         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key_ +
                         "\r\nSec-WebSocket-Version: 13\r\n";
    for (const auto& h : headers_) {
        request += h.name + ": " + h.value + "\r\n";
    }
    request += "\r\n";
    socket_->write(request);
}

void TcpWsChannel::onReadable() {
    if (finished_) {
        return;
    }
    buffer_ += socket_->readAll();
    // The first frames may arrive in the same read as the end of the answer, so a completed
    // handshake goes straight on to readFrames() instead of waiting for another readyRead.
    if (!upgraded_) {
        if (!readHandshake()) {
            return;
        }
    }
    readFrames();
}

// True once the upgrade completed; fails the channel on a refusal.
bool TcpWsChannel::readHandshake() {
    const qsizetype end = buffer_.indexOf("\r\n\r\n");
    if (end < 0) {
        // The blank line that ends the headers may still be on its way, so the bytes are kept, but
        // just up to 16384 without it.
        if (buffer_.size() > kMaxHandshakeBytes) {
            fail(std::nullopt);
        }
        return false;
    }
    const QByteArray head = buffer_.left(end);
    // Removes the head and its four terminator bytes; whatever remains is already frame data.
    buffer_.remove(0, end + 4);
    const QList<QByteArray> lines = head.split('\n');
    // For example, "HTTP/1.1 101 Switching Protocols" gives "HTTP/1.1" and "101" as its first two
    // parts. value() yields an empty array for a missing part, so a short line fails the check
    // below.
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    bool ok = false;
    const int status = statusLine.value(1).toInt(&ok);
    if (!statusLine.value(0).startsWith("HTTP/1.") || !ok || status < 100 || status > 599) {
        fail(std::nullopt);
        return false;
    }
    // A well-formed status other than 101 is handed on, so a 429 reaches listeners as
    // upgradeFailed(429).
    if (status != 101) {
        fail(status);
        return false;
    }
    QByteArray accept;
    bool upgradeHeader = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Skips lines without a colon (-1) and lines with an empty name (0).
        if (colon <= 0) {
            continue;
        }
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "sec-websocket-accept") {
            accept = value;
        } else if (name == "upgrade" && value.toLower() == "websocket") {
            upgradeHeader = true;
        }
    }
    if (!upgradeHeader || accept != acceptFor(key_)) {
        log::warning("Socket", "the service's upgrade answer did not match the request");
        fail(std::nullopt);
        return false;
    }
    // Set before the signal so that a listener can send from its slot; sendFrame() drops frames
    // until then. The listener may also close the channel, hence the check on return.
    upgraded_ = true;
    emit upgraded();
    return !finished_;
}

// Frames are taken from the front of the buffer by a read position, and the
// buffer is compacted once at the end (not per frame: a reconnect can bring
// megabytes in one read). One pass runs for a few milliseconds at most; what
// is left continues on the next loop turn, so a large backlog never holds
// the event loop for long. A pass started while one is running (a listener
// that spins the loop) leaves the frames to the running one.
void TcpWsChannel::readFrames() {
    if (reading_) {
        return;
    }
    reading_ = true;
    QElapsedTimer slice;
    slice.start();
    qsizetype pos = 0;
    bool heardThisPass = false;
    // Runs on each way out of the pass and drops just the frames already consumed. Bytes that a
    // nested onReadable() appends go to the end, so pos stays valid.
    const auto done = qScopeGuard([this, &pos] {
        buffer_.remove(0, pos);
        reading_ = false;
    });
    while (!finished_ && buffer_.size() - pos >= 2) {
        if (slice.elapsed() >= kReadSliceMs) {
            // A short timer, not a queued call or a zero timer: those run
            // again before the loop gets to other timers and input, which
            // would wait until the whole backlog is read.
            if (!more_.isActive()) {
                more_.start();
            }
            return;
        }
        // The bytes 0x81 0x05 mean a final text frame with 5 payload bytes after a 2-byte header.
        // With 0x81 0x7E 0x01 0x00 the length is in the next two bytes, 256, and the payload
        // starts at offset 4.
        const auto b0 = quint8(buffer_[pos]);
        const auto b1 = quint8(buffer_[pos + 1]);
        const bool fin = b0 & 0x80;
        const quint8 opcode = b0 & 0x0F;
        const bool masked = b1 & 0x80;
        quint64 length = b1 & 0x7F;
        qsizetype offset = 2;
        if (length == 126) {
            // Returning before pos moves leaves the partial frame in place, to be decoded from its
            // first byte when more data arrives.
            if (buffer_.size() - pos < 4) {
                return;
            }
            length = (quint64(quint8(buffer_[pos + 2])) << 8) | quint8(buffer_[pos + 3]);
            offset = 4;
        } else if (length == 127) {
            if (buffer_.size() - pos < 10) {
                return;
            }
            length = 0;
            for (int i = 0; i < 8; ++i) {
                length = (length << 8) | quint8(buffer_[pos + 2 + i]);
            }
            offset = 10;
        }
        // The length is compared while still unsigned, before the casts to qsizetype below, so a
        // huge 64-bit value cannot turn negative there.
        if (masked || (b0 & 0x70) || length > quint64(kTransportMessageLimitBytes)) {
            // A service never masks, uses no extensions, and stays below the limit.
            log::warning("Socket", "protocol error from the service; closing");
            socket_->abort();
            fail(std::nullopt);
            return;
        }
        if (quint64(buffer_.size() - pos - offset) < length) {
            return;
        }
        const QByteArray payload = buffer_.mid(pos + offset, qsizetype(length));
        // Moved before any signal is emitted, so the frame counts as consumed even if a listener
        // ends the channel.
        pos += offset + qsizetype(length);
        if (!heardThisPass) {
            heardThisPass = true;
            emit heard();
            if (finished_) {
                return;
            }
        }
        // Control frames may sit between fragments and leave message_ and inMessage_ alone: text
        // "Hel" without fin, a ping, then a final continuation "lo" still deliver "Hello".
        switch (opcode) {
        case kText:
        case kBinary:
            message_ = payload;
            messageIsText_ = opcode == kText;
            inMessage_ = !fin;
            break;
        case kContinuation:
            if (!inMessage_) {
                continue;
            }
            message_ += payload;
            inMessage_ = !fin;
            // The check above limits one frame; this one limits the sum, so two fragments of 40
            // MiB each fail here.
            if (message_.size() > kTransportMessageLimitBytes) {
                socket_->abort();
                fail(std::nullopt);
                return;
            }
            break;
        case kPing:
            sendFrame(kPong, payload);
            continue;
        case kPong:
            continue;
        case kClose:
            // The payload is a 2-byte code followed by the reason text. The reason is stored
            // before finish() so that listeners of closed can read it, and the reply echoes just
            // the code.
            if (payload.size() >= 2) {
                closeReason_ = QString::fromUtf8(payload.mid(2));
            }
            if (!closeSent_) {
                sendFrame(kClose, payload.left(2));
                closeSent_ = true;
            }
            socket_->disconnectFromHost();
            finish();
            return;
        default:
            continue;
        }
        // A continuation does not carry the message's type, so messageIsText_ remembers it from
        // the first frame. Binary messages are assembled too, but dropped here.
        if (!inMessage_ && (opcode == kText || opcode == kBinary || opcode == kContinuation)) {
            if (messageIsText_) {
                emit textReceived(message_);
            }
            message_.clear();
        }
    }
}

// Writes one masked frame with fin set, so messages go out unfragmented. Lengths take the shortest
// form: 5 is the single byte 0x85, and 300 becomes 0xFE 0x01 0x2C. The 14 reserved bytes cover the
// largest header: 2, plus 8 for the length and 4 for the mask.
void TcpWsChannel::sendFrame(quint8 opcode, const QByteArray& payload) {
    if (finished_ || !upgraded_) {
        return;
    }
    QByteArray frame;
    frame.reserve(payload.size() + 14);
    frame.append(char(0x80 | opcode));
    const auto size = quint64(payload.size());
    if (size < 126) {
        frame.append(char(0x80 | size));
    } else if (size <= 0xFFFF) {
        frame.append(char(0x80 | 126));
        frame.append(char((size >> 8) & 0xFF));
        frame.append(char(size & 0xFF));
    } else {
        frame.append(char(0x80 | 127));
        for (int i = 7; i >= 0; --i) {
            frame.append(char((size >> (8 * i)) & 0xFF));
        }
    }
    const QByteArray mask = randomBytes(4);
    frame.append(mask);
    const qsizetype start = frame.size();
    frame.append(payload);
    // The mask repeats every four bytes, counted from the start of the payload and not of the
    // frame.
    for (qsizetype i = 0; i < payload.size(); ++i) {
        frame[start + i] = char(frame[start + i] ^ mask[i % 4]);
    }
    socket_->write(frame);
}

void TcpWsChannel::sendText(const QString& text) {
    sendFrame(kText, text.toUtf8());
}

void TcpWsChannel::ping() {
    if (!closeSent_) {
        sendFrame(kPing, QByteArray());
    }
}

// Before the upgrade, listeners get upgradeFailed and then closed; afterwards the status is
// ignored and just closed follows. finished_ is set before emitting, so a slot that leads back
// here does nothing.
void TcpWsChannel::fail(std::optional<int> refusedStatus) {
    if (finished_) {
        return;
    }
    if (!upgraded_) {
        finished_ = true;
        emit upgradeFailed(refusedStatus);
        emit closed();
        return;
    }
    finish();
}

void TcpWsChannel::finish() {
    if (finished_) {
        return;
    }
    finished_ = true;
    emit closed();
}

QCoro::Task<> TcpWsChannel::close() {
    if (socket_->state() == QAbstractSocket::UnconnectedState) {
        co_return;
    }
    // The close frame has to go out before finished_ is set, since sendFrame() discards everything
    // after that.
    if (upgraded_ && !closeSent_ && !finished_) {
        QByteArray code;
        code.append(char(0x03));
        code.append(char(0xE8));  // 1000, normal closure
        sendFrame(kClose, code);
        closeSent_ = true;
    }
    finished_ = true;
    if (!upgraded_) {
        socket_->abort();
        co_return;
    }
    socket_->disconnectFromHost();
    // disconnectFromHost() may complete at once, and waiting for a signal that has already fired
    // would take the full two seconds. The channel must stay alive during the wait, as socket_ is
    // used again after it.
    if (socket_->state() != QAbstractSocket::UnconnectedState) {
        // The peer has two seconds to finish the close, then the socket is dropped.
        co_await qCoro(socket_.get(), &QAbstractSocket::disconnected, std::chrono::milliseconds(2000));
        if (socket_->state() != QAbstractSocket::UnconnectedState) {
            socket_->abort();
        }
    }
}

}  // namespace kavru
