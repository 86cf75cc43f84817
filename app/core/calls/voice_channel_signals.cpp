/*
 * Reads voice-channel frames from JSON into typed values and gives none when a required member is
 * missing or unusable. Two helpers settle what is usable for text and for numbers, and both
 * moderator orders share one reader for the moderator. Nothing is kept between calls, so the
 * readers can run in any order.
 */
#include "core/calls/voice_channel_signals.h"

#include "base/bytes/encoding.h"

#include <exception>
#include <limits>
#include <utility>

namespace kavru::calls {
namespace {

// A number member read as an integer; none when absent or not a number.
std::optional<int64_t> voiceIntegerMember(const Json& payload, std::string_view field) {
    const Json* value = memberOf(payload, field);
    if (!value) return std::nullopt;
    // countOf throws on a value it cannot read; catching that here lets callers treat a bad number
    // like a missing one.
    try {
        return countOf(*value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A string member that is present and not empty.
std::optional<QString> voiceTextMember(const Json& payload, std::string_view field) {
    std::optional<QString> text = lenient<QString>(payload, field);
    if (!text || text->isEmpty()) return std::nullopt;
    return text;
}

}  // namespace

std::optional<QString> VoiceModerator::name() const {
    // The order of the list is the order of preference. A display name of three spaces is not
    // empty in the frame but trims to nothing, so the username gets its turn; "  Ada " gives
    // "Ada".
    for (const std::optional<QString>& candidate : {byDisplayName, byUsername}) {
        if (!candidate) continue;
        const QString trimmed = candidate->trimmed();
        if (!trimmed.isEmpty()) return trimmed;
    }
    return std::nullopt;
}

std::optional<VoiceModerator> voiceModeratorOf(const Json& payload) {
    std::optional<QString> byUserId = voiceTextMember(payload, "by_user_id");
    if (!byUserId) return std::nullopt;
    return VoiceModerator{std::move(*byUserId), voiceTextMember(payload, "by_username"),
                          voiceTextMember(payload, "by_display_name")};
}

std::optional<VoiceMoveOrder> voiceMoveOrderOf(const Json& payload) {
    std::optional<QString> from = voiceTextMember(payload, "from_channel_id");
    std::optional<QString> to = voiceTextMember(payload, "to_channel_id");
    std::optional<VoiceModerator> moderator = voiceModeratorOf(payload);
    if (!from || !to || !moderator) return std::nullopt;
    return VoiceMoveOrder{std::move(*moderator), std::move(*from), std::move(*to)};
}

std::optional<VoiceDisconnectOrder> voiceDisconnectOrderOf(const Json& payload) {
    std::optional<QString> channelId = voiceTextMember(payload, "channel_id");
    std::optional<VoiceModerator> moderator = voiceModeratorOf(payload);
    if (!channelId || !moderator) return std::nullopt;
    return VoiceDisconnectOrder{std::move(*moderator), std::move(*channelId)};
}

std::optional<QString> voiceClosedChannelOf(const Json& payload) {
    // Unlike the moderator frames, an empty id is not turned into none here.
    return lenient<QString>(payload, "channel_id");
}

std::optional<SealedVoiceKey> sealedVoiceKeyOf(const Json& payload) {
    std::optional<QString> channelId = lenient<QString>(payload, "channel_id");
    std::optional<QString> fromUser = lenient<QString>(payload, "from_user");
    const std::optional<QString> ciphertext = lenient<QString>(payload, "ciphertext");
    const std::optional<int64_t> fromDevice = voiceIntegerMember(payload, "from_device");
    const std::optional<int64_t> msgType = voiceIntegerMember(payload, "msg_type");
    if (!channelId || !fromUser || !ciphertext || !fromDevice || !msgType) return std::nullopt;
    // Held as int64_t so that an oversized number is refused instead of wrapping: 4294967295
    // passes, 4294967296 does not.
    if (*fromDevice < 0 || *fromDevice > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    // Both ends are included: 10 and 13 pass, 9 and 14 do not. Testing before the cast to int
    // keeps a huge number from being narrowed into the range.
    if (*msgType < kVoiceSeedFirstMsgType || *msgType > kVoiceSeedLastMsgType) return std::nullopt;
    std::optional<Bytes> sealed = fromBase64(ciphertext->toStdString());
    if (!sealed) return std::nullopt;
    // A "key_version" that is present but unreadable also becomes 0. A negative or oversized one
    // passes through here; handleInboundKey checks the range before it narrows the value.
    return SealedVoiceKey{std::move(*channelId),
                          std::move(*fromUser),
                          *fromDevice,
                          voiceIntegerMember(payload, "key_version").value_or(0),
                          static_cast<int>(*msgType),
                          std::move(*sealed)};
}

}  // namespace kavru::calls
