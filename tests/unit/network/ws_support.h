/*
 * Plays the remote end of a WsManager, so tests run without sockets or real time. The manager's
 * opener gets a FakeChannel from WsRig, which keeps a shared pointer to it and records its URL. A
 * test then drives that channel with upgrade(), refuse(), deliver() or end(), and the rig's
 * listeners collect what the manager reports. Read the results after settle(), which drains the
 * event loop.
 */
#pragma once

#include "base/time/manual_clock.h"
#include "core/network/ws_manager.h"
#include "network_support.h"

#include <QCoreApplication>

namespace kavru::test {

class FakeChannel : public WsChannel {
    Q_OBJECT
public:
    std::vector<QString> sent;
    int closes = 0;
    int pings = 0;
    // A live peer answers every ping at once; a silent one never does.
    bool answersPings = true;
    QString reason;

    void sendText(const QString& text) override { sent.push_back(text); }
    void ping() override {
        ++pings;
        if (answersPings) emit heard();
    }
    QCoro::Task<> close() override {
        ++closes;
        co_return;
    }
    QString closeReason() const override { return reason; }

    void upgrade() { emit upgraded(); }
    // The status goes out before closed(), so a listener knows of the refusal when the close
    // arrives.
    void refuse(std::optional<int> status) {
        emit upgradeFailed(status);
        emit closed();
    }
    // The reason is stored first because a closed() listener may call closeReason() at once.
    void end(const QString& why = {}) {
        reason = why;
        emit closed();
    }
    void deliver(const QString& text) {
        emit heard();
        emit textReceived(text.toUtf8());
    }
};

class FakeMonitor : public ConnectivityMonitor {
public:
    std::vector<NetworkKind> now{NetworkKind::wifi};
    QCoro::Task<std::vector<NetworkKind>> current() override { co_return std::vector<NetworkKind>(now); }
    Stream<std::vector<NetworkKind>>& changes() override { return changes_; }

private:
    Stream<std::vector<NetworkKind>> changes_;
};

// A manager over fake sockets on a manual clock.
struct WsRig {
    ManualClock clock;
    std::shared_ptr<FakeTokens> tokens = std::make_shared<FakeTokens>();
    std::shared_ptr<FakeMonitor> monitor = std::make_shared<FakeMonitor>();
    std::vector<std::shared_ptr<FakeChannel>> opened;
    std::vector<QUrl> urls;
    double r = 0.0;
    std::unique_ptr<WsManager> ws;
    std::vector<WsConnectionState> states;
    std::vector<WsEvent> events;
    int tooOld = 0;
    int suspended = 0;
    // Declared last, so destroyed first, ahead of the manager and the vectors the listeners write
    // to.
    std::vector<Subscription> subs;

    WsRig() {
        tokens->access = QStringLiteral("tok");
        WsManager::Options o;
        o.tokens = tokens;
        o.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:8080"));
        // Reads r at each call, so a test can change it later; the captured this means a rig must
        // not be moved.
        o.random = [this] { return r; };
        o.connectivity = monitor;
        o.opener = [this](const QUrl& url, const std::vector<HttpHeader>&) -> std::shared_ptr<WsChannel> {
            auto ch = std::make_shared<FakeChannel>();
            opened.push_back(ch);
            urls.push_back(url);
            return ch;
        };
        ws = std::make_unique<WsManager>(clock, std::move(o));
        subs.push_back(ws->stateChanges().listen([this](WsConnectionState s) { states.push_back(s); }));
        subs.push_back(ws->events().listen([this](const WsEvent& e) { events.push_back(e); }));
        subs.push_back(ws->refusedAsTooOld().listen([this](const WsSignal&) { ++tooOld; }));
        subs.push_back(ws->closedAsSuspended().listen([this](const WsSignal&) { ++suspended; }));
    }

    // Needs at least one opened channel, so call it after start().
    FakeChannel& last() { return *opened.back(); }
    void settle() { drainEvents(); }
    // Starts and completes the upgrade of the first socket.
    void connect() {
        run(ws->start());
        last().upgrade();
        settle();
    }
    // Returns only the changes since the previous call, as the list is emptied each time.
    std::vector<WsConnectionState> takeStates() {
        settle();
        auto out = states;
        states.clear();
        return out;
    }
};

}  // namespace kavru::test
