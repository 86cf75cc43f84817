// The outbox's pure rules: status advance, retry schedule, hold decisions,
// stored wire forms and sender-key frame slicing.
#include "core/messages/message_status.h"
#include "core/sync/outbound/outbox_policy.h"
#include "core/sync/outbound/outbox_wire.h"
#include "core/sync/outbound/relay_error.h"
#include "core/sync/outbound/sender_key_frames.h"

#include <gtest/gtest.h>

namespace kavru::sync {
namespace {

// The larger value wins only while both values lie in 0 to 3; otherwise the current one stays. So
// 0 to 3 advances and 3 to 2 doesn't go back, while 1 to 4 stays 1 although 4 is larger, and a
// current value of 4 or -1 can't be moved by a value inside the range.
TEST(AdvanceDeliveryStatus, LargerWinsInsideZeroToThreeOnly) {
    struct Case {
        int64_t current, next, expected;
    };
    const Case cases[] = {
        {2, 1, 2}, {0, 3, 3}, {4, 1, 4}, {1, 4, 1}, {0, 0, 0}, {3, 2, 3}, {-1, 2, -1}, {1, 7, 1}, {4, 4, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(messages::advanceDeliveryStatus(c.current, c.next), c.expected) << c.current << " -> " << c.next;
}

TEST(OutboxRetrySchedule, WaitsDoubleToThirtySecondsAndTheThirtySecondFailureGivesUp) {
    // The wait is 1000 ms doubled once per earlier failure and cut at 30000: four earlier failures
    // give 16000, and the fifth doubling would give 32000, so it becomes 30000 and stays there.
    const int64_t expected[] = {1000, 2000, 4000, 8000, 16000, 30000, 30000};
    for (int64_t n = 0; n < 7; ++n) EXPECT_EQ(outboxRetryDelayMs(n), expected[n]) << n;
    int retries = 0;
    int64_t failures = 0;
    while (true) {
        // The argument counts failures before this one, so the counter goes up after the call but
        // before the break, which lets the final failure count too. Calls with 0 to 30 ask for a
        // retry, making 31 retries; the call with 31 gives up as failure 32.
        const auto step = afterWriteFailure(failures);
        ++failures;
        if (step.giveUp) break;
        ++retries;
    }
    EXPECT_EQ(retries, 31);
    EXPECT_EQ(failures, 32);
    // Both sides of the limit are pinned directly, and a step that gives up carries a delay of 0.
    EXPECT_EQ(afterWriteFailure(30), (WriteFailureStep{false, 30000}));
    EXPECT_EQ(afterWriteFailure(31), (WriteFailureStep{true, 0}));
}

TEST(OutboxTimes, OwnMessagesSortAfterTheThreadAndChangesAfterTheirStamp) {
    EXPECT_EQ(ownMessageCreatedAtMs(1000, std::nullopt), 1000);
    EXPECT_EQ(ownMessageCreatedAtMs(1000, 999), 1000);
    // A tie isn't enough to sort after the newest message, so the result is one past it: 1000
    // against 1000 gives 1001. A clock far behind the thread is lifted the same way, 5000 to 5001,
    // while a thread that ends at 999 leaves the clock's 1000 alone.
    EXPECT_EQ(ownMessageCreatedAtMs(1000, 1000), 1001);
    EXPECT_EQ(ownMessageCreatedAtMs(1000, 5000), 5001);
    EXPECT_EQ(ownChangeTimeMs(1000, std::nullopt), 1000);
    // Changes follow the same rule, measured against the stamp they are given instead of the
    // thread: equal times move one millisecond on, an older stamp has no effect.
    EXPECT_EQ(ownChangeTimeMs(1000, 1000), 1001);
    EXPECT_EQ(ownChangeTimeMs(1000, 400), 1000);
}

TEST(OutboxHolds, CapOfTwentyChangeNotesExemptHeldOnce) {
    struct Case {
        const char* what;
        bool rowKnown, alreadyHeld;
        size_t held;
        bool change;
        HoldDecision expected;
    };
    // The count is of sends held before this one, so 19 still leaves room for the twentieth and 20
    // is full. A change note skips the cap, even at 40. When the row isn't known, the already-held
    // flag decides: set means a repeated refusal to ignore, clear means the send goes back to the
    // composer.
    const Case cases[] = {
        {"first refusal", true, false, 0, false, HoldDecision::hold},
        {"twentieth held send", true, false, 19, false, HoldDecision::hold},
        {"twenty-first returns to the composer", true, false, 20, false, HoldDecision::returnToComposer},
        {"change note held whatever the count", true, false, 40, true, HoldDecision::hold},
        {"second refusal of a held send is ignored", false, true, 5, false, HoldDecision::ignore},
        {"unknown send is returned", false, false, 0, false, HoldDecision::returnToComposer},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decideHold(c.rowKnown, c.alreadyHeld, c.held, c.change), c.expected) << c.what;
    // The flag decides what a returned send becomes: true fails the attachment, false gives the
    // text back.
    EXPECT_EQ(returnActionFor(true), ReturnAction::failAttachment);
    EXPECT_EQ(returnActionFor(false), ReturnAction::returnText);
}

TEST(RelayErrorEnvelope, ReadsFieldsAndHoldRefusals) {
    struct Case {
        const char* json;
        std::optional<SendHoldRefusal> hold;
        RefusalHandling handling;
    };
    // A hold needs the code rate_limited or try_again together with a non-empty client_msg_id
    // string. Seconds are truncated before they become milliseconds, so 2.9 gives 2000 and not
    // 2900. A zero, missing, textual or 1e300 wait falls back to 5000, while 9000000000000 seconds
    // is capped at 86400000 ms, one day. PEER_BLOCKED and ACCOUNT_DELETED fail for the peer; the
    // remaining rows fail just the refused send.
    const Case cases[] = {
        {R"({"code":"rate_limited","client_msg_id":"m1","retry_after_seconds":12})",
         SendHoldRefusal{"m1", 12000, SendHoldReason::rateLimited}, RefusalHandling::hold},
        {R"({"code":"try_again","client_msg_id":"m1","retry_after_seconds":0})",
         SendHoldRefusal{"m1", 5000, SendHoldReason::tryAgain}, RefusalHandling::hold},
        {R"({"code":"try_again","client_msg_id":"m1"})", SendHoldRefusal{"m1", 5000, SendHoldReason::tryAgain},
         RefusalHandling::hold},
        {R"({"code":"rate_limited","client_msg_id":"m1","retry_after_seconds":2.9})",
         SendHoldRefusal{"m1", 2000, SendHoldReason::rateLimited}, RefusalHandling::hold},
        {R"({"code":"rate_limited","client_msg_id":"m1","retry_after_seconds":"7"})",
         SendHoldRefusal{"m1", 5000, SendHoldReason::rateLimited}, RefusalHandling::hold},
        {R"({"code":"rate_limited","client_msg_id":"m1","retry_after_seconds":1e300})",
         SendHoldRefusal{"m1", 5000, SendHoldReason::rateLimited}, RefusalHandling::hold},
        {R"({"code":"rate_limited","client_msg_id":"m1","retry_after_seconds":9000000000000})",
         SendHoldRefusal{"m1", 86400000, SendHoldReason::rateLimited}, RefusalHandling::hold},
        {R"({"code":"rate_limited","client_msg_id":""})", std::nullopt, RefusalHandling::failRefusedSend},
        {R"({"code":"rate_limited","client_cmd_id":"c1"})", std::nullopt, RefusalHandling::failRefusedSend},
        {R"({"code":"PEER_BLOCKED","client_msg_id":"m1"})", std::nullopt, RefusalHandling::failForPeer},
        {R"({"code":"ACCOUNT_DELETED","client_msg_id":"m1"})", std::nullopt, RefusalHandling::failForPeer},
        {R"({"code":"forbidden","client_msg_id":"m1"})", std::nullopt, RefusalHandling::failRefusedSend},
        {R"({"code":5,"client_msg_id":7})", std::nullopt, RefusalHandling::failRefusedSend},
    };
    for (const auto& c : cases) {
        const auto e = RelayErrorEnvelope::fromJson(Json::parse(c.json));
        // Both answers come from the same envelope and must agree: handling is hold in exactly the
        // rows where a hold refusal is present.
        EXPECT_EQ(e.sendHoldRefusal(), c.hold) << c.json;
        EXPECT_EQ(refusalHandlingOf(e), c.handling) << c.json;
    }
    // A field of the wrong type reads as absent instead of throwing, and it doesn't spoil its
    // neighbours: the numeric code and client_msg_id are dropped while message and call_id still
    // come through.
    const auto e =
        RelayErrorEnvelope::fromJson(Json::parse(R"({"code":5,"message":"m","call_id":"c","client_msg_id":7})"));
    EXPECT_FALSE(e.code);
    EXPECT_FALSE(e.clientMessageId);
    EXPECT_EQ(e.message, QString("m"));
    EXPECT_EQ(e.callId, QString("c"));
}

TEST(StoredWire, DirectFormIsGoldenAndRoundTrips) {
    DirectWire w;
    w.recipients = {{"bob", 1, "QUJD", 10}, {"bob", 2, "REVG", 11}, {"me", 3, "R0hJ", 10}};
    w.payload = Bytes{1, 2, 3};
    w.addressedTo = {"bob"};
    w.change = true;
    const Bytes bytes = encodeStoredWire(w);
    // The comparison is byte for byte, so key order and the lack of whitespace are part of the
    // stored form. Ciphertexts are already text and are copied as they are, whereas the raw
    // payload bytes 1, 2, 3 are encoded as AQID.
    EXPECT_EQ(stringOf(bytes), R"({"recipients":[{"user_id":"bob","device_id":1,"ciphertext":"QUJD","msg_type":10},)"
                               R"({"user_id":"bob","device_id":2,"ciphertext":"REVG","msg_type":11},)"
                               R"({"user_id":"me","device_id":3,"ciphertext":"R0hJ","msg_type":10}],)"
                               R"("payload":"AQID","addressed_to":["bob"],"change":true})");
    EXPECT_EQ(std::get<DirectWire>(decodeStoredWire(bytes)), w);
    // There is one id per recipient entry, not per user, so bob's two devices list him twice.
    EXPECT_EQ(directRecipientIds(w.recipients), (QStringList{"bob", "bob", "me"}));
    EXPECT_EQ(recipientIdsJson(directRecipientIds(w.recipients)), QString(R"(["bob","bob","me"])"));
}

TEST(StoredWire, SenderKeyFormIsGoldenAndRoundTrips) {
    SenderKeyWire w;
    w.secret = true;
    w.ciphertext = "Q1Q=";
    w.keyHandOut = "SE8=";
    // The two entries for "a" are kept apart on purpose: they show that target order survives the
    // round trip and that distinctUserIds drops repeats that aren't adjacent.
    w.targets = {{"a", 1, std::nullopt}, {"b", 4, QString("U0VBTA==")}, {"a", 2, std::nullopt}};
    const Bytes bytes = encodeStoredWire(w);
    // Optional parts are left out, not written as null: a target without its own hand-out has no
    // key_hand_out, and an unset change flag doesn't appear at all.
    EXPECT_EQ(stringOf(bytes),
              R"({"sender_key":{"secret":true,"ciphertext":"Q1Q=","key_hand_out":"SE8=","targets":[)"
              R"({"user_id":"a","device_id":1},{"user_id":"b","device_id":4,"key_hand_out":"U0VBTA=="},)"
              R"({"user_id":"a","device_id":2}]}})");
    EXPECT_EQ(std::get<SenderKeyWire>(decodeStoredWire(bytes)), w);
    EXPECT_FALSE(isChangeWire(w));
    EXPECT_EQ(distinctUserIds(w.targets), (QStringList{"a", "b"}));
}

TEST(StoredWire, UnreadableFormsAreRefused) {
    // Each entry breaks the form in one way: text that isn't JSON, a wrong top level, neither
    // known key, a wrong type, a missing required field, bad Base64 or a device id out of range.
    // 4294967296 is 2^32, one past the largest id.
    const char* bad[] = {
        "not json",
        "[1,2]",
        R"({"nothing":1})",
        R"({"recipients":[{"user_id":"a","device_id":"1","ciphertext":"x","msg_type":10}]})",
        R"({"recipients":[{"user_id":"a","device_id":1,"ciphertext":"x"}]})",
        R"({"recipients":[],"addressed_to":[1]})",
        R"({"recipients":[],"payload":"***"})",
        R"({"sender_key":{"secret":false,"ciphertext":"x","targets":[]}})",
        R"({"sender_key":{"secret":false,"ciphertext":"x","key_hand_out":"y","targets":[{"user_id":"a"}]}})",
        // Device ids are unsigned 32-bit numbers.
        R"({"recipients":[{"user_id":"a","device_id":-1,"ciphertext":"x","msg_type":10}]})",
        R"({"recipients":[{"user_id":"a","device_id":4294967296,"ciphertext":"x","msg_type":10}]})",
        R"({"sender_key":{"secret":false,"ciphertext":"x","key_hand_out":"y","targets":[{"user_id":"a","device_id":-1}]}})",
    };
    // Parse failures must surface as OutboxWireError as well, so a caller has one exception type
    // to handle for unreadable rows.
    for (const char* b : bad) EXPECT_THROW(decodeStoredWire(bytesOf(b)), OutboxWireError) << b;
    // Numbers are truncated; a missing "payload" and "addressed_to" are allowed.
    const auto w = std::get<DirectWire>(decodeStoredWire(
        bytesOf(R"({"recipients":[{"user_id":"a","device_id":2.7,"ciphertext":"x","msg_type":11.2}]})")));
    EXPECT_EQ(w.recipients.at(0).deviceId, 2);
    EXPECT_EQ(w.recipients.at(0).msgType, 11);
    // The two missing fields read differently: payload has no value, addressedTo is an empty list.
    EXPECT_FALSE(w.payload);
    EXPECT_TRUE(w.addressedTo.isEmpty());
}

TEST(StoredWire, SealedCopiesBecomeWireRecipientsInOrder) {
    struct Case {
        const char* what;
        std::vector<crypto::SealedFor> sealed;
        std::vector<WireRecipient> expected;
    };
    // Bytes fb ff encode to "+/8=" in the standard alphabet, where the URL one would give "-_8=".
    // 4294967295 is the top of the unsigned 32-bit range and would not survive a signed 32-bit id.
    // Empty sealed bytes still produce a recipient, with empty ciphertext.
    const Case cases[] = {
        {"nothing sealed", {}, {}},
        {"standard Base64, padded, not the URL alphabet",
         {{Bytes{0xfb, 0xff}, 1, 10, "bob"}, {Bytes{0x41, 0x42, 0x43}, 2, 11, "bob"}},
         {{"bob", 1, "+/8=", 10}, {"bob", 2, "QUJD", 11}}},
        {"order kept, repeats kept, the widest device id, UTF-8 user ids",
         {{Bytes{0x00}, 4294967295u, 11, "çağ"}, {Bytes{}, 7, 10, "me"}, {Bytes{0x00}, 4294967295u, 11, "çağ"}},
         {{QString::fromUtf8("çağ"), 4294967295u, "AA==", 11},
          {"me", 7, "", 10},
          {QString::fromUtf8("çağ"), 4294967295u, "AA==", 11}}},
    };
    for (const auto& c : cases) EXPECT_EQ(wireRecipientsOf(c.sealed), c.expected) << c.what;
}

// Builds a wire with fixed ciphertext and hand-out, so the frame tests differ only in their
// targets and the secret flag.
SenderKeyWire wireOf(std::vector<SenderKeyTarget> targets, bool secret = false) {
    SenderKeyWire w;
    w.secret = secret;
    w.ciphertext = "Y2lwaGVy";
    w.keyHandOut = "aGFuZA==";
    w.targets = std::move(targets);
    return w;
}

TEST(SenderKeyFrames, HundredAndOneSingleDeviceUsersMakeTwoFrames) {
    std::vector<SenderKeyTarget> targets;
    // Targets go in from highest to lowest, so the order seen below must come from framesOf.
    // Padding to three digits makes text order match number order, with User-099 before User-100.
    for (int i = 100; i >= 0; --i) targets.push_back({QString("User-%1").arg(i, 3, 10, QChar('0')), 1, std::nullopt});
    const auto frames = framesOf("msg-1", "group-1", wireOf(targets));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].targets.size(), 100u);
    EXPECT_EQ(frames[1].targets.size(), 1u);
    EXPECT_EQ(frames[0].targets.front().userId, "User-000");
    // A slice excludes its "after" key and includes its "through" key, so both frames name
    // user-099 without sharing a user. The outer ends stay open. Slice keys are lower-cased, while
    // targets keep the spelling User-099.
    EXPECT_EQ(frames[0].slice, (WsFrameSlice{std::nullopt, QString("user-099")}));
    EXPECT_EQ(frames[1].slice, (WsFrameSlice{QString("user-099"), std::nullopt}));
    EXPECT_EQ(frames[1].targets.front().userId, "User-100");
    // Every frame repeats the message fields.
    const Json second = frames[1].toFrame();
    EXPECT_EQ(second.dump(),
              R"({"type":"send_message","payload":{"conversation_id":"group-1","message_id":"msg-1",)"
              R"("ciphertext":"Y2lwaGVy","msg_type":12,"targets":[{"user_id":"User-100","device_id":1}],)"
              R"("slice":{"after":"user-099"}}})");
}

TEST(SenderKeyFrames, OneUserWithManyDevicesTravelsInOneFrame) {
    std::vector<SenderKeyTarget> targets;
    for (DeviceId d = 1; d <= 150; ++d) targets.push_back({"solo", d, std::nullopt});
    const auto frames = framesOf("c-1", "chan-1", wireOf(targets, true));
    ASSERT_EQ(frames.size(), 1u);
    // The limit of 100 seen above counts users, not targets, so 150 devices of one user still fit.
    // With nothing to split, the frame carries no slice.
    EXPECT_EQ(frames[0].targets.size(), 150u);
    EXPECT_FALSE(frames[0].slice);
    const Json j = frames[0].toFrame();
    // The secret flag changes the frame type and the names of the id fields: channel_id and
    // client_msg_id here, conversation_id and message_id in an ordinary send.
    EXPECT_EQ(j["type"], "secret_send");
    EXPECT_EQ(j["payload"]["channel_id"], "chan-1");
    EXPECT_EQ(j["payload"]["client_msg_id"], "c-1");
    EXPECT_FALSE(j["payload"].contains("slice"));
}

TEST(SenderKeyFrames, LargeHandOutsSplitUnderTheByteLimitKeepingUsersWhole) {
    // 40 users with two devices each; every device gets a 2,000-character hand-out.
    const QString handOut(2000, QChar('A'));
    std::vector<SenderKeyTarget> targets;
    for (int i = 0; i < 40; ++i)
        for (DeviceId d = 1; d <= 2; ++d) targets.push_back({QString("u%1").arg(i, 2, 10, QChar('0')), d, handOut});
    const auto frames = framesOf("m", "g", wireOf(targets));
    // This has to stop the test on failure, because a single frame has no slice and the slices are
    // dereferenced below.
    ASSERT_GT(frames.size(), 1u);
    size_t total = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_LT(frames[i].bytes(), kFrameByteLimit) << i;
        // Every user has exactly two devices, so an odd count would mean that a user was cut in
        // half.
        EXPECT_EQ(frames[i].targets.size() % 2, 0u) << "a user's devices stay together";
        total += frames[i].targets.size();
        if (i > 0) {
            // Each range starts where the previous one ended, which leaves no gap or overlap
            // between frames.
            EXPECT_EQ(frames[i].slice->after, frames[i - 1].slice->through);
        }
    }
    EXPECT_EQ(total, 80u);
    EXPECT_FALSE(frames.front().slice->after);
    EXPECT_FALSE(frames.back().slice->through);
}

TEST(SenderKeyFrames, UsersAreGroupedCaseInsensitivelyInKeyOrder) {
    // Grouping uses the lower-cased id, so "A" and "a" form one user ahead of "b", although "b"
    // was given first. Each target still keeps its own spelling.
    const auto frames =
        framesOf("m", "g", wireOf({{"b", 1, std::nullopt}, {"A", 1, std::nullopt}, {"a", 2, std::nullopt}}));
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].targets.size(), 3u);
    EXPECT_EQ(frames[0].targets[0].userId, "A");
    EXPECT_EQ(frames[0].targets[1].userId, "a");
    EXPECT_EQ(frames[0].targets[2].userId, "b");
}

}  // namespace
}  // namespace kavru::sync
