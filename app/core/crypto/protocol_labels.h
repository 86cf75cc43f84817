#pragma once

// Protocol constants shared with every device, bot and the service. Changing
// any of these breaks every stored session, pin and bot key: never do so
// without a new protocol version. docs/decisions/0004-protocol-labels.md
// records why each text is what it is.

#include <string_view>

namespace kavru::crypto::labels {

// Signed-message labels of identities and prekeys.
inline constexpr std::string_view kIdentitySignature = "Kavru identity v1";
inline constexpr std::string_view kWeeklyPrekeySignature = "Kavru weekly prekey v1";
inline constexpr std::string_view kPqPrekeySignature = "Kavru pq prekey v1";

// Handshake shared-secret derivations (HKDF info).
inline constexpr std::string_view kSessionHandshake = "Kavru_v1_X25519_SHA-256_MLKEM768_PQ";
inline constexpr std::string_view kBotSealHandshake = "Kavru_v1_X25519_SHA-256_MLKEM768_PQBotSeal";

// Ratchet key schedule.
inline constexpr std::string_view kRatchetRootStep = "Kavru v1 ratchet root";
inline constexpr std::string_view kRatchetMessage = "Kavru v1 ratchet message";

// Sender keys.
inline constexpr std::string_view kSenderKeyNew = "Kavru v1 SenderKey new";
inline constexpr std::string_view kSenderKeyMessage = "Kavru v1 SenderKey message";
inline constexpr std::string_view kSenderKeySignature = "Kavru v1 SenderKey signature";

// The payload lock of a bot seal.
inline constexpr std::string_view kBotSealPayload = "Kavru v1 BotSeal payload";

// Bot secret keys: verifier derivation and the text-form tag.
inline constexpr std::string_view kBotKeyVerifierSalt = "Kavru bot secret";
inline constexpr std::string_view kBotKeyVerifierInfo = "Kavru bot proof v1";
inline constexpr std::string_view kBotKeyTag = "kavru-bot-v1";

// Call keys: the media frame key (HKDF info) and the one-way seed ratchet
// of voice channels (HKDF salt and info).
inline constexpr std::string_view kCallFrameKey = "Kavru v1 call media frame";
inline constexpr std::string_view kCallSeedRatchetSalt = "Kavru v1 call seed salt";
inline constexpr std::string_view kCallSeedRatchetInfo = "Kavru v1 call seed ratchet";

static_assert(kIdentitySignature.size() == 17);
static_assert(kWeeklyPrekeySignature.size() == 22);
static_assert(kPqPrekeySignature.size() == 18);
static_assert(kSessionHandshake.size() == 35);
static_assert(kBotSealHandshake.size() == 42);
static_assert(kRatchetRootStep.size() == 21);
static_assert(kRatchetMessage.size() == 24);
static_assert(kSenderKeyNew.size() == 22);
static_assert(kSenderKeyMessage.size() == 26);
static_assert(kSenderKeySignature.size() == 28);
static_assert(kBotSealPayload.size() == 24);
static_assert(kBotKeyVerifierSalt.size() == 16);
static_assert(kBotKeyVerifierInfo.size() == 18);
static_assert(kBotKeyTag.size() == 12);
static_assert(kCallFrameKey.size() == 25);
static_assert(kCallSeedRatchetSalt.size() == 23);
static_assert(kCallSeedRatchetInfo.size() == 26);

}  // namespace kavru::crypto::labels
