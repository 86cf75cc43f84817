// Receipts, the server clock, and the device and friendship decisions.
#include "core/sync/inbound/receipts.h"
#include "core/sync/server_clock.h"
#include "core/sync/inbound/device_friend_events.h"

#include "base/time/manual_clock.h"

#include <gtest/gtest.h>

namespace kavru::sync {
namespace {

// Feeds three samples through one aligner and checks the kept offset after each, then the estimate
// built from it. The manual clock stands still between samples, so the expected numbers are exact.
TEST(ServerClockAlign, SmoothsQuarterNewThreeQuartersOld) {
    ManualClock clock;
    ServerClockAlign align(clock);
    const int64_t now = clock.nowMs();
    EXPECT_EQ(align.estimatedServerNowMs(), now) << "no sample: local time";
    // Each sample is server time minus local time. The first is taken whole; the second gives (3 *
    // 5000 + 1000) / 4 = 4000; the third gives (3 * 4000 - 1001) / 4 = 2749.75, kept as 2749.
    const int64_t samples[] = {5000, 1000, -1001};
    const int64_t offsets[] = {5000, 4000, 2749};
    for (int i = 0; i < 3; ++i) {
        align.noteServerTime(clock.nowMs() + samples[i]);
        EXPECT_EQ(align.offsetMs(), offsets[i]) << i;
    }
    EXPECT_EQ(align.estimatedServerNowMs(), now + 2749);
    // The estimate is local time plus the stored offset, so it runs on with the local clock and
    // needs no new sample.
    clock.advance(10);
    EXPECT_EQ(align.estimatedServerNowMs(), now + 10 + 2749);
    // The old offset comes first: (3 * -3 - 10) / 4 = -4.75. Plain integer division would give -4,
    // so it takes a negative case to tell the two roundings apart.
    EXPECT_EQ(smoothedOffset(-3, -10), -5) << "floor, not truncation";
    EXPECT_EQ(smoothedOffset(std::nullopt, -7), -7);
}

// A receipt with a conversation and a time moves a watermark and needs the own user id; without a
// time it falls back to its single message and does not. Turning read receipts off drops the read
// status but leaves delivered alone.
TEST(Receipts, DecisionTable) {
    struct Case {
        const char* what;
        const char* json;
        const char* own;  // nullptr: not known
        bool readReceiptsOn;
        ReceiptEffects effects;
    };
    // The second row carries 50.9 and expects 50, so a fractional time loses its fraction.
    // std::monostate stands for no effect.
    const Case cases[] = {
        {"read watermark", R"({"status":"read","conversation_id":"c","timestamp":50})", "me", true,
         ReceiptWatermarkApply{ReceiptWatermarkKind::read, "c", "me", 50}},
        {"delivered watermark", R"({"status":"delivered","conversation_id":"c","timestamp":50.9})", "me", true,
         ReceiptWatermarkApply{ReceiptWatermarkKind::delivered, "c", "me", 50}},
        {"read receipts off", R"({"status":"read","conversation_id":"c","timestamp":50})", "me", false,
         std::monostate{}},
        {"delivered while read receipts off", R"({"status":"delivered","conversation_id":"c","timestamp":5})", "me",
         false, ReceiptWatermarkApply{ReceiptWatermarkKind::delivered, "c", "me", 5}},
        {"no own user", R"({"status":"read","conversation_id":"c","timestamp":50})", nullptr, true, std::monostate{}},
        {"single delivered", R"({"status":"delivered","message_id":"m","timestamp":7})", nullptr, true,
         ReceiptMessageDelivered{"m", int64_t{7}}},
        {"single delivered without time", R"({"status":"delivered","message_id":"m"})", nullptr, true,
         ReceiptMessageDelivered{"m", std::nullopt}},
        {"read of one message is ignored", R"({"status":"read","message_id":"m"})", "me", true, std::monostate{}},
        {"unknown status", R"({"status":"seen","conversation_id":"c","timestamp":1})", "me", true, std::monostate{}},
        {"conversation without time is per message", R"({"status":"delivered","conversation_id":"c","message_id":"m"})",
         "me", true, ReceiptMessageDelivered{"m", std::nullopt}},
    };
    for (const auto& c : cases) {
        // A fresh state per row keeps the own user id of an earlier row out of one where it is not
        // known.
        ReceiptLocalState local;
        if (c.own) local.ownUserId = QString(c.own);
        local.readReceiptsOn = c.readReceiptsOn;
        EXPECT_EQ(handleReceipt(ReceiptEnvelope::fromJson(Json::parse(c.json)), local), c.effects) << c.what;
    }
}

// The expected effects are the users to forget and the message id to acknowledge, decided
// separately: a stranger in no shared scope is acknowledged but not forgotten, while the own user
// is forgotten even with the flag false.
TEST(DeviceChanged, DecisionTable) {
    struct Case {
        const char* what;
        const char* json;
        DeviceChangedLocalState local;
        DeviceChangedEffects effects;
    };
    const Case cases[] = {
        {"stranger with id",
         R"({"user_id":"x","active_devices":[1],"message_id":"m"})",
         {QString("me"), false},
         {{}, QString("m")}},
        {"stranger without id is a no-op",
         R"({"user_id":"x","active_devices":[1]})",
         {QString("me"), false},
         {{}, std::nullopt}},
        {"shared scope forgets",
         R"({"user_id":"x","active_devices":[1],"message_id":"m"})",
         {QString("me"), true},
         {{"x"}, QString("m")}},
        {"own user always forgets", R"({"user_id":"me"})", {QString("me"), false}, {{"me"}, std::nullopt}},
        {"empty id is not acknowledged",
         R"({"user_id":"x","message_id":""})",
         {QString("me"), true},
         {{"x"}, std::nullopt}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(handleDeviceChanged(DeviceChangedEnvelope::fromJson(Json::parse(c.json)), c.local), c.effects)
            << c.what;
    EXPECT_TRUE(DeviceChangedEnvelope::fromJson(Json::parse(R"({"user_id":"x"})")).activeDevices.empty());
    // One element of the wrong type rejects the whole list, whereas a missing list reads as empty.
    EXPECT_THROW(DeviceChangedEnvelope::fromJson(Json::parse(R"({"user_id":"x","active_devices":[1,"2"]})")),
                 JsonReadError);
    EXPECT_THROW(DeviceChangedEnvelope::fromJson(Json::parse(R"({"user_id":5})")), JsonReadError);
}

// When the stored state already agrees with the event, the effects hold no write or removal and
// the last flag is true. A pending or accepted state also clears the row of the other kind, so a
// user does not stay both friend and request.
TEST(FriendshipChanged, DecisionTable) {
    // The dereference needs JSON that yields an envelope; inputs that yield none are checked at
    // the end without this helper.
    const auto env = [](const char* json) { return *FriendshipChangedEnvelope::fromJson(Json::parse(json)); };
    FriendshipChangedLocalState nothing;
    // Agrees with the ann/av payload in name, avatar and direction, so a case that changes just
    // the name or the direction must lead to a new write.
    FriendshipChangedLocalState incomingSame;
    incomingSame.requestRowExists = true;
    incomingSame.requestDirection = FriendRequestDirection::incoming;
    incomingSame.requestUsername = QString("ann");
    incomingSame.requestAvatarHash = QString("av");
    FriendshipChangedLocalState friendSame;
    friendSame.friendRowExists = true;
    friendSame.friendUsername = QString("ann");
    friendSame.friendAvatarHash = QString("av");

    struct Case {
        const char* what;
        FriendshipChangedEnvelope e;
        FriendshipChangedLocalState local;
        FriendshipChangedEffects fx;
    };
    const auto in = FriendRequestDirection::incoming;
    const auto out = FriendRequestDirection::outgoing;
    // The effects read in order: friend row to write, friend to remove, request row to write,
    // request to remove, nothing to change. A removal may name a row that is not there, as the
    // first case does for u. The id " u " comes out trimmed.
    const Case cases[] = {
        {"incoming request is written",
         env(R"({"user_id":"u","state":"pending_incoming","username":"ann","avatar":"av"})"),
         nothing,
         {std::nullopt, QString("u"), FriendRequestRowWrite{"u", in, QString("ann"), QString("av")}, std::nullopt,
          false}},
        {"same incoming request again",
         env(R"({"user_id":"u","state":"pending_incoming","username":"ann","avatar":"av"})"),
         incomingSame,
         {std::nullopt, std::nullopt, std::nullopt, std::nullopt, true}},
        {"incoming with a new name",
         env(R"({"user_id":"u","state":"pending_incoming","username":"bo","avatar":"av"})"),
         incomingSame,
         {std::nullopt, QString("u"), FriendRequestRowWrite{"u", in, QString("bo"), QString("av")}, std::nullopt,
          false}},
        {"outgoing over an incoming row",
         env(R"({"user_id":"u","state":"pending_outgoing","username":"ann","avatar":"av"})"),
         incomingSame,
         {std::nullopt, QString("u"), FriendRequestRowWrite{"u", out, QString("ann"), QString("av")}, std::nullopt,
          false}},
        {"accepted turns the request into a friend",
         env(R"({"user_id":"u","state":"accepted","username":"ann","avatar":"av"})"),
         incomingSame,
         {FriendRowWrite{"u", QString("ann"), QString("av")}, std::nullopt, std::nullopt, QString("u"), false}},
        {"accepted and unchanged",
         env(R"({"user_id":"u","state":"accepted","username":"ann","avatar":"av"})"),
         friendSame,
         {std::nullopt, std::nullopt, std::nullopt, std::nullopt, true}},
        {"none removes both",
         env(R"({"user_id":" u ","state":"none"})"),
         friendSame,
         {std::nullopt, QString("u"), std::nullopt, QString("u"), false}},
        {"none with nothing stored",
         env(R"({"user_id":"u","state":"none"})"),
         nothing,
         {std::nullopt, std::nullopt, std::nullopt, std::nullopt, true}},
    };
    for (const auto& c : cases) EXPECT_EQ(handleFriendshipChanged(c.e, c.local), c.fx) << c.what;
    // An unknown state, an id that is blank once trimmed and a missing id give no envelope instead
    // of throwing, so a caller has to test the result before using it.
    EXPECT_FALSE(FriendshipChangedEnvelope::fromJson(Json::parse(R"({"user_id":"u","state":"blocked"})")));
    EXPECT_FALSE(FriendshipChangedEnvelope::fromJson(Json::parse(R"({"user_id":"  ","state":"none"})")));
    EXPECT_FALSE(FriendshipChangedEnvelope::fromJson(Json::parse(R"({"state":"none"})")));
}

}  // namespace
}  // namespace kavru::sync
