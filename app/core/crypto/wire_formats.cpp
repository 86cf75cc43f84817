/*
 * Reads and writes two fixed binary layouts, the first message and the bot seal, by byte offset.
 * Both start with a type byte and a 130-byte identity, so they share the identity helpers. Reading
 * checks length before touching any field, and a change to one offset must be matched in the
 * writer.
 */
#include "core/crypto/wire_formats.h"

namespace kavru::crypto {
namespace {

// Skips the type byte, then takes 33, 33 and 64 bytes, so b must hold at least 131; both readers
// check this beforehand.
IdentityKey identityAt(ByteView b) {
    return IdentityKey{Bytes(b.begin() + 1, b.begin() + 34), Bytes(b.begin() + 34, b.begin() + 67),
                       Bytes(b.begin() + 67, b.begin() + 131)};
}

void checkCarriedIdentity(const IdentityKey& identity) {
    try {
        checkIdentity(identity);
    } catch (const StrictCheckRefused& e) {
        // Renames this one reason so that a bad identity signature can be told from other
        // signature failures.
        if (e.reason() == "signature") refuse("identity-signature");
        throw;
    }
}

void appendIdentity(Bytes& out, const IdentityKey& identity) {
    append(out, identity.signingKey);
    append(out, identity.agreementKey);
    append(out, identity.signature);
}

}  // namespace

FirstMessage FirstMessage::read(ByteView b) {
    if (b.size() < kFirstMessageMinLength) refuse("length");
    const uint8_t oneTimeFlag = b[168];
    const uint32_t oneTimeId = readU32(b, 169);
    const uint8_t pqKind = b[173];
    // An absent one-time prekey must carry id 0, as prefix() writes it; flag 0 with id 7 is
    // refused.
    if (oneTimeFlag > 1 || (oneTimeFlag == 0 && oneTimeId != 0) || pqKind > 1) refuse("prekey-fields");
    FirstMessage m;
    m.identity = identityAt(b);
    checkCarriedIdentity(m.identity);
    m.ephemeralKey.assign(b.begin() + 131, b.begin() + 164);
    m.weeklyPrekeyId = readU32(b, 164);
    if (oneTimeFlag == 1) m.oneTimePrekeyId = oneTimeId;
    m.pqOneTime = pqKind == 0;
    m.pqPrekeyId = readU32(b, 174);
    // 178 + 1088 = 1266; later bytes are not read here.
    m.kemCiphertext.assign(b.begin() + 178, b.begin() + 1266);
    return m;
}

Bytes FirstMessage::prefix() const {
    if (kemCiphertext.size() != kMlKemCiphertextLength) {
        throw ArgumentError("kemCiphertext", "must be 1088 bytes");
    }
    Bytes out;
    out.reserve(kFirstMessagePrefixLength);
    out.push_back(10);
    appendIdentity(out, identity);
    append(out, ephemeralKey);
    appendU32(out, weeklyPrekeyId);
    out.push_back(oneTimePrekeyId ? 1 : 0);
    appendU32(out, oneTimePrekeyId.value_or(0));
    out.push_back(pqOneTime ? 0 : 1);
    appendU32(out, pqPrekeyId);
    append(out, kemCiphertext);
    return out;
}

BotSeal BotSeal::read(ByteView b) {
    if (b.size() != kBotSealLength) refuse("length");
    BotSeal s;
    s.identity = identityAt(b);
    checkCarriedIdentity(s.identity);
    s.ephemeralKey.assign(b.begin() + 131, b.begin() + 164);
    s.weeklyPrekeyId = readU32(b, 164);
    s.pqWeeklyPrekeyId = readU32(b, 168);
    s.kemCiphertext.assign(b.begin() + 172, b.begin() + 1260);
    s.sealed.assign(b.begin() + 1260, b.end());
    return s;
}

Bytes BotSeal::bytes() const {
    Bytes out;
    out.reserve(kBotSealLength);
    out.push_back(13);
    appendIdentity(out, identity);
    append(out, ephemeralKey);
    appendU32(out, weeklyPrekeyId);
    appendU32(out, pqWeeklyPrekeyId);
    append(out, kemCiphertext);
    append(out, sealed);
    return out;
}

}  // namespace kavru::crypto
