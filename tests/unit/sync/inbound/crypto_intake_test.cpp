// Intake through the encryption layer: a direct message sealed by one device
// (in-memory key tables) is opened by another inside the intake transaction
// (key tables in its local database) and stored as delivered; a replay is
// skipped because the opening marked it consumed in the same transaction.
// A group message (wire type 12) with its key handed out the same way opens
// through the sender keys inside the intake transaction too. Each committed
// opening of a pairwise ciphertext (the direct message, or the hand-out)
// reports its sending device to the device sightings, once.
#include "base/log/log.h"
#include "core/crypto/payload/message_payload.h"
#include "core/crypto/store/sql_crypto_tables.h"
#include "core/storage/app_database.h"
#include "core/storage/queries.h"
#include "core/sync/inbound/crypto_intake_opener.h"
#include "core/sync/outbound/crypto_tables_connection.h"
#include "core/messages/message_status.h"

#include "tests/support/loop_test.h"
#include "tests/unit/sync/crypto_device.h"

#include <QSemaphore>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <string_view>

namespace kavru::sync {
namespace {

using crypto::MessagePayload;
using crypto::test::kAliceId;
using crypto::test::kBobId;

class NoMedia : public messages::MediaFileRemover {
public:
    QCoro::Task<void> removeFile(QString, MediaOwner) override { co_return; }
};

using Seen = std::vector<std::pair<std::string, uint32_t>>;

// Records every sighting; fails each one while `fail` is set.
struct RecordedSightings : crypto::DeviceSightings {
    Seen seen;
    bool fail = false;
    QCoro::Task<void> sawDevice(const std::string& userId, uint32_t deviceId) override {
        seen.emplace_back(userId, deviceId);
        if (fail) throw std::runtime_error("database is locked");
        co_return;
    }
};

class CryptoIntakeTest : public kavru::test::LoopTest {
protected:
    void SetUp() override {
        clock.setNow(1'700'000'000'000);
        bob = std::make_unique<test::DatabaseDevice>(kBobId, 1, clock, api);
        runTask(bob->open());
        bob->publish([this](auto task) { return runTask(std::move(task)); });
        alice.publish(api);

        auto direct = storage::ConversationsCompanion::insert("d1", QString::fromStdString(kAliceId));
        runTask(bob->appDb->insertConversationIfAbsent(direct));
        opener = std::make_unique<CryptoIntakeOpener>(*bob->chat, *bob->senderKeys, &sightings);
        processor = std::make_unique<InboundMessageProcessor>(*bob->appDb, *opener, media, clock);
    }

    InboundMessage sealed(const char* id, const char* body, const char* conv = "d1") {
        const Bytes text = MessagePayload::encodeText(body, false, nullptr);
        const Bytes payload = MessagePayload::inConversation(text, conv);
        const auto c = runTask(alice.chat.encryptBytes(kBobId, 1, crypto::PayloadKind::directMessage, payload));
        return message(id, c.first);
    }
    InboundMessage message(const char* id, const Bytes& c) {
        const QByteArray ciphertext(reinterpret_cast<const char*>(c.data()), qsizetype(c.size()));
        return InboundMessage{id,
                              "d1",
                              QString::fromStdString(kAliceId),
                              1,
                              ciphertext,
                              int64_t(c.at(0)),
                              QDateTime::fromMSecsSinceEpoch(1'700'000'000'500),
                              std::nullopt};
    }
    InboundPlan take(InboundMessage m) {
        return runTask(
            processor->intake(std::move(m), InboundIntakeContext{false, QString::fromStdString(kBobId), false}));
    }

