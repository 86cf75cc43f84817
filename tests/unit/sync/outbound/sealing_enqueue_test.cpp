// The enqueue step over the encryption layer: a direct message is sealed for
// every device of the peer in the transaction that stores its message row
// (sending) and outbox row; the row waits across a restart while the socket
// is down, and the frame that goes out carries one ciphertext per device,
// each of which that device opens.
#include "core/crypto/payload/message_payload.h"
#include "core/storage/queries.h"
#include "core/messages/message_status.h"
#include "core/sync/outbound/outbox_store_db.h"
#include "core/sync/outbound/sealing_enqueue.h"
#include "core/sync/outbound/send_context.h"
#include "core/sync/server_clock.h"
#include "core/settings/token_storage.h"
#include "base/log/log.h"

#include "tests/support/loop_test.h"

#include "tests/unit/sync/crypto_device.h"
#include "tests/fakes/sync/outbox_fakes.h"

#include <gtest/gtest.h>

namespace kavru::sync {
namespace {

using crypto::MessagePayload;
using crypto::test::kAliceId;
using crypto::test::kBobId;

// Qt's default decoding skips characters outside the base64 alphabet, so malformed text gives
// shorter or different bytes here, not an error.
Bytes bytesOfBase64(const QString& b64) {
    const QByteArray raw = QByteArray::fromBase64(b64.toLatin1());
    return Bytes(raw.begin(), raw.end());
}

// Alice sends from a database-backed device, and two devices of Bob share her fake key service.
// The store, outbox and enqueue step are built by each test over alice->appDb, so a test can drop
// them and build them again over the same database.
class SealingEnqueueTest : public kavru::test::LoopTest {
protected:
    // The order matters: the clock is set before Alice's device is built on it, her database is
    // opened before anything is published or inserted, and both of Bob's devices publish keys so
    // that a message can be sealed for them. The conversation row d1 is what the direct requests
    // below refer to.
    void SetUp() override {
        clock.setNow(1'700'000'000'000);
        alice = std::make_unique<test::DatabaseDevice>(kAliceId, 1, clock, api);
        runTask(alice->open());
        alice->publish([this](auto task) { return runTask(std::move(task)); });
        bob1.publish(api);
        bob2.publish(api);
        auto direct = storage::ConversationsCompanion::insert("d1", QString::fromStdString(kBobId));
        runTask(alice->appDb->insertConversationIfAbsent(direct));
    }

    // Builds a direct message to Bob's devices 1 and 2. The targets are written by hand, so no
    // device list is read on this path, and a test can append a device that has no keys.
    OutboxSendRequest request(const char* id, const char* body) {
        OutboxSendRequest r;
        r.messageId = id;
        r.scope = messages::MessageScope{messages::MessageScopeKind::direct, "d1", {QString::fromStdString(kBobId)}};
        r.ownUserId = QString::fromStdString(kAliceId);
        r.addressedTo = r.scope.memberIds;
        r.body = body;
        const Bytes text = MessagePayload::encodeText(body, false, nullptr);
        // The conversation id goes inside the sealed payload; the tests read it back as
        // conversationid() after a device has opened its ciphertext.
        r.payload = MessagePayload::inConversation(text, "d1");
        r.targets = {{QString::fromStdString(kBobId), 1}, {QString::fromStdString(kBobId), 2}};
        return r;
    }
    // Plays the receiving device: the delivery names Alice's device 1 as sender and takes the
    // message type from the wire recipient. The caller has to pick the device that the recipient
    // entry names, since each ciphertext is sealed for one device.
    Bytes openAt(crypto::test::Device& device, const WireRecipient& r) {
        crypto::Delivery d;
        d.fromUser = kAliceId;
        d.fromDevice = 1;
        d.msgType = int(r.msgType);
        return runTask(device.chat.decryptToBytes(d, bytesOfBase64(r.ciphertext)));
    }

