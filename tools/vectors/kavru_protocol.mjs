// An independent implementation of the Kavru wire formats, written from the
// protocol description with the audited @noble packages. The golden files
// it writes are read by the C++ tests; check_sealed.mjs uses it to open what
// the C++ code sealed.

import { ml_kem768 } from '../../third_party/node_modules/@noble/post-quantum/ml-kem.js';
import { x25519, ed25519 } from '../../third_party/node_modules/@noble/curves/ed25519.js';
import { hkdf } from '../../third_party/node_modules/@noble/hashes/hkdf.js';
import { hmac } from '../../third_party/node_modules/@noble/hashes/hmac.js';
import { sha256 } from '../../third_party/node_modules/@noble/hashes/sha2.js';
import { gcm } from '../../third_party/node_modules/@noble/ciphers/aes.js';

export const LABELS = {
  identity: 'Kavru identity v1',
  weekly: 'Kavru weekly prekey v1',
  pq: 'Kavru pq prekey v1',
  session: 'Kavru_v1_X25519_SHA-256_MLKEM768_PQ',
  botSeal: 'Kavru_v1_X25519_SHA-256_MLKEM768_PQBotSeal',
  root: 'Kavru v1 ratchet root',
  message: 'Kavru v1 ratchet message',
  skNew: 'Kavru v1 SenderKey new',
  skMessage: 'Kavru v1 SenderKey message',
  skSignature: 'Kavru v1 SenderKey signature',
  botPayload: 'Kavru v1 BotSeal payload',
  botSalt: 'Kavru bot secret',
  botInfo: 'Kavru bot proof v1',
  botTag: 'kavru-bot-v1',
  callFrame: 'Kavru v1 call media frame',
  callRatchetSalt: 'Kavru v1 call seed salt',
  callRatchetInfo: 'Kavru v1 call seed ratchet',
};

const te = new TextEncoder();
export const utf8 = (s) => te.encode(s);
export const hex = (b) => Buffer.from(b).toString('hex');
export const unhex = (h) => new Uint8Array(Buffer.from(h, 'hex'));
export const concat = (...parts) => {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) { out.set(p, at); at += p.length; }
  return out;
};
export const u32 = (v) => { const b = new Uint8Array(4); new DataView(b.buffer).setUint32(0, v >>> 0); return b; };
export const readU32 = (b, o) => new DataView(b.buffer, b.byteOffset).getUint32(o);
export const uuidBytes = (id) => unhex(id.replace(/-/g, ''));
export const equal = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);
const ZERO32 = new Uint8Array(32);

// Deterministic bytes for the vectors: SHA-256 of a label, extended.
export function det(label, n = 32) {
  let out = new Uint8Array(0);
  for (let i = 0; out.length < n; i++) out = concat(out, sha256(utf8(`kavru-golden:${label}:${i}`)));
  return out.slice(0, n);
}

export const enc = (type, raw) => concat(Uint8Array.of(type), raw);
export const H = (ikm, salt, info, len) => hkdf(sha256, ikm, salt, utf8(info), len);

export function identityOf(edSeed, xPriv) {
  const signingKey = enc(2, ed25519.getPublicKey(edSeed));
  const agreementKey = enc(1, x25519.getPublicKey(xPriv));
  const signature = ed25519.sign(concat(utf8(LABELS.identity), signingKey, agreementKey), edSeed);
  return { signingKey, agreementKey, signature, edSeed, xPriv };
}

export function prekeySigned(slot, id, pub) {
  if (slot === 'weekly') return concat(utf8(LABELS.weekly), u32(id), pub);
  if (slot === 'pqWeekly') return concat(utf8(LABELS.pq), Uint8Array.of(1), u32(id), pub);
  return concat(utf8(LABELS.pq), Uint8Array.of(0), u32(id), pub);
}

export const kemPublic = (seed) => ml_kem768.keygen(seed).publicKey;
export const kemEncaps = (pub, m) => ml_kem768.encapsulate(pub, m);
export const kemDecaps = (ct, seed) => ml_kem768.decapsulate(ct, ml_kem768.keygen(seed).secretKey);
export const dh = (priv, encodedPub) => x25519.getSharedSecret(priv, encodedPub.slice(1));
export const xPub = (priv) => enc(1, x25519.getPublicKey(priv));

export function handshakeSecret(label, dhs, kemSecret) {
  return H(concat(new Uint8Array(32).fill(0xff), ...dhs, kemSecret), ZERO32, label, 32);
}

