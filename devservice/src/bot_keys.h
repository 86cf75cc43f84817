// Bot secret keys as the service sees them: the key text a bot program
// presents ("kavru-bot-v1:<bot user id>:<key>") and the verifier stored for
// the bot (base64 of SHA-256 over an HKDF-SHA256 derivation of the key).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavru::devservice {

struct BotKeyText {
    std::string botId;               // lower case
    std::vector<unsigned char> key;  // 32 bytes
};

// The parts of a key text, or none when it has not that form.
std::optional<BotKeyText> parseBotKeyText(std::string_view text);
// The verifier of a 32-byte key, standard base64 with padding.
std::string botKeyVerifier(const std::vector<unsigned char>& key);
// What the bot pages show of a verifier: a short stamp.
std::string botKeyFingerprint(std::string_view verifierBase64);

}  // namespace kavru::devservice