    // Declared ahead of bob1 and bob2, which are constructed with a reference to it; members are
    // initialised in declaration order.
    crypto::test::FakeKeyApi api;
    crypto::test::Device bob1{kBobId, 1, api};
    crypto::test::Device bob2{kBobId, 2, api};
    // A pointer because the device is created in SetUp, after the clock has been set.
    std::unique_ptr<test::DatabaseDevice> alice;
    sync::test::RecordingOutboxSocket socket;
    sync::test::NoOutboxKeys keys;
    // No server time seen yet: the estimate is the local clock.
    ServerClockAlign serverClock{clock};
};

// The inner block is the first run of the program and the rest is the second. The first store and
// outbox end with the block, so whatever the second run sends can only have come from the
// database.
TEST_F(SealingEnqueueTest, SealedPerDeviceStoredWaitsAcrossRestartAndOpensOnEachDevice) {
    {
        DatabaseOutboxStore store(*alice->appDb);
        OutboxManager outbox(store, socket, keys, clock);
        outbox.start();
        SealingEnqueue enqueue(*alice->chat, *alice->senderKeys, outbox, serverClock);
        // Completes without an error although nothing can be written: storing the message is
        // enough for the call to succeed.
        runTask(enqueue.enqueueSend(request("m1", "hello both")));
        EXPECT_TRUE(socket.sent.empty()) << "the socket is down";
        const auto row = runTask(alice->appDb->messageById("m1"));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->status, messages::MessageStatus::sending);
        EXPECT_EQ(row->content, "hello both");
        outbox.dispose();
    }

    // The device has to be restarted and opened before the next store is built, because the store
    // is bound to the database object that alice holds at that moment.
    alice->restart();
    runTask(alice->open());
    DatabaseOutboxStore store(*alice->appDb);
    // Read before the flush, while the row is still queued; after a successful send it is gone
    // from pending().
    const auto pending = runTask(store.pending());
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].id, "m1");
    const auto wire = std::get<DirectWire>(decodeStoredWire(pending[0].wire));
    ASSERT_EQ(wire.recipients.size(), 2u);
    // The comparison relies on request() building the same payload bytes each time it gets the
    // same arguments.
    EXPECT_EQ(wire.payload, request("m1", "hello both").payload) << "kept for re-sealing";

    OutboxManager outbox(store, socket, keys, clock);
    outbox.start();
    socket.up = true;
    // The message was queued in the earlier run, so no enqueue call triggers a write here; the
    // flush is what picks up the stored row.
    runTask(outbox.flush());
    ASSERT_EQ(socket.sent.size(), 1u);
    const sync::test::SentDirect& frame = socket.sent[0];
    EXPECT_EQ(frame.conversationId, "d1");
    EXPECT_EQ(frame.messageId, "m1");
    ASSERT_EQ(frame.recipients.size(), 2u);
    // Both devices get the same plain text, so equal ciphertexts would mean that the two were not
    // sealed separately.
    EXPECT_NE(frame.recipients[0].ciphertext, frame.recipients[1].ciphertext);
    for (const auto& r : frame.recipients) {
        EXPECT_EQ(r.userId, QString::fromStdString(kBobId));
        EXPECT_EQ(r.msgType, 10) << "a first message for each new session";
        // Two branches are enough because the request targets only devices 1 and 2.
        auto& device = r.deviceId == 1 ? bob1 : bob2;
        const auto opened = MessagePayload::decode(openAt(device, r));
        EXPECT_EQ(opened.body(), "hello both") << "device " << r.deviceId;
        EXPECT_EQ(opened.content.conversationid(), "d1");
    }
    EXPECT_EQ(runTask(alice->appDb->messageById("m1"))->status, messages::MessageStatus::sent);
    EXPECT_TRUE(runTask(store.pending()).empty());
    outbox.dispose();
}

