// The intake over the real database with a fake opener: the outcome table
// (stored, skipped, consumed, parked, refused, failed), unread counting,
// parked ciphertexts opened by a later key, secret-channel counts, and the
// device sightings reported for the attempt that committed.
#include "base/log/log.h"
#include "core/crypto/errors.h"
#include "core/storage/app_database.h"
#include "core/storage/queries.h"
#include "core/storage/sql.h"
#include "core/sync/inbound/inbound_processor.h"
#include "core/crypto/payload/message_payload.h"
#include "core/messages/message_status.h"

#include "tests/support/db_loop_test.h"

#include <QTemporaryDir>

#include <sqlite3.h>

#include <QSemaphore>
#include <gtest/gtest.h>

#include <atomic>
#include <string_view>

namespace kavru::sync {

using crypto::MessagePayload;
namespace {

// Direct ciphertexts are the plaintext itself ("PIN" is refused for its key
// pin). Sender-key ciphertexts carry a 38-byte header, a 16-byte key id and
// the plaintext; a key is known once a message brought its hand-out. Direct
// messages and hand-outs note their sender device as opened; busyOnce makes
// the next direct opening report the database busy after it noted its device.
class FakeOpener : public IntakeOpener {
public:
    // Throws for PIN before it marks or notes anything. The consumed mark is written through the
    // connection passed in, so it goes when the intake's transaction rolls back, whereas busyOnce
    // is plain memory and keeps its value.
    Bytes openDirect(storage::Conn& c, const InboundMessage& m, OpenedDevices& seen) override {
        if (m.ciphertext == "PIN") throw crypto::KeyPinRefused(m.senderUserId.toStdString(), 1);
        storage::q::markMessageConsumed(c, m.messageId, QDateTime::currentDateTimeUtc());
        seen.push_back(OpenedDevice{m.senderUserId, m.senderDeviceId});
        if (busyOnce) {
            // Cleared before the throw so that the rerun gets through; otherwise each attempt
            // would fail the same way.
            busyOnce = false;
            throw storage::SqliteError(SQLITE_BUSY, "database is locked");
        }
        return Bytes(m.ciphertext.begin(), m.ciphertext.end());
    }
    // The checks run in a fixed order: refusal, learning the key from the hand-out, missing key,
    // repeat, then success. A row id is recorded only once its key is known, so a message that
    // found no key can still be opened later under the same id.
    crypto::SenderKeyOpened openSenderKey(storage::Conn&, messages::MessageScopeKind, const QString&,
                                          const QString& sender, DeviceId device, int64_t, const QByteArray& ciphertext,
                                          const QString& rowId, const std::optional<QByteArray>& handOut,
                                          OpenedDevices& seen) override {
        const QByteArray keyId = senderKeyIdOf(ciphertext);
        if (keyId == QByteArray(16, 'R')) throw crypto::StrictCheckRefused("signature");
        // Has to be worked out before the insert below; after it, known holds the key and this
        // would come out false every time.
        const bool fromHandOut = handOut && !known.contains(keyId);
        if (handOut) known.insert(keyId);
        if (!known.contains(keyId)) return {crypto::SenderKeyOutcome::noKey, {}, false};
        if (opened.contains(rowId)) return {crypto::SenderKeyOutcome::repeat, {}, false};
        opened.insert(rowId);
        if (fromHandOut) seen.push_back(OpenedDevice{sender, device});
        // 54 is the 38-byte header plus the 16-byte key id, the same prefix that senderKeyText
        // builds.
        const QByteArray plain = ciphertext.mid(54);
        return {crypto::SenderKeyOutcome::opened, Bytes(plain.begin(), plain.end()), fromHandOut};
    }
    // The list is kept before the failure is thrown, so reports also holds sightings whose
    // recording failed.
    QCoro::Task<void> sawDevices(OpenedDevices seen) override {
        reports.push_back(seen);
        if (sightingsFail) throw std::runtime_error("disk full");
        co_return;
    }
    QSet<QByteArray> known;
    // Row ids opened so far. The set lives outside the database, so an intake that rolls back does
    // not take its id out again.
    QSet<QString> opened;
    bool busyOnce = false;
    bool sightingsFail = false;
    std::vector<OpenedDevices> reports;
};

// Records the files removed.
class NoInboundMedia : public messages::MediaFileRemover {
public:
    QCoro::Task<void> removeFile(QString storageKey, MediaOwner) override {
        removed.push_back(storageKey);
        co_return;
    }
    QStringList removed;
};

QByteArray framed(const chat::v1::DecryptedContent& c) {
    const Bytes b = MessagePayload::encode(c);
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}
// The conversation id travels inside the payload, and the intake checks it against the
// conversation the message is addressed to; passing a different one here makes a mismatch case.
QByteArray directText(const char* body, const char* conv) {
    chat::v1::DecryptedContent c;
    c.set_body(body);
    c.set_conversationid(conv);
    return framed(c);
}
// Builds the layout that openSenderKey takes apart. The key id is one letter repeated 16 times, so
// a test picks its key with a single character.
QByteArray senderKeyText(const char* body, char key) {
    chat::v1::DecryptedContent c;
    c.set_body(body);
    return QByteArray(38, 'h') + QByteArray(16, key) + framed(c);
}

class InboundProcessorTest : public test::DatabaseLoopTest {
protected:
    // The database has to be open before the processor is built from it. d1 is a conversation with
    // bob and g1 a group that also has cat, which decides the senders the intake accepts: eve is
    // in neither.
    void SetUp() override {
        openDatabase();
        processor = std::make_unique<InboundMessageProcessor>(*db, opener, media, clock);
        auto direct = storage::ConversationsCompanion::insert("d1", "bob");
        runTask(db->insertConversationIfAbsent(direct));
        auto group = storage::ConversationsCompanion::insert("g1", "bob");
        group.convType = QStringLiteral("group");
        group.memberIdsJson = std::optional<QString>(QString(R"(["me","bob","cat"])"));
        runTask(db->insertConversationIfAbsent(group));
    }
    InboundMessage message(const char* id, const char* conv, const char* sender, QByteArray ciphertext, int64_t type,
                           int64_t serverMs = 1'700'000'000'500) {
        return InboundMessage{
            id, conv, sender, 1, std::move(ciphertext), type, QDateTime::fromMSecsSinceEpoch(serverMs), std::nullopt};
    }
    InboundPlan take(InboundMessage m, bool onScreen = false) {
        return runTask(processor->intake(std::move(m), InboundIntakeContext{onScreen, QString("me"), false}));
    }
    // Gives -1 for a conversation that is not listed, so a check for 0 unread cannot pass by
    // mistake when the row is absent.
    int64_t unread(const char* conv) {
        for (const auto& c : runTask(db->run(storage::q::orderedConversations)))
            if (c.id == conv) return c.unreadCount;
        return -1;
    }

