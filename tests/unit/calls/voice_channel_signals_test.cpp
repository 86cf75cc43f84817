/*
 * Feeds hand-built JSON payloads to the parsers of voice channel signals and checks which are
 * taken and what the parsed values hold. The sealed key cases start from one complete frame and
 * change at most one field, so a refusal can be put down to that field. The moderation cases
 * choose the move or the disconnect parser by the payload's keys and compare both outcomes through
 * one variant. A payload that does not qualify is expected to give nullopt, not an exception.
 */
#include "core/calls/voice_channel_signals.h"

#include "base/bytes/encoding.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace kavru::calls {
namespace {

Json voiceSignalsKeyFrame() {
    return Json{{"channel_id", "vc1"}, {"from_user", "ann"}, {"from_device", 4},
                {"key_version", 7},    {"msg_type", 11},     {"ciphertext", toBase64(bytesOf("sealed"))}};
}

// Of the six fields only key_version may be missing. The range of msg_type is probed at its edges:
// 9 and 14 are refused, 10 and 13 taken. The device 4294967296 is 2^32, which would turn into 0 if
// it were cut to 32 bits, so it has to be refused before any narrowing.
TEST(VoiceChannelSignalsTest, SealedKeyIntake) {
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        bool taken;
    };
    const std::vector<Case> cases{
        {"complete", [](Json&) {}, true},
        {"no channel_id", [](Json& p) { p.erase("channel_id"); }, false},
        {"no from_user", [](Json& p) { p.erase("from_user"); }, false},
        {"no ciphertext", [](Json& p) { p.erase("ciphertext"); }, false},
        {"ciphertext not Base64", [](Json& p) { p["ciphertext"] = "no base64!"; }, false},
        {"from_user not a string", [](Json& p) { p["from_user"] = 5; }, false},
        // Without the device or the type the seed would be opened as a wrong
        // device's, with no wire type at all.
        {"no from_device", [](Json& p) { p.erase("from_device"); }, false},
        {"no msg_type", [](Json& p) { p.erase("msg_type"); }, false},
        {"msg_type 3", [](Json& p) { p["msg_type"] = 3; }, false},
        {"msg_type 9", [](Json& p) { p["msg_type"] = 9; }, false},
        {"msg_type 10", [](Json& p) { p["msg_type"] = 10; }, true},
        {"msg_type 13", [](Json& p) { p["msg_type"] = 13; }, true},
        {"msg_type 14", [](Json& p) { p["msg_type"] = 14; }, false},
        {"msg_type a text", [](Json& p) { p["msg_type"] = "11"; }, false},
        {"negative device", [](Json& p) { p["from_device"] = -1; }, false},
        {"device beyond 32 bits", [](Json& p) { p["from_device"] = 4294967296LL; }, false},
        {"no key_version", [](Json& p) { p.erase("key_version"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json frame = voiceSignalsKeyFrame();
        c.change(frame);
        EXPECT_EQ(sealedVoiceKeyOf(frame).has_value(), c.taken);
    }
}

// The numbers 4, 7 and 11 differ, so two swapped members would show. The last member is compared
// with the plain bytes, which proves that the Base64 was undone.
TEST(VoiceChannelSignalsTest, SealedKeyCarriesTheFrameFacts) {
    EXPECT_EQ(sealedVoiceKeyOf(voiceSignalsKeyFrame()), (SealedVoiceKey{"vc1", "ann", 4, 7, 11, bytesOf("sealed")}));
    Json frame = voiceSignalsKeyFrame();
    frame.erase("key_version");
    EXPECT_EQ(sealedVoiceKeyOf(frame)->keyVersion, 0);
}

TEST(VoiceChannelSignalsTest, ModeratorOrders) {
    struct Case {
        const char* name;
        Json payload;
        // nullopt means that the parser must refuse the payload; moderatorName is then not looked
        // at.
        std::optional<VoiceModerationOrder> order;
        std::optional<QString> moderatorName;
    };
    const VoiceModerator mod{"m1", QString("mod"), QString("The Mod")};
    // The display name comes before the username, and the name given out is trimmed while the
    // stored fields keep their blanks: " mod " is stored as it came but name() gives "mod". An
    // empty string is stored as nullopt.
    const std::vector<Case> cases{
        {"move",
         Json{{"from_channel_id", "a"},
              {"to_channel_id", "b"},
              {"by_user_id", "m1"},
              {"by_username", "mod"},
              {"by_display_name", "The Mod"}},
         VoiceMoveOrder{mod, "a", "b"}, QString("The Mod")},
        {"move with an empty to_channel_id",
         Json{{"from_channel_id", "a"}, {"to_channel_id", ""}, {"by_user_id", "m1"}}, std::nullopt, std::nullopt},
        {"move without by_user_id", Json{{"from_channel_id", "a"}, {"to_channel_id", "b"}, {"by_username", "mod"}},
         std::nullopt, std::nullopt},
        {"move with an empty by_user_id", Json{{"from_channel_id", "a"}, {"to_channel_id", "b"}, {"by_user_id", ""}},
         std::nullopt, std::nullopt},
        {"blank display name: named by the username",
         Json{{"from_channel_id", "a"},
              {"to_channel_id", "b"},
              {"by_user_id", "m1"},
              {"by_username", " mod "},
              {"by_display_name", "  "}},
         VoiceMoveOrder{VoiceModerator{"m1", QString(" mod "), QString("  ")}, "a", "b"}, QString("mod")},
        {"empty names count as absent",
         Json{{"from_channel_id", "a"},
              {"to_channel_id", "b"},
              {"by_user_id", "m1"},
              {"by_username", ""},
              {"by_display_name", ""}},
         VoiceMoveOrder{VoiceModerator{"m1", std::nullopt, std::nullopt}, "a", "b"}, std::nullopt},
        {"disconnect", Json{{"channel_id", "c"}, {"by_user_id", "m1"}, {"by_username", "mod"}},
         VoiceDisconnectOrder{VoiceModerator{"m1", QString("mod"), std::nullopt}, "c"}, QString("mod")},
        {"disconnect without a channel", Json{{"by_user_id", "m1"}}, std::nullopt, std::nullopt},
        {"disconnect with a number for a channel", Json{{"channel_id", 5}, {"by_user_id", "m1"}}, std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<VoiceModerationOrder> order;
        // The else belongs to this outer test, so a refused move leaves the order empty and is not
        // tried again as a disconnect.
        if (c.payload.contains("from_channel_id")) {
            if (auto move = voiceMoveOrderOf(c.payload)) order = *move;
        } else if (auto disconnect = voiceDisconnectOrderOf(c.payload)) {
            order = *disconnect;
        }
        EXPECT_EQ(order, c.order);
        if (order) {
            // The lambda returns a copy, and binding it to a const reference keeps that copy alive
            // to the end of the block.
            const VoiceModerator& moderator = std::visit([](const auto& o) { return o.moderator; }, *order);
            EXPECT_EQ(moderator.name(), c.moderatorName);
        }
    }
}

// A number is not converted: 3 gives nullopt, not "3".
TEST(VoiceChannelSignalsTest, ClosedChannelIsTakenWhenAString) {
    EXPECT_EQ(voiceClosedChannelOf(Json{{"channel_id", "vc1"}}), QString("vc1"));
    EXPECT_EQ(voiceClosedChannelOf(Json{{"channel_id", 3}}), std::nullopt);
    EXPECT_EQ(voiceClosedChannelOf(Json::object()), std::nullopt);
}

}  // namespace
}  // namespace kavru::calls
