// The shared texts and pictures of notifications and the lines of a
// conversation's notification.

#include "core/notification/notification_presenter.h"
#include "tests/unit/notification/notification_db.h"
#include "tests/unit/notification/notification_fakes.h"

#include <gtest/gtest.h>

namespace kavru::notification {
namespace {

const AppLocalizations& en() {
    return lookupAppLocalizations(QStringLiteral("en"));
}
const AppLocalizations& tr() {
    return lookupAppLocalizations(QStringLiteral("tr"));
}

TEST(NotificationTexts, SharedTextsInBothLanguages) {
    EXPECT_EQ(NotificationPresenter::placeholder(en()),
              (NotificationContent{"New message", "Open app to read your message"}));
    EXPECT_EQ(NotificationPresenter::placeholder(tr()),
              (NotificationContent{"Yeni mesaj", QStringLiteral("Mesajını okumak için uygulamayı aç")}));
    EXPECT_EQ(NotificationContent({"t", "b"}).toString(), "NotificationContent(title: t, body: b)");

    EXPECT_EQ(notificationName(en(), true, QStringLiteral("Al"), "u1", std::nullopt), "Deleted account");
    EXPECT_EQ(notificationName(tr(), true, QStringLiteral("Al"), "u1", std::nullopt), QStringLiteral("Silinmiş hesap"));
    EXPECT_EQ(notificationName(en(), false, QStringLiteral("  Al "), "u1", QStringLiteral("al")), "Al");
    EXPECT_EQ(notificationName(en(), false, QStringLiteral(" "), "u1", QStringLiteral("al")), "al");
    EXPECT_EQ(notificationName(en(), false, std::nullopt, "0123456789ab", std::nullopt), "user 01234567");

    EXPECT_EQ(secretChannelTitle(en(), QStringLiteral(" general "), QStringLiteral(" Club ")), "Club · #general");
    EXPECT_EQ(secretChannelTitle(en(), std::nullopt, QString()), "Server · #channel");
    EXPECT_EQ(secretChannelTitle(tr(), QString(), std::nullopt), "Sunucu · #kanal");
}

TEST(NotificationTexts, MediaStandIns) {
    const struct {
        const AppLocalizations& texts;
        const char* caption;
        const char* kind;
        const char* expected;
    } cases[] = {
        {en(), "", "image", "📷 Photo"},         {tr(), "", "image", "📷 Fotoğraf"}, {en(), "  ", "video", "🎥 Video"},
        {en(), " report ", "file", "📎 report"}, {tr(), "", "audio", "📎 Dosya"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mediaNotificationStandIn(c.texts, QString::fromUtf8(c.caption), QString::fromUtf8(c.kind)),
                  QString::fromUtf8(c.expected));
    const auto image = test::attachmentOf(chat::v1::ATTACHMENT_KIND_IMAGE);
    EXPECT_EQ(standInForStoredContent(en(), image, "look"), QStringLiteral("📷 look"));
    EXPECT_EQ(standInForStoredContent(en(), std::nullopt, "plain"), "plain");
    EXPECT_EQ(standInForStoredContent(en(), std::vector<uint8_t>{}, "plain"), "plain");
    EXPECT_EQ(standInForStoredContent(en(), std::vector<uint8_t>{0xff, 0xff, 0xff}, ""), QStringLiteral("📎 File"));
}

class ConversationLinesTest : public test::NotificationDbTest {};

TEST_F(ConversationLinesTest, KeepsTheNewestLinesAndCountsMessagesAndReactions) {
    addDirect("c1", "bob", 5);
    addMessage("mine", "c1", "me", "my words", 500);
    for (int i = 1; i <= 5; ++i)
        addMessage(QStringLiteral("m%1").arg(i), "c1", "bob", QStringLiteral("text %1").arg(i), 1000 + i * 100);
    addWaitingReaction("mine", "bob", "👍", 1250);
    addWaitingReaction("mine", "carol", "❤", 1650);
    const auto out = runTask(conversationLines(*db, en(), "c1", 3, QStringLiteral("me")));
    ASSERT_TRUE(out.chat);
    EXPECT_EQ(out.waiting, 7);
    EXPECT_FALSE(out.withheld);
    ASSERT_EQ(out.lines.size(), 3u);
    EXPECT_EQ(out.lines[0].text, "text 4");
    EXPECT_EQ(out.lines[1].text, "text 5");
    EXPECT_EQ(out.lines[2].messageId, std::nullopt);
    EXPECT_EQ(out.lines[2].senderId, "carol");
    EXPECT_EQ(out.lines[2].text, QStringLiteral("Reacted ❤ to \"my words\""));

    const auto turkishLines = runTask(conversationLines(*db, tr(), "c1", 1, QStringLiteral("me")));
    ASSERT_EQ(turkishLines.lines.size(), 1u);
    EXPECT_EQ(turkishLines.lines[0].text, QStringLiteral("\"my words\" mesajına ❤ ile tepki verdi"));
}

TEST_F(ConversationLinesTest, AtMostEightReactionsWaitAndEqualTimesPutMessagesFirst) {
    // Ten waiting reactions: the newest eight are read, oldest first.
    addDirect("c1", "bob", 0);
    addMessage("mine", "c1", "me", "my words", 500);
    for (int i = 0; i < 10; ++i) addWaitingReaction("mine", QStringLiteral("r%1").arg(i), "👍", 1000 + i * 100);
    auto out = runTask(conversationLines(*db, en(), "c1", 20, QStringLiteral("me")));
    EXPECT_EQ(out.waiting, 8);
    std::vector<QString> senders;
    for (const auto& line : out.lines) senders.push_back(line.senderId);
    EXPECT_EQ(senders, (std::vector<QString>{"r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9"}));

    // Messages and a reaction at the same moment: the messages in thread
    // order, then the reaction; the limit keeps the last of them.
    addDirect("c2", "bob", 2);
    addMessage("own", "c2", "me", "mine", 900);
    addWaitingReaction("own", "carol", "❤", 2000);
    addMessage("m1", "c2", "bob", "first", 2000);
    addMessage("m2", "c2", "bob", "second", 2000);
    const struct {
        int64_t limit;
        std::vector<QString> texts;
    } cases[] = {
        {5, {"first", "second", QStringLiteral("Reacted ❤ to \"mine\"")}},
        {2, {"second", QStringLiteral("Reacted ❤ to \"mine\"")}},
    };
    for (const auto& c : cases) {
        out = runTask(conversationLines(*db, en(), "c2", c.limit, QStringLiteral("me")));
        std::vector<QString> texts;
        for (const auto& line : out.lines) texts.push_back(line.text);
        EXPECT_EQ(texts, c.texts) << c.limit;
        EXPECT_EQ(out.waiting, 3);
    }
}

TEST_F(ConversationLinesTest, BlockedSendersAreWithheldAndNotCounted) {
    addDirect("c1", "bob", 3);
    addMessage("m1", "c1", "bob", "hello", 1000);
    addMessage("m2", "c1", "troll", "spam", 1100);
    addMessage("m3", "c1", "troll", "spam", 1200);
    block("troll");
    auto out = runTask(conversationLines(*db, en(), "c1", 2, QStringLiteral("me")));
    EXPECT_TRUE(out.withheld);
    EXPECT_EQ(out.waiting, 1);
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_EQ(out.lines[0].messageId, QStringLiteral("m1"));

    // A waiting reaction of a blocked user withholds too.
    addDirect("c2", "bob", 0);
    addMessage("own", "c2", "me", "mine", 900);
    addWaitingReaction("own", "troll", "👎", 1000);
    out = runTask(conversationLines(*db, en(), "c2", 2, QStringLiteral("me")));
    EXPECT_TRUE(out.withheld);
    EXPECT_TRUE(out.lines.empty());
}

TEST_F(ConversationLinesTest, AConversationNotStoredHasAWindowOfOne) {
    addMessage("m1", "ghost", "bob", "one", 1000);
    addMessage("m2", "ghost", "bob", "two", 1100);
    const auto out = runTask(conversationLines(*db, en(), "ghost", 2, std::nullopt));
    EXPECT_FALSE(out.chat);
    EXPECT_EQ(out.waiting, 1);
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_EQ(out.lines[0].text, "two");
}

TEST_F(ConversationLinesTest, PicturePathNeedsAStoredHashAndAFile) {
    const QString path = cachePicture("user", "bob");
    EXPECT_EQ(runTask(notificationPicturePath(*db, avatarRoot(), FaceKind::user, " bob ")), path);
    EXPECT_EQ(runTask(notificationPicturePath(*db, avatarRoot(), FaceKind::group, "bob")), std::nullopt);
    EXPECT_EQ(runTask(notificationPicturePath(*db, avatarRoot(), FaceKind::user, "../bob")), std::nullopt);
    runTask(db->run(storage::q::setAvatarCacheHash, "user", "carol", "stamp"));  // hash without a file
    EXPECT_EQ(runTask(notificationPicturePath(*db, avatarRoot(), FaceKind::user, "carol")), std::nullopt);
}

}  // namespace
}  // namespace kavru::notification