// With the socket up the first write follows the sealing at once: the row
// as stored goes out and is marked sent, or, when the write fails, stays
// queued for its retry like any other row.
TEST_F(SealingEnqueueTest, FirstWriteSendsTheStoredRowOrLeavesItForTheRetry) {
    DatabaseOutboxStore store(*alice->appDb);
    OutboxManager outbox(store, socket, keys, clock);
    outbox.start();
    socket.up = true;
    SealingEnqueue enqueue(*alice->chat, *alice->senderKeys, outbox, serverClock);

    // No flush follows: the enqueue call itself makes the first write, and by the time it
    // completes the row is marked sent and has left the queue.
    runTask(enqueue.enqueueSend(request("m1", "at once")));
    ASSERT_EQ(socket.sent.size(), 1u);
    EXPECT_EQ(socket.sent[0].messageId, "m1");
    EXPECT_EQ(socket.sent[0].conversationId, "d1");
    ASSERT_EQ(socket.sent[0].recipients.size(), 2u);
    for (const auto& r : socket.sent[0].recipients) {
        EXPECT_EQ(MessagePayload::decode(openAt(r.deviceId == 1 ? bob1 : bob2, r)).body(), "at once");
    }
    EXPECT_EQ(runTask(alice->appDb->messageById("m1"))->status, messages::MessageStatus::sent);
    EXPECT_TRUE(runTask(store.pending()).empty());

    // The socket stays up, so this is a write that is tried and fails, unlike the first test where
    // the socket is down. The failed try counts: retryCount becomes 1 and a timer is set under the
    // message id.
    socket.failWrites = true;
    runTask(enqueue.enqueueSend(request("m2", "later")));
    EXPECT_EQ(socket.sent.size(), 1u);
    EXPECT_EQ(runTask(alice->appDb->messageById("m2"))->status, messages::MessageStatus::sending);
    const auto pending = runTask(store.pending());
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].retryCount, 1);
    EXPECT_TRUE(outbox.hasTimer("m2"));
    // Copied now because the row leaves the queue once the retry succeeds, and the wire is needed
    // afterwards to compare it with what went out.
    const Bytes storedWire = pending[0].wire;

    socket.failWrites = false;
    // Tries the row directly, so the test need not wait for the retry timer.
    runTask(outbox.trySendById("m2"));
    ASSERT_EQ(socket.sent.size(), 2u);
    EXPECT_EQ(std::get<DirectWire>(decodeStoredWire(storedWire)).recipients, socket.sent[1].recipients)
        << "the retry sends the stored seal";
    EXPECT_EQ(runTask(alice->appDb->messageById("m2"))->status, messages::MessageStatus::sent);
    outbox.dispose();
}

