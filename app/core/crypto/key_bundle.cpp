/*
 * Builds the byte strings that identity and prekey signatures cover, and checks received keys
 * against them. checkBundle runs checkIdentity first and then checkPrekey on each prekey present,
 * using the signing key that checkIdentity has just accepted, so a prekey signature counts only
 * under an identity that verified itself. The checks return nothing on success and throw on
 * failure. KeyPins works apart from them: it compares or stores encoded identity keys through the
 * caller's CryptoTables and verifies no signature.
 */
#include "core/crypto/key_bundle.h"

#include "core/crypto/protocol_labels.h"

namespace kavru::crypto {
namespace {

// Swaps the reason of a StrictCheckRefused raised by f for the given one, so the caller learns
// which step failed; other exceptions pass through unchanged.
template <class F>
void renaming(const char* reason, F f) {
    try {
        f();
    } catch (const StrictCheckRefused&) {
        refuse(reason);
    }
}

}  // namespace

const char* nameOf(PrekeySlot slot) noexcept {
    switch (slot) {
    case PrekeySlot::weeklyPrekey:
        return "weeklyPrekey";
    case PrekeySlot::pqWeeklyPrekey:
        return "pqWeeklyPrekey";
    case PrekeySlot::oneTimePrekey:
        return "oneTimePrekey";
    case PrekeySlot::pqOneTimePrekey:
        return "pqOneTimePrekey";
    }
    return "";
}

KeyKind kindOf(PrekeySlot slot) noexcept {
    return slot == PrekeySlot::weeklyPrekey || slot == PrekeySlot::oneTimePrekey ? KeyKind::x25519 : KeyKind::mlkem768;
}

Bytes identitySigned(ByteView signingKey, ByteView agreementKey) {
    Bytes m;
    m.reserve(labels::kIdentitySignature.size() + signingKey.size() + agreementKey.size());
    append(m, viewOf(labels::kIdentitySignature));
    append(m, signingKey);
    append(m, agreementKey);
    return m;
}

// Gives nullopt for the one-time X25519 slot, which is not signed. The two post-quantum slots
// share a label, so the byte after it, 1 for weekly and 0 for one-time, keeps a signature made for
// one from verifying as the other.
std::optional<Bytes> prekeySigned(PrekeySlot slot, uint32_t id, ByteView publicKey) {
    Bytes m;
    switch (slot) {
    case PrekeySlot::oneTimePrekey:
        return std::nullopt;
    case PrekeySlot::weeklyPrekey:
        append(m, viewOf(labels::kWeeklyPrekeySignature));
        break;
    case PrekeySlot::pqWeeklyPrekey:
        append(m, viewOf(labels::kPqPrekeySignature));
        m.push_back(1);
        break;
    case PrekeySlot::pqOneTimePrekey:
        append(m, viewOf(labels::kPqPrekeySignature));
        m.push_back(0);
        break;
    }
    appendU32(m, id);
    append(m, publicKey);
    return m;
}

void checkIdentity(const IdentityKey& identity) {
    Bytes signing, agreement;
    renaming("signing-key-encoding", [&] { signing = decodeKey(KeyKind::ed25519, identity.signingKey); });
    renaming("signing-key-weak", [&] { ed25519CheckPublicKey(signing); });
    renaming("agreement-key-encoding", [&] { agreement = decodeKey(KeyKind::x25519, identity.agreementKey); });
    renaming("agreement-key-weak", [&] { x25519CheckPublicKey(agreement); });
    // The signature covers the keys in their encoded form as received, not the decoded bytes used
    // above.
    renaming("signature", [&] {
        ed25519Verify(signing, identitySigned(identity.signingKey, identity.agreementKey), identity.signature);
    });
}

void checkPrekey(ByteView identitySigningKey, PrekeySlot slot, const Prekey& prekey) {
    const KeyKind kind = kindOf(slot);
    Bytes raw;
    renaming("encoding", [&] { raw = decodeKey(kind, prekey.publicKey); });
    renaming("weak-key", [&] {
        if (kind == KeyKind::x25519) {
            x25519CheckPublicKey(raw);
        } else {
            mlkem768CheckEncapsulationKey(raw);
        }
    });
    // Must stay ahead of the signature steps: prekeySigned gives nullopt for this slot, and its
    // result is dereferenced below.
    if (slot == PrekeySlot::oneTimePrekey) return;
    if (!prekey.signature) refuse("signature");
    renaming("signature", [&] {
        ed25519Verify(decodeKey(KeyKind::ed25519, identitySigningKey), *prekeySigned(slot, prekey.id, prekey.publicKey),
                      *prekey.signature);
    });
}

void checkBundle(const KeyBundle& bundle) {
    // The order picks the reason: with neither post-quantum prekey it is missing-pq-prekey, while
    // a one-time one without its weekly counterpart gets missing-weekly-prekey.
    if (!bundle.pqWeeklyPrekey && !bundle.pqOneTimePrekey) throw BundleRefused("bundle", "missing-pq-prekey");
    if (!bundle.weeklyPrekey || !bundle.pqWeeklyPrekey) throw BundleRefused("bundle", "missing-weekly-prekey");
    try {
        checkIdentity(bundle.identity);
    } catch (const StrictCheckRefused& e) {
        throw BundleRefused("identity", e.reason());
    }
    const std::pair<PrekeySlot, const std::optional<Prekey>*> slotTable[] = {
        {PrekeySlot::weeklyPrekey, &bundle.weeklyPrekey},
        {PrekeySlot::pqWeeklyPrekey, &bundle.pqWeeklyPrekey},
        {PrekeySlot::oneTimePrekey, &bundle.oneTimePrekey},
        {PrekeySlot::pqOneTimePrekey, &bundle.pqOneTimePrekey},
    };
    for (const auto& [slot, prekey] : slotTable) {
        // Only the one-time prekeys can be absent here, and a bundle without them is still
        // accepted.
        if (!*prekey) continue;
        try {
            checkPrekey(bundle.identity.signingKey, slot, **prekey);
        } catch (const StrictCheckRefused& e) {
            throw BundleRefused(nameOf(slot), e.reason());
        }
    }
}

void KeyPins::check(CryptoTables& tables, const std::string& userId, uint32_t deviceId,
                    const IdentityKey& identity) const {
    const auto row = tables.pin(kind_, userId, deviceId);
    // An unpinned peer passes, so a changed key is refused only once pinOnFirstSight has stored a
    // row.
    if (!row) return;
    const bool same = sameBytes(row->signingKey, identity.signingKey);
    const bool sameAgreement = sameBytes(row->agreementKey, identity.agreementKey);
    if (!same || !sameAgreement) refuse("pin");
}

void KeyPins::pinOnFirstSight(CryptoTables& tables, const std::string& userId, uint32_t deviceId,
                              const IdentityKey& identity) const {
    tables.pinIfAbsent(kind_, userId, deviceId, PinRow{identity.signingKey, identity.agreementKey});
}

}  // namespace kavru::crypto
