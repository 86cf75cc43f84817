// Secret-channel intake through the encryption layer: a channel message
// locked with a reader's sender key and its hand-out sealed pairwise to this
// device is opened inside the intake transaction (key tables in the local
// database), stored under its row id and counted; the same message again is
// skipped; one that overtook the message bringing its key is parked and
// opened with it; a tampered one fails and leaves nothing behind.
#include "base/log/log.h"
#include "core/crypto/payload/message_payload.h"
#include "core/crypto/store/sql_crypto_tables.h"
#include "core/storage/app_database.h"
#include "core/storage/queries.h"
#include "core/sync/inbound/crypto_intake_opener.h"
#include "core/messages/message_status.h"

#include "tests/support/loop_test.h"
#include "tests/unit/sync/crypto_device.h"

#include <gtest/gtest.h>

namespace kavru::sync {
namespace {

using crypto::MessagePayload;
using crypto::test::kBobId;
using crypto::test::kCarolId;

const char* const kChannel = "5ec2e7c0-0000-4000-8000-00000000000a";
const char* const kOtherChannel = "5ec2e7c0-0000-4000-8000-00000000000b";
constexpr int64_t kServerMs = 1'700'000'000'500;

class NoSecretMedia : public messages::MediaFileRemover {
public:
    QCoro::Task<void> removeFile(QString, MediaOwner) override { co_return; }
};

struct RecordedSightings : crypto::DeviceSightings {
    std::vector<std::pair<std::string, uint32_t>> seen;
    QCoro::Task<void> sawDevice(const std::string& userId, uint32_t deviceId) override {
        seen.emplace_back(userId, deviceId);
        co_return;
    }
};

QByteArray toQt(const Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

// One message as carol's device 3 sends it: the sender-key message and, when
// her key went out to bob's device with it, the hand-out sealed for him.
struct Sent {
    QByteArray message;
    std::optional<QByteArray> handOut;
};

class SecretIntakeTest : public kavru::test::LoopTest {
protected:
    void SetUp() override {
        clock.setNow(1'700'000'000'000);
        bob = std::make_unique<test::DatabaseDevice>(kBobId, 1, clock, api);
        runTask(bob->open());
        bob->publish([this](auto task) { return runTask(std::move(task)); });
        carol.d.publish(api);
        for (const char* channel : {kChannel, kOtherChannel}) {
            carol.scopes.kinds[channel] = crypto::ScopeKind::secret;
            const QString readers = QString::fromStdString(kBobId + "," + kCarolId);
            runTask(bob->appDb->run([&](storage::Conn& c) {
                c.execute(QStringLiteral("INSERT INTO server_channels (id, server_id, kind, name, position, readers) "
                                         "VALUES (?, 'srv', 'secret', 'n', 0, ?)"),
                          {QString(channel), readers});
            }));
        }
        opener = std::make_unique<CryptoIntakeOpener>(*bob->chat, *bob->senderKeys, &sightings);
        processor = std::make_unique<InboundMessageProcessor>(*bob->appDb, *opener, media, clock);
    }

    Sent send(const char* body, const char* channel = kChannel) {
        crypto::SealTarget toBob;
        toBob.userId = kBobId;
        toBob.deviceId = 1;
        const std::vector<crypto::SealTarget> recipients{toBob};
        const Bytes payload = MessagePayload::encodeText(body, false, nullptr);
        const crypto::SenderKeyLock lock =
            runTask(carol.senderKeys.lockForSend(crypto::ScopeKind::secret, channel, payload, recipients));
        Sent out{toQt(lock.message), std::nullopt};
        if (!lock.handOutTo.empty()) {
            const auto sealed =
                runTask(carol.d.chat.encryptBytes(kBobId, 1, crypto::PayloadKind::keyHandOut, lock.keyHandOut));
            out.handOut = toQt(sealed.first);
        }
        return out;
    }
    SecretInboundPlan take(const char* clientId, const Sent& sent, const char* channel = kChannel) {
        SecretInboundMessage m{
            channel, clientId, carolId, 3, sent.message, 12, QDateTime::fromMSecsSinceEpoch(kServerMs), sent.handOut};
        return runTask(processor->secretIntake(m, SecretIntakeContext{false, bobId, int64_t{1}}));
    }
    storage::UnreadCounts counts(const char* channel = kChannel) {
        return runTask(bob->appDb->run(storage::q::secretChannelUnread, channel));
    }
    int64_t parkedRows() {
        return runTask(bob->appDb->run([](storage::Conn& c) {
            int64_t n = 0;
            c.select(QStringLiteral("SELECT COUNT(*) FROM parked_messages"), {},
                     [&](const storage::Statement& s) { n = s.integer(0); });
            return n;
        }));
    }
    QString rowIdOf(const char* clientId) {
        return QStringLiteral("%1:%2:3").arg(QString::fromUtf8(clientId), carolId);
    }

    const QString bobId = QString::fromStdString(kBobId);
    const QString carolId = QString::fromStdString(kCarolId);
    crypto::test::FakeKeyApi api;
    test::MemoryMember carol{kCarolId, 3, api};
    std::unique_ptr<test::DatabaseDevice> bob;
    NoSecretMedia media;
    RecordedSightings sightings;
    std::unique_ptr<CryptoIntakeOpener> opener;
    std::unique_ptr<InboundMessageProcessor> processor;
};

using Seen = std::vector<std::pair<std::string, uint32_t>>;

TEST_F(SecretIntakeTest, SealedChannelMessageIsStoredCountedAndItsRepeatSkipped) {
    const QString text = QStringLiteral("hello <@%1>").arg(bobId);
    const Sent first = send(text.toUtf8().constData());
    ASSERT_TRUE(first.handOut) << "a new key goes to bob's device with the message";
    ASSERT_EQ(first.handOut->at(0), 10) << "the hand-out opens a new pairwise session";

    const auto plan = take("c1", first);
    ASSERT_EQ(plan.outcome, SecretIntakeOutcome::stored) << secretFailureReason(plan.error).toStdString();
    EXPECT_TRUE(plan.acknowledge);
    ASSERT_TRUE(plan.stored);
    const QString rowId = rowIdOf("c1");
    EXPECT_EQ(plan.stored->rowId, rowId);
    EXPECT_EQ(plan.stored->channelId, kChannel);
    EXPECT_EQ(plan.stored->senderUserId, carolId);
    EXPECT_EQ(plan.stored->text, text);
    EXPECT_TRUE(plan.stored->mentionsMe);
    EXPECT_FALSE(plan.stored->own);
    EXPECT_FALSE(plan.stored->deleted);

    const auto row = runTask(bob->appDb->messageById(rowId));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->conversationId, kChannel);
    EXPECT_EQ(row->senderId, carolId);
    EXPECT_EQ(row->content, text);
    EXPECT_EQ(row->msgType, 12);
    EXPECT_EQ(row->status, messages::MessageStatus::delivered);
    EXPECT_EQ(storage::toEpochMs(row->createdAt), kServerMs);
    EXPECT_FALSE(row->unreadable);
    EXPECT_TRUE(runTask(bob->appDb->run(storage::q::isMessageConsumed, rowId))) << "opened under its row id";
    EXPECT_EQ(counts(), (storage::UnreadCounts{1, 1}));
    const Seen carol3{{kCarolId, 3}};
    EXPECT_EQ(sightings.seen, carol3) << "the hand-out is a pairwise ciphertext of carol's device";

    // The same delivery again: the row is there; skipped and acknowledged.
    const auto again = take("c1", first);
    EXPECT_EQ(again.outcome, SecretIntakeOutcome::skipped);
    EXPECT_TRUE(again.acknowledge);
    EXPECT_FALSE(again.stored);
    // The same ciphertext under another client id: the key refuses the spent
    // number as a repeat; skipped, acknowledged, nothing stored.
    const Sent replay{first.message, std::nullopt};
    const auto repeat = take("c1-again", replay);
    EXPECT_EQ(repeat.outcome, SecretIntakeOutcome::skipped);
    EXPECT_TRUE(repeat.acknowledge);
    EXPECT_FALSE(runTask(bob->appDb->messageById(rowIdOf("c1-again"))));
    EXPECT_EQ(counts(), (storage::UnreadCounts{1, 1}));

    // The next message opens with the held key: counted, no mention, no sighting.
    const Sent second = send("plain words");
    EXPECT_FALSE(second.handOut);
    EXPECT_EQ(take("c2", second).outcome, SecretIntakeOutcome::stored);
    EXPECT_EQ(runTask(bob->appDb->messageById(rowIdOf("c2")))->content, "plain words");
    EXPECT_EQ(counts(), (storage::UnreadCounts{1, 2}));
    EXPECT_EQ(sightings.seen, carol3);
}

TEST_F(SecretIntakeTest, MessageAheadOfItsKeyIsParkedThenOpenedWithIt) {
    const Sent first = send("first");
    const Sent second = send("second");
    ASSERT_TRUE(first.handOut);
    ASSERT_FALSE(second.handOut) << "the key went out with the first message";

    QStringList lines;
    const int window = log::setThrottleWindowMs(0);
    const log::Sink previous = log::setSink([&](log::Level, const QString& line) { lines.append(line); });
    const auto parked = take("c2", second);
    log::setSink(previous);
    log::setThrottleWindowMs(window);
    EXPECT_EQ(parked.outcome, SecretIntakeOutcome::parked);
    EXPECT_FALSE(parked.acknowledge);
    EXPECT_FALSE(parked.stored);
    EXPECT_EQ(parkedRows(), 1);
    EXPECT_FALSE(runTask(bob->appDb->messageById(rowIdOf("c2"))));
    EXPECT_EQ(counts(), (storage::UnreadCounts{0, 0}));
    const QString logged =
        QStringLiteral("Secret message %1 in %2 from %3 device 3 parked: no-key").arg(rowIdOf("c2"), kChannel, carolId);
    EXPECT_EQ(lines.filter(logged).size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(sightings.seen.empty());

    // The message with the hand-out: stored, and the parked one opens with
    // the key it brought, under its own row id.
    const auto plan = take("c1", first);
    ASSERT_EQ(plan.outcome, SecretIntakeOutcome::stored) << secretFailureReason(plan.error).toStdString();
    EXPECT_TRUE(plan.acknowledge);
    ASSERT_TRUE(plan.stored);
    EXPECT_EQ(plan.stored->rowId, rowIdOf("c1")) << "the facts are the delivered message's";
    EXPECT_EQ(runTask(bob->appDb->messageById(rowIdOf("c1")))->content, "first");
    const auto opened = runTask(bob->appDb->messageById(rowIdOf("c2")));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->content, "second");
    EXPECT_EQ(opened->msgType, 12);
    EXPECT_EQ(parkedRows(), 0);
    EXPECT_EQ(counts(), (storage::UnreadCounts{0, 2}));
    EXPECT_EQ(sightings.seen, (Seen{{kCarolId, 3}})) << "one hand-out opened, one sighting";

    // The parked message delivered again finds its row: skipped, acknowledged.
    const auto redelivered = take("c2", second);
    EXPECT_EQ(redelivered.outcome, SecretIntakeOutcome::skipped);
    EXPECT_TRUE(redelivered.acknowledge);
    EXPECT_EQ(counts(), (storage::UnreadCounts{0, 2}));
}

// A tampered message or hand-out fails without acknowledgement and leaves
// nothing of its attempt behind: the intact delivery still opens afterwards.
TEST_F(SecretIntakeTest, TamperedMessageFailsAndLeavesNothingBehind) {
    // Row ids name client id, sender and device, not the channel: each case
    // sends under a client id of its own, as a real sender does.
    struct Case {
        const char* what;
        const char* clientId;
        const char* channel;
        bool tamperHandOut;
        const char* reason;
    };
    const Case cases[] = {
        {"message body", "t1", kChannel, false, "failed: signature"},
        {"key hand-out", "t2", kOtherChannel, true, "failed: key-hand-out "},
    };
    for (const auto& c : cases) {
        const Sent intact = send("secret words", c.channel);
        ASSERT_TRUE(intact.handOut) << c.what;
        Sent tampered = intact;
        QByteArray& bytes = c.tamperHandOut ? *tampered.handOut : tampered.message;
        bytes[bytes.size() - 20] = char(bytes[bytes.size() - 20] ^ 0x01);

        QStringList lines;
        const int window = log::setThrottleWindowMs(0);
        const log::Sink previous = log::setSink([&](log::Level, const QString& line) { lines.append(line); });
        const auto plan = take(c.clientId, tampered, c.channel);
        log::setSink(previous);
        log::setThrottleWindowMs(window);
        EXPECT_EQ(plan.outcome, SecretIntakeOutcome::failed) << c.what;
        EXPECT_FALSE(plan.acknowledge) << c.what;
        EXPECT_TRUE(plan.error) << c.what;
        EXPECT_EQ(lines.filter(c.reason).size(), 1) << c.what << ": " << lines.join('\n').toStdString();
        EXPECT_FALSE(runTask(bob->appDb->messageById(rowIdOf(c.clientId)))) << c.what;
        EXPECT_FALSE(runTask(bob->appDb->run(storage::q::isMessageConsumed, rowIdOf(c.clientId)))) << c.what;
        EXPECT_EQ(parkedRows(), 0) << c.what;
        EXPECT_EQ(counts(c.channel), (storage::UnreadCounts{0, 0})) << c.what;
        EXPECT_TRUE(sightings.seen.empty()) << c.what;

        const auto plain = take(c.clientId, intact, c.channel);
        EXPECT_EQ(plain.outcome, SecretIntakeOutcome::stored)
            << c.what << ": " << secretFailureReason(plain.error).toStdString();
        EXPECT_EQ(counts(c.channel), (storage::UnreadCounts{0, 1})) << c.what;
        sightings.seen.clear();
    }
}

}  // namespace
}  // namespace kavru::sync
