/*
 * Turns outgoing voice-channel actions into frames for the sender, and inbound frames into events
 * on three streams. An outgoing seed is sealed device by device and leaves as one batch. An
 * inbound seed is parsed, checked for version range and own user, opened and then published.
 * Awaits run under the lifetime guard, and OwnerGone is rethrown so that no coroutine carries on
 * with the members of a destroyed service.
 */
#include "core/calls/voice_channel_signaling_service.h"

#include "base/async/guarded.h"
#include "base/bytes/encoding.h"
#include "core/settings/token_storage.h"

#include <exception>
#include <limits>
#include <optional>
#include <utility>

namespace kavru::calls {

VoiceChannelSignalingService::VoiceChannelSignalingService(SignedInDevice& signedIn, VoiceSeedCrypto& crypto,
                                                           VoiceOccupantBots& occupants, VoiceFrameSender& sender)
    : signedIn_(signedIn), crypto_(crypto), occupants_(occupants), sender_(sender) {}

void VoiceChannelSignalingService::sendJoin(const QString& channelId) {
    sender_.sendVoicePresence(channelId, QStringLiteral("voice_join"));
}

void VoiceChannelSignalingService::sendLeave(const QString& channelId) {
    sender_.sendVoicePresence(channelId, QStringLiteral("voice_leave"));
}

// The parameters are taken by value because they must live in the coroutine frame: references to
// the caller's objects could dangle after the first suspension.
QCoro::Task<void> VoiceChannelSignalingService::sendKey(QString channelId, int64_t keyVersion,
                                                        std::vector<VoiceKeyDevice> devices, SecureBytes seed) {
    std::vector<CallSeedRecipient> recipients;
    recipients.reserve(devices.size());
    for (const auto& [deviceId, userId] : devices) {
        try {
            auto [ciphertext, msgType] =
                co_await guarded(lifetime_.guard(), crypto_.sealVoiceSeed(deviceId, userId, seed));
            recipients.push_back(
                CallSeedRecipient{userId, deviceId, QString::fromStdString(toBase64(ciphertext)), msgType});
        } catch (const OwnerGone&) {
            // Must stand before the catch-all: swallowed there, the loop would go on to use
            // members of an object that no longer exists.
            throw;
        } catch (...) {
            // A device without a session gets no seed; the others still do.
        }
    }
    if (recipients.empty()) {
        co_return;
    }
    sender_.sendVoiceKey(channelId, keyVersion, recipients);
}

QCoro::Task<void> VoiceChannelSignalingService::handleInboundKey(Json payload) {
    std::optional<SealedVoiceKey> sealed = sealedVoiceKeyOf(payload);
    if (!sealed) {
        co_return;
    }
    // A version outside the frame keys' range names no key at all.
    if (sealed->keyVersion < 0 || sealed->keyVersion > std::numeric_limits<uint32_t>::max()) {
        co_return;
    }
    const std::optional<QString> selfUserId = co_await guarded(lifetime_.guard(), signedIn_.getUserId());
    // With no user id known, the comparison is skipped and the key goes on to be opened.
    if (selfUserId && *selfUserId == sealed->fromUser) {
        co_return;
    }
    try {
        const bool fromBot = occupants_.isBotOccupant(sealed->channelId, sealed->fromUser);
        // Only the ciphertext is moved out of the parsed frame; the ids and the version are needed
        // again for the event.
        SecureBytes seed = co_await guarded(
            lifetime_.guard(), crypto_.openVoiceSeed(sealed->channelId, std::move(sealed->ciphertext), fromBot,
                                                     static_cast<uint32_t>(sealed->keyVersion), sealed->msgType,
                                                     sealed->fromDevice, sealed->fromUser));
        keys_.add(VoiceKeyEvent{sealed->channelId, sealed->fromUser, sealed->fromDevice, std::move(seed),
                                sealed->keyVersion});
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        // A seed that cannot be opened is dropped without a trace: the
        // sender hands out a fresh one at the next roster change.
    }
}

void VoiceChannelSignalingService::handleInboundMoved(const Json& payload) {
    if (std::optional<VoiceMoveOrder> order = voiceMoveOrderOf(payload)) {
        // Move and disconnect orders go to the same stream, in the order their handlers are
        // called.
        moderationOrders_.add(std::move(*order));
    }
}

void VoiceChannelSignalingService::handleInboundDisconnected(const Json& payload) {
    if (std::optional<VoiceDisconnectOrder> order = voiceDisconnectOrderOf(payload)) {
        moderationOrders_.add(std::move(*order));
    }
}

void VoiceChannelSignalingService::handleInboundChannelClosed(const Json& payload) {
    if (std::optional<QString> channelId = voiceClosedChannelOf(payload)) {
        closedChannels_.add(std::move(*channelId));
    }
}

}  // namespace kavru::calls