    // The processor works with this opener and media, so they are declared before it and destroyed
    // after it. Tests also change the opener between intakes.
    FakeOpener opener;
    NoInboundMedia media;
    std::unique_ptr<InboundMessageProcessor> processor;
};

// The rows share one database and run in order: the second m1 is skipped because the first was
// stored. Stored and skipped plans acknowledge; failed, refused and parked ones do not.
TEST_F(InboundProcessorTest, OutcomeTable) {
    runTask(db->run(storage::q::markMessageConsumed, "used", QDateTime::currentDateTimeUtc()));
    // A sender-key message the opener has opened before, though no row holds it.
    opener.known.insert(QByteArray(16, 'o'));
    opener.opened.insert("g1o");
    struct Case {
        const char* what;
        InboundMessage m;
        InboundPlanKind kind;
        bool acknowledge;
    };
    const Case cases[] = {
        {"stored", message("m1", "d1", "bob", directText("hi", "d1"), 11), InboundPlanKind::stored, true},
        {"stored twice is skipped", message("m1", "d1", "bob", directText("hi", "d1"), 11), InboundPlanKind::skipped,
         true},
        {"consumed is skipped", message("used", "d1", "bob", directText("hi", "d1"), 11), InboundPlanKind::skipped,
         true},
        {"unknown conversation", message("m2", "nope", "bob", directText("hi", "nope"), 11), InboundPlanKind::failed,
         false},
        {"sender not in scope", message("m3", "d1", "eve", directText("hi", "d1"), 11), InboundPlanKind::failed, false},
        {"sealed in another conversation", message("m4", "d1", "bob", directText("hi", "d9"), 11),
         InboundPlanKind::failed, false},
        {"unframed direct payload", message("m5", "d1", "bob", "plain", 11), InboundPlanKind::failed, false},
        {"key pin refused", message("m6", "d1", "bob", "PIN", 10), InboundPlanKind::refused, false},
        {"missing sender key", message("g1m", "g1", "cat", senderKeyText("x", 'k'), 12), InboundPlanKind::parked,
         false},
        {"sender-key repeat is skipped", message("g1o", "g1", "cat", senderKeyText("x", 'o'), 12),
         InboundPlanKind::skipped, true},
        {"sender-key refusal", message("g1r", "g1", "cat", senderKeyText("x", 'R'), 12), InboundPlanKind::failed,
         false},
    };
    for (const auto& c : cases) {
        const auto plan = take(c.m);
        EXPECT_EQ(plan.kind, c.kind) << c.what;
        EXPECT_EQ(plan.acknowledge, c.acknowledge) << c.what;
    }
    // The opener had already marked m4 consumed and returned its text when the conversation check
    // failed, so this shows that a late failure leaves no row behind.
    EXPECT_FALSE(runTask(db->messageById("m4"))) << "nothing stored for a mismatch";
    EXPECT_FALSE(runTask(db->messageById("g1o"))) << "nothing stored for a repeat";
    const auto stored = runTask(db->messageById("m1"));
    EXPECT_EQ(stored->status, messages::MessageStatus::delivered);
    EXPECT_EQ(stored->content, "hi");
    // Only m1 counts: its second arrival, the consumed message and the failed ones leave the
    // counter alone.
    EXPECT_EQ(unread("d1"), 1);
    EXPECT_TRUE(intakeWorthRetrying(take(message("m2", "nope", "bob", directText("hi", "nope"), 11)), 1));
}

// Two messages wait for key k, and a third brings it. Storing the third opens the waiting ones
// too, and since their own plans did not acknowledge them, their ids come back in furtherAcks.
TEST_F(InboundProcessorTest, ParkedMessagesOpenWithTheKeyAndAreAcknowledgedToo) {
    EXPECT_EQ(take(message("p1", "g1", "cat", senderKeyText("first", 'k'), 12, 1000)).kind, InboundPlanKind::parked);
    EXPECT_EQ(take(message("p2", "g1", "cat", senderKeyText("second", 'k'), 12, 2000)).kind, InboundPlanKind::parked);
    EXPECT_EQ(take(message("p2", "g1", "cat", senderKeyText("second", 'k'), 12, 2000)).kind, InboundPlanKind::parked)
        << "parked again, kept once";
    // Its server time, 500, is older than that of both parked messages, so the conversation's last
    // message time must end at 2000 and not at the time of the message that triggered the opening.
    auto bringer = message("k1", "g1", "cat", senderKeyText("key", 'k'), 12, 500);
    bringer.keyHandOut = QByteArray("hand-out");
    const auto plan = take(bringer);
    EXPECT_EQ(plan.kind, InboundPlanKind::stored);
    EXPECT_EQ(plan.furtherAcks, (QStringList{"p1", "p2"}));
    EXPECT_EQ(runTask(db->messageById("p2"))->content, "second");
    EXPECT_EQ(unread("g1"), 3);
    const auto conversations = runTask(db->run(storage::q::orderedConversations));
    for (const auto& c : conversations) {
        if (c.id == "g1") {
            EXPECT_EQ(storage::toEpochMs(*c.lastMessageAt), 2000) << "the latest stored time";
        }
    }
}

// A message on screen and one sent by the own user bring neither a notification nor an unread
// count. A reaction from bob to an own message does notify, but leaves the count at 0.
TEST_F(InboundProcessorTest, OnScreenOwnAndReactionsToOwnMessages) {
    EXPECT_FALSE(take(message("a", "d1", "bob", directText("a", "d1"), 11), true).notify);
    EXPECT_FALSE(take(message("b", "d1", "me", directText("b", "d1"), 11)).notify);
    EXPECT_EQ(unread("d1"), 0);
    auto mine = storage::MessagesCompanion::insert("mine", "d1", "me", "hello", 0, messages::MessageStatus::sent);
    runTask(db->run(storage::q::insertMessage, mine, clock.nowMs()));
    chat::v1::DecryptedContent react;
    react.mutable_react()->mutable_target()->set_messageid("mine");
    react.mutable_react()->set_emoji("A");
    react.mutable_react()->set_on(true);
    react.set_conversationid("d1");
    const auto plan = take(message("r1", "d1", "bob", framed(react), 11));
    EXPECT_EQ(plan.kind, InboundPlanKind::changed);
    EXPECT_TRUE(plan.notify);
    EXPECT_EQ(unread("d1"), 0) << "a change is no new message";
}

// The channel s1 is inserted by hand as secret, with me and cat as readers. g1 is an ordinary
// group, so a secret message addressed to it fails without being acknowledged.
TEST_F(InboundProcessorTest, SecretChannelCountsMentionsAndRefusesGroupScopes) {
    runTask(db->run([](storage::Conn& c) {
        c.execute(
            "INSERT INTO server_channels (id, server_id, kind, name, position, readers) VALUES "
            "('s1', 'srv', 'secret', 'n', 0, 'me,cat')");
    }));
    opener.known.insert(QByteArray(16, 's'));
    const auto secret = [&](const char* id, const char* sender, const char* body, const char* channel = "s1") {
        SecretInboundMessage m{channel, id, sender, 2, senderKeyText(body, 's'), 12, QDateTime::fromMSecsSinceEpoch(9),
                               {}};
        return runTask(processor->secretIntake(m, SecretIntakeContext{false, QString("me"), int64_t{5}}));
    };
    auto plan = secret("c1", "cat", "hey <@me>");
    EXPECT_EQ(plan.outcome, SecretIntakeOutcome::stored);
    ASSERT_TRUE(plan.stored);
    EXPECT_TRUE(plan.stored->mentionsMe);
    // The row id joins message id, sender and sending device, so c1 from device 2 of cat becomes
    // c1:cat:2.
    EXPECT_EQ(plan.stored->rowId, "c1:cat:2");
    // An own message adds to neither count, even though it mentions everyone; the counts of 1
    // below come from c1 alone.
    secret("c2", "me", "my own @everyone");
    const auto counts = runTask(db->run([](storage::Conn& c) { return storage::q::secretChannelUnread(c, "s1"); }));
    EXPECT_EQ(counts.unread, 1);
    EXPECT_EQ(counts.mentions, 1);
    EXPECT_EQ(secret("c1", "cat", "hey <@me>").outcome, SecretIntakeOutcome::skipped);
    const auto group = secret("c3", "cat", "x", "g1");
    EXPECT_EQ(group.outcome, SecretIntakeOutcome::failed);
    EXPECT_FALSE(group.acknowledge);
}

// Sightings are reported once per committed intake, with the devices whose
// pairwise ciphertexts it opened; nothing for what was skipped, parked,
// refused or rolled back.
TEST_F(InboundProcessorTest, DeviceSightingsFollowTheCommittedAttemptOnly) {
    // k1 and k2 bring the same key. The first makes it known, so the second is opened with a key
    // already held and reports no device.
    auto handOut = message("k1", "g1", "cat", senderKeyText("key", 'k'), 12);
    handOut.keyHandOut = QByteArray("hand-out");
    auto handOutAgain = message("k2", "g1", "cat", senderKeyText("next", 'k'), 12);
    handOutAgain.keyHandOut = QByteArray("hand-out");
    const OpenedDevice bob{"bob", 1};
    const OpenedDevice cat{"cat", 1};
    struct Case {
        const char* what;
        InboundMessage m;
        InboundPlanKind kind;
        std::vector<OpenedDevices> reports;
    };
    // The order matters: p1 is parked before k1 brings its key. k1 then opens both, yet cat is
    // reported once, because by p1's turn the key is already known.
    const Case cases[] = {
        {"direct stored", message("m1", "d1", "bob", directText("hi", "d1"), 11), InboundPlanKind::stored, {{bob}}},
        {"direct skipped", message("m1", "d1", "bob", directText("hi", "d1"), 11), InboundPlanKind::skipped, {}},
        {"opened, then rolled back",
         message("m2", "d1", "bob", directText("hi", "d9"), 11),
         InboundPlanKind::failed,
         {}},
        {"key pin refused", message("m3", "d1", "bob", "PIN", 10), InboundPlanKind::refused, {}},
        {"parked", message("p1", "g1", "cat", senderKeyText("x", 'k'), 12), InboundPlanKind::parked, {}},
        {"key from the hand-out, parked one too", handOut, InboundPlanKind::stored, {{cat}}},
        {"key already held", handOutAgain, InboundPlanKind::stored, {}},
        {"held key, no hand-out",
         message("k3", "g1", "cat", senderKeyText("more", 'k'), 12),
         InboundPlanKind::stored,
         {}},
    };
    for (const auto& c : cases) {
        opener.reports.clear();
        const auto plan = take(c.m);
        EXPECT_EQ(plan.kind, c.kind) << c.what;
        EXPECT_EQ(opener.reports, c.reports) << c.what;
    }

    // The database busy after the opening: the attempt reruns, and only the
    // committed one reports its device, once.
    opener.reports.clear();
    // The first attempt marks m4 consumed, notes bob and then throws. If the mark outlived the
    // rollback, the rerun would skip m4 as consumed; if the noted devices did, bob would appear
    // twice in the report.
    opener.busyOnce = true;
    EXPECT_EQ(take(message("m4", "d1", "bob", directText("again", "d1"), 11)).kind, InboundPlanKind::stored);
    EXPECT_FALSE(opener.busyOnce) << "the first attempt ran into busy";
    EXPECT_EQ(opener.reports, (std::vector<OpenedDevices>{{bob}}));
}

// Holds the database worker at the COMMIT that follows the first statement
// starting with `after`, until released.
struct CommitGate {
    std::string after;
    QSemaphore holding;
    QSemaphore go;
    std::atomic<int> stage{0};  // 0 waiting for `after`, 1 for the commit, 2 done

