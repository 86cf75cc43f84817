// Intakes that arrive together share one transaction over the real database
// and the real encryption layer: a message that fails inside the group rolls
// back only itself (its row, its opening) and never blocks the others, and
// every plan that acknowledges comes after the group's commit.
#include "core/crypto/payload/message_payload.h"
#include "core/storage/app_database.h"
#include "core/storage/queries.h"
#include "core/sync/inbound/crypto_intake_opener.h"

#include "tests/support/loop_test.h"
#include "tests/unit/sync/crypto_device.h"

#include <QFile>
#include <QThread>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <optional>
#include <vector>

namespace kavru::sync {
namespace {

using crypto::MessagePayload;
using crypto::test::kAliceId;
using crypto::test::kBobId;

class GroupedIntakeMedia : public messages::MediaFileRemover {
public:
    QCoro::Task<void> removeFile(QString, MediaOwner) override { co_return; }
};

// How a message of a group fails, or not.
enum class GroupedFault {
    none,
    // Sealed for another conversation: opened (the session moves on, the
    // message is marked consumed), then refused.
    sealedElsewhere,
    // Addressed to a conversation this device does not have: refused
    // before opening.
    unknownConversation,
};

// What the caller of one intake saw when its plan came.
struct GroupedIntakeOutcome {
    InboundPlan plan;
    // The message's row, read from a second connection at that moment.
    bool committedWhenPlanned = false;
};

// Whether row `id` is in the committed file, read on a connection of its own.
bool groupedRowCommitted(const QString& file, const QString& id) {
    sqlite3* raw = nullptr;
    sqlite3_open_v2(QFile::encodeName(file).constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    storage::Conn reader(raw);
    return reader.scalarInt(QStringLiteral("SELECT COUNT(*) FROM messages WHERE id = ?"), {id}).value_or(0) == 1;
}

class GroupedIntakeTest : public kavru::test::LoopTest {
protected:
    void SetUp() override {
        clock.setNow(1'700'000'000'000);
        bob = std::make_unique<test::DatabaseDevice>(kBobId, 1, clock, api);
        runTask(bob->open());
        bob->publish([this](auto task) { return runTask(std::move(task)); });
        alice.publish(api);
        runTask(bob->appDb->insertConversationIfAbsent(
            storage::ConversationsCompanion::insert("d1", QString::fromStdString(kAliceId))));
        opener = std::make_unique<CryptoIntakeOpener>(*bob->chat, *bob->senderKeys, nullptr);
        processor = std::make_unique<InboundMessageProcessor>(*bob->appDb, *opener, media, clock);

        // Alice's first message sets the session up and Bob's reply completes
        // it: what follows opens without loading Bob's own keys first, so
        // nothing but the intakes' transactions reaches the database.
        ASSERT_EQ(runTask(intake(sealed("setup", GroupedFault::none))).kind, InboundPlanKind::stored);
        const Bytes hi = MessagePayload::inConversation(MessagePayload::encodeText("hi", false, nullptr), "d1");
        const Bytes reply = runTask(bob->chat->encryptBytes(kAliceId, 1, crypto::PayloadKind::directMessage, hi)).first;
        crypto::Delivery fromBob;
        fromBob.fromUser = kBobId;
        fromBob.fromDevice = 1;
        fromBob.msgType = reply.at(0);
        runTask(alice.chat.decryptToBytes(fromBob, reply));
    }

    InboundMessage sealed(const QString& id, GroupedFault fault) {
        const char* sealedIn = fault == GroupedFault::sealedElsewhere ? "elsewhere" : "d1";
        const Bytes payload =
            MessagePayload::inConversation(MessagePayload::encodeText("in a group", false, nullptr), sealedIn);
        const Bytes c = runTask(alice.chat.encryptBytes(kBobId, 1, crypto::PayloadKind::directMessage, payload)).first;
        return InboundMessage{
            id,
            fault == GroupedFault::unknownConversation ? QStringLiteral("nowhere") : QStringLiteral("d1"),
            QString::fromStdString(kAliceId),
            1,
            QByteArray(reinterpret_cast<const char*>(c.data()), qsizetype(c.size())),
            int64_t(c.at(0)),
            QDateTime::fromMSecsSinceEpoch(1'700'000'000'500),
            std::nullopt};
    }

    QCoro::Task<InboundPlan> intake(InboundMessage m) {
        return processor->intake(std::move(m), InboundIntakeContext{false, QString::fromStdString(kBobId), false});
    }

    QCoro::Task<void> intakeInGroup(InboundMessage m, GroupedIntakeOutcome& out) {
        const QString id = m.messageId;
        auto task = intake(std::move(m));
        out.plan = co_await std::move(task);
        out.committedWhenPlanned = groupedRowCommitted(bob->appDb->databaseFile(), id);
    }

    crypto::test::FakeKeyApi api;
    crypto::test::Device alice{kAliceId, 1, api};
    std::unique_ptr<test::DatabaseDevice> bob;
    GroupedIntakeMedia media;
    std::unique_ptr<CryptoIntakeOpener> opener;
    std::unique_ptr<InboundMessageProcessor> processor;
};

TEST_F(GroupedIntakeTest, AFailedMessageRollsBackAloneAndTheOthersAreAcknowledgedAfterTheCommit) {
    struct Case {
        const char* name;
        std::vector<GroupedFault> faults;  // per message, in arrival order
    };
    using F = GroupedFault;
    const Case cases[] = {
        {"first sealed elsewhere", {F::sealedElsewhere, F::none, F::none}},
        {"middle sealed elsewhere", {F::none, F::sealedElsewhere, F::none}},
        {"last sealed elsewhere", {F::none, F::none, F::sealedElsewhere}},
        {"middle in an unknown conversation", {F::none, F::unknownConversation, F::none}},
        {"two fail", {F::sealedElsewhere, F::none, F::unknownConversation, F::none}},
    };
    int round = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ++round;
        std::vector<InboundMessage> messages;
        for (std::size_t i = 0; i < k.faults.size(); ++i)
            messages.push_back(sealed(QStringLiteral("g%1-%2").arg(round).arg(i), k.faults[i]));

        // The worker is held while the intakes queue, so they meet in one group.
        std::atomic<bool> gate{false};
        auto held = bob->appDb->run([&gate](storage::Conn&) {
            while (!gate.load()) QThread::usleep(100);
            return 0;
        });
        std::vector<GroupedIntakeOutcome> outcomes(messages.size());
        std::vector<QCoro::Task<void>> running;
        for (std::size_t i = 0; i < messages.size(); ++i) running.push_back(intakeInGroup(messages[i], outcomes[i]));
        gate = true;
        runTask(std::move(held));
        for (auto& task : running) runTask(std::move(task));

        for (std::size_t i = 0; i < messages.size(); ++i) {
            SCOPED_TRACE(i);
            const QString id = messages[i].messageId;
            const InboundPlan& plan = outcomes[i].plan;
            const bool consumed = runTask(bob->appDb->run(storage::q::isMessageConsumed, id));
            if (k.faults[i] != GroupedFault::none) {
                EXPECT_EQ(plan.kind, InboundPlanKind::failed);
                EXPECT_FALSE(plan.acknowledge);
                EXPECT_FALSE(runTask(bob->appDb->messageById(id)).has_value());
                EXPECT_FALSE(consumed) << "the failed intake left its mark";
            } else {
                EXPECT_EQ(plan.kind, InboundPlanKind::stored);
                EXPECT_TRUE(plan.acknowledge);
                EXPECT_TRUE(outcomes[i].committedWhenPlanned) << "acknowledged before the commit";
                const auto row = runTask(bob->appDb->messageById(id));
                ASSERT_TRUE(row.has_value());
                EXPECT_EQ(row->content, "in a group");
            }
        }
    }
}

}  // namespace
}  // namespace kavru::sync
