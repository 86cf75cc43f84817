// A sender and a receiver, each a client program of its own, killed with
// SIGKILL at random moments (seeded) over many rounds of sending and
// intake, and started again over the same data each time. At the end both
// databases pass their integrity check and every message the sender stored
// reaches the receiver exactly once, readable.
//
// KAVRU_KILL_LOOPS sets the number of rounds (5 by default; the soak run
// takes 50), KAVRU_KILL_SEED the seed (printed, so a failing run can be
// repeated).
#include "peer_process.h"
#include "sync_fixture.h"

#include "core/messages/message_status.h"

#include <QSet>

#include <map>
#include <random>

#include <gtest/gtest.h>

namespace kavru::synce2e {
namespace {

int killLoopSetting(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

QString killLoopIntegrity(SyncClient& client) {
    return runBlocking(client.db->run([](storage::Conn& c) {
        QStringList lines;
        c.select(QStringLiteral("PRAGMA integrity_check"), {},
                 [&](const storage::Statement& st) { lines << st.text(0); });
        return lines.join(QLatin1Char('\n'));
    }));
}

class KillLoopE2E : public SyncE2E {};

TEST_F(KillLoopE2E, ClientsKilledAtRandomMomentsLoseAndDoubleNothing) {
    const int rounds = killLoopSetting("KAVRU_KILL_LOOPS", 5);
    const auto seed = static_cast<unsigned>(killLoopSetting("KAVRU_KILL_SEED", 37));
    std::mt19937 random(seed);
    std::cout << "kill loop: " << rounds << " rounds, seed " << seed << std::endl;

    Identity a, b;
    QString conv;
    {
        auto alice = newClient(QStringLiteral("alice"));
        auto bob = newClient(QStringLiteral("bob"));
        Chatting chat;
        ASSERT_NO_FATAL_FAILURE(startChatting(*alice, *bob, chat));
        a = chat.a;
        b = chat.b;
        conv = chat.conv;
    }
    const QString base = service->base();
    // Every start opens a socket: more rounds than the service's connects a
    // minute allow a device.
    const Json limits{{"policies", {{"ws_connect", {{"limit", 10000}, {"window_seconds", 60}}}}}};
    ASSERT_EQ(control->post("/_test/limits", limits).status, 200);

    // Each round: both programs start, the sender sends a burst, and each is
    // killed at its own random moment (during start, sealing, writing,
    // intake or acknowledgement).
    std::uniform_int_distribution<int> moment(50, 1500);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        PeerProcess sender(base, folderOf(QStringLiteral("alice")),
                           {QStringLiteral("send"), conv, QStringLiteral("15"), QStringLiteral("r%1").arg(round)});
        PeerProcess receiver(base, folderOf(QStringLiteral("bob")), {QStringLiteral("receive"), conv});
        const int senderAt = moment(random);
        const int receiverAt = moment(random);
        waitFor([] { return false; }, std::min(senderAt, receiverAt));
        (senderAt < receiverAt ? sender : receiver).kill();
        waitFor([] { return false; }, std::abs(senderAt - receiverAt));
        sender.kill();
        receiver.kill();
    }

    // The sender once more, to the end of its outbox.
    {
        PeerProcess sender(base, folderOf(QStringLiteral("alice")),
                           {QStringLiteral("send"), conv, QStringLiteral("1"), QStringLiteral("last")});
        ASSERT_TRUE(sender.finishes(90000)) << sender.lines().join('\n').toStdString();
    }
    std::map<QString, QString> sentTextOf;
    {
        auto alice = newClient(QStringLiteral("alice"));
        EXPECT_EQ(killLoopIntegrity(*alice), QStringLiteral("ok"));
        EXPECT_EQ(alice->outboxCount(), 0);
        for (const auto& m : alice->messages(conv)) {
            EXPECT_GE(m.status, messages::MessageStatus::sent) << m.content.toStdString();
            sentTextOf[m.id] = m.content;
        }
    }
    ASSERT_FALSE(sentTextOf.empty());
    std::cout << "kill loop: " << sentTextOf.size() << " messages stored by the sender" << std::endl;

    // The receiver once more, until it holds everything.
    {
        PeerProcess receiver(base, folderOf(QStringLiteral("bob")), {QStringLiteral("receive"), conv});
        EXPECT_TRUE(receiver.waitLine(QStringLiteral("received %1").arg(sentTextOf.size()), 60000))
            << receiver.lines().join('\n').toStdString();
        EXPECT_TRUE(waitFor([&] { return pendingOf(b.userId, b.deviceId).empty(); }, 20000));
        receiver.kill();
    }
    auto bob = newClient(QStringLiteral("bob"));
    EXPECT_EQ(killLoopIntegrity(*bob), QStringLiteral("ok"));
    QSet<QString> seen;
    for (const auto& m : bob->messages(conv)) {
        EXPECT_FALSE(seen.contains(m.id)) << "twice: " << m.content.toStdString();
        seen.insert(m.id);
        EXPECT_EQ(m.senderId, a.userId);
        EXPECT_FALSE(m.unreadable) << m.id.toStdString();
        const auto sent = sentTextOf.find(m.id);
        ASSERT_NE(sent, sentTextOf.end()) << "never sent: " << m.content.toStdString();
        EXPECT_EQ(m.content, sent->second);
    }
    QStringList missing;
    for (const auto& [id, text] : sentTextOf) {
        if (!seen.contains(id)) missing << text;
    }
    EXPECT_TRUE(missing.isEmpty()) << "lost: " << missing.join(", ").toStdString();
}

}  // namespace
}  // namespace kavru::synce2e