    crypto::test::FakeKeyApi api;
    crypto::test::Device alice{kAliceId, 1, api};
    std::unique_ptr<test::DatabaseDevice> bob;
    NoMedia media;
    RecordedSightings sightings;
    std::unique_ptr<CryptoIntakeOpener> opener;
    std::unique_ptr<InboundMessageProcessor> processor;
};

TEST_F(CryptoIntakeTest, SealedDirectMessageIsOpenedAndStoredAsDelivered) {
    const InboundMessage first = sealed("m1", "hello bob");
    ASSERT_EQ(first.wireType, 10) << "the first message of a new session";
    const auto plan = take(first);
    ASSERT_EQ(plan.kind, InboundPlanKind::stored) << (plan.error ? "failed" : "");
    EXPECT_TRUE(plan.acknowledge);
    const auto row = runTask(bob->appDb->messageById("m1"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status, messages::MessageStatus::delivered);
    EXPECT_EQ(row->content, "hello bob");
    EXPECT_EQ(row->senderId, QString::fromStdString(kAliceId));
    EXPECT_TRUE(runTask(bob->appDb->run(storage::q::isMessageConsumed, "m1")));
    // The session the first message set up committed with the row.
    const auto devices = runTask(bob->appDb->rerunnableTransaction([](storage::Conn& c) {
        crypto::SqlCryptoTables tables(c);
        return tables.activeSessionDevices(kAliceId);
    }));
    EXPECT_EQ(devices, std::vector<uint32_t>{1});
    const Seen alice1{{kAliceId, 1}};
    EXPECT_EQ(sightings.seen, alice1) << "the opened first message saw alice's device";

    // The same ciphertext again: skipped before any opening, no sighting.
    EXPECT_EQ(take(first).kind, InboundPlanKind::skipped);
    EXPECT_EQ(sightings.seen, alice1);

    // A second message from the same device opens too, and is a sighting too.
    const auto second = take(sealed("m2", "and again"));
    ASSERT_EQ(second.kind, InboundPlanKind::stored);
    EXPECT_EQ(runTask(bob->appDb->messageById("m2"))->content, "and again");
    EXPECT_EQ(sightings.seen, (Seen{{kAliceId, 1}, {kAliceId, 1}}));
}

const char* const kGroup = "11111111-2222-4333-8444-555555555555";

TEST_F(CryptoIntakeTest, SenderKeyGroupMessageIsOpenedStoredAndItsRepeatSkipped) {
    const QString carolId = QString::fromStdString(crypto::test::kCarolId);
    test::MemoryMember carol(crypto::test::kCarolId, 3, api);
    carol.d.publish(api);
    carol.scopes.kinds[kGroup] = crypto::ScopeKind::group;
    auto group = storage::ConversationsCompanion::insert(kGroup, carolId);
    group.convType = QStringLiteral("group");
    const QString members = QStringLiteral("[\"%1\",\"%2\"]").arg(carolId, QString::fromStdString(kBobId));
    group.memberIdsJson = std::optional<QString>(members);
    runTask(bob->appDb->insertConversationIfAbsent(group));

    crypto::SealTarget toBob;
    toBob.userId = kBobId;
    toBob.deviceId = 1;
    const std::vector<crypto::SealTarget> recipients{toBob};
    const auto lockOne = [&](const char* body) {
        const Bytes payload = MessagePayload::inConversation(MessagePayload::encodeText(body, false, nullptr), kGroup);
        return runTask(carol.senderKeys.lockForSend(crypto::ScopeKind::group, kGroup, payload, recipients));
    };
    const auto toQt = [](const Bytes& b) {
        return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
    };
    const auto groupMessage = [&](const char* id, const Bytes& c, std::optional<QByteArray> handOut) {
        return InboundMessage{id,
                              kGroup,
                              carolId,
                              3,
                              toQt(c),
                              int64_t(c.at(0)),
                              QDateTime::fromMSecsSinceEpoch(1'700'000'000'500),
                              std::move(handOut)};
    };

    const crypto::SenderKeyLock first = lockOne("hello group");
    ASSERT_EQ(first.handOutTo.size(), 1u) << "a new key goes to bob's device";
    const auto handOut =
        runTask(carol.d.chat.encryptBytes(kBobId, 1, crypto::PayloadKind::keyHandOut, first.keyHandOut));
    ASSERT_EQ(handOut.first.at(0), 10) << "the hand-out opens a new session: the own keys are loaded first";
    const InboundMessage g1 = groupMessage("g1", first.message, toQt(handOut.first));
    ASSERT_EQ(g1.wireType, 12);

    const auto plan = take(g1);
    ASSERT_EQ(plan.kind, InboundPlanKind::stored) << (plan.error ? "failed" : "");
    EXPECT_TRUE(plan.acknowledge);
    const auto row = runTask(bob->appDb->messageById("g1"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status, messages::MessageStatus::delivered);
    EXPECT_EQ(row->msgType, 12);
    EXPECT_EQ(row->content, "hello group");
    EXPECT_EQ(row->senderId, carolId);
    EXPECT_TRUE(runTask(bob->appDb->run(storage::q::isMessageConsumed, "g1")));
    // The key from the hand-out is held now, committed with the row.
    const Bytes keyId = crypto::senderKeyIdOf(first.message);
    const bool held = runTask(bob->appDb->rerunnableTransaction([&](storage::Conn& c) {
        crypto::SqlCryptoTables tables(c);
        return tables.heldSenderKey(kGroup, crypto::test::kCarolId, 3, keyId).has_value();
    }));
    EXPECT_TRUE(held);
    // The hand-out is a pairwise ciphertext of carol's device: a sighting.
    const Seen carol3{{crypto::test::kCarolId, 3}};
    EXPECT_EQ(sightings.seen, carol3);

    // The same message again: skipped. Under another id, the sender key
    // refuses the spent number as a repeat: skipped, nothing stored.
    EXPECT_EQ(take(g1).kind, InboundPlanKind::skipped);
    const auto again = take(groupMessage("g1-again", first.message, std::nullopt));
    EXPECT_EQ(again.kind, InboundPlanKind::skipped);
    EXPECT_TRUE(again.acknowledge);
    EXPECT_FALSE(runTask(bob->appDb->messageById("g1-again")));

    // The next message needs no hand-out: the held key opens it.
    const crypto::SenderKeyLock second = lockOne("and again");
    EXPECT_TRUE(second.handOutTo.empty());
    const auto next = take(groupMessage("g2", second.message, std::nullopt));
    ASSERT_EQ(next.kind, InboundPlanKind::stored);
    EXPECT_EQ(runTask(bob->appDb->messageById("g2"))->content, "and again");
    EXPECT_EQ(sightings.seen, carol3) << "sender-key messages opened with a held key are no sightings";
}

TEST_F(CryptoIntakeTest, OpeningFailureLeavesNothingBehind) {
    // Sealed for another conversation: opened, then refused by the id check;
    // the session step and the consumed mark roll back with the transaction.
    const auto plan = take(sealed("m1", "hi", "d9"));
    EXPECT_EQ(plan.kind, InboundPlanKind::failed);
    EXPECT_FALSE(runTask(bob->appDb->messageById("m1")));
    EXPECT_FALSE(runTask(bob->appDb->run(storage::q::isMessageConsumed, "m1")));
    EXPECT_TRUE(sightings.seen.empty()) << "a rolled-back opening reports no sighting";
}

TEST_F(CryptoIntakeTest, SightingThatFailsIsLoggedAndIgnored) {
    QStringList lines;
    const int window = log::setThrottleWindowMs(0);
    const log::Sink previous = log::setSink([&](log::Level, const QString& line) { lines.append(line); });
    sightings.fail = true;
    const auto plan = take(sealed("m1", "hello"));
    log::setSink(previous);
    log::setThrottleWindowMs(window);
    EXPECT_EQ(plan.kind, InboundPlanKind::stored);
    EXPECT_TRUE(plan.acknowledge);
    EXPECT_EQ(sightings.seen.size(), 1u);
    EXPECT_EQ(lines.filter("device sighting not recorded: database is locked").size(), 1)
        << lines.join('\n').toStdString();
    EXPECT_EQ(runTask(bob->appDb->messageById("m1"))->content, "hello");
}

// Without a sightings target of its own, the opener reports to the one the
// encryption layer was made with; with neither, nothing is reported.
TEST_F(CryptoIntakeTest, DefaultSightingsAreTheEncryptionLayers) {
    EXPECT_EQ(bob->chat->sightings(), nullptr) << "the test device's encryption layer has none";
    CryptoIntakeOpener plain(*bob->chat, *bob->senderKeys);
    InboundMessageProcessor processorWithout(*bob->appDb, plain, media, clock);
    const auto plan = runTask(processorWithout.intake(
        sealed("m1", "hello"), InboundIntakeContext{false, QString::fromStdString(kBobId), false}));
    EXPECT_EQ(plan.kind, InboundPlanKind::stored);

    crypto::ChatCrypto withWatch(*bob->db, api, *bob->sessions, &sightings, [](const std::string&) {});
    CryptoIntakeOpener viaChat(withWatch);
    InboundMessageProcessor processorVia(*bob->appDb, viaChat, media, clock);
    const auto next = runTask(
        processorVia.intake(sealed("m2", "again"), InboundIntakeContext{false, QString::fromStdString(kBobId), false}));
    EXPECT_EQ(next.kind, InboundPlanKind::stored);
    EXPECT_EQ(sightings.seen, (Seen{{kAliceId, 1}}));
}

// Holds the database worker at the opening's first read of ratchet sessions
// (after the opening took the own device's keys) until released.
struct SessionReadGate {
    QSemaphore holding;
    QSemaphore go;
    std::atomic<bool> armed{false};

    static int onStatement(unsigned, void* self, void* statement, void*) {
        auto* gate = static_cast<SessionReadGate*>(self);
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        if (sql && std::string_view(sql).starts_with("SELECT * FROM ratchet_sessions") && gate->armed.exchange(false)) {
            gate->holding.release();
            gate->go.acquire();
        }
        return 0;
    }
};

// An opening on the database worker keeps the own keys it began with while
// another intake's preparation on the loop loads keys again (here: other
// ones, so reading the replaced keys would fail the opening).
TEST_F(CryptoIntakeTest, OpeningKeepsItsOwnKeysWhileAnotherIntakeLoadsThem) {
    SessionReadGate gate;
    const auto hook = [&](bool on) {
        runTask(bob->appDb->run([&](storage::Conn& c) {
            sqlite3_trace_v2(c.raw(), on ? SQLITE_TRACE_STMT : 0, on ? &SessionReadGate::onStatement : nullptr, &gate);
        }));
    };
    hook(true);
    const InboundMessage first = sealed("m1", "keys held");
    ASSERT_EQ(first.wireType, 10);
    crypto::test::Device other("55555555-6666-4777-8888-999999999999", 4, api);
    other.publish(api);

    gate.armed = true;
    auto intake = processor->intake(first, InboundIntakeContext{false, QString::fromStdString(kBobId), false});
    const bool held = gate.holding.tryAcquire(1, 20'000);
    if (held) {
        // Another intake prepares while this device's keychain answers other keys.
        std::swap(bob->secrets.items, other.secrets.items);
        runTask(opener->prepare(sealed("m2", "behind it")));
        std::swap(bob->secrets.items, other.secrets.items);
        gate.go.release();
    }
    const InboundPlan plan = runTask(std::move(intake));
    hook(false);
    ASSERT_TRUE(held) << "the opening reached the session read";
    EXPECT_EQ(plan.kind, InboundPlanKind::stored) << (plan.error ? "failed" : "");
    const auto row = runTask(bob->appDb->messageById("m1"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->content, "keys held");
}

TEST_F(CryptoIntakeTest, ConnectionOfKeyTablesIsTheTransactionsConnection) {
    const bool same = runTask(bob->appDb->rerunnableTransaction([](storage::Conn& c) {
        crypto::SqlCryptoTables tables(c);
        return &connectionOf(tables) == &c;
    }));
    EXPECT_TRUE(same);
    crypto::test::State state;
    crypto::test::MemoryTables memory(state);
    EXPECT_THROW(connectionOf(memory), std::logic_error);
}

}  // namespace
}  // namespace kavru::sync
