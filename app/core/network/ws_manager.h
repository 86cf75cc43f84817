#pragma once

#include "base/async/lifetime.h"
#include "base/stream/stream.h"
#include "base/time/clock.h"
#include "core/network/connectivity.h"
#include "core/network/session_tokens.h"
#include "core/network/ws_channel.h"
#include "core/network/ws_frames.h"
#include "core/session/session_services.h"

#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <variant>
#include <vector>

namespace kavru {

enum class WsConnectionState { disconnected = 0, connecting = 1, connected = 2, reconnecting = 3 };

// A signal without a value.
using WsSignal = std::monostate;

// The application's one realtime socket to the service.
class WsManager final : public session::SessionService {
public:
    struct Options {
        std::shared_ptr<SessionTokens> tokens;
        QUrl baseUrl;
        // Uniform doubles in [0, 1).
        std::function<double()> random;
        WsOpener opener;
        std::shared_ptr<ConnectivityMonitor> connectivity;
        // Given the access token the service refused at the upgrade (401) and
        // the session generation it belonged to: true when a newer token is
        // stored (the HTTP client's shared refresh). Without it a refused
        // upgrade is retried like any other failed one.
        std::function<QCoro::Task<bool>(QString refusedToken, int64_t generation)> renewAccess;
    };

    static constexpr int64_t kPingIntervalMs = 10000;
    // A connected socket that hears nothing at all for this long is lost.
    static constexpr int64_t kSilenceLimitMs = 2 * kPingIntervalMs;
    static constexpr int64_t kHandshakeLimitMs = 10000;
    static constexpr int64_t kConnectsLimitMs = 60000;
    static constexpr int64_t kDefaultPauseGraceMs = 60000;
    static constexpr int64_t kAckDelayMs = 100;
    static constexpr std::size_t kAckBatch = 100;

    WsManager(Clock& clock, Options options);
    ~WsManager();

    // Marks the manager started and sets one connect attempt going.
    QCoro::Task<> start() override;
    QCoro::Task<> stop() override;
    void onAppPaused(int64_t graceMs = kDefaultPauseGraceMs);
    void onAppResumed();

    Stream<WsEvent>& events() { return events_; }
    Stream<WsConnectionState>& stateChanges() { return stateChanges_; }
    WsConnectionState state() const { return state_; }
    Stream<WsSignal>& refusedAsTooOld() { return refusedAsTooOld_; }
    Stream<WsSignal>& closedAsSuspended() { return closedAsSuspended_; }

    // Typed senders: each throws StateError("WebSocket not connected") unless
    // connected, except sendPresence, which then does nothing.
    void sendMessage(const QString& conversationId, const QString& messageId,
                     const std::vector<WsRecipientPayload>& recipients);
    void sendSenderKeyFrame(const SenderKeyFrame& frame);
    void sendChannelMessage(const QString& channelId, const QString& clientMsgId, const QString& text,
                            const std::optional<Json>& attachment = std::nullopt, bool forwarded = false,
                            std::optional<int64_t> replyTo = std::nullopt);
    void sendChannelEdit(const QString& channelId, int64_t messageId, const QString& text);
    void sendChannelDelete(const QString& channelId, int64_t messageId);
    void sendChannelReact(const QString& channelId, int64_t messageId, const QString& emoji, bool on);
    void sendChannelForward(const QString& sourceChannelId, const QString& sourceStorageKey,
                            const QString& destChannelId, const QString& clientMsgId, const QString& caption);
    void sendCommandUse(const QString& clientCmdId, const QString& channelId, const QString& botId,
                        const QString& command, const Json& blanks);
    void sendRead(const QString& conversationId, int64_t readUpToTs);
    void sendPresence(bool active);
    // frameType: "voice_join" or "voice_leave".
    void sendVoicePresence(const QString& channelId, const QString& frameType);
    void sendVoiceKey(const QString& channelId, int64_t keyVersion, const std::vector<WsRecipientPayload>& recipients);
    // frameType: "call_accept", "call_decline", "call_busy", "call_cancel" or "call_hangup".
    void sendCallControl(const QString& callId, const QString& conversationId, const QString& toUser,
                         const QString& frameType);
    // frameType: "call_invite" or "call_key".
    void sendCallSignal(const QString& callId, const QString& conversationId,
                        const std::vector<WsRecipientPayload>& recipients, const QString& frameType,
                        bool video = false);
    // Batched: frames of at most 100 ids, the rest within 100 ms.
    void sendAck(const std::vector<QString>& messageIds);

    // The socket address: "/v1/ws" on the base address's host and port, "wss"
    // for "https" and "ws" otherwise, with the one query member "token".
    static QUrl buildWsUri(const QUrl& baseUrl, const QString& accessToken);

    // Inspection for tests.
    int64_t backoffMs() const { return backoffMs_; }
    bool isStarted() const { return started_; }
    bool isPaused() const { return paused_; }
    // When the connected socket last heard from the service.
    int64_t lastHeardAtMs() const { return lastHeardAtMs_; }

private:
    QCoro::Task<> connectNow();
    void beginHandshake(const std::shared_ptr<WsChannel>& socket);
    void onUpgraded(WsChannel* socket);
    void onUpgradeFailed(WsChannel* socket, std::optional<int> status);
    QCoro::Task<> renewThenReconnect(QString refusedToken, int64_t generation, uint64_t epoch);
    void onSocketData(const QByteArray& utf8);
    void onHeard(WsChannel* socket);
    void pingOrGiveUp();
    void checkSilence();
    void handleSocketClosed(WsChannel* socket);
    QCoro::Task<> tearDownSocket();
    void scheduleReconnect();
    void waitOutConnectsLimit();
    void onConnectivityChanged(const std::vector<NetworkKind>& networks);
    void suspendForNoConnectivity();
    void publish(WsConnectionState state);
    void ensureConnected() const;
    void write(const Json& frame);
    void flushAcks();
    void spawnConnect();

    Clock& clock_;
    Options options_;
    Stream<WsConnectionState> stateChanges_;
    Stream<WsEvent> events_;
    Stream<WsSignal> refusedAsTooOld_;
    Stream<WsSignal> closedAsSuspended_;

    std::shared_ptr<WsChannel> socket_;
    std::vector<QMetaObject::Connection> socketConnections_;
    std::optional<Subscription> connectivitySubscription_;
    TimerHandle reconnectTimer_;
    TimerHandle pauseGraceTimer_;
    TimerHandle connectsLimitTimer_;
    TimerHandle handshakeTimer_;
    TimerHandle ackTimer_;
    TimerHandle pingTimer_;
    TimerHandle silenceTimer_;
    int64_t lastHeardAtMs_ = 0;
    std::deque<QString> ackQueue_;
    bool started_ = false;
    bool connectInProgress_ = false;
    bool paused_ = false;
    WsConnectionState state_ = WsConnectionState::disconnected;
    int64_t backoffMs_ = 1000;
    // The token and session generation of the current connect attempt.
    QString attemptToken_;
    int64_t attemptGeneration_ = 0;
    // A refused token is being renewed: no connect until that is settled.
    bool renewing_ = false;
    // Raised by stop(), so a renewal of an earlier start does nothing more.
    uint64_t renewEpoch_ = 0;
    // The last attempt went out at once after a renewal; a second refusal in
    // a row waits for the backoff instead.
    bool connectedRightAfterRenewal_ = false;
    std::set<WsChannel*> ready_;
    Lifetime lifetime_;
};

}  // namespace kavru
