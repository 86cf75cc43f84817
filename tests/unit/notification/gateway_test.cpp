// Notification ids, payload strings and what the gateway draws for each kind.

#include "core/notification/notification_gateway.h"
#include "core/notification/notification_ids.h"
#include "core/notification/toast_payload.h"
#include "platform/notifications/fake_notification_facility.h"
#include "tests/support/loop_test.h"
#include "tests/unit/notification/notification_fakes.h"

#include <gtest/gtest.h>

namespace kavru::notification {
namespace {

using platform::FakeNotificationFacility;
using platform::NotificationKind;
using platform::NotificationRequest;
using test::english;
using test::turkish;

// Drives the id hash, the payload codec and the gateway against a fake facility that records what
// it is asked to show. The hash and codec tests call plain functions; the gateway tests run each
// coroutine to its end with runTask and then read the fake. There, shows is the log of requests in
// order, current maps an id to what is displayed now, and cancels lists withdrawn ids. Ids tie it
// together: drawing under an id already in use replaces that entry, so the key hashed for each
// kind decides what replaces what.
TEST(NotificationIds, KeysHashToFixedIds) {
    // The ids are literals so that a change to the hash fails here: a notification can only be
    // replaced or withdrawn by hashing its key to the same id again. An empty key still gives a
    // usable id, 1.
    const struct {
        QString key;
        int id;
    } cases[] = {
        {QStringLiteral("abc"), 756227931},
        {QStringLiteral("friend:incoming"), 914759154},
        {QString(), 1},
        {QStringLiteral("chan:42"), 911278704},
        {QStringLiteral("😀"), 472421242},  // two surrogate units
    };
    for (const auto& c : cases) EXPECT_EQ(notificationIdOf(c.key), c.id) << c.key.toStdString();
    // Always inside 1 … 2^30 − 1.
    for (int i = 0; i < 2000; ++i) {
        // Keys run from "0" to "15830081", in steps of 7919, to sample the range with strings of
        // differing lengths.
        const int id = notificationIdOf(QString::number(i * 7919));
        EXPECT_GE(id, 1);
        EXPECT_LT(id, 1 << 30);
    }
}

TEST(ToastPayloads, ParseInOrder) {
    // The first colon after the prefix ends the id and everything behind it is the quoted message,
    // so "act:reply:X:M:N" gives X and "M:N"; an id therefore cannot contain a colon. An empty id
    // rejects the whole payload, while an empty or unusable tail only loses the quote:
    // "act:chreply:C:-3" is still a reply to C. "friend:" must match exactly.
    const struct {
        const char* payload;
        // An outer nullopt means the payload was not recognised. A nullopt inside
        // ConversationReply or ChannelReply is a valid reply that quotes nothing.
        std::optional<ToastPayload> parsed;
    } cases[] = {
        {"friend:", FriendToast{}},
        {"friend:x", std::nullopt},
        {"act:reply:X", ConversationReply{"X", std::nullopt}},
        {"act:reply:X:", ConversationReply{"X", std::nullopt}},
        {"act:reply:X:M", ConversationReply{"X", QStringLiteral("M")}},
        {"act:reply:X:M:N", ConversationReply{"X", QStringLiteral("M:N")}},
        {"act:reply:", std::nullopt},
        {"act:chreply:C", ChannelReply{"C", std::nullopt}},
        {"act:chreply:C:17", ChannelReply{"C", 17}},
        {"act:chreply:C:x7", ChannelReply{"C", std::nullopt}},
        {"act:chreply:C:-3", ChannelReply{"C", std::nullopt}},
        {"act:retry:R", RetryAction{"R"}},
        {"act:retry:", std::nullopt},
        {"msg:X", ConversationToast{"X"}},
        {"msg:", std::nullopt},
        {"chan:42", ChannelToast{"42"}},
        {"call:K", CallToast{}},
        {"call:", std::nullopt},
        {"hello", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToastPayloadCodec::parse(QString::fromUtf8(c.payload)), c.parsed) << c.payload;
}

TEST(ToastPayloads, WritersRoundTrip) {
    // Without a target the writer leaves out the last colon too, though the parser accepts both
    // spellings.
    EXPECT_EQ(ToastPayloadCodec::reply("X", std::nullopt), "act:reply:X");
    EXPECT_EQ(ToastPayloadCodec::reply("X", QStringLiteral("M")), "act:reply:X:M");
    EXPECT_EQ(ToastPayloadCodec::channelReply("C", 17), "act:chreply:C:17");
    EXPECT_EQ(ToastPayloadCodec::channelReply("C", std::nullopt), "act:chreply:C");
    EXPECT_EQ(ToastPayloadCodec::message("X"), "msg:X");
    EXPECT_EQ(ToastPayloadCodec::channel("C"), "chan:C");
    EXPECT_EQ(ToastPayloadCodec::call("K"), "call:K");
    EXPECT_EQ(ToastPayloadCodec::retry("R"), "act:retry:R");
    EXPECT_EQ(ToastPayloadCodec::parse(ToastPayloadCodec::channelReply("C", 9)), ToastPayload(ChannelReply{"C", 9}));

    platform::NotificationResponse response;
    EXPECT_EQ(ToastPayloadCodec::replyText(response), std::nullopt);
    // An entry that is present but empty counts as no reply, the same as a missing entry.
    response.data[QStringLiteral("reply")] = QString();
    EXPECT_EQ(ToastPayloadCodec::replyText(response), std::nullopt);
    // Blanks come back untrimmed, so a caller that wants to ignore them has to check for itself.
    response.data[QStringLiteral("reply")] = QStringLiteral("  ");
    EXPECT_EQ(ToastPayloadCodec::replyText(response), QStringLiteral("  "));
}

// The facility is declared before the gateway because the gateway's initializer uses it, and
// members are built in declaration order.
class GatewayTest : public kavru::test::LoopTest {
protected:
    FakeNotificationFacility facility;
    NotificationGateway gateway{english(), facility};
    // Needs at least one earlier show, since back() on an empty container is undefined. Call it
    // again after each show to get the newest request.
    const NotificationRequest& last() { return facility.shows.back(); }
};

TEST_F(GatewayTest, EachKindHasItsIdThreadCategoryPayloadAndSound) {
    MessageExtras target;
    target.replyTo = QStringLiteral("M");
    runTask(gateway.showDesktopMessage("hi", "X", "msg:X", "Alice", target));
    // The key is the bare conversation id, not the "msg:X" passed in. The payload is also rebuilt,
    // from the conversation and the reply target.
    EXPECT_EQ(last().id, notificationIdOf(u"X"));
    EXPECT_EQ(last().thread, QStringLiteral("conversation_X"));
    EXPECT_EQ(last().category, QStringLiteral("kavru.reply"));
    EXPECT_EQ(last().payload, "act:reply:X:M");
    EXPECT_TRUE(last().sound);

    runTask(gateway.showDesktopMessage("hi", "X", "msg:X", "Alice", MessageExtras{}));
    EXPECT_EQ(last().payload, "act:reply:X");

    runTask(gateway.showDesktopRetry("text", "R"));
    // The "retry:" prefix gives the failure notice an id of its own, so it does not replace the
    // notification of a conversation.
    EXPECT_EQ(last().id, notificationIdOf(u"retry:R"));
    EXPECT_EQ(last().title, "Couldn't send");
    EXPECT_EQ(last().thread, std::nullopt);
    EXPECT_EQ(last().category, QStringLiteral("kavru.retry"));
    EXPECT_EQ(last().payload, "act:retry:R");
    EXPECT_EQ(last().kind, NotificationKind::retry);

    ChannelExtras seven;
    seven.replyTo = 7;
    // The leading flag decides whether a reply is offered. With true the payload is built from
    // channel and message; with false, below, the given "chan:42" goes through unchanged even
    // though replyTo is set.
    runTask(gateway.showDesktopChannel(true, "b", "42", "chan:42", "T", seven));
    // This is the hash of "chan:42", as in the id table above.
    EXPECT_EQ(last().id, 911278704);
    EXPECT_EQ(last().thread, QStringLiteral("channel_42"));
    EXPECT_EQ(last().category, QStringLiteral("kavru.reply"));
    EXPECT_EQ(last().payload, "act:chreply:42:7");
    ChannelExtras plain;
    plain.replyTo = 7;
    runTask(gateway.showDesktopChannel(false, "b", "42", "chan:42", "T", plain));
    EXPECT_EQ(last().category, std::nullopt);
    EXPECT_EQ(last().payload, "chan:42");

    runTask(gateway.showDesktopCall("b", "K", "call:K", "", "Incoming"));
    EXPECT_EQ(last().id, notificationIdOf(u"K"));
    EXPECT_EQ(last().thread, QStringLiteral("calls"));
    EXPECT_FALSE(last().sound);
    EXPECT_EQ(last().kind, NotificationKind::call);

    // A missed call hashes the same key as the ringing one and so takes its place, this time with
    // sound.
    runTask(gateway.showDesktopMissedCall("b", "K", "", "Missed"));
    EXPECT_EQ(last().id, notificationIdOf(u"K"));
    EXPECT_EQ(last().payload, "call:K");
    EXPECT_TRUE(last().sound);
    // With a conversation id the payload opens that conversation; with an empty one, as above, it
    // falls back to the call.
    runTask(gateway.showDesktopMissedCall("b", "K", "C", "Missed"));
    EXPECT_EQ(last().payload, "msg:C");

    runTask(gateway.showDesktopFriend("b", "", "Bob"));
    runTask(gateway.showDesktopFriend("b", "", "Carol"));
    // Both requests use the id of "friend:incoming": the log keeps Bob and Carol, but only Carol
    // stays displayed.
    EXPECT_EQ(facility.shows.at(facility.shows.size() - 2).id, 914759154);
    EXPECT_EQ(last().id, 914759154);
    EXPECT_EQ(last().thread, QStringLiteral("friends"));
    EXPECT_EQ(last().payload, "friend:");
    EXPECT_EQ(facility.current.at(914759154).title, "Carol");
}

TEST_F(GatewayTest, SubtitleAddsASecondLineOnlyWhenNotEmpty) {
    EXPECT_EQ(bodyWithSubtitle("a", ""), "a");
    EXPECT_EQ(bodyWithSubtitle("a", "b"), "a\nb");
    MessageExtras extras;
    extras.subtitle = QStringLiteral("+4 more messages");
    runTask(gateway.showDesktopMessage("newest", "X", "msg:X", "Alice", extras));
    EXPECT_EQ(last().body, "newest\n+4 more messages");
}

TEST_F(GatewayTest, RedrawKeepsAnIdenticalNotificationElseWithdraws) {
    MessageExtras extras;
    extras.subtitle = QStringLiteral("two");
    runTask(gateway.showDesktopMessage("one", "X", "msg:X", "Alice", extras));
    // Redraw builds the body again, "one\ntwo", and finds it equal to what is displayed, so it
    // returns true and leaves it alone.
    EXPECT_TRUE(runTask(gateway.redrawDesktopMessage("one", "X", "two", "Alice")));
    EXPECT_TRUE(facility.cancels.empty());
    // Now "one\nchanged" differs from "one\ntwo". The old notification is withdrawn and no new one
    // is drawn in its place.
    EXPECT_FALSE(runTask(gateway.redrawDesktopMessage("one", "X", "changed", "Alice")));
    EXPECT_EQ(facility.cancels, std::vector<int>{notificationIdOf(u"X")});
    // Nothing shown: false (and a withdraw that changes nothing).
    EXPECT_FALSE(runTask(gateway.redrawDesktopMessage("one", "X", "two", "Alice")));
    // The facility cannot list: treated as nothing shown.
    runTask(gateway.showDesktopChannel(false, "b", "C", "chan:C", "T", ChannelExtras{}));
    facility.failShownList = true;
    EXPECT_FALSE(runTask(gateway.redrawDesktopChannel("b", "C", "", "T")));
}

TEST_F(GatewayTest, APictureRefusedIsDrawnOnceMoreWithoutIt) {
    facility.refusePictures = true;
    MessageExtras extras;
    extras.picturePath = QStringLiteral("/tmp/face.jpg");
    runTask(gateway.showDesktopMessage("hi", "X", "msg:X", "Alice", extras));
    // The fake logs the refused attempt as well, so one call leaves two entries. ASSERT stops the
    // test before the indexing below if one is absent.
    ASSERT_EQ(facility.shows.size(), 2u);
    EXPECT_EQ(facility.shows[0].picturePath, "/tmp/face.jpg");
    EXPECT_TRUE(facility.shows[1].picturePath.isEmpty());
    EXPECT_TRUE(facility.current.count(notificationIdOf(u"X")));
    // Other failures reach the caller.
    facility.failShows = true;
    EXPECT_THROW(runTask(gateway.showDesktopRetry("t", "R")), std::runtime_error);
}

TEST_F(GatewayTest, CategoriesAreWordedInTheEffectiveLanguage) {
    const struct {
        TextsFn texts;
        const char* reply;
        const char* send;
        const char* retry;
    } cases[] = {{english(), "Reply", "Send", "Retry"}, {turkish(), "Yanıtla", "Gönder", "Tekrar dene"}};
    for (const auto& c : cases) {
        // A new facility for each language, so categories holds a single registration.
        FakeNotificationFacility local;
        NotificationGateway g(c.texts, local);
        // initialize takes a response handler; this one does nothing because only the registered
        // categories are checked.
        platform::NotificationResponseHandler none = [](platform::NotificationResponse) -> QCoro::Task<void> {
            co_return;
        };
        runTask(g.initialize(none));
        ASSERT_EQ(local.categories.size(), 2u);
        EXPECT_EQ(local.categories[0].id, "kavru.reply");
        EXPECT_TRUE(local.categories[0].textInput);
        EXPECT_EQ(local.categories[0].actionTitle, QString::fromUtf8(c.reply));
        EXPECT_EQ(local.categories[0].buttonTitle, QString::fromUtf8(c.send));
        // The reply word serves as both action title and placeholder; the send button has its own
        // text.
        EXPECT_EQ(local.categories[0].placeholder, QString::fromUtf8(c.reply));
        EXPECT_EQ(local.categories[1].id, "kavru.retry");
        EXPECT_FALSE(local.categories[1].textInput);
        EXPECT_EQ(local.categories[1].actionTitle, QString::fromUtf8(c.retry));
    }
}

}  // namespace
}  // namespace kavru::notification