export function associatedData(starter, receiver, receiverPq, starterUser, starterDevice, receiverUser, receiverDevice) {
  return concat(starter.signingKey, starter.agreementKey, receiver.signingKey, receiver.agreementKey,
    sha256(receiverPq), uuidBytes(starterUser), u32(starterDevice), uuidBytes(receiverUser), u32(receiverDevice));
}

export function firstMessagePrefix(f) {
  return concat(Uint8Array.of(10), f.identity.signingKey, f.identity.agreementKey, f.identity.signature,
    f.ephemeralKey, u32(f.weeklyId), Uint8Array.of(f.oneTimeId === null ? 0 : 1), u32(f.oneTimeId ?? 0),
    Uint8Array.of(f.pqOneTime ? 0 : 1), u32(f.pqId), f.kemCiphertext);
}

// --- the ratchet ---------------------------------------------------------------
const rootStep = (root, agreement) => { const o = H(agreement, root, LABELS.root, 64); return [o.slice(0, 32), o.slice(32)]; };
const chainStep = (ck) => [hmac(sha256, ck, Uint8Array.of(1)), hmac(sha256, ck, Uint8Array.of(2))];
const messageLock = (mk) => { const o = H(mk, ZERO32, LABELS.message, 44); return [o.slice(0, 32), o.slice(32)]; };

export class Ratchet {
  static startSending(ad, prefix, peerWeekly, ownPriv, shared) {
    const r = new Ratchet();
    r.ad = ad; r.prefix = prefix; r.peer = peerWeekly; r.priv = ownPriv; r.pub = xPub(ownPriv);
    [r.root, r.sendCk] = rootStep(shared, dh(ownPriv, peerWeekly));
    r.recvCk = null; r.ns = 0; r.nr = 0; r.pn = 0; r.kept = [];
    return r;
  }
  static startReceiving(ad, shared, weeklyPriv) {
    const r = new Ratchet();
    r.ad = ad; r.prefix = null; r.peer = null; r.priv = weeklyPriv; r.pub = xPub(weeklyPriv);
    r.root = shared; r.sendCk = null; r.recvCk = null; r.ns = 0; r.nr = 0; r.pn = 0; r.kept = [];
    return r;
  }
  seal(plain) {
    const [mk, next] = chainStep(this.sendCk);
    const header = concat(this.prefix ?? Uint8Array.of(11), this.pub, u32(this.pn), u32(this.ns));
    const [key, nonce] = messageLock(mk);
    const ct = gcm(key, nonce, concat(this.ad, header)).encrypt(plain);
    this.sendCk = next; this.ns += 1;
    return concat(header, ct);
  }
  keepUntil(n) {
    if (!this.recvCk) return;
    while (this.nr < n) {
      const [mk, next] = chainStep(this.recvCk);
      this.kept.push({ key: this.peer, n: this.nr, mk });
      this.recvCk = next; this.nr += 1;
    }
  }
  open(msg, nextPriv) {
    const a = msg[0] === 10 ? 1266 : 1;
    const key = msg.slice(a, a + 33), pn = readU32(msg, a + 33), n = readU32(msg, a + 37);
    const ad = concat(this.ad, msg.slice(0, a + 41));
    const body = msg.slice(a + 41);
    const decrypt = (mk) => { const [k, nonce] = messageLock(mk); return gcm(k, nonce, ad).decrypt(body); };
    const i = this.kept.findIndex((k) => k.n === n && equal(k.key, key));
    if (i >= 0) { const p = decrypt(this.kept[i].mk); this.kept.splice(i, 1); this.prefix = null; return p; }
    if (!this.peer || !equal(this.peer, key)) {
      this.keepUntil(pn);
      this.pn = this.ns; this.ns = 0; this.nr = 0; this.peer = key;
      let r1;
      [r1, this.recvCk] = rootStep(this.root, dh(this.priv, key));
      this.priv = nextPriv; this.pub = xPub(nextPriv);
      [this.root, this.sendCk] = rootStep(r1, dh(this.priv, key));
    }
    this.keepUntil(n);
    const [mk, next] = chainStep(this.recvCk);
    const p = decrypt(mk);
    this.recvCk = next; this.nr += 1; this.prefix = null;
    return p;
  }
}

// --- sender keys -------------------------------------------------------------------
export function senderKeyLock(k) {
  const header = concat(Uint8Array.of(12, k.kindByte), uuidBytes(k.scopeId), uuidBytes(k.userId), u32(k.deviceId),
    k.keyId, u32(k.number));
  const [mk, next] = chainStep(k.chainKey);
  const o = H(mk, ZERO32, LABELS.skMessage, 44);
  const body = concat(header, gcm(o.slice(0, 32), o.slice(32), header).encrypt(k.payload));
  const signature = ed25519.sign(concat(utf8(LABELS.skSignature), body), k.signingSeed);
  const handOut = concat(Uint8Array.of(1, k.kindByte), uuidBytes(k.scopeId), k.keyId, u32(k.number), k.chainKey,
    enc(2, ed25519.getPublicKey(k.signingSeed)));
  return { message: concat(body, signature), handOut, nextChainKey: next };
}

