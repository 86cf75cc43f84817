#include "core/network/ws_manager.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "base/log/log.h"
#include "base/random/random_source.h"
#include "core/network/api_client.h"
#include "core/network/api_exception.h"

#include <QCoreApplication>
#include <QUrlQuery>

#include <cmath>

namespace kavru {

namespace {

const char* stateName(WsConnectionState s) {
    switch (s) {
    case WsConnectionState::disconnected:
        return "disconnected";
    case WsConnectionState::connecting:
        return "connecting";
    case WsConnectionState::connected:
        return "connected";
    case WsConnectionState::reconnecting:
        return "reconnecting";
    }
    return "?";
}

}  // namespace

WsManager::WsManager(Clock& clock, Options options) : clock_(clock), options_(std::move(options)) {
    if (!options_.random) {
        options_.random = [] { return RandomSource::system().unit(); };
    }
    if (!options_.opener) {
        options_.opener = &TcpWsChannel::open;
    }
}

WsManager::~WsManager() {
    for (auto& c : socketConnections_) {
        QObject::disconnect(c);
    }
}

QUrl WsManager::buildWsUri(const QUrl& baseUrl, const QString& accessToken) {
    QUrl url;
    url.setScheme(baseUrl.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    url.setHost(baseUrl.host());
    if (baseUrl.port() != -1) {
        url.setPort(baseUrl.port());
    }
    url.setPath(QStringLiteral("/v1/ws"));
    url.setQuery(QStringLiteral("token=") + QString::fromLatin1(QUrl::toPercentEncoding(accessToken)),
                 QUrl::StrictMode);
    return url;
}

void WsManager::publish(WsConnectionState state) {
    if (state != state_) {
        log::debug("Socket", QStringLiteral("state %1").arg(QLatin1String(stateName(state))));
    }
    state_ = state;
    stateChanges_.add(state);
}

void WsManager::spawnConnect() {
    spawn(connectNow(), "socket connect");
}

QCoro::Task<> WsManager::start() {
    started_ = true;
    if (!connectivitySubscription_ && options_.connectivity) {
        connectivitySubscription_ = options_.connectivity->changes().listen(
            [this](const std::vector<NetworkKind>& networks) { onConnectivityChanged(networks); });
    }
    co_await connectNow();
}

QCoro::Task<> WsManager::stop() {
    started_ = false;
    paused_ = false;
    renewing_ = false;
    connectedRightAfterRenewal_ = false;
    ++renewEpoch_;
    reconnectTimer_.cancel();
    pauseGraceTimer_.cancel();
    connectsLimitTimer_.cancel();
    auto guard = lifetime_.guard();
    co_await guarded(guard, tearDownSocket());
    publish(WsConnectionState::disconnected);
}

QCoro::Task<> WsManager::connectNow() {
    if (!started_ || connectInProgress_ || paused_ || renewing_ || state_ == WsConnectionState::connecting) {
        co_return;
    }
    if (connectsLimitTimer_.active()) {
        co_return;
    }
    connectInProgress_ = true;
    auto guard = lifetime_.guard();
    const int64_t generation = options_.tokens->sessionGeneration();
    std::optional<QString> token;
    try {
        token = co_await guarded(guard, options_.tokens->getAccessToken());
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        connectInProgress_ = false;
        throw;
    }
    connectInProgress_ = false;
    if (!started_ || paused_) {
        co_return;
    }
    if (!token || token->isEmpty()) {
        publish(WsConnectionState::disconnected);
        scheduleReconnect();
        co_return;
    }
    spawn(tearDownSocket(), "socket tear-down");
    attemptToken_ = *token;
    attemptGeneration_ = generation;
    publish(WsConnectionState::connecting);
    std::shared_ptr<WsChannel> socket;
    const QUrl address = buildWsUri(options_.baseUrl, *token);
    // The address carries the access token: it is only ever logged redacted.
    log::debug("Socket", QStringLiteral("opening %1").arg(redactUrl(address.toString(QUrl::FullyEncoded))));
    try {
        socket = options_.opener(address, appVersionHeaders());
    } catch (...) {
        socket.reset();
    }
    if (!socket) {
        publish(WsConnectionState::disconnected);
        scheduleReconnect();
        co_return;
    }
    socket_ = socket;
    WsChannel* raw = socket.get();
    socketConnections_.push_back(
        QObject::connect(raw, &WsChannel::textReceived, raw, [this](const QByteArray& utf8) { onSocketData(utf8); }));
    socketConnections_.push_back(QObject::connect(raw, &WsChannel::heard, raw, [this, raw] { onHeard(raw); }));
    socketConnections_.push_back(
        QObject::connect(raw, &WsChannel::closed, raw, [this, raw] { handleSocketClosed(raw); }));
    socketConnections_.push_back(QObject::connect(raw, &WsChannel::upgraded, raw, [this, raw] { onUpgraded(raw); }));
    socketConnections_.push_back(QObject::connect(
        raw, &WsChannel::upgradeFailed, raw, [this, raw](std::optional<int> status) { onUpgradeFailed(raw, status); }));
    beginHandshake(socket);
}

void WsManager::beginHandshake(const std::shared_ptr<WsChannel>& socket) {
    WsChannel* raw = socket.get();
    handshakeTimer_ = clock_.singleShot(kHandshakeLimitMs, [this, raw] {
        log::debug("Socket", "upgrade not completed within 10 s");
        onUpgradeFailed(raw, std::nullopt);
    });
}

void WsManager::onUpgraded(WsChannel* socket) {
    if (socket != socket_.get()) {
        return;
    }
    handshakeTimer_.cancel();
    connectedRightAfterRenewal_ = false;
    ready_.insert(socket);
    backoffMs_ = 1000;
    // Pings go out every interval; the answers (or any other frame) show the
    // connection is alive. A half-open connection (after sleep, a dropped NAT
    // entry) hears nothing and is given up after two intervals.
    lastHeardAtMs_ = clock_.nowMs();
    pingTimer_ = clock_.periodic(kPingIntervalMs, [this] { pingOrGiveUp(); });
    silenceTimer_ = clock_.singleShot(kSilenceLimitMs, [this] { checkSilence(); });
    publish(WsConnectionState::connected);
}

void WsManager::onHeard(WsChannel* socket) {
    if (socket == socket_.get()) {
        lastHeardAtMs_ = clock_.nowMs();
    }
}

void WsManager::pingOrGiveUp() {
    if (!socket_ || !ready_.count(socket_.get())) {
        return;
    }
    if (clock_.nowMs() - lastHeardAtMs_ >= kSilenceLimitMs) {
        checkSilence();
        return;
    }
    socket_->ping();
}

void WsManager::checkSilence() {
    if (!socket_ || !ready_.count(socket_.get())) {
        return;
    }
    const int64_t quiet = clock_.nowMs() - lastHeardAtMs_;
    if (quiet < kSilenceLimitMs) {
        silenceTimer_ = clock_.singleShot(kSilenceLimitMs - quiet, [this] { checkSilence(); });
        return;
    }
    log::info("Socket", "nothing heard for two ping intervals: the connection is lost");
    handleSocketClosed(socket_.get());
}

void WsManager::onUpgradeFailed(WsChannel* socket, std::optional<int> status) {
    if (socket != socket_.get()) {
        return;
    }
    handshakeTimer_.cancel();
    if (status == 426) {
        log::info("Socket", "upgrade refused: this version is too old");
        refusedAsTooOld_.add(WsSignal{});
    }
    if (status == 429) {
        log::info("Socket", "upgrade refused: too many connects, waiting 60 s");
        waitOutConnectsLimit();
    }
    if (status == 401 && options_.renewAccess && started_) {
        // The access token expired or the session ended: renew it the way
        // every HTTP request does, then connect again with the new one. A
        // refused refresh ends the session, which stops this manager.
        log::info("Socket", "upgrade refused: the access token was not accepted; renewing it");
        spawn(tearDownSocket(), "socket tear-down");
        publish(WsConnectionState::disconnected);
        renewing_ = true;
        reconnectTimer_.cancel();
        spawn(renewThenReconnect(attemptToken_, attemptGeneration_, renewEpoch_), "socket token renewal");
        return;
    }
    handleSocketClosed(socket);
}

QCoro::Task<> WsManager::renewThenReconnect(QString refusedToken, int64_t generation, uint64_t epoch) {
    auto guard = lifetime_.guard();
    bool renewed = false;
    try {
        auto renewal = options_.renewAccess(std::move(refusedToken), generation);
        renewed = co_await guarded(guard, std::move(renewal));
    } catch (const OwnerGone&) {
        throw;
    } catch (const std::exception& e) {
        log::warning("Socket", QStringLiteral("renewing the access token failed: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        log::warning("Socket", "renewing the access token failed");
    }
    if (epoch != renewEpoch_) {
        co_return;
    }
    renewing_ = false;
    if (!started_) {
        co_return;
    }
    if (renewed && !connectedRightAfterRenewal_ && !paused_) {
        connectedRightAfterRenewal_ = true;
        co_await connectNow();
        co_return;
    }
    // Nothing new to connect with (no answer, or the session is ending), or
    // the renewed token was refused as well: the usual backoff paces it.
    publish(WsConnectionState::disconnected);
    scheduleReconnect();
}

void WsManager::onSocketData(const QByteArray& utf8) {
    if (utf8.size() > kMaxInboundFrameBytes) {
        log::warning("Socket",
                     QStringLiteral("dropped an inbound frame of %1 bytes (over the limit)").arg(utf8.size()));
        return;
    }
    std::optional<WsEvent> event = tryParseWsEvent(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    if (!event) {
        log::debug("Socket", "dropped an inbound frame that is not an event");
        return;
    }
    events_.add(std::move(*event));
}

void WsManager::handleSocketClosed(WsChannel* socket) {
    if (!socket || socket != socket_.get()) {
        return;
    }
    if (socket_->closeReason() == QLatin1String("suspended")) {
        log::info("Socket", "closed by the service: account suspended");
        closedAsSuspended_.add(WsSignal{});
    }
    spawn(tearDownSocket(), "socket tear-down");
    if (started_) {
        publish(WsConnectionState::disconnected);
        scheduleReconnect();
    }
}

QCoro::Task<> WsManager::tearDownSocket() {
    std::shared_ptr<WsChannel> socket = std::move(socket_);
    socket_.reset();
    handshakeTimer_.cancel();
    pingTimer_.cancel();
    silenceTimer_.cancel();
    for (auto& c : socketConnections_) {
        QObject::disconnect(c);
    }
    socketConnections_.clear();
    if (!socket) {
        co_return;
    }
    // The tear-down often runs inside one of the socket's own signals: its
    // last reference is dropped on a later turn of the loop, never here.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            app, [keep = socket] { (void)keep; }, Qt::QueuedConnection);
    }
    WsChannel* raw = socket.get();
    if (ready_.count(raw)) {
        auto guard = lifetime_.guard();
        try {
            co_await guarded(guard, socket->close());
        } catch (const OwnerGone&) {
            throw;
        } catch (...) {}
        ready_.erase(raw);
        co_return;
    }
    spawn(
        [](std::shared_ptr<WsChannel> s) -> QCoro::Task<> {
            try {
                co_await s->close();
            } catch (...) {}
        }(std::move(socket)),
        "socket close");
}

void WsManager::scheduleReconnect() {
    if (!started_ || paused_) {
        return;
    }
    reconnectTimer_.cancel();
    publish(WsConnectionState::reconnecting);
    const int64_t d = backoffMs_;
    backoffMs_ = std::min<int64_t>(2 * d, 30000);
    double r = options_.random();
    if (!(r >= 0.0) || r >= 1.0) {
        r = 0.0;
    }
    const auto wait = static_cast<int64_t>(std::llround(double(d) * (1.0 - 0.4 * r)));
    reconnectTimer_ = clock_.singleShot(wait, [this] {
        if (started_) {
            spawnConnect();
        }
    });
}

void WsManager::waitOutConnectsLimit() {
    connectsLimitTimer_ = clock_.singleShot(kConnectsLimitMs, [this] {
        connectsLimitTimer_ = TimerHandle();
        if (!started_ || state_ == WsConnectionState::connected) {
            return;
        }
        reconnectTimer_.cancel();
        spawnConnect();
    });
}

void WsManager::onConnectivityChanged(const std::vector<NetworkKind>& networks) {
    if (!started_ || paused_) {
        return;
    }
    const bool any =
        std::any_of(networks.begin(), networks.end(), [](NetworkKind k) { return k != NetworkKind::none; });
    if (any) {
        if (state_ != WsConnectionState::connected && state_ != WsConnectionState::connecting) {
            reconnectTimer_.cancel();
            backoffMs_ = 1000;
            spawnConnect();
        }
        return;
    }
    suspendForNoConnectivity();
}

void WsManager::suspendForNoConnectivity() {
    reconnectTimer_.cancel();
    if (started_) {
        publish(WsConnectionState::disconnected);
    }
    spawn(tearDownSocket(), "socket tear-down");
}

void WsManager::onAppPaused(int64_t graceMs) {
    if (!started_) {
        return;
    }
    paused_ = true;
    pauseGraceTimer_.cancel();
    if (graceMs > 0) {
        pauseGraceTimer_ = clock_.singleShot(graceMs, [this] {
            if (started_ && paused_) {
                suspendForNoConnectivity();
            }
        });
    } else {
        suspendForNoConnectivity();
    }
}

void WsManager::onAppResumed() {
    if (!started_) {
        return;
    }
    pauseGraceTimer_.cancel();
    if (paused_) {
        paused_ = false;
        if (state_ != WsConnectionState::connected) {
            spawnConnect();
        }
    }
}

void WsManager::ensureConnected() const {
    if (state_ != WsConnectionState::connected || !socket_) {
        throw StateError(QStringLiteral("WebSocket not connected"));
    }
}

void WsManager::write(const Json& frame) {
    socket_->sendText(QString::fromStdString(wsFrameText(frame)));
}

void WsManager::sendMessage(const QString& conversationId, const QString& messageId,
                            const std::vector<WsRecipientPayload>& recipients) {
    ensureConnected();
    write(frames::sendMessage(conversationId, messageId, recipients));
}

void WsManager::sendSenderKeyFrame(const SenderKeyFrame& frame) {
    ensureConnected();
    write(frame.toFrame());
}

void WsManager::sendChannelMessage(const QString& channelId, const QString& clientMsgId, const QString& text,
                                   const std::optional<Json>& attachment, bool forwarded,
                                   std::optional<int64_t> replyTo) {
    ensureConnected();
    write(frames::channelMessage(channelId, clientMsgId, text, attachment, forwarded, replyTo));
}

void WsManager::sendChannelEdit(const QString& channelId, int64_t messageId, const QString& text) {
    ensureConnected();
    write(frames::channelEdit(channelId, messageId, text));
}

void WsManager::sendChannelDelete(const QString& channelId, int64_t messageId) {
    ensureConnected();
    write(frames::channelDelete(channelId, messageId));
}

void WsManager::sendChannelReact(const QString& channelId, int64_t messageId, const QString& emoji, bool on) {
    ensureConnected();
    write(frames::channelReact(channelId, messageId, emoji, on));
}

void WsManager::sendChannelForward(const QString& sourceChannelId, const QString& sourceStorageKey,
                                   const QString& destChannelId, const QString& clientMsgId, const QString& caption) {
    ensureConnected();
    write(frames::channelForward(sourceChannelId, sourceStorageKey, destChannelId, clientMsgId, caption));
}

void WsManager::sendCommandUse(const QString& clientCmdId, const QString& channelId, const QString& botId,
                               const QString& command, const Json& blanks) {
    ensureConnected();
    write(frames::commandUse(clientCmdId, channelId, botId, command, blanks));
}

void WsManager::sendRead(const QString& conversationId, int64_t readUpToTs) {
    ensureConnected();
    write(frames::read(conversationId, readUpToTs));
}

void WsManager::sendPresence(bool active) {
    if (state_ != WsConnectionState::connected || !socket_) {
        return;
    }
    write(frames::presence(active));
}

void WsManager::sendVoicePresence(const QString& channelId, const QString& frameType) {
    ensureConnected();
    write(frames::voicePresence(channelId, frameType.toStdString()));
}

void WsManager::sendVoiceKey(const QString& channelId, int64_t keyVersion,
                             const std::vector<WsRecipientPayload>& recipients) {
    ensureConnected();
    write(frames::voiceKey(channelId, keyVersion, recipients));
}

void WsManager::sendCallControl(const QString& callId, const QString& conversationId, const QString& toUser,
                                const QString& frameType) {
    ensureConnected();
    write(frames::callControl(callId, conversationId, toUser, frameType.toStdString()));
}

void WsManager::sendCallSignal(const QString& callId, const QString& conversationId,
                               const std::vector<WsRecipientPayload>& recipients, const QString& frameType,
                               bool video) {
    ensureConnected();
    write(frames::callSignal(callId, conversationId, recipients, frameType.toStdString(), video));
}

void WsManager::sendAck(const std::vector<QString>& messageIds) {
    ensureConnected();
    for (const auto& id : messageIds) {
        ackQueue_.push_back(id);
    }
    while (ackQueue_.size() >= kAckBatch) {
        std::vector<QString> batch(ackQueue_.begin(), ackQueue_.begin() + kAckBatch);
        ackQueue_.erase(ackQueue_.begin(), ackQueue_.begin() + kAckBatch);
        write(frames::messageAck(batch));
    }
    if (!ackQueue_.empty() && !ackTimer_.active()) {
        ackTimer_ = clock_.singleShot(kAckDelayMs, [this] { flushAcks(); });
    }
}

void WsManager::flushAcks() {
    ackTimer_ = TimerHandle();
    if (state_ != WsConnectionState::connected || !socket_) {
        ackQueue_.clear();
        return;
    }
    while (!ackQueue_.empty()) {
        const std::size_t n = std::min(kAckBatch, ackQueue_.size());
        std::vector<QString> batch(ackQueue_.begin(), ackQueue_.begin() + std::ptrdiff_t(n));
        ackQueue_.erase(ackQueue_.begin(), ackQueue_.begin() + std::ptrdiff_t(n));
        write(frames::messageAck(batch));
    }
}

}  // namespace kavru
