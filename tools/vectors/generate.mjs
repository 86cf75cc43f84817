// Writes the golden files of our own formats into tests/unit/crypto/golden/.
// Run by hand (node tools/vectors/generate.mjs) after a deliberate protocol
// change; the output is committed and read by the C++ tests.

import { writeFileSync, mkdirSync } from 'node:fs';
import {
  LABELS, Ratchet, associatedData, botKeyText, botKeyVerifier, callFrameKey, callFrameKeyIndex, callFrameSalt, concat, det, dh, ed25519, enc, firstMessagePrefix,
  gcm, H, handshakeSecret, hex, identityOf, kemEncaps, kemPublic, paddedLength, prekeySigned, sealBlob,
  ratchetCallSeed, sealMediaFrame, senderKeyLock, sha256, u32, utf8, uuidBytes, xPub,
} from './kavru_protocol.mjs';

const out = new URL('../../tests/unit/crypto/golden/', import.meta.url);
mkdirSync(out, { recursive: true });
const write = (name, value) => writeFileSync(new URL(name, out), JSON.stringify(value, null, 1) + '\n');

// --- the parties ---------------------------------------------------------------------
const alice = { user: 'aaaaaaaa-0000-4000-8000-000000000001', device: 1, id: identityOf(det('alice-ed'), det('alice-x')) };
const bob = { user: 'bbbbbbbb-0000-4000-8000-000000000002', device: 2, id: identityOf(det('bob-ed'), det('bob-x')) };
const bobKeys = {
  weekly: { id: 7, private: det('bob-weekly') },
  pqWeekly: { id: 7, seed: det('bob-pq-weekly', 64) },
  oneTime: { id: 41, private: det('bob-one-time') },
  pqOneTime: { id: 42, seed: det('bob-pq-one-time', 64) },
};
const weeklyPub = xPub(bobKeys.weekly.private);
const oneTimePub = xPub(bobKeys.oneTime.private);
const pqWeeklyPub = enc(16, kemPublic(bobKeys.pqWeekly.seed));
const pqOneTimePub = enc(16, kemPublic(bobKeys.pqOneTime.seed));

const parties = {
  alice: { user: alice.user, device: alice.device, signingSeed: hex(alice.id.edSeed), agreementPrivate: hex(alice.id.xPriv) },
  bob: {
    user: bob.user, device: bob.device, signingSeed: hex(bob.id.edSeed), agreementPrivate: hex(bob.id.xPriv),
    weekly: { id: 7, private: hex(bobKeys.weekly.private), public: hex(weeklyPub),
      signature: hex(ed25519.sign(prekeySigned('weekly', 7, weeklyPub), bob.id.edSeed)) },
    pqWeekly: { id: 7, seed: hex(bobKeys.pqWeekly.seed), public: hex(pqWeeklyPub),
      signature: hex(ed25519.sign(prekeySigned('pqWeekly', 7, pqWeeklyPub), bob.id.edSeed)) },
    oneTime: { id: 41, private: hex(bobKeys.oneTime.private), public: hex(oneTimePub) },
    pqOneTime: { id: 42, seed: hex(bobKeys.pqOneTime.seed), public: hex(pqOneTimePub),
      signature: hex(ed25519.sign(prekeySigned('pqOneTime', 42, pqOneTimePub), bob.id.edSeed)) },
  },
  identities: {
    alice: { signingKey: hex(alice.id.signingKey), agreementKey: hex(alice.id.agreementKey), signature: hex(alice.id.signature) },
    bob: { signingKey: hex(bob.id.signingKey), agreementKey: hex(bob.id.agreementKey), signature: hex(bob.id.signature) },
  },
};

// --- handshakes and first messages -------------------------------------------------------------
function handshake(name, useOneTime, usePqOneTime) {
  const e = det(`${name}-ephemeral`);
  const m = det(`${name}-kem`);
  const ratchetPrivate = det(`${name}-alice-ratchet`);
  const q = usePqOneTime ? { id: 42, pub: pqOneTimePub } : { id: 7, pub: pqWeeklyPub };
  const kem = kemEncaps(q.pub.slice(1), m);
  const dhs = [dh(alice.id.xPriv, weeklyPub), dh(e, bob.id.agreementKey), dh(e, weeklyPub)];
  if (useOneTime) dhs.push(dh(e, oneTimePub));
  const shared = handshakeSecret(LABELS.session, dhs, kem.sharedSecret);
  const ad = associatedData(alice.id, bob.id, q.pub, alice.user, alice.device, bob.user, bob.device);
  const prefix = firstMessagePrefix({
    identity: alice.id, ephemeralKey: xPub(e), weeklyId: 7, oneTimeId: useOneTime ? 41 : null,
    pqOneTime: usePqOneTime, pqId: q.id, kemCiphertext: kem.cipherText,
  });
  const r = Ratchet.startSending(ad, prefix, weeklyPub, ratchetPrivate, shared);
  const payload = concat(Uint8Array.of(1), utf8(`hello from ${name}`));
  return {
    case: { name, oneTime: useOneTime, pqOneTime: usePqOneTime, ephemeralPrivate: hex(e), kemRandomness: hex(m),
      aliceRatchetPrivate: hex(ratchetPrivate), payload: hex(payload), sharedSecret: hex(shared),
      associatedData: hex(ad), firstMessage: hex(r.seal(payload)) },
    session: { ad, prefix, shared, ratchetPrivate, e },
  };
}
const handshakes = [handshake('both', true, true), handshake('pq-one-time', false, true),
  handshake('one-time', true, false), handshake('weekly-only', false, false)];
