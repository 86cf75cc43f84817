// Clients killed with SIGKILL in the middle of a burst of sends and of
// intakes, then started again over the same data: every send the sender
// stored reaches the receiver exactly once, with the text that was sent,
// and nothing is lost.
#include "peer_process.h"
#include "sync_fixture.h"

#include "core/messages/message_status.h"

#include <QSet>

#include <map>

#include <gtest/gtest.h>

namespace kavru::synce2e {
namespace {

using Peer = PeerProcess;

class SyncKillE2E : public SyncE2E {};

TEST_F(SyncKillE2E, KilledSenderAndReceiverLoseNothingAndDuplicateNothing) {
    Identity a, b;
    QString conv;
    {
        auto alice = newClient("alice");
        auto bob = newClient("bob");
        Chatting chat;
        ASSERT_NO_FATAL_FAILURE(startChatting(*alice, *bob, chat));
        a = chat.a;
        b = chat.b;
        conv = chat.conv;
    }
    const QString base = service->base();

    // A burst of sends and its intakes, both sides killed part-way.
    QStringList firstRun;
    {
        Peer sender(base, folderOf("alice"), {"send", conv, "120", "m"});
        Peer receiver(base, folderOf("bob"), {"receive", conv});
        ASSERT_TRUE(sender.waitLine("queued 30")) << sender.lines().join('\n').toStdString();
        sender.kill();
        ASSERT_TRUE(receiver.waitLine([](const QString& l) {
            return l.startsWith("received ") && l.mid(9).toInt() >= 8;
        })) << receiver.lines().join('\n').toStdString();
        receiver.kill();
        firstRun = sender.lines();
    }
    // Started again: the sender sends the rest of its outbox and a few more,
    // the receiver is killed once more during its intakes, then runs to the end.
    {
        Peer sender(base, folderOf("alice"), {"send", conv, "40", "n"});
        Peer receiver(base, folderOf("bob"), {"receive", conv});
        ASSERT_TRUE(receiver.waitLine(
            [](const QString& l) { return l.startsWith("received ") && l.mid(9).toInt() >= 40; }, 60000))
            << receiver.lines().join('\n').toStdString();
        receiver.kill();
        ASSERT_TRUE(sender.finishes(90000)) << sender.lines().join('\n').toStdString();
    }

    // What Alice stored: every send she reported, all sent, outbox empty.
    QStringList sentIds;
    QStringList sentTexts;
    std::map<QString, QString> sentTextOf;
    {
        auto alice = newClient("alice");
        EXPECT_EQ(alice->outboxCount(), 0);
        for (const auto& m : alice->messages(conv)) {
            EXPECT_GE(m.status, messages::MessageStatus::sent) << m.content.toStdString();
            sentIds << m.id;
            sentTexts << m.content;
            sentTextOf[m.id] = m.content;
        }
    }
    for (const auto& line : firstRun) {
        if (line.startsWith("queued ")) {
            EXPECT_TRUE(sentTexts.contains("m-" + line.mid(7))) << line.toStdString();
        }
    }
    for (int i = 0; i < 40; ++i) EXPECT_TRUE(sentTexts.contains(QStringLiteral("n-%1").arg(i))) << i;

    // Bob, started a last time, takes in what is left.
    Peer receiver(base, folderOf("bob"), {"receive", conv});
    const int expected = int(sentIds.size());
    ASSERT_TRUE(receiver.waitLine(QStringLiteral("received %1").arg(expected), 60000))
        << receiver.lines().join('\n').toStdString();
    EXPECT_TRUE(waitFor([&] { return pendingOf(b.userId, b.deviceId).empty(); }, 20000))
        << control->get("/_test/users/" + b.userId.toStdString() + "/stored").body["devices"].dump();
    receiver.kill();

    auto bob = newClient("bob");
    const auto got = bob->messages(conv);
    QStringList gotIds;
    QSet<QString> texts;
    for (const auto& m : got) {
        gotIds << m.id;
        EXPECT_FALSE(texts.contains(m.content)) << "twice: " << m.content.toStdString();
        texts.insert(m.content);
        EXPECT_EQ(m.senderId, a.userId);
        // What arrived is what was sent under that id, readable.
        const auto sent = sentTextOf.find(m.id);
        if (sent != sentTextOf.end()) {
            EXPECT_EQ(m.content, sent->second) << m.id.toStdString();
        }
        EXPECT_FALSE(m.unreadable) << m.id.toStdString();
    }
    gotIds.sort();
    sentIds.sort();
    EXPECT_EQ(gotIds, sentIds);
}

}  // namespace
}  // namespace kavru::synce2e
