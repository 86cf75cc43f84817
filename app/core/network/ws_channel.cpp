#include "core/network/ws_channel.h"

#include "base/log/log.h"

#include <QCoroSignal>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QWebSocket>

#include <chrono>

namespace kavru {

std::optional<int> refusedUpgradeStatus(const QString& errorString) {
    static const QRegularExpression pattern(QStringLiteral("Unhandled http status code: (\\d{3})\\b"));
    const QRegularExpressionMatch match = pattern.match(errorString);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match.captured(1).toInt();
}

QtWsChannel::QtWsChannel(const QUrl& url, const std::vector<HttpHeader>& headers, int pingIntervalMs)
    : socket_(std::make_unique<QWebSocket>()), ping_(std::make_unique<QTimer>()) {
    socket_->setMaxAllowedIncomingMessageSize(kTransportMessageLimitBytes);
    QObject::connect(socket_.get(), &QWebSocket::connected, this, [this] {
        upgraded_ = true;
        if (ping_->interval() > 0) {
            ping_->start();
        }
        emit upgraded();
    });
    QObject::connect(socket_.get(), &QWebSocket::textMessageReceived, this, [this](const QString& text) {
        if (!finished_) {
            emit textReceived(text);
        }
    });
    QObject::connect(socket_.get(), QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, [this](QAbstractSocket::SocketError error) {
        if (finished_) {
            return;
        }
        // The error text may carry the address, and with it the token: it is
        // read for the refusal status and never logged.
        const std::optional<int> status = refusedUpgradeStatus(socket_->errorString());
        log::debug("Socket", QStringLiteral("socket error %1%2")
                                 .arg(int(error))
                                 .arg(status ? QStringLiteral(" (upgrade refused with %1)").arg(*status) : QString()));
        if (!upgraded_) {
            finished_ = true;
            ping_->stop();
            emit upgradeFailed(status);
            emit closed();
            return;
        }
        finish();
    });
    QObject::connect(socket_.get(), &QWebSocket::disconnected, this, [this] {
        if (finished_) {
            return;
        }
        closeReason_ = socket_->closeReason();
        if (!upgraded_) {
            finished_ = true;
            ping_->stop();
            emit upgradeFailed(std::nullopt);
            emit closed();
            return;
        }
        finish();
    });
    ping_->setInterval(pingIntervalMs > 0 ? pingIntervalMs : 0);
    QObject::connect(ping_.get(), &QTimer::timeout, this, [this] { socket_->ping(); });

    QNetworkRequest request(url);
    for (const auto& h : headers) {
        request.setRawHeader(h.name, h.value);
    }
    socket_->open(request);
}

QtWsChannel::~QtWsChannel() {
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
}

void QtWsChannel::finish() {
    if (finished_) {
        return;
    }
    finished_ = true;
    ping_->stop();
    emit closed();
}

void QtWsChannel::sendText(const QString& text) {
    if (!finished_) {
        socket_->sendTextMessage(text);
    }
}

QCoro::Task<> QtWsChannel::close() {
    if (socket_->state() == QAbstractSocket::UnconnectedState) {
        co_return;
    }
    socket_->close(QWebSocketProtocol::CloseCodeNormal);
    if (socket_->state() != QAbstractSocket::UnconnectedState) {
        // The peer has two seconds to answer the close, then the socket is dropped.
        co_await qCoro(socket_.get(), &QWebSocket::disconnected, std::chrono::milliseconds(2000));
        if (socket_->state() != QAbstractSocket::UnconnectedState) {
            socket_->abort();
        }
    }
}

QString QtWsChannel::closeReason() const { return closeReason_.isEmpty() ? socket_->closeReason() : closeReason_; }

std::shared_ptr<WsChannel> QtWsChannel::open(const QUrl& url, const std::vector<HttpHeader>& headers, int pingIntervalMs) {
    return std::make_shared<QtWsChannel>(url, headers, pingIntervalMs);
}

} // namespace kavru
