// The realtime side: WsManager over real TCP against the service — events
// the service produces, batched acknowledgements, reconnection after a
// dropped socket, a too-old refusal and a suspended close.
#include "net_rig.h"

#include "core/session/suspension_watch.h"

#include <QUrlQuery>
#include <QUuid>

#include <gtest/gtest.h>

namespace kavru::nete2e {
namespace {

QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

class SocketE2E : public NetE2E {
protected:
    // Starts the manager and waits until it and the service both see the socket.
    bool startAndConnect(WsManager& ws, const Account& who) {
        runTask(ws.start());
        return waitUntil([&] { return ws.state() == WsConnectionState::connected; }) &&
               waitUntil([&] { return deviceConnected(who.userId, who.deviceId); });
    }

    static std::vector<Json> framesOfType(const std::vector<QString>& sent, const char* type) {
        std::vector<Json> out;
        for (const auto& text : sent) {
            Json frame = Json::parse(text.toStdString(), nullptr, false);
            if (frame.is_object() && frame.value("type", std::string()) == type) {
                out.push_back(frame);
            }
        }
        return out;
    }

    static int countWithId(const std::vector<WsEvent>& events, const QString& messageId) {
        return int(std::count_if(events.begin(), events.end(),
                                 [&](const WsEvent& e) { return str(e.payload, "message_id") == messageId; }));
    }
};

TEST_F(SocketE2E, EventsArriveAcksGoOutBatchedAndADroppedSocketReconnects) {
    auto rigA = newClient();
    auto rigB = newClient();
    const Account a = signUp(*rigA, QStringLiteral("gul"));
    const Account b = signUp(*rigB, QStringLiteral("hakan"));

    auto wsA = rigA->makeWs();
    auto wsB = rigB->makeWs();
    WsWatch watchA(*wsA);
    WsWatch watchB(*wsB);
    ASSERT_TRUE(startAndConnect(*wsA, a));
    ASSERT_TRUE(startAndConnect(*wsB, b));

    // The upgrade: "/v1/ws" on the service's port, the token in the query, the app headers.
    ASSERT_FALSE(rigA->wsUrls->empty());
    const QUrl url = rigA->wsUrls->front();
    EXPECT_EQ(url.scheme(), QStringLiteral("ws"));
    EXPECT_EQ(url.port(), int(service->port()));
    EXPECT_EQ(url.path(), QStringLiteral("/v1/ws"));
    EXPECT_EQ(QUrlQuery(url).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded), a.access);
    bool versionHeader = false;
    for (const auto& h : rigA->wsHeaders->front()) {
        versionHeader = versionHeader || (h.name == "X-Kavru-App-Version" && h.value == "1.0.9");
        EXPECT_NE(h.name.toLower(), QByteArray("authorization"));
    }
    EXPECT_TRUE(versionHeader);

    // A live event: B's friend request reaches A.
    EXPECT_EQ(runTask(rigB->friends.sendRequest(a.username)), QStringLiteral("pending"));
    ASSERT_TRUE(waitUntil([&] { return !watchA.ofType(QStringLiteral("friendship_changed")).empty(); }));
    const WsEvent friendship = watchA.ofType(QStringLiteral("friendship_changed")).front();
    EXPECT_EQ(str(friendship.payload, "user_id"), b.userId);
    EXPECT_EQ(str(friendship.payload, "username"), b.username);

    // A stored event: B opens the direct conversation.
    const Conversation direct = runTask(rigB->conversations.createConversation(a.userId));
    ASSERT_TRUE(waitUntil([&] { return !watchA.ofType(QStringLiteral("direct_created")).empty(); }));
    const WsEvent created = watchA.ofType(QStringLiteral("direct_created")).front();
    const QString createdId = str(created.payload, "message_id");
    EXPECT_FALSE(createdId.isEmpty());

