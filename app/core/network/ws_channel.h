#pragma once

#include "core/network/http_client.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTcpSocket;
class QTimer;

namespace kavru {

// Inbound text messages above this size are dropped with a log line (the
// service's largest frames, history-sized channel payloads, stay far below).
inline constexpr qsizetype kMaxInboundFrameBytes = 16 * 1024 * 1024;
// Above this the transport itself gives up on a message and closes the
// socket, so a broken peer cannot make us buffer without bound.
inline constexpr qsizetype kTransportMessageLimitBytes = 64 * 1024 * 1024;

// One realtime socket as WsManager sees it. Signals are emitted on the loop
// thread; after `closed` nothing more is emitted.
class WsChannel : public QObject {
    Q_OBJECT
public:
    ~WsChannel() override = default;

    virtual void sendText(const QString& text) = 0;
    // Sends a ping; a live peer's pong arrives as `heard`.
    virtual void ping() = 0;
    // Closes the outgoing side; completes when the socket has closed (or a
    // short cap passed). Safe to call more than once.
    virtual QCoro::Task<> close() = 0;
    // The reason the service gave when it closed the socket.
    virtual QString closeReason() const = 0;

signals:
    // The upgrade completed.
    void upgraded();
    // The upgrade failed; `refusedStatus` is the HTTP status when the service
    // refused it (426, 429, ...), none for any other failure.
    void upgradeFailed(std::optional<int> refusedStatus);
    // One text message, as the UTF-8 bytes it arrived in.
    void textReceived(const QByteArray& utf8);
    // Frames of any kind arrived (text, ping, pong, close): the peer is alive.
    void heard();
    // The socket ended (closed by either side, or failed after the upgrade).
    void closed();
};

// Opens a socket at the address with the upgrade headers.
using WsOpener = std::function<std::shared_ptr<WsChannel>(const QUrl& url, const std::vector<HttpHeader>& headers)>;

// The socket over Qt's TCP (and TLS) sockets. The upgrade step and the
// framing are done here rather than by Qt WebSockets, whose 6.4 release
// reports a refused upgrade only through an error text and does not always
// recover from one. Client frames are masked; pings go out when asked;
// the service's close reason is kept.
class TcpWsChannel : public WsChannel {
    Q_OBJECT
public:
    TcpWsChannel(const QUrl& url, const std::vector<HttpHeader>& headers);
    ~TcpWsChannel() override;

    void sendText(const QString& text) override;
    void ping() override;
    QCoro::Task<> close() override;
    QString closeReason() const override { return closeReason_; }

    static std::shared_ptr<WsChannel> open(const QUrl& url, const std::vector<HttpHeader>& headers);

    // The longest one pass over buffered frames holds the event loop; the
    // rest waits for the next loop turn.
    static constexpr qint64 kReadSliceMs = 4;

private:
    void onConnected();
    void onReadable();
    bool readHandshake();
    void readFrames();
    void sendFrame(quint8 opcode, const QByteArray& payload);
    void fail(std::optional<int> refusedStatus);
    void finish();

    std::unique_ptr<QTcpSocket> socket_;
    QUrl url_;
    std::vector<HttpHeader> headers_;
    QByteArray key_;
    QByteArray buffer_;
    QByteArray message_;
    bool messageIsText_ = false;
    bool inMessage_ = false;
    bool upgraded_ = false;
    bool finished_ = false;
    bool closeSent_ = false;
    bool reading_ = false;
    QTimer more_;  // the next pass over frames left in the buffer
    QString closeReason_;
};

}  // namespace kavru