write('handshake.json', { parties, cases: handshakes.map((h) => h.case) });

// --- a ratchet conversation with out-of-order delivery ---------------------------------------------
{
  const s = handshakes[0].session;
  const A = Ratchet.startSending(s.ad, s.prefix, weeklyPub, s.ratchetPrivate, s.shared);
  const B = Ratchet.startReceiving(s.ad, s.shared, bobKeys.weekly.private);
  const random = { alice: [det('conv-alice-1')], bob: [det('conv-bob-1'), det('conv-bob-2')] };
  const messages = [];
  const seal = (who, session, text) => {
    const plain = concat(Uint8Array.of(1), utf8(text));
    const bytes = session.seal(plain);
    messages.push({ from: who, plaintext: hex(plain), bytes: hex(bytes) });
    return bytes;
  };
  const a = [0, 1, 2, 3, 4].map((i) => seal('alice', A, `a${i}`));
  let bi = 0, ai = 0;
  const bobOpens = [4, 0, 1, 2, 3];
  for (const i of bobOpens) B.open(a[i], random.bob[bi]);
  bi = 1;
  const r0 = seal('bob', B, 'b0');
  const r1 = seal('bob', B, 'b1');
  A.open(r1, random.alice[ai]); A.open(r0, random.alice[ai]);
  const a5 = seal('alice', A, 'a5');
  B.open(a5, random.bob[bi]);
  write('ratchet_conversation.json', {
    handshakeCase: 'both',
    randomness: { alice: random.alice.map(hex), bob: random.bob.map(hex) },
    // Message indexes into `messages`, in the order each side opens them.
    bobOpens: [4, 0, 1, 2, 3, 7], aliceOpens: [6, 5], messages,
  });
}

// --- sender keys -------------------------------------------------------------------------------------
{
  const k = { kindByte: 1, scopeId: '11111111-2222-4333-8444-555555555555', userId: alice.user, deviceId: 1,
    keyId: det('sk-id', 16), chainKey: det('sk-chain'), signingSeed: det('sk-sign'), number: 5, payload: utf8('group hello') };
  const first = senderKeyLock(k);
  const second = senderKeyLock({ ...k, chainKey: first.nextChainKey, number: 6, payload: utf8('!') });
  write('sender_key.json', {
    scopeId: k.scopeId, kindByte: 1, userId: k.userId, deviceId: 1, keyId: hex(k.keyId), chainKey: hex(k.chainKey),
    signingSeed: hex(k.signingSeed), signingPublic: hex(enc(2, ed25519.getPublicKey(k.signingSeed))),
    messages: [
      { number: 5, payload: hex(k.payload), message: hex(first.message), handOut: hex(first.handOut) },
      { number: 6, payload: hex(utf8('!')), message: hex(second.message), handOut: hex(second.handOut) },
    ],
    newKey: { randomness: hex(det('sk-new-ikm')), previousChainKey: hex(k.chainKey),
      chainKey: hex(H(det('sk-new-ikm'), k.chainKey, LABELS.skNew, 32)) },
  });
}

// --- bot seal --------------------------------------------------------------------------------------------
{
  const bot = { user: 'dddddddd-0000-4000-8000-000000000004', device: 9, id: identityOf(det('bot-ed'), det('bot-x')) };
  const e = det('bot-ephemeral');
  const kem = kemEncaps(pqWeeklyPub.slice(1), det('bot-kem'));
  const shared = handshakeSecret(LABELS.botSeal,
    [dh(bot.id.xPriv, weeklyPub), dh(e, bob.id.agreementKey), dh(e, weeklyPub)], kem.sharedSecret);
  const channel = 'eeeeeeee-0000-4000-8000-000000000005';
  const binding = concat(uuidBytes(channel), u32(3));
  const ad = concat(associatedData(bot.id, bob.id, pqWeeklyPub, bot.user, bot.device, bob.user, bob.device), binding);
  const lock = H(shared, new Uint8Array(32), LABELS.botPayload, 44);
  const seed = det('voice-seed');
  const sealed = gcm(lock.slice(0, 32), lock.slice(32), ad).encrypt(concat(seed, binding));
  const bytes = concat(Uint8Array.of(13), bot.id.signingKey, bot.id.agreementKey, bot.id.signature, xPub(e), u32(7), u32(7),
    kem.cipherText, sealed);
  write('bot_seal.json', { bot: { user: bot.user, device: 9 }, channelId: channel, keyVersion: 3, seed: hex(seed),
    sharedSecret: hex(shared), seal: hex(bytes) });
}