// Two failures are stacked: the socket write fails, and then recording that failure in the outbox
// row fails too. The message is already committed by then, so the call must not throw; a caller
// that saw an error could send the same text a second time.
TEST_F(SealingEnqueueTest, AStoredSendIsQueuedEvenWhenItsFirstTryMeetsADatabaseError) {
    DatabaseOutboxStore store(*alice->appDb);
    OutboxManager outbox(store, socket, keys, clock);
    outbox.start();
    socket.up = true;
    socket.failWrites = true;
    SealingEnqueue enqueue(*alice->chat, *alice->senderKeys, outbox, serverClock);
    // The trigger fires only on an UPDATE that sets retry_count, so the insert of the outbox row
    // passes and only the bookkeeping after a failed write is refused. RAISE(ABORT) undoes that
    // statement and reaches the caller as a database error.
    auto refuse = [](storage::Conn& c) {
        c.exec(
            QStringLiteral("CREATE TRIGGER refuse_retry BEFORE UPDATE OF retry_count ON outbox "
                           "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    };
    runTask(alice->appDb->run(refuse));

    EXPECT_NO_THROW(runTask(enqueue.enqueueSend(request("m3", "kept"))));
    // The status stays at sending and the row stays queued. The retry count is not checked, since
    // its update is exactly what the trigger refuses.
    EXPECT_EQ(runTask(alice->appDb->messageById("m3"))->status, messages::MessageStatus::sending);
    const auto pending = runTask(store.pending());
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].id, "m3");
    outbox.dispose();
}

// One target that cannot be sealed for fails the whole send. Devices 1 and 2 are fine and come
// first in the list, yet neither a message row nor an outbox row may be left behind.
TEST_F(SealingEnqueueTest, NothingIsStoredWhenADeviceIsGone) {
    DatabaseOutboxStore store(*alice->appDb);
    OutboxManager outbox(store, socket, keys, clock);
    outbox.start();
    SealingEnqueue enqueue(*alice->chat, *alice->senderKeys, outbox, serverClock);
    auto r = request("m1", "hi");
    // No device 9 of Bob has published keys to the fake service, so sealing for it ends in
    // DeviceGone.
    r.targets.push_back({QString::fromStdString(kBobId), 9});
    EXPECT_THROW(runTask(enqueue.enqueueSend(r)), DeviceGone);
    EXPECT_FALSE(runTask(alice->appDb->messageById("m1")));
    EXPECT_TRUE(runTask(store.pending()).empty());
    outbox.dispose();
}

// A change, here an edit, has two effects that must stand or fall together: the update of the
// local row and the sealed outbox row. The test first makes the sealing fail, then lets the same
// change through.
TEST_F(SealingEnqueueTest, DirectChangeAppliesLocallyAndGoesOutSealedInOneTransaction) {
    // The message to be edited is inserted directly as already sent, so it adds nothing to the
    // outbox and the later count of one pending row is the change alone.
    auto own = storage::MessagesCompanion::insert("m0", "d1", QString::fromStdString(kAliceId), "before", 0,
                                                  messages::MessageStatus::sent);
    runTask(alice->appDb->run(storage::q::insertMessage, own, clock.nowMs()));
    DatabaseOutboxStore store(*alice->appDb);
    OutboxManager outbox(store, socket, keys, clock);
    outbox.start();
    SealingEnqueue enqueue(*alice->chat, *alice->senderKeys, outbox, serverClock);

    chat::v1::DecryptedContent edit;
    edit.mutable_edit()->mutable_target()->set_messageid("m0");
    edit.mutable_edit()->set_body("after");
    ChangeQueueRequest r;
    // The change has an id of its own, apart from m0, the message it edits; the outbox row is
    // queued under the change.
    r.changeId = "c1";
    r.scope = messages::MessageScope{messages::MessageScopeKind::direct, "d1", {QString::fromStdString(kBobId)}};
    r.addressedTo = r.scope.memberIds;
    r.payload = MessagePayload::inConversation(MessagePayload::encode(edit), "d1");
    r.targets = {{QString::fromStdString(kBobId), 1}, {QString::fromStdString(kBobId), 2}};
    // The local effect is handed over as a callback that works on the connection it is given,
    // which lets the enqueue step run it together with storing the outbox row. The second argument
    // is not needed here.
    r.apply = [](storage::Conn& c, int64_t) {
        c.execute(QStringLiteral("UPDATE messages SET content = 'after' WHERE id = 'm0'"), {});
    };
    // A copy with device 9 added, run before the good request so that the content is still
    // "before" when the missing effect is checked.
    auto failing = r;
    failing.changeId = "c0";
    failing.targets.push_back({QString::fromStdString(kBobId), 9});
    EXPECT_THROW(runTask(enqueue.enqueueChange(failing)), DeviceGone);
    EXPECT_EQ(runTask(alice->appDb->messageById("m0"))->content, "before") << "no local effect without the seal";

    runTask(enqueue.enqueueChange(r));
    EXPECT_EQ(runTask(alice->appDb->messageById("m0"))->content, "after");
    EXPECT_FALSE(runTask(alice->appDb->messageById("c1"))) << "a change has no message row";
    const auto pending = runTask(store.pending());
    ASSERT_EQ(pending.size(), 1u);
    // The flag in the stored wire tells a change from a message, which matters because a change
    // has no message row whose status could be updated.
    EXPECT_TRUE(std::get<DirectWire>(decodeStoredWire(pending[0].wire)).change);

    socket.up = true;
    runTask(outbox.flush());
    ASSERT_EQ(socket.sent.size(), 1u);
    ASSERT_EQ(socket.sent[0].recipients.size(), 2u);
    // Both devices can open the edit although an attempt to seal for them failed just before, so
    // the failed attempt has not spoiled their sessions.
    for (const auto& w : socket.sent[0].recipients) {
        const auto opened = MessagePayload::decode(openAt(w.deviceId == 1 ? bob1 : bob2, w));
        EXPECT_EQ(opened.content.edit().body(), "after");
        EXPECT_EQ(opened.content.conversationid(), "d1");
    }
    outbox.dispose();
}

// The same id serves as the conversation row, the message scope and the sender key scope, so these
// must stay equal.
const char* const kGroup = "11111111-2222-4333-8444-555555555555";

// Unlike a direct message, a group message has a single ciphertext for everyone. What differs per
// device is the optional hand-out of the key that opens it, which goes along in the same frame on
// the first message.
TEST_F(SealingEnqueueTest, GroupMessageIsLockedOnceAndItsKeyHandedToEachDevice) {
    // Has the same user and device id as bob1 of the fixture and takes its place in this test;
    // bob1 is not used to open anything here.
    test::MemoryMember bob(kBobId, 1, api);
    test::MemoryMember carol(crypto::test::kCarolId, 3, api);
    bob.d.publish(api);
    carol.d.publish(api);
    // Each party looks up scope kinds in its own table, so the group has to be entered for all
    // three.
    for (auto* scopes : {&alice->scopes, &bob.scopes, &carol.scopes}) scopes->kinds[kGroup] = crypto::ScopeKind::group;
    const QString bobId = QString::fromStdString(kBobId), carolId = QString::fromStdString(crypto::test::kCarolId);
    auto group = storage::ConversationsCompanion::insert(kGroup, bobId);
    group.convType = QStringLiteral("group");
    runTask(alice->appDb->insertConversationIfAbsent(group));

    DatabaseOutboxStore store(*alice->appDb);
    OutboxManager outbox(store, socket, keys, clock);
    outbox.start();
    socket.up = true;
    SealingEnqueue enqueue(*alice->chat, *alice->senderKeys, outbox, serverClock);
    // Goes through enqueue(), not enqueueSend(). The payload is not wrapped with inConversation as
    // the direct one is; the frame names the group in its scopeId instead.
    const auto send = [&](const char* id, const char* body) {
        OutboxSendRequest r;
        r.messageId = id;
        r.scope = messages::MessageScope{messages::MessageScopeKind::group, kGroup, {bobId, carolId}};
        r.ownUserId = QString::fromStdString(kAliceId);
        r.body = body;
        r.payload = MessagePayload::encodeText(body, false, nullptr);
        r.targets = {{bobId, 1}, {carolId, 3}};
        runTask(enqueue.enqueue(std::move(r)));
    };
    send("g1", "hello group");
    ASSERT_EQ(socket.frames.size(), 1u);
    // A copy, because the second send appends to socket.frames and this frame is still used after
    // the append could have moved the elements.
    const SenderKeyFrame first = socket.frames[0];
    EXPECT_FALSE(first.secret);
    EXPECT_EQ(first.scopeId, kGroup);
    EXPECT_EQ(first.messageId, "g1");
    ASSERT_EQ(first.targets.size(), 2u);
    // Receives as one member: looks for the hand-out addressed to that user and device, then opens
    // the shared ciphertext. If the frame has none, handOut stays empty and the member must
    // already hold the key from an earlier frame, as happens with g2.
    const auto receive = [&](test::MemoryMember& at, const SenderKeyFrame& frame, const char* id) {
        std::optional<Bytes> handOut;
        for (const auto& t : frame.targets)
            if (t.userId.toStdString() == at.d.userId && t.deviceId == at.d.deviceId && t.keyHandOut)
                handOut = bytesOfBase64(*t.keyHandOut);
        crypto::ScopeDelivery d{crypto::ScopeKind::group, kGroup, kAliceId, 1, 12};
        const Bytes plain = runTask(at.senderKeys.open(d, bytesOfBase64(frame.ciphertext), std::string(id), handOut));
        return QString::fromStdString(MessagePayload::decode(plain).body());
    };
    for (const auto& t : first.targets) EXPECT_TRUE(t.keyHandOut) << "a new key goes to every device";
    EXPECT_EQ(receive(bob, first, "g1"), "hello group");
    EXPECT_EQ(receive(carol, first, "g1"), "hello group");
    const auto row = runTask(alice->appDb->messageById("g1"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->msgType, 12);
    EXPECT_EQ(row->status, messages::MessageStatus::sent);

    // The next message reuses the handed-out key: no hand-outs, still readable.
    send("g2", "again");
    ASSERT_EQ(socket.frames.size(), 2u);
    for (const auto& t : socket.frames[1].targets) EXPECT_FALSE(t.keyHandOut);
    EXPECT_EQ(receive(bob, socket.frames[1], "g2"), "again");
    EXPECT_EQ(receive(carol, socket.frames[1], "g2"), "again");
    outbox.dispose();
}

// Device lists as the service would answer them (`later` from a user's
// second reading on), and how often each user's list was read.
struct Devices : DeviceApi {
    explicit Devices(Clock& clock) : DeviceApi(clock) {}
    mutable std::map<std::string, std::vector<uint32_t>> lists;
    mutable std::map<std::string, std::vector<uint32_t>> later;
    mutable std::map<std::string, int> reads;
    // The counter is read before it is raised, so a first reading answers from lists and a later
    // one from later, if the user has an entry there. With lists {1, 2, 9} and later {1, 2}, the
    // first call gives three devices and the second two. An unknown user gets an empty list.
    QCoro::Task<std::vector<DeviceEntry>> listDevices(QString userId) const override {
        const std::string user = userId.toStdString();
        const bool again = reads[user]++ > 0 && later.contains(user);
        std::vector<DeviceEntry> out;
        for (uint32_t d : again ? later[user] : lists[user]) out.push_back(DeviceEntry{d});
        co_return out;
    }
};

// Answers that no account is deleted, so a send is not stopped for that reason.
struct NoneDeleted : DeletedAccounts {
    QCoro::Task<bool> knownDeleted(QString) override { co_return false; }
    QCoro::Task<bool> askDeleted(QString) override { co_return false; }
};

// Notes each removal with its owner, so a test can check which files were let go and for which
// message.
class RecordingMedia : public messages::MediaFileRemover {
public:
    QCoro::Task<void> removeFile(QString storageKey, MediaOwner owner) override {
        removed.emplace_back(storageKey, owner);
        co_return;
    }
    std::vector<std::pair<QString, MediaOwner>> removed;
};

// The senders over the program's send context and this outbox: the road
// every own message, reaction, edit and delete takes.
struct ChangePipeline {
    // Each part takes references to parts built before it: the outbox needs the store, the enqueue
    // step the outbox, the context nearly all of them. Members are initialised in the order they
    // are declared below, so that order must be kept when one is added.
    ChangePipeline(test::DatabaseDevice& d, OutboxSocket& socket, OutboxKeys& keys, Clock& clock)
        : devices(clock),
          manager(d.signedIn, *d.chat, *d.senderKeys, devices, clock),
          resolver(*d.appDb),
          scopes(resolver),
          tokens(keychain, [] { return QStringLiteral("http://127.0.0.1"); }),
          store(*d.appDb),
          outbox(store, socket, keys, clock),
          serverClock(clock),
          enqueue(*d.chat, *d.senderKeys, outbox, serverClock),
          changes(*d.appDb, media, clock),
          context(SendCollaborators{tokens, *d.appDb, scopes, manager, deleted, enqueue, changes, random}),
          sender(context),
          messages(context) {
        // Alice has only the sending device, so frames hold recipients for Bob alone.
        devices.lists = {{kBobId, {1, 2}}, {kAliceId, {1}}};
        outbox.start();
    }
    // The body runs before any member is destroyed, so the outbox is disposed while the store and
    // the clocks it uses still exist.
    ~ChangePipeline() { outbox.dispose(); }

    Devices devices;
    crypto::SenderKeyManager manager;
    messages::MessageScopeResolver resolver;
    ScopeKinds scopes;
    MemoryKeychainStore keychain;
    TokenStorage tokens;
    NoneDeleted deleted;
    DatabaseOutboxStore store;
    OutboxManager outbox;
    ServerClockAlign serverClock;
    SealingEnqueue enqueue;
    RecordingMedia media;
    messages::ChangeNotes changes;
    // A fixed seed makes the random values the same on each run.
    SeededRandom random{7};
    SendPipelineContext context;
    MessageChangeSender sender;
    MessageSender messages;
};

class PipelineOverOutboxTest : public SealingEnqueueTest {
protected:
    // The base must be set up first, as the pipeline takes alice and her opened database by
    // reference. The saved tokens carry Alice's user id, which makes her the signed-in account for
    // the senders.
    void SetUp() override {
        SealingEnqueueTest::SetUp();
        pipeline = std::make_unique<ChangePipeline>(*alice, socket, keys, clock);
        runTask(pipeline->tokens.saveTokens("access", "refresh", QString::fromStdString(kAliceId), int64_t{1}));
    }
    // Stores a sent message of Alice's created one minute before the clock's time, optionally with
    // an earlier edit stamp, and returns it as read back from the database, the form in which the
    // senders take a row.
    storage::Message own(const char* id, std::optional<int64_t> editedAtMs = std::nullopt) {
        auto row = storage::MessagesCompanion::insert(id, "d1", QString::fromStdString(kAliceId), "before", 0,
                                                      messages::MessageStatus::sent);
        row.createdAt = storage::fromEpochMs(clock.nowMs() - 60'000);
        if (editedAtMs) row.editedAt = std::optional<storage::DateTime>(storage::fromEpochMs(*editedAtMs));
        runTask(alice->appDb->run(storage::q::insertMessage, row, clock.nowMs()));
        return *runTask(alice->appDb->messageById(id));
    }
    // Ends the pipeline, and with it the outbox, while the device, socket and keys that it refers
    // to are still alive.
    void TearDown() override { pipeline.reset(); }

    std::unique_ptr<ChangePipeline> pipeline;
};

TEST_F(PipelineOverOutboxTest, AChangeAppliedAndQueuedIsASuccessEvenWhenItsFirstTryFails) {
    const storage::Message row = own("m0");
    socket.up = true;
    socket.failWrites = true;
    QStringList lines;
    // A window of 0 keeps repeated lines from being held back, so the captured log can be counted.
    // The old window is put back further down.
    const int window = log::setThrottleWindowMs(0);
    const log::Sink previous = log::setSink([&](log::Level, const QString& line) { lines << line; });
    const MessageSendResult result = runTask(pipeline->sender.sendEdit(row, "after"));
    log::setSink(previous);

    EXPECT_EQ(result, MessageSendResult(MessageSendSuccess{}));
    EXPECT_EQ(runTask(alice->appDb->messageById("m0"))->content, "after") << "applied locally";
    const auto pending = runTask(pipeline->store.pending());
    ASSERT_EQ(pending.size(), 1u) << "queued for the retry";
    // The queued row carries the id of the change, not of the edited message.
    EXPECT_NE(pending[0].id, "m0");
    EXPECT_TRUE(std::get<DirectWire>(decodeStoredWire(pending[0].wire)).change);
    EXPECT_EQ(pending[0].retryCount, 1);
    EXPECT_TRUE(pipeline->outbox.hasTimer(pending[0].id));

    // The first try's own bookkeeping meets a database error: still queued.
    runTask(alice->appDb->run([](storage::Conn& c) {
        c.exec(
            QStringLiteral("CREATE TRIGGER refuse_retry BEFORE UPDATE OF retry_count ON outbox "
                           "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    }));
    // The sink writes into a local list by reference, so the previous sink must be back before the
    // test ends.
    const log::Sink again = log::setSink([&](log::Level, const QString& line) { lines << line; });
    // The row is read again so that the second edit starts from the text and stamp the first one
    // left.
    const MessageSendResult second =
        runTask(pipeline->sender.sendEdit(*runTask(alice->appDb->messageById("m0")), "after all"));
    log::setSink(again);
    log::setThrottleWindowMs(window);
    EXPECT_EQ(second, MessageSendResult(MessageSendSuccess{}));
    EXPECT_EQ(runTask(alice->appDb->messageById("m0"))->content, "after all");
    EXPECT_EQ(runTask(pipeline->store.pending()).size(), 2u);
    // Only the second edit meets the trigger, so exactly one line may report it, with both the
    // prefix and the database's text.
    EXPECT_EQ(lines.filter("failed: ").filter("disk full").size(), 1) << lines.join('\n').toStdString();
    // One filter covers both edits, since "after" is also part of "after all".
    EXPECT_TRUE(lines.filter("after").isEmpty()) << "no message text in the log";
}

// The estimated server time runs behind the stamps already stored (another
// of the user's devices, or a clock set back): the own change still applies
// locally, 1 ms past the earlier stamp, as its peers take it.
TEST_F(PipelineOverOutboxTest, OwnEditAndReactionGoPastTheirEarlierStamps) {
    // With the clock at 1'700'000'000'000 the stored stamp is 1'700'000'005'000, so the edit must
    // be stamped 1'700'000'005'001 and not with the earlier current time.
    const int64_t ahead = clock.nowMs() + 5'000;
    const storage::Message row = own("m0", ahead);
    EXPECT_EQ(runTask(pipeline->sender.sendEdit(row, "after")), MessageSendResult(MessageSendSuccess{}));
    const auto edited = runTask(alice->appDb->messageById("m0"));
    EXPECT_EQ(edited->content, "after");
    ASSERT_TRUE(edited->editedAt);
    EXPECT_EQ(storage::toEpochMs(*edited->editedAt), ahead + 1);

    const QString me = QString::fromStdString(kAliceId);
    // Plants a withdrawn reaction (reacted 0) with the same stamp in the future, so that reacting
    // again has to go past it.
    runTask(alice->appDb->run([&](storage::Conn& c) {
        c.execute(QStringLiteral("INSERT INTO message_reactions (message_id, reactor_id, emoji, server_ts, reacted) "
                                 "VALUES ('m0', ?, 'A', ?, 0)"),
                  {me, ahead});
    }));
    EXPECT_EQ(runTask(pipeline->sender.sendReaction(*edited, "A", true)), MessageSendResult(MessageSendSuccess{}));
    // The product checks two columns at once: it equals the stamp if reacted is 1 and is 0 if the
    // reaction is still withdrawn.
    const auto stamp = runTask(alice->appDb->run([&](storage::Conn& c) {
        return c.scalarInt(QStringLiteral("SELECT server_ts * reacted FROM message_reactions WHERE message_id = 'm0' "
                                          "AND reactor_id = ? AND emoji = 'A'"),
                           {me});
    }));
    EXPECT_EQ(stamp, std::optional<int64_t>(ahead + 1)) << "reacted, stamped past the withdrawal";

    // A later change takes the estimated time as it comes.
    clock.advance(10'000);
    EXPECT_EQ(runTask(pipeline->sender.sendEdit(*runTask(alice->appDb->messageById("m0")), "later")),
              MessageSendResult(MessageSendSuccess{}));
    EXPECT_EQ(storage::toEpochMs(*runTask(alice->appDb->messageById("m0"))->editedAt), clock.nowMs());
}

// The file to remove is known only from the attachment stored in the row, so the test writes one
// there and expects its storage key to come back from the media remover.
TEST_F(PipelineOverOutboxTest, OwnDeleteRemovesItsFilesAfterCommit) {
    own("m1");
    chat::v1::Attachment a;
    a.set_storagekey("blob-9");
    const std::string bytes = a.SerializeAsString();
    runTask(alice->appDb->run([&](storage::Conn& c) {
        c.execute(QStringLiteral("UPDATE messages SET attachment = ? WHERE id = 'm1'"),
                  {storage::Blob(bytes.begin(), bytes.end())});
    }));
    // Read again because the row returned by own() dates from before the attachment was written.
    const auto row = *runTask(alice->appDb->messageById("m1"));
    EXPECT_EQ(runTask(pipeline->sender.sendDelete(row)), MessageSendResult(MessageSendSuccess{}));
    EXPECT_EQ(runTask(alice->appDb->messageById("m1"))->deletedBy, storage::MessageDeletedBy::author);
    ASSERT_EQ(pipeline->media.removed.size(), 1u);
    EXPECT_EQ(pipeline->media.removed[0].first, "blob-9");
    EXPECT_EQ(pipeline->media.removed[0].second, (MediaOwner{"dm", "d1", "m1"}));
}

// A device of the peer vanished between its listing and the sealing: only
// that user's device list is read again, and the message goes to the
// devices left.
TEST_F(PipelineOverOutboxTest, AVanishedDeviceRereadsOnlyItsUsersDevices) {
    // Device 9 is listed but has published no keys, so the first sealing fails; the second reading
    // of the list no longer has it.
    pipeline->devices.lists[kBobId] = {1, 2, 9};
    pipeline->devices.later[kBobId] = {1, 2};
    socket.up = true;
    const auto result = runTask(pipeline->messages.send("d1", "still there", std::nullopt));
    EXPECT_EQ(result, MessageSendResult(MessageSendSuccess{}));
    EXPECT_EQ(pipeline->devices.reads[kBobId], 2) << "the peer's list is read again";
    EXPECT_EQ(pipeline->devices.reads[kAliceId], 1) << "the own list stays cached";
    ASSERT_EQ(socket.sent.size(), 1u);
    std::vector<int64_t> sealedFor;
    for (const auto& r : socket.sent[0].recipients) sealedFor.push_back(r.deviceId);
    EXPECT_EQ(sealedFor, (std::vector<int64_t>{1, 2}));
    // The id is made inside send(), so the test takes it from the frame that went out.
    EXPECT_EQ(runTask(alice->appDb->messageById(socket.sent[0].messageId))->content, "still there");
}

}  // namespace
}  // namespace kavru::sync