export function senderKeyOpen(message, chainKey, signingPublic) {
  const n = message.length - 138;
  const body = message.slice(0, 74 + n);
  if (!ed25519.verify(message.slice(74 + n), concat(utf8(LABELS.skSignature), body), signingPublic.slice(1))) {
    throw new Error('signature');
  }
  const [mk] = chainStep(chainKey);
  const o = H(mk, ZERO32, LABELS.skMessage, 44);
  return gcm(o.slice(0, 32), o.slice(32), message.slice(0, 58)).decrypt(message.slice(58, 74 + n));
}

// --- attachments ------------------------------------------------------------------
export function paddedLength(n) {
  if (n <= 541) return 541;
  const e = Math.ceil(Math.log(n) / Math.log(1.05));
  let len = Math.floor(Math.pow(1.05, e));
  if (len < n) len = Math.floor(Math.pow(1.05, e + 1));
  return len;
}
const SEG = 1048560;
const segmentNonce = (i, last) => { const n = new Uint8Array(12); let v = i; for (let b = 10; b >= 0 && v; b--) { n[b] = v & 0xff; v = Math.floor(v / 256); } n[11] = last ? 1 : 0; return n; };
export function sealBlob(padded, key) {
  const s = padded.length === 0 ? 1 : Math.ceil(padded.length / SEG);
  const parts = [Uint8Array.of(1)];
  for (let i = 0; i < s; i++) {
    parts.push(gcm(key, segmentNonce(i, i === s - 1), Uint8Array.of(1)).encrypt(padded.slice(i * SEG, Math.min(padded.length, (i + 1) * SEG))));
  }
  return concat(...parts);
}
export function openBlob(blob, key) {
  if (blob.length === 0 || blob[0] !== 1) throw new Error('blob');
  const out = [];
  let pos = 1, i = 0, last = false;
  while (pos < blob.length) {
    const r = blob.length - pos;
    last = r <= SEG + 16;
    const take = last ? r : SEG + 16;
    out.push(gcm(key, segmentNonce(i, last), Uint8Array.of(1)).decrypt(blob.slice(pos, pos + take)));
    pos += take; i++;
  }
  if (!last) throw new Error('truncated');
  return concat(...out);
}

// --- bot keys and bot seals -------------------------------------------------------------
export function botKeyText(key, botUserId) {
  return `${LABELS.botTag}:${botUserId.trim().toLowerCase()}:${Buffer.from(key).toString('base64url').replace(/=/g, '')}`;
}
export function botKeyVerifier(key) {
  return sha256(hkdf(sha256, key, utf8(LABELS.botSalt), utf8(LABELS.botInfo), 32));
}

export { sha256, ed25519, x25519, gcm };

// Call keys: a sender's media frame key from its seed, and the one-way step
// of a voice seed.
export const callFrameSalt = (room, userId, deviceId, keyVersion) => utf8(`${room}${userId}${deviceId}${keyVersion}`);
export const callFrameKey = (seed, room, userId, deviceId, keyVersion) =>
  H(seed, callFrameSalt(room, userId, deviceId, keyVersion), LABELS.callFrame, 32);
export const callFrameKeyIndex = (keyVersion) => keyVersion % 16;
export const ratchetCallSeed = (seed) => H(seed, utf8(LABELS.callRatchetSalt), LABELS.callRatchetInfo, 32);

// Media frames: clear header | AES-256-GCM ciphertext | tag | IV | IV length | key index.
// The clear header is the associated data: Opus 1 byte; VP8 10 on a keyframe
// (bit 0 of the first byte clear), 3 otherwise; a shorter frame is all header.
export const mediaFrameClearBytes = (codec, frame) => {
  const want = codec === 'opus' ? 1 : (frame.length > 0 && (frame[0] & 1) === 0 ? 10 : 3);
  return Math.min(want, frame.length);
};
export function sealMediaFrame(codec, key, iv, keyIndex, frame) {
  const n = mediaFrameClearBytes(codec, frame);
  const header = frame.slice(0, n);
  return concat(header, gcm(key, iv, header).encrypt(frame.slice(n)), iv, Uint8Array.of(iv.length, keyIndex));
}