// --- attachment blobs -----------------------------------------------------------------------------------
{
  const pattern = (n) => Uint8Array.from({ length: n }, (_, i) => (i * 31 + 7) & 0xff);
  const key = det('attachment-key');
  const padTo = (p, n) => concat(p, new Uint8Array(n - p.length));
  const small = padTo(pattern(1000), paddedLength(1000));
  const empty = padTo(new Uint8Array(0), paddedLength(0));
  const two = pattern(1048561);
  const twoBlob = sealBlob(two, key);
  write('attachment.json', {
    key: hex(key),
    padding: [0, 1, 541, 542, 1000, 1000000, 5000000, 123456789].map((n) => ({ n, padded: paddedLength(n) })),
    blobs: [
      { name: '1,000 bytes', plaintextLength: 1000, paddedLength: small.length, blob: hex(sealBlob(small, key)) },
      { name: 'empty', plaintextLength: 0, paddedLength: empty.length, blob: hex(sealBlob(empty, key)) },
      { name: 'two segments', paddedLength: two.length, blobLength: twoBlob.length, blobSha256: hex(sha256(twoBlob)),
        blobTail: hex(twoBlob.slice(twoBlob.length - 64)) },
    ],
  });
}

// --- bot secret keys ----------------------------------------------------------------------------------
{
  const key = det('bot-secret-key');
  const id = '  DDDDDDDD-0000-4000-8000-000000000004 ';
  write('bot_key.json', { key: hex(key), botUserId: id, text: botKeyText(key, id),
    verifierBase64: Buffer.from(botKeyVerifier(key)).toString('base64') });
}

// --- call keys ----------------------------------------------------------------------------------------
{
  const seed = det('call-seed');
  const frame = (room, userId, deviceId, keyVersion, s = seed) => ({
    room, userId, deviceId, keyVersion, seed: hex(s),
    salt: new TextDecoder().decode(callFrameSalt(room, userId, deviceId, keyVersion)),
    keyIndex: callFrameKeyIndex(keyVersion), key: hex(callFrameKey(s, room, userId, deviceId, keyVersion)),
  });
  const steps = [seed];
  for (let i = 0; i < 3; i++) steps.push(ratchetCallSeed(steps[steps.length - 1]));
  write('call_keys.json', {
    labels: { frame: LABELS.callFrame, ratchetSalt: LABELS.callRatchetSalt, ratchetInfo: LABELS.callRatchetInfo },
    frameKeys: [
      frame('c1', 'u', 2, 0), frame('c1', 'u', 2, 10), frame('c1', 'u', 2, 16), frame('R', 'U', 7, 12),
      frame('c1', 'u2', 0, 0), frame('c12', 'u', 0, 0),
      frame('aaaaaaaa-0000-4000-8000-00000000c411', bob.user, 4294967295, 4294967295),
      frame('kanal-ç', 'kullanıcı', 3, 1, steps[1]),
    ],
    ratchet: steps.map(hex),
  });
}

// --- media frames ---------------------------------------------------------------------------------
{
  const key = det('media-frame-key');
  const otherKey = det('media-frame-other-key');
  const bytes = (label, n) => det(label, n);
  const iv = (label) => det(label, 12);
  const frame = (name, codec, keyVersion, plain, k = key, ivLabel = name) => {
    const keyIndex = callFrameKeyIndex(keyVersion);
    return { name, codec, keyVersion, keyIndex, key: hex(k), frame: hex(plain),
      sealed: hex(sealMediaFrame(codec, k, iv(ivLabel), keyIndex, plain)) };
  };
  const vp8 = (first, n, label) => concat(Uint8Array.of(first), bytes(label, n - 1));
  write('media_frames.json', {
    frames: [
      frame('opus', 'opus', 3, bytes('opus-frame', 60)),
      frame('opus one byte', 'opus', 0, bytes('opus-toc', 1)),
      frame('opus empty', 'opus', 5, new Uint8Array(0)),
      frame('vp8 keyframe', 'vp8', 17, vp8(0x10, 200, 'vp8-key')),
      frame('vp8 delta', 'vp8', 15, vp8(0x31, 120, 'vp8-delta')),
      frame('vp8 short keyframe', 'vp8', 2, vp8(0x50, 6, 'vp8-short')),
      frame('vp8 other key', 'vp8', 16, vp8(0x11, 40, 'vp8-other'), otherKey),
    ],
  });
}

console.log('golden files written to', out.pathname);
