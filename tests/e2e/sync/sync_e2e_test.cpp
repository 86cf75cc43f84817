// Two and three complete clients exchange end-to-end encrypted messages
// through the development service: direct messages with their receipts,
// a group whose sender key is renewed when a member leaves, an outbox that
// survives a restart while the peer is away, a new device of the peer, and
// reactions, edits and deletes (also one arriving before its message).
#include "sync_fixture.h"

#include "core/messages/message_status.h"

#include <gtest/gtest.h>

namespace kavru::synce2e {
namespace {

using sync::MessageSendSuccess;

bool isSuccess(const sync::MessageSendResult& r) {
    return std::holds_alternative<MessageSendSuccess>(r);
}

class SyncE2ETest : public SyncE2E {};

TEST_F(SyncE2ETest, DirectMessageIsDeliveredAcknowledgedAndRead) {
    Pair started = startedPair();
    [[maybe_unused]] auto& alice = started.alice;
    [[maybe_unused]] auto& bob = started.bob;
    [[maybe_unused]] auto& a = started.a;
    [[maybe_unused]] auto& b = started.b;

    const QString conv = alice->ensureDirect(b.userId);
    ASSERT_TRUE(isSuccess(alice->send(conv, QStringLiteral("Merhaba Bob, nasılsın?"))));
    const auto own = alice->messages(conv);
    ASSERT_EQ(own.size(), 1u);
    const QString id = own[0].id;

    // Bob's client learns the conversation from the service's event, opens
    // the message, stores it as delivered and acknowledges it.
    ASSERT_TRUE(waitFor([&] { return bob->messages(conv).size() == 1; })) << "Bob never stored the message";
    const storage::Message got = bob->messages(conv)[0];
    EXPECT_EQ(got.id, id);
    EXPECT_EQ(got.content, QStringLiteral("Merhaba Bob, nasılsın?"));
    EXPECT_EQ(got.senderId, a.userId);
    EXPECT_EQ(got.status, messages::MessageStatus::delivered);
    EXPECT_TRUE(waitFor([&] { return pendingOf(b.userId, b.deviceId).empty(); })) << "Bob never acknowledged";
    ASSERT_EQ(bob->handOffs.notices.stored.size(), 1u);
    EXPECT_EQ(bob->handOffs.notices.stored[0].senderUserId, a.userId);

    // Alice: sent, then delivered with the service's receipt, then read when
    // Bob reads up to the message.
    EXPECT_TRUE(waitFor([&] { return alice->message(id)->status == messages::MessageStatus::delivered; }))
        << "status " << alice->message(id)->status;
    EXPECT_EQ(alice->outboxCount(), 0);
    bob->sendRead(conv, storage::toEpochMs(got.createdAt));
    EXPECT_TRUE(waitFor([&] { return alice->message(id)->status == messages::MessageStatus::read; }))
        << "status " << alice->message(id)->status;

    // And back: the session Bob answers on is the one Alice's first message made.
    ASSERT_TRUE(isSuccess(bob->send(conv, QStringLiteral("İyiyim, sen?"))));
    ASSERT_TRUE(waitFor([&] { return alice->messages(conv).size() == 2; }));
    EXPECT_EQ(alice->messages(conv)[1].content, QStringLiteral("İyiyim, sen?"));
}

TEST_F(SyncE2ETest, GroupMessagesReachEveryMemberAndARemovedMemberGetsNoNewKey) {
    auto clients = startedClients({"alice", "bob", "cem"});
    auto& alice = clients[0].client;
    auto& bob = clients[1].client;
    auto& cem = clients[2].client;
    const Identity b = clients[1].identity;
    const Identity c = clients[2].identity;

    const QString group = alice->createGroup({b.userId, c.userId}, QStringLiteral("Üçler"));
    ASSERT_TRUE(waitFor([&] {
        return bob->scalar("SELECT COUNT(*) FROM conversations WHERE id = ?", {group}) == 1 &&
               cem->scalar("SELECT COUNT(*) FROM conversations WHERE id = ?", {group}) == 1;
    })) << "the members never learned of the group";

    ASSERT_TRUE(isSuccess(alice->send(group, QStringLiteral("herkese selam"))));
    ASSERT_TRUE(waitFor([&] { return bob->messages(group).size() == 1 && cem->messages(group).size() == 1; }));
    EXPECT_EQ(bob->messages(group)[0].content, QStringLiteral("herkese selam"));
    EXPECT_EQ(cem->messages(group)[0].content, QStringLiteral("herkese selam"));
    const QString keysOfAlice =
        "SELECT COUNT(DISTINCT key_id) FROM sender_keys WHERE scope_id = ? AND sender_user_id != ?";
    EXPECT_EQ(bob->scalar(keysOfAlice, {group, b.userId}), 1);

    // Cem leaves the group; Alice's next message goes out under a new key
    // handed to Bob alone.
    alice->removeMember(group, c.userId);
    ASSERT_TRUE(isSuccess(alice->send(group, QStringLiteral("Cem gitti"))));
    ASSERT_TRUE(waitFor([&] { return bob->messages(group).size() == 2; }));
    EXPECT_EQ(bob->messages(group)[1].content, QStringLiteral("Cem gitti"));
    EXPECT_EQ(bob->scalar(keysOfAlice, {group, b.userId}), 2) << "the sender key was not renewed";
    const QString handedToCem =
        "SELECT COUNT(*) FROM sender_key_handed_to h JOIN sender_keys k ON k.scope_id = h.scope_id AND k.key_id = "
        "h.key_id "
        "WHERE h.scope_id = ? AND h.user_id = ? AND k.replaced_at IS NULL";
    EXPECT_EQ(alice->scalar(handedToCem, {group, c.userId}), 0);
    // Cem's client dropped the group's keys when told of the removal, and
    // nothing more was addressed to him.
    EXPECT_FALSE(waitFor([&] { return cem->messages(group).size() > 1; }, 1500));
    EXPECT_TRUE(waitFor([&] { return cem->scalar(keysOfAlice, {group, c.userId}) == 0; }));
    EXPECT_TRUE(waitFor([&] { return pendingOf(c.userId, c.deviceId).empty(); }));
}

TEST_F(SyncE2ETest, OutboxWaitsAcrossARestartAndBobReceivesInOrder) {
    const QStringList texts{"bir", "iki", "üç", "dört"};
    QString conv;
    Identity b;
    {
        auto bob = newClient("bob");
        b = signUp(*bob, "bob");
        bob->start();  // publishes one-time prekeys
        bob->stop();
    }
    {
        auto alice = newClient("alice");
        signUp(*alice, "alice");
        conv = alice->ensureDirect(b.userId);
        // Signed in but offline: every send is sealed and stored, none goes out.
        for (const QString& t : texts) ASSERT_TRUE(isSuccess(alice->send(conv, t)));
        EXPECT_EQ(alice->outboxCount(), texts.size());
        for (const auto& m : alice->messages(conv)) EXPECT_EQ(m.status, messages::MessageStatus::sending);
    }
    // Alice's program starts again over the same data, and connects.
    auto alice = newClient("alice");
    EXPECT_EQ(alice->outboxCount(), texts.size());
    alice->start();
    ASSERT_TRUE(waitFor([&] { return alice->outboxCount() == 0; })) << "the outbox never drained";
    for (const auto& m : alice->messages(conv)) {
        EXPECT_TRUE(m.status == messages::MessageStatus::sent || m.status == messages::MessageStatus::delivered)
            << m.status;
    }
    // Written to the socket is not yet stored by the service: wait for the
    // four messages and the conversation's creation to wait for Bob.
    EXPECT_TRUE(waitFor([&] { return pendingOf(b.userId, b.deviceId).size() == size_t(texts.size()) + 1; }))
        << pendingOf(b.userId, b.deviceId).size();

    auto bob = newClient("bob");
    bob->start();
    ASSERT_TRUE(waitFor([&] { return bob->messages(conv).size() == size_t(texts.size()); }));
    EXPECT_EQ(contentsOf(bob->messages(conv)), texts);
    EXPECT_TRUE(waitFor([&] { return pendingOf(b.userId, b.deviceId).empty(); }));
}

TEST_F(SyncE2ETest, ANewDeviceOfThePeerIsAddressedAfterTheServiceRefusesTheOldSet) {
    Pair started = startedPair();
    [[maybe_unused]] auto& alice = started.alice;
    [[maybe_unused]] auto& bob = started.bob;
    [[maybe_unused]] auto& a = started.a;
    [[maybe_unused]] auto& b = started.b;
    const QString conv = alice->ensureDirect(b.userId);
    ASSERT_TRUE(isSuccess(alice->send(conv, QStringLiteral("ilk"))));
    ASSERT_TRUE(waitFor([&] { return bob->messages(conv).size() == 1; }));

    // Bob signs in on a second device before Alice's client has taken in
    // the service's device change (its router is held), so Alice still
    // addresses the one device she knows.
    alice->router().stop();
    auto bob2 = newClient("bob2");
    const Identity b2 = bob2->signIn(b);
    ASSERT_NE(b2.deviceId, b.deviceId);
    bob2->start();
    EXPECT_EQ(bob2->ensureDirect(a.userId), conv);

    ASSERT_TRUE(isSuccess(alice->send(conv, QStringLiteral("ikinci"))));
    const QString id = alice->messages(conv).back().id;
    ASSERT_TRUE(waitFor([&] { return bob->messages(conv).size() == 2 && bob2->messages(conv).size() == 1; }))
        << "Bob's devices hold " << bob->messages(conv).size() << " and " << bob2->messages(conv).size();
    EXPECT_EQ(bob->messages(conv)[1].content, QStringLiteral("ikinci"));
    EXPECT_EQ(bob2->messages(conv)[0].content, QStringLiteral("ikinci"));
    EXPECT_EQ(bob2->messages(conv)[0].id, id);
    EXPECT_TRUE(waitFor(
        [&] { return alice->outboxCount() == 0 && alice->message(id)->status >= messages::MessageStatus::sent; }));
    alice->router().start();
}

TEST_F(SyncE2ETest, ReactionsEditsAndDeletesReachThePeerAndAnEarlyChangeIsHeld) {
    Pair started = startedPair();
    [[maybe_unused]] auto& alice = started.alice;
    [[maybe_unused]] auto& bob = started.bob;
    [[maybe_unused]] auto& a = started.a;
    [[maybe_unused]] auto& b = started.b;
    const QString conv = alice->ensureDirect(b.userId);
    ASSERT_TRUE(isSuccess(alice->send(conv, QStringLiteral("yazım hatsı"))));
    ASSERT_TRUE(waitFor([&] { return bob->messages(conv).size() == 1; }));
    const QString id = alice->messages(conv)[0].id;

    // Bob reacts; Alice sees the reaction.
    ASSERT_TRUE(isSuccess(runBlocking(bob->changes().sendReaction(bob->messages(conv)[0], QStringLiteral("👍"), true))));
    const QString reacted =
        "SELECT COUNT(*) FROM message_reactions WHERE message_id = ? AND reactor_id = ? AND emoji = ? AND reacted = 1";
    EXPECT_TRUE(waitFor([&] { return alice->scalar(reacted, {id, b.userId, QStringLiteral("👍")}) == 1; }));

    // Alice edits, then deletes; Bob's row follows.
    ASSERT_TRUE(isSuccess(runBlocking(alice->changes().sendEdit(*alice->message(id), QStringLiteral("yazım hatası")))));
    EXPECT_TRUE(waitFor([&] { return bob->message(id)->content == QStringLiteral("yazım hatası"); }));
    EXPECT_TRUE(bob->message(id)->editedAt.has_value());
    ASSERT_TRUE(isSuccess(runBlocking(alice->changes().sendDelete(*alice->message(id)))));
    EXPECT_TRUE(waitFor([&] { return bob->message(id) && bob->message(id)->deletedBy.has_value(); }));
    EXPECT_EQ(bob->message(id)->deletedBy, std::optional(storage::MessageDeletedBy::author));
    // Bob's acknowledgements go out in batches: let them reach the service
    // before his client stops, so only what follows is delivered again.
    EXPECT_TRUE(waitFor([&] { return pendingOf(b.userId, b.deviceId).empty(); }));

    // An edit that reaches Bob before its message: Bob's socket delivers
    // both, the test hands them to his router in the reverse order.
    bob->stop();
    ASSERT_TRUE(isSuccess(alice->send(conv, QStringLiteral("ilk hali"))));
    const QString late = alice->messages(conv).back().id;
    ASSERT_TRUE(isSuccess(runBlocking(alice->changes().sendEdit(*alice->message(late), QStringLiteral("son hali")))));
    ASSERT_TRUE(waitFor([&] { return alice->outboxCount() == 0; }));

    std::vector<WsEvent> arrived;
    auto listening = bob->ws->events().listen([&](const WsEvent& e) {
        if (e.type == QStringLiteral("new_message")) arrived.push_back(e);
    });
    runBlocking(bob->ws->start());
    ASSERT_TRUE(waitFor([&] { return arrived.size() == 2; })) << arrived.size() << " messages arrived";
    listening.cancel();
    runBlocking(bob->router().handle(arrived[1]));  // the edit: held
    EXPECT_FALSE(bob->message(late).has_value());
    runBlocking(bob->router().handle(arrived[0]));  // the message: stored, the edit applied
    ASSERT_TRUE(bob->message(late).has_value());
    EXPECT_EQ(bob->message(late)->content, QStringLiteral("son hali"));
    EXPECT_TRUE(bob->message(late)->editedAt.has_value());
    EXPECT_EQ(bob->message(late)->senderId, a.userId);
    EXPECT_TRUE(waitFor([&] { return pendingOf(b.userId, b.deviceId).empty(); }));
    runBlocking(bob->ws->stop());
}

}  // namespace
}  // namespace kavru::synce2e