    // Five sealed messages from B's socket to A's device.
    std::vector<QString> messageIds;
    for (int i = 0; i < 5; ++i) {
        messageIds.push_back(newId());
        const std::vector<WsRecipientPayload> to{
            WsRecipientPayload{a.userId, a.deviceId, QStringLiteral("c2VhbGVkIGNvcHk="), 11}};
        wsB->sendMessage(direct.id, messageIds.back(), to);
    }
    ASSERT_TRUE(waitUntil([&] { return watchA.ofType(QStringLiteral("new_message")).size() >= 5; }));
    for (const auto& e : watchA.ofType(QStringLiteral("new_message"))) {
        EXPECT_EQ(str(e.payload, "from_user"), b.userId);
        EXPECT_EQ(e.payload.value("from_device", int64_t(0)), int64_t(b.deviceId));
        EXPECT_EQ(str(e.payload, "conversation_id"), direct.id);
    }
    EXPECT_EQ(pendingOf(a.userId, a.deviceId).size(), 6u);

    // Acknowledge all six at once: nothing is written at once, then one frame.
    std::vector<QString> acks = messageIds;
    acks.push_back(createdId);
    wsA->sendAck(acks);
    EXPECT_TRUE(framesOfType(*rigA->wsSent, "message_ack").empty());
    ASSERT_TRUE(waitUntil([&] { return !framesOfType(*rigA->wsSent, "message_ack").empty(); }));
    const std::vector<Json> ackFrames = framesOfType(*rigA->wsSent, "message_ack");
    ASSERT_EQ(ackFrames.size(), 1u);
    ASSERT_EQ(ackFrames[0]["payload"]["message_ids"].size(), 6u);
    ASSERT_TRUE(waitUntil([&] { return pendingOf(a.userId, a.deviceId).empty(); }));
    // The sender learns the deliveries.
    ASSERT_TRUE(waitUntil([&] { return watchB.ofType(QStringLiteral("receipt")).size() >= 5; }));
    for (const auto& id : messageIds) {
        EXPECT_EQ(countWithId(watchB.ofType(QStringLiteral("receipt")), id), 1) << id.toStdString();
    }

    // One more message that A does not acknowledge.
    const QString unacked = newId();
    {
        const std::vector<WsRecipientPayload> to{
            WsRecipientPayload{a.userId, a.deviceId, QStringLiteral("c2VhbGVkIGNvcHk="), 11}};
        wsB->sendMessage(direct.id, unacked, to);
    }
    ASSERT_TRUE(waitUntil([&] { return countWithId(watchA.ofType(QStringLiteral("new_message")), unacked) == 1; }));

    // The service drops A's socket: the manager reconnects by itself and the
    // unacknowledged message (only it) comes again.
    const int connectsBefore = watchA.connectedCount();
    const std::size_t statesBefore = watchA.states.size();
    ASSERT_EQ(control->post("/_test/users/" + a.userId.toStdString() + "/close-sockets", Json{{"reason", "test_drop"}})
                  .status,
              204);
    ASSERT_TRUE(waitUntil([&] { return watchA.connectedCount() > connectsBefore; }));
    const std::vector<WsConnectionState> after(watchA.states.begin() + std::ptrdiff_t(statesBefore),
                                               watchA.states.end());
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front(), WsConnectionState::disconnected);
    EXPECT_NE(std::find(after.begin(), after.end(), WsConnectionState::reconnecting), after.end());
    EXPECT_EQ(after.back(), WsConnectionState::connected);
    EXPECT_EQ(rigA->wsUrls->size(), 2u);
    EXPECT_EQ(watchA.suspended, 0);
    ASSERT_TRUE(waitUntil([&] { return countWithId(watchA.ofType(QStringLiteral("new_message")), unacked) == 2; }));
    for (const auto& id : messageIds) {
        EXPECT_EQ(countWithId(watchA.ofType(QStringLiteral("new_message")), id), 1) << id.toStdString();
    }
    EXPECT_EQ(countWithId(watchA.ofType(QStringLiteral("direct_created")), createdId), 1);

    // After the reconnect acknowledgements work again.
    wsA->sendAck({unacked});
    ASSERT_TRUE(waitUntil([&] { return pendingOf(a.userId, a.deviceId).empty(); }));
    EXPECT_EQ(framesOfType(*rigA->wsSent, "message_ack").size(), 2u);

    runTask(wsA->stop());
    runTask(wsB->stop());
    EXPECT_EQ(wsA->state(), WsConnectionState::disconnected);
}

