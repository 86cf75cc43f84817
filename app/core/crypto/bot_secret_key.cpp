/*
 * Holds a bot's 32-byte key and derives two forms from it: a text that contains the key itself,
 * and a one-way verifier.
 */
#include "core/crypto/bot_secret_key.h"

#include "base/bytes/encoding.h"
#include "core/crypto/protocol_labels.h"

#include <QString>

namespace kavru::crypto {

BotSecretKey BotSecretKey::generate() {
    return BotSecretKey(randomSecret(32));
}

BotSecretKey::BotSecretKey(SecureBytes key) : key_(std::move(key)) {
    if (key_.size() != 32) throw ArgumentError("key", "must be 32 bytes");
}

std::string BotSecretKey::textFor(std::string_view botUserId) const {
    // Ids that differ only in case or surrounding spaces give the same text.
    const QString id =
        QString::fromUtf8(botUserId.data(), static_cast<qsizetype>(botUserId.size())).trimmed().toLower();
    std::string encoded = toBase64Url(key_.span());
    // 32 bytes encode to 44 characters ending in one '='; without it 43 remain.
    std::erase(encoded, '=');
    std::string text(labels::kBotKeyTag);
    text += ':';
    text += id.toStdString();
    text += ':';
    text += encoded;
    return text;
}

Bytes BotSecretKey::verifier() const {
    SecureBytes derived =
        CryptoUtils::hkdfSha256(viewOf(labels::kBotKeyVerifierInfo), key_.span(), viewOf(labels::kBotKeyVerifierSalt));
    return sodiumSha256(derived.span());
}

std::string BotSecretKey::verifierBase64() const {
    return toBase64(verifier());
}

}  // namespace kavru::crypto