    // SQLite calls this on the thread that runs the statement, as the statement starts and before
    // it takes effect. Blocking here therefore keeps the transaction open with its changes
    // uncommitted.
    static int onStatement(unsigned, void* self, void* statement, void*) {
        auto* gate = static_cast<CommitGate*>(self);
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        if (!sql) return 0;
        const std::string_view text(sql);
        // Commits seen at stage 0 belong to earlier transactions and pass through without being
        // held.
        if (gate->stage == 0 && text.starts_with(gate->after)) gate->stage = 1;
        if (gate->stage == 1 && text.starts_with("COMMIT")) {
            gate->stage = 2;
            // The order counts: waiting on go first would leave the test without the signal it
            // needs before it releases go.
            gate->holding.release();
            gate->go.acquire();
        }
        return 0;
    }
};

// Two intakes one after the other: while the second (a delete of a message
// with a file) has not committed yet, the first finishes, its file removal
// included, without taking or waiting for what the second noted; the second
// removes its own file once it committed.
TEST_F(InboundProcessorTest, EachIntakeRemovesOnlyTheFilesItsOwnTransactionNoted) {
    ASSERT_EQ(take(message("a1", "d1", "bob", directText("photo", "d1"), 11)).kind, InboundPlanKind::stored);
    chat::v1::Attachment a;
    a.set_storagekey("blob-a1");
    const std::string bytes = a.SerializeAsString();
    // Writes the attachment straight onto the stored row, which gives the later delete a file to
    // remove.
    runTask(db->run([&](storage::Conn& c) {
        c.execute(QStringLiteral("UPDATE messages SET attachment = ? WHERE id = 'a1'"),
                  {storage::Blob(bytes.begin(), bytes.end())});
    }));
    chat::v1::DecryptedContent remove = messages::contentOf(messages::DeleteNote{{"a1", std::nullopt, std::nullopt}});
    remove.set_conversationid("d1");

    CommitGate gate;
    // The delete runs this statement and the plain text message does not, so the gate lets the
    // first intake commit and stops the second.
    gate.after = "DELETE FROM message_reactions";
    // The trace is switched through a database job, so it is set on the worker's own connection.
    // SQLite keeps a bare pointer to gate until the trace is turned off with a zero mask and no
    // callback.
    const auto hook = [&](bool on) {
        runTask(db->run([&](storage::Conn& c) {
            sqlite3_trace_v2(c.raw(), on ? SQLITE_TRACE_STMT : 0, on ? &CommitGate::onStatement : nullptr, &gate);
        }));
    };
    hook(true);
    const InboundIntakeContext context{false, QString("me"), false};
    auto first = processor->intake(message("b1", "d1", "bob", directText("hello", "d1"), 11), context);
    // A job queued between them gives the two intakes a transaction each
    // (intakes queued next to each other share one).
    auto between = db->run([](storage::Conn&) {});
    auto second = processor->intake(message("del-a1", "d1", "bob", framed(remove), 11), context);
    // Waits at most 20 seconds: if the delete never reaches its commit, held is false and the test
    // fails below rather than hanging here.
    const bool held = gate.holding.tryAcquire(1, 20'000);
    std::optional<InboundPlan> firstPlan;
    if (held) {
        // A timeout must not leave this block, because the worker is still blocked and go has to
        // be released first. It shows up later as an empty firstPlan.
        try {
            firstPlan = runTask(std::move(first), std::chrono::seconds(5));
        } catch (const kavru::test::TaskTimedOut&) {}
        EXPECT_TRUE(media.removed.isEmpty()) << "nothing of an open transaction is removed";
        gate.go.release();
    }
    const InboundPlan secondPlan = runTask(std::move(second));
    runTask(std::move(between));
    // Comes before the ASSERT lines, which return from the test on failure: gate is a local, and a
    // trace left on would point at a destroyed object.
    hook(false);
    ASSERT_TRUE(held) << "the delete reached its commit";
    ASSERT_TRUE(firstPlan) << "the first intake finished while the second was open";
    EXPECT_EQ(firstPlan->kind, InboundPlanKind::stored);
    EXPECT_EQ(secondPlan.kind, InboundPlanKind::changed);
    EXPECT_EQ(runTask(db->messageById("a1"))->deletedBy, storage::MessageDeletedBy::author);
    EXPECT_EQ(media.removed, QStringList{"blob-a1"});
}

// Recording the devices comes after the intake has committed, so its failure costs one log line
// and changes neither the plan nor the stored row.
TEST_F(InboundProcessorTest, FailedSightingIsLoggedAndTheIntakeStands) {
    QStringList lines;
    const int window = log::setThrottleWindowMs(0);
    const log::Sink previous = log::setSink([&](log::Level, const QString& line) { lines.append(line); });
    opener.sightingsFail = true;
    const auto plan = take(message("m1", "d1", "bob", directText("hi", "d1"), 11));
    // The sink writes into the local lines, so it has to be put back before the test ends; the
    // throttle window is restored with it for the tests that follow.
    log::setSink(previous);
    log::setThrottleWindowMs(window);
    EXPECT_EQ(plan.kind, InboundPlanKind::stored);
    EXPECT_TRUE(plan.acknowledge);
    EXPECT_TRUE(runTask(db->messageById("m1")));
    EXPECT_EQ(lines.filter("device sighting not recorded: disk full").size(), 1) << lines.join('\n').toStdString();
}

}  // namespace
}  // namespace kavru::sync
