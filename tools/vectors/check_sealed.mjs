// Opens what the C++ code sealed (tests/unit/crypto/tools/seal_sample.cpp)
// with the independent implementation; exits non-zero on any mismatch.
// Usage: node check_sealed.mjs <golden/handshake.json> <sealed.json>

import { readFileSync } from 'node:fs';
import {
  LABELS, Ratchet, associatedData, botKeyVerifier, dh, equal, handshakeSecret, hex, identityOf, kemDecaps,
  openBlob, readU32, senderKeyOpen, sha256, unhex,
} from './kavru_protocol.mjs';

const [handshakePath, sealedPath] = process.argv.slice(2);
const parties = JSON.parse(readFileSync(handshakePath, 'utf8')).parties;
const sealed = JSON.parse(readFileSync(sealedPath, 'utf8'));
let failures = 0;
const check = (what, ok) => { if (!ok) { failures++; console.error(`MISMATCH: ${what}`); } else console.log(`ok: ${what}`); };

// First messages: Bob receives with his golden keys.
{
  const bob = parties.bob;
  const bobId = identityOf(unhex(bob.signingSeed), unhex(bob.agreementPrivate));
  let session = null;
  for (const [i, m] of sealed.firstMessages.entries()) {
    const bytes = unhex(m.bytes);
    const sender = { signingKey: bytes.slice(1, 34), agreementKey: bytes.slice(34, 67) };
    const e = bytes.slice(131, 164);
    const weeklyId = readU32(bytes, 164), oneTimeFlag = bytes[168], oneTimeId = readU32(bytes, 169);
    const pqKind = bytes[173], pqId = readU32(bytes, 174), kemCt = bytes.slice(178, 1266);
    if (!session) {
      const weeklyPriv = unhex(bob.weekly.private);
      check('weekly prekey id', weeklyId === bob.weekly.id);
      const dhs = [dh(weeklyPriv, sender.agreementKey), dh(unhex(bob.agreementPrivate), e), dh(weeklyPriv, e)];
      if (oneTimeFlag === 1) { check('one-time id', oneTimeId === bob.oneTime.id); dhs.push(dh(unhex(bob.oneTime.private), e)); }
      const pq = pqKind === 0 ? bob.pqOneTime : bob.pqWeekly;
      check('post-quantum prekey id', pqId === pq.id);
      const shared = handshakeSecret(LABELS.session, dhs, kemDecaps(kemCt, unhex(pq.seed)));
      const ad = associatedData(sender, bobId, unhex(pq.public), parties.alice.user, parties.alice.device, bob.user, bob.device);
      session = Ratchet.startReceiving(ad, shared, weeklyPriv);
    }
    let plain = null;
    try { plain = session.open(bytes, new Uint8Array(32).fill(9)); } catch (err) { console.error(err); }
    check(`first message ${i} opens`, plain !== null && hex(plain) === m.payload);
  }
}

// A sender-key message with the hand-out made for it.
{
  const h = unhex(sealed.senderKey.handOut);
  const m = unhex(sealed.senderKey.message);
  check('hand-out length', h.length === 103 && h[0] === 1);
  check('hand-out names the message key', equal(h.slice(18, 34), m.slice(38, 54)) && readU32(h, 34) === readU32(m, 54));
  let plain = null;
  try { plain = senderKeyOpen(m, h.slice(38, 70), h.slice(70, 103)); } catch (err) { console.error(err); }
  check('sender-key message opens', plain !== null && hex(plain) === sealed.senderKey.payload);
}

// An attachment blob.
{
  let plain = null;
  try { plain = openBlob(unhex(sealed.attachment.blob), unhex(sealed.attachment.key)); } catch (err) { console.error(err); }
  check('attachment blob opens', plain !== null && plain.length === sealed.attachment.paddedLength &&
    hex(sha256(plain)) === sealed.attachment.paddedSha256);
}

// A bot key's text form and verifier.
{
  const [tag, id, encoded] = sealed.botKey.text.split(':');
  check('bot key tag', tag === LABELS.botTag && id === id.toLowerCase() && encoded.length === 43);
  const key = new Uint8Array(Buffer.from(encoded, 'base64url'));
  check('bot key verifier', Buffer.from(botKeyVerifier(key)).toString('base64') === sealed.botKey.verifierBase64);
}

process.exit(failures === 0 ? 0 : 1);
