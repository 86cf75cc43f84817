// A client whose data folder (database, media store, staging) lies on a small
// file system that fills up: a size-limited tmpfs mounted for the test, which
// needs root (as the tests run in CI); elsewhere the tests are skipped and
// say why. What cannot be stored is not acknowledged and comes again, a send
// that cannot be marked keeps its outbox row until space is back, and the
// database passes its integrity check afterwards.
#include "sync_fixture.h"
#include "tests/e2e/small_disk.h"

#include "core/messages/message_status.h"
#include "core/network/refusal_texts.h"
#include "l10n/app_localizations.h"

#include <QDir>
#include <QSet>

#include <gtest/gtest.h>

namespace kavru::synce2e {
namespace {

QString integrityOf(SyncClient& client) {
    return runBlocking(client.db->run([](storage::Conn& c) {
        QStringList lines;
        c.select(QStringLiteral("PRAGMA integrity_check"), {},
                 [&](const storage::Statement& st) { lines << st.text(0); });
        return lines.join(QLatin1Char('\n'));
    }));
}

class DiskFullE2E : public SyncE2E {
protected:
    // A started client over a small disk; skips the test when none can be mounted.
    std::unique_ptr<SyncClient> clientOnSmallDisk(const QString& name, std::unique_ptr<test::SmallDisk>& disk) {
        // The database's folder; the keychain stands for the desktop's own and stays outside.
        disk =
            std::make_unique<test::SmallDisk>(QDir(folderOf(name)).filePath(QStringLiteral("data")), 64 * 1024 * 1024);
        if (!disk->mounted()) return nullptr;
        return newClient(name);
    }
};

#define KAVRU_NEED_SMALL_DISK(disk) \
    if (!(disk)->mounted())         \
    GTEST_SKIP() << "a size-limited tmpfs cannot be mounted here (" << (disk)->why() << "); run as root"

TEST_F(DiskFullE2E, AnInboundMessageThatCannotBeStoredIsNotAcknowledgedAndComesAgain) {
    std::unique_ptr<test::SmallDisk> disk;
    auto bob = clientOnSmallDisk(QStringLiteral("bob"), disk);
    KAVRU_NEED_SMALL_DISK(disk);
    auto alice = newClient(QStringLiteral("alice"));
    Chatting chat;
    ASSERT_NO_FATAL_FAILURE(startChatting(*alice, *bob, chat));
    const Identity& b = chat.b;
    const QString& conv = chat.conv;
    ASSERT_TRUE(sync::succeeded(alice->send(conv, QStringLiteral("first"))));
    ASSERT_TRUE(waitFor([&] { return bob->messages(conv).size() == 1; }));
    ASSERT_TRUE(waitFor([&] { return pendingOf(b.userId, b.deviceId).empty(); }));

    disk->fill();
    const QStringList texts{"dolu bir disk", "ikinci", "üçüncü"};
    for (const QString& t : texts) ASSERT_TRUE(sync::succeeded(alice->send(conv, t)));
    ASSERT_TRUE(waitFor([&] { return alice->outboxCount() == 0; }));
    // Handed over, not stored, not acknowledged.
    EXPECT_TRUE(waitFor([&] { return pendingOf(b.userId, b.deviceId).size() == size_t(texts.size()); }));
    EXPECT_FALSE(waitFor([&] { return pendingOf(b.userId, b.deviceId).size() < size_t(texts.size()); }, 3000))
        << "a message that was not stored was acknowledged";
    EXPECT_EQ(bob->messages(conv).size(), 1u);

    // Space comes back; the next connection hands the messages over again.
    disk->release();
    bob->stop();
    bob->start();
    ASSERT_TRUE(waitFor([&] { return bob->messages(conv).size() == 1 + size_t(texts.size()); }))
        << bob->messages(conv).size();
    EXPECT_TRUE(waitFor([&] { return pendingOf(b.userId, b.deviceId).empty(); }));
    EXPECT_EQ(contentsOf(bob->messages(conv)), QStringList{"first"} + texts);
    for (const auto& m : bob->messages(conv)) EXPECT_FALSE(m.unreadable) << m.content.toStdString();
    EXPECT_EQ(integrityOf(*bob), QStringLiteral("ok"));
}

TEST_F(DiskFullE2E, ASendWhoseSentMarkCannotBeWrittenStaysInTheOutboxUntilSpaceIsBack) {
    std::unique_ptr<test::SmallDisk> disk;
    auto alice = clientOnSmallDisk(QStringLiteral("alice"), disk);
    KAVRU_NEED_SMALL_DISK(disk);
    auto bob = newClient(QStringLiteral("bob"));
    Chatting chat;
    ASSERT_NO_FATAL_FAILURE(startChatting(*alice, *bob, chat));
    const Identity& b = chat.b;
    const QString& conv = chat.conv;
    ASSERT_TRUE(sync::succeeded(alice->send(conv, QStringLiteral("first"))));
    ASSERT_TRUE(waitFor([&] { return bob->messages(conv).size() == 1; }));

    // Queued while away, the disk full when the socket comes back.
    alice->stop();
    const QStringList texts{"bir", "iki", "üç"};
    for (const QString& t : texts) ASSERT_TRUE(sync::succeeded(alice->send(conv, t)));
    ASSERT_EQ(alice->outboxCount(), texts.size());
    disk->fill();
    // A send that cannot be stored is refused with its line, never taken.
    const auto refused = alice->send(conv, QStringLiteral("no room"));
    ASSERT_TRUE(std::holds_alternative<sync::MessageSendFailure>(refused));
    const auto& failure = std::get<sync::MessageSendFailure>(refused);
    EXPECT_FALSE(requestFailureLine(TextLanguage::english, failure.error).has_value());
    EXPECT_EQ(sync::sendFailureReasonText(failure.reason, lookupAppLocalizations(u"en"), std::nullopt),
              QStringLiteral("Couldn't send this message."));
    EXPECT_EQ(alice->messages(conv).size(), 1 + size_t(texts.size()));
    alice->start();
    ASSERT_TRUE(waitFor([&] { return bob->messages(conv).size() == 1 + size_t(texts.size()); }));
    EXPECT_EQ(alice->outboxCount(), texts.size()) << "a send left the outbox without being marked";

    // Space back: the kept rows go out again and leave; Bob sees each once.
    disk->release();
    alice->stop();
    alice->start();
    EXPECT_TRUE(waitFor([&] { return alice->outboxCount() == 0; }));
    for (const auto& m : alice->messages(conv)) EXPECT_GE(m.status, messages::MessageStatus::sent);
    EXPECT_TRUE(waitFor([&] { return pendingOf(b.userId, b.deviceId).empty(); }));
    EXPECT_EQ(contentsOf(bob->messages(conv)), QStringList{"first"} + texts);
    EXPECT_EQ(integrityOf(*alice), QStringLiteral("ok"));
}

}  // namespace
}  // namespace kavru::synce2e