TEST_F(SocketE2E, PresenceReadReceiptsDeviceChangesMismatchesAndLowPrekeysReachTheClient) {
    auto rigA = newClient();
    auto rigB = newClient();
    const Account a = signUp(*rigA, QStringLiteral("pelin"));
    const Account b = signUp(*rigB, QStringLiteral("rana"));
    EXPECT_EQ(runTask(rigA->friends.sendRequest(b.username)), QStringLiteral("pending"));
    EXPECT_EQ(runTask(rigB->friends.sendRequest(a.username)), QStringLiteral("accepted"));
    const Conversation direct = runTask(rigA->conversations.createConversation(b.userId));

    auto wsA = rigA->makeWs();
    auto wsB = rigB->makeWs();
    WsWatch watchA(*wsA);
    WsWatch watchB(*wsB);
    ASSERT_TRUE(startAndConnect(*wsA, a));
    ASSERT_TRUE(startAndConnect(*wsB, b));

    // A connected socket counts as away until its presence says active.
    const auto presenceOfA = [&](const char* state) {
        return std::count_if(watchB.events.begin(), watchB.events.end(), [&](const WsEvent& e) {
            return e.type == QLatin1String("friend_presence") && str(e.payload, "user_id") == a.userId &&
                   str(e.payload, "state") == QLatin1String(state);
        });
    };
    ASSERT_TRUE(waitUntil([&] { return presenceOfA("away") == 1; }));
    wsA->sendPresence(true);
    ASSERT_TRUE(waitUntil([&] { return presenceOfA("online") == 1; }));
    wsA->sendPresence(false);
    ASSERT_TRUE(waitUntil([&] { return presenceOfA("away") == 2; }));

    // A read position reaches the peer as a read receipt.
    wsA->sendRead(direct.id, 1700000000123);
    ASSERT_TRUE(waitUntil([&] { return !watchB.ofType(QStringLiteral("receipt")).empty(); }));
    const WsEvent read = watchB.ofType(QStringLiteral("receipt")).front();
    EXPECT_EQ(str(read.payload, "status"), QStringLiteral("read"));
    EXPECT_EQ(str(read.payload, "conversation_id"), direct.id);
    EXPECT_EQ(str(read.payload, "user_id"), a.userId);
    EXPECT_EQ(read.payload.value("timestamp", int64_t(0)), 1700000000123);

    // A second device of A: both A and the contact B are told.
    auto rigA2 = newClient();
    const Account a2 = signIn(*rigA2, a);
    const auto toldOfDevices = [&](const WsWatch& w) {
        for (const auto& e : w.ofType(QStringLiteral("device_changed"))) {
            if (str(e.payload, "user_id") == a.userId && e.payload.value("active_devices", Json::array()).size() == 2) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(waitUntil([&] { return toldOfDevices(watchA) && toldOfDevices(watchB); }));

    // Addressing only A's first device is refused with the device set to use.
    const QString mismatched = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const std::vector<WsRecipientPayload> onlyFirst{
        WsRecipientPayload{a.userId, a.deviceId, QStringLiteral("c2VhbGVk"), 11}};
    wsB->sendMessage(direct.id, mismatched, onlyFirst);
    ASSERT_TRUE(waitUntil([&] { return !watchB.ofType(QStringLiteral("device_set_mismatch")).empty(); }));
    const WsEvent mismatch = watchB.ofType(QStringLiteral("device_set_mismatch")).front();
    EXPECT_EQ(str(mismatch.payload, "client_msg_id"), mismatched);
    ASSERT_EQ(mismatch.payload.value("users", Json::array()).size(), 1u);
    const Json named = mismatch.payload["users"][0];
    EXPECT_EQ(QString::fromStdString(named.value("user_id", std::string())), a.userId);
    EXPECT_EQ(named.value("active_device_ids", Json::array()),
              Json::array({int64_t(a.deviceId), int64_t(a2.deviceId)}));
    EXPECT_TRUE(watchA.ofType(QStringLiteral("new_message")).empty());

    // B's stock of one-time prekeys falls under 20 when A fetches a bundle.
    std::vector<Prekey> classic;
    std::vector<Prekey> pq;
    for (uint32_t id = 100; id < 120; ++id) {
        classic.push_back(Prekey{id, fakeWeekly(id).classic.publicKey, std::nullopt});
        pq.push_back(fakeWeekly(id).postQuantum);
    }
    const PrekeyCounts stocked = runTask(rigB->keys.uploadBundle(classic, pq));
    EXPECT_EQ(stocked.classic, 20);
    runTask(rigA->keys.fetchBundle(b.userId, b.deviceId));
    ASSERT_TRUE(waitUntil([&] { return !watchB.ofType(QStringLiteral("prekeys_low")).empty(); }));
    const WsEvent low = watchB.ofType(QStringLiteral("prekeys_low")).front();
    EXPECT_EQ(low.payload.value("count", int64_t(-1)), 19);
    EXPECT_EQ(low.payload.value("pq_count", int64_t(-1)), 19);

    runTask(wsA->stop());
    runTask(wsB->stop());
}

TEST_F(SocketE2E, TooManyConnectsIsRefusedWith429AndWaitedOutForAMinute) {
    auto rig = newClient();
    const Account a = signUp(*rig, QStringLiteral("sena"));
    ASSERT_EQ(
        control->post("/_test/limits", Json{{"policies", {{"ws_connect", {{"limit", 1}, {"window_seconds", 60}}}}}})
                .status /
            100,
        2);

    // The manager's timers run on the fixture's manual clock.
    auto ws = rig->makeWs(clock);
    WsWatch watch(*ws);
    ASSERT_TRUE(startAndConnect(*ws, a));
    ASSERT_EQ(control->post("/_test/users/" + a.userId.toStdString() + "/close-sockets").status / 100, 2);
    ASSERT_TRUE(waitUntil([&] { return ws->state() == WsConnectionState::reconnecting; }));

    // The reconnect (at most 1 s later) is refused as too frequent.
    clock.advance(1000);
    ASSERT_TRUE(waitUntil([&] { return rig->wsUrls->size() == 2u && ws->state() == WsConnectionState::reconnecting; }));
    EXPECT_EQ(watch.tooOld, 0);
    // The usual backoff passes without a new attempt while the minute lasts.
    clock.advance(5000);
    drain();
    EXPECT_EQ(rig->wsUrls->size(), 2u);

    // A minute on both sides: the next attempt is admitted.
    ASSERT_EQ(control->post("/_test/clock", Json{{"advance_ms", 61000}}).status / 100, 2);
    clock.advance(55000);
    ASSERT_TRUE(waitUntil([&] { return ws->state() == WsConnectionState::connected; }));
    EXPECT_EQ(rig->wsUrls->size(), 3u);
    EXPECT_EQ(watch.connectedCount(), 2);
    runTask(ws->stop());
}

TEST_F(SocketE2E, ExpiredTokenUpgradeIsRefusedUntilARestCallRefreshesThenTheSocketComesBack) {
    auto rig = newClient();
    const Account a = signUp(*rig, QStringLiteral("tuna"));
    auto ws = rig->makeWs(clock);
    WsWatch watch(*ws);
    ASSERT_TRUE(startAndConnect(*ws, a));

    ASSERT_EQ(control->post("/_test/clock", Json{{"advance_ms", 16 * 60 * 1000}}).status / 100, 2);
    ASSERT_EQ(control->post("/_test/users/" + a.userId.toStdString() + "/close-sockets").status / 100, 2);
    ASSERT_TRUE(waitUntil([&] { return ws->state() == WsConnectionState::reconnecting; }));
    clock.advance(1000);
    // The expired token's upgrade is refused (401): neither too old nor suspended.
    ASSERT_TRUE(waitUntil([&] { return rig->wsUrls->size() == 2u && ws->state() == WsConnectionState::reconnecting; }));
    EXPECT_EQ(watch.tooOld, 0);
    EXPECT_EQ(watch.suspended, 0);

    // A REST call refreshes; the next reconnect carries the new token.
    runTask(rig->users.getMe());
    const std::optional<QString> fresh = runTask(rig->storage.getAccessToken());
    ASSERT_TRUE(fresh && *fresh != a.access);
    clock.advance(2000);
    ASSERT_TRUE(waitUntil([&] { return ws->state() == WsConnectionState::connected; }));
    EXPECT_EQ(QUrlQuery(rig->wsUrls->back()).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded), *fresh);
    runTask(ws->stop());
}

TEST_F(SocketE2E, TooOldUpgradeIsRefusedAndTheWatcherAsksThenStopsTheSocket) {
    auto rig = newClient();
    signUp(*rig, QStringLiteral("ilke"));
    ASSERT_EQ(control->post("/_test/app-version", Json{{"minimum_app_version", "1.1.0"}}).status, 204);

    auto ws = rig->makeWs();
    WsWatch watch(*ws);
    int tooOldRuns = 0;
    WsManager* manager = ws.get();
    ClientRig* client = rig.get();
    SubscriptionBag bag = watchAppUpdate(
        rig->updates, [client] { return client->appUpdate.ask(); }, [&tooOldRuns] { ++tooOldRuns; },
        ws->refusedAsTooOld(), [manager] { return manager->stop(); });

    runTask(ws->start());
    ASSERT_TRUE(waitUntil([&] { return rig->updates.value() && !ws->isStarted() && tooOldRuns == 1; }));
    EXPECT_GE(watch.tooOld, 1);
    EXPECT_EQ(watch.connectedCount(), 0);
    EXPECT_EQ(rig->updates.value()->minimumAppVersion, QStringLiteral("1.1.0"));
    const auto asked = rig->sentTo(QStringLiteral("/v1/app/update"), "GET");
    ASSERT_GE(asked.size(), 1u);
    EXPECT_EQ(asked[0].status, 426);
    ASSERT_TRUE(waitUntil([&] { return ws->state() == WsConnectionState::disconnected; }));
    EXPECT_TRUE(rig->denied.empty());
}

TEST_F(SocketE2E, SuspendedCloseMakesTheWatcherProbeStopAndLaterRestart) {
    auto rig = newClient();
    const Account a = signUp(*rig, QStringLiteral("jale"));
    auto ws = rig->makeWs();
    WsWatch watch(*ws);
    int leftRooms = 0;
    WsManager* manager = ws.get();
    ClientRig* client = rig.get();
    std::function<QCoro::Task<bool>()> probe = [client] { return client->suspension.probe(); };
    SubscriptionBag bag = watchAccountSuspension(
        rig->suspensions,
        [&leftRooms]() -> QCoro::Task<> {
            ++leftRooms;
            co_return;
        },
        probe, ws->closedAsSuspended(), [manager] { return manager->stop(); });

    ASSERT_TRUE(startAndConnect(*ws, a));
    ASSERT_EQ(control->post("/_test/users/" + a.userId.toStdString() + "/suspend", Json{{"reason", "spam"}}).status,
              204);

    ASSERT_TRUE(waitUntil([&] { return rig->suspensions.value() && !ws->isStarted(); }));
    EXPECT_GE(watch.suspended, 1);
    EXPECT_EQ(rig->suspensions.value()->reason, QStringLiteral("spam"));
    ASSERT_TRUE(waitUntil([&] { return leftRooms == 1 && ws->state() == WsConnectionState::disconnected; }));
    const auto probes = rig->sentTo(QStringLiteral("/v1/users/me"), "GET");
    ASSERT_GE(probes.size(), 1u);
    EXPECT_EQ(probes[0].status, 403);
    ASSERT_TRUE(waitUntil([&] { return !deviceConnected(a.userId, a.deviceId); }));

    // Lifted: the suspended page's re-check clears the store and starts the socket.
    ASSERT_EQ(control->post("/_test/users/" + a.userId.toStdString() + "/unsuspend").status, 204);
    runTask(recheckSuspension(rig->suspensions, probe, [manager] { return manager->start(); }));
    EXPECT_FALSE(rig->suspensions.value());
    ASSERT_TRUE(waitUntil([&] { return ws->state() == WsConnectionState::connected; }));
    ASSERT_TRUE(waitUntil([&] { return deviceConnected(a.userId, a.deviceId); }));
    runTask(ws->stop());
}

}  // namespace
}  // namespace kavru::nete2e
