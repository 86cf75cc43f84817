// An independent, plain implementation of the high noise-suppression model
// (double precision, direct DFT, no tiling) that prints the golden outputs of
// eight hops as JSON: seeded weights (the rule of
// noise_suppression/testing/synthetic_weights.cpp) on a fixed input signal.
// The C++ unit tests run it and compare within 1e-4.
//
//   node tools/vectors/high_golden.mjs [hops]

const HOPS = Number(process.argv[2] ?? 8);

// name, dense?, d0, d1, d2 — the 64 tensors in file order.
const TABLE = [
  ['enc.erb_conv0.taps', 1, 1, 9, 64], ['enc.erb_conv0.bias', 1, 1, 1, 64],
  ['enc.erb_conv1.dw', 1, 1, 3, 64], ['enc.erb_conv1.pw', 0, 1, 64, 64], ['enc.erb_conv1.bias', 1, 1, 1, 64],
  ['enc.erb_conv2.dw', 1, 1, 3, 64], ['enc.erb_conv2.pw', 0, 1, 64, 64], ['enc.erb_conv2.bias', 1, 1, 1, 64],
  ['enc.erb_conv3.dw', 1, 1, 3, 64], ['enc.erb_conv3.pw', 0, 1, 64, 64], ['enc.erb_conv3.bias', 1, 1, 1, 64],
  ['enc.df_conv0.taps', 1, 1, 9, 64], ['enc.df_conv0.pw', 0, 1, 64, 64], ['enc.df_conv0.bias', 1, 1, 1, 64],
  ['enc.df_conv1.dw', 1, 1, 3, 64], ['enc.df_conv1.pw', 0, 1, 64, 64], ['enc.df_conv1.bias', 1, 1, 1, 64],
  ['enc.df_fc_emb', 0, 32, 16, 96], ['enc.emb_gru.linear_in', 0, 16, 16, 32],
  ['enc.emb_gru.w', 0, 1, 768, 256], ['enc.emb_gru.r', 0, 1, 768, 256], ['enc.emb_gru.b', 1, 1, 2, 768],
  ['enc.emb_gru.linear_out', 0, 16, 32, 16], ['enc.lsnr_fc.w', 1, 1, 1, 512], ['enc.lsnr_fc.bias', 1, 1, 1, 1],
  ['erb.emb_gru.linear_in', 0, 16, 16, 32],
  ['erb.emb_gru.0.w', 0, 1, 768, 256], ['erb.emb_gru.0.r', 0, 1, 768, 256], ['erb.emb_gru.0.b', 1, 1, 2, 768],
  ['erb.emb_gru.1.w', 0, 1, 768, 256], ['erb.emb_gru.1.r', 0, 1, 768, 256], ['erb.emb_gru.1.b', 1, 1, 2, 768],
  ['erb.emb_gru.linear_out', 0, 16, 32, 16],
  ['erb.conv3p.scale', 1, 1, 1, 64], ['erb.conv3p.bias', 1, 1, 1, 64],
  ['erb.convt3.dw', 1, 1, 3, 64], ['erb.convt3.pw', 0, 1, 64, 64], ['erb.convt3.bias', 1, 1, 1, 64],
  ['erb.conv2p.scale', 1, 1, 1, 64], ['erb.conv2p.bias', 1, 1, 1, 64],
  ['erb.convt2.dw', 1, 1, 3, 64], ['erb.convt2.pw', 0, 1, 64, 64], ['erb.convt2.bias', 1, 1, 1, 64],
  ['erb.conv1p.scale', 1, 1, 1, 64], ['erb.conv1p.bias', 1, 1, 1, 64],
  ['erb.convt1.dw', 1, 1, 3, 64], ['erb.convt1.pw', 0, 1, 64, 64], ['erb.convt1.bias', 1, 1, 1, 64],
  ['erb.conv0p.scale', 1, 1, 1, 64], ['erb.conv0p.bias', 1, 1, 1, 64],
  ['erb.conv0_out.taps', 1, 1, 3, 64], ['erb.conv0_out.bias', 1, 1, 1, 1],
  ['df.df_gru.linear_in', 0, 8, 32, 64],
  ['df.df_gru.0.w', 0, 1, 768, 256], ['df.df_gru.0.r', 0, 1, 768, 256], ['df.df_gru.0.b', 1, 1, 2, 768],
  ['df.df_gru.1.w', 0, 1, 768, 256], ['df.df_gru.1.r', 0, 1, 768, 256], ['df.df_gru.1.b', 1, 1, 2, 768],
  ['df.df_skip', 0, 16, 16, 32],
  ['df.df_convp.taps', 1, 1, 10, 160], ['df.df_convp.pw', 1, 1, 10, 10], ['df.df_convp.bias', 1, 1, 1, 10],
  ['df.df_out', 0, 16, 60, 16],
];

// The seeded rule: one LCG per tensor, 2^-(12 + shift) steps.
function seeded(index) {
  const [, dense, d0, d1, d2] = TABLE[index];
  const shift = dense ? (d2 >= 160 ? 3 : 1) : (d2 >= 64 ? 3 : 2);
  const count = d0 * d1 * d2;
  const out = new Float64Array(count);
  let state = Math.imul(index + 1, 2654435761) >>> 0;
  for (let i = 0; i < count; i++) {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    let k = ((state >>> 16) % 4095) - 2047;
    if (k > -16 && k < 16) k = 0;
    out[i] = k * Math.pow(2, -(12 + shift));
  }
  return out;
}
const W = TABLE.map((_, i) => seeded(i));

const sigmoid = (x) => 1 / (1 + Math.exp(-x));
const relu = (x) => (x > 0 ? x : 0);

// Layers (maps are arrays of positions, each an array of 64 channels).
function causal3x3(taps, frames, n, a, d) {
  const out = [];
  for (let p = 0; p < n; p++) {
    const y = new Float64Array(64);
    for (let f = 0; f < 3; f++)
      for (let o = 0; o < 3; o++) {
        const q = p + o - 1;
        if (q < 0 || q >= n) continue;
        for (let c = 0; c < 64; c++) y[c] += taps[(3 * f + o) * 64 + c] * frames[f][a * q + Math.floor(c / d)];
      }
    out.push(y);
  }
  return out;
}
function depthwise(taps, inp, s) {
  const n = inp.length, out = [];
  for (let i = 0; i <= Math.floor((n - 1) / s); i++) {
    const y = new Float64Array(64);
    for (let j = 0; j < 3; j++) {
      const q = s * i + j - 1;
      if (q < 0 || q >= n) continue;
      for (let c = 0; c < 64; c++) y[c] += taps[j * 64 + c] * inp[q][c];
    }
    out.push(y);
  }
  return out;
}
function transposed(taps, inp) {
  const n = inp.length, out = [];
  for (let q = 0; q < 2 * n; q++) {
    const y = new Float64Array(64);
    for (let k = 0; k < 3; k++) {
      const t = q + 1 - k;
      if (t < 0 || t % 2) continue;
      const m = t / 2;
      if (m >= n) continue;
      for (let c = 0; c < 64; c++) y[c] += taps[k * 64 + c] * inp[m][c];
    }
    out.push(y);
  }
  return out;
}
// Matrices in logical order: group g, row r, column c.
function grouped(m, G, R, C, x) {
  const out = new Float64Array(G * R);
  for (let g = 0; g < G; g++)
    for (let r = 0; r < R; r++) {
      let s = 0;
      for (let c = 0; c < C; c++) s += m[(g * R + r) * C + c] * x[g * C + c];
      out[g * R + r] = s;
    }
  return out;
}
function pointwise(mi, bi, inp) {
  return inp.map((x) => {
    const y = grouped(W[mi], 1, 64, 64, x);
    for (let c = 0; c < 64; c++) y[c] = relu(y[c] + W[bi][c]);
    return y;
  });
}
function gru(first, x, h) {
  const gi = grouped(W[first], 1, 768, 256, x), gh = grouped(W[first + 1], 1, 768, 256, h), b = W[first + 2];
  const out = new Float64Array(256);
  for (let i = 0; i < 256; i++) {
    const z = sigmoid(gi[i] + b[i] + gh[i] + b[768 + i]);
    const r = sigmoid(gi[256 + i] + b[256 + i] + gh[256 + i] + b[768 + 256 + i]);
    const n = Math.tanh(gi[512 + i] + b[512 + i] + r * (gh[512 + i] + b[768 + 512 + i]));
    out[i] = (1 - z) * n + z * h[i];
  }
  return out;
}
const flat = (map) => Float64Array.from(map.flatMap((p) => Array.from(p)));
const unflat = (v, n) => Array.from({ length: n }, (_, p) => v.slice(p * 64, p * 64 + 64));
const skipJoin = (si, bi, skip, add) =>
  skip.map((p, q) => p.map((v, c) => relu(W[si][c] * v + W[bi][c]) + add[q][c]));

// Network state.
const net = {
  erbHist: [new Float64Array(32), new Float64Array(32)],
  specHist: [new Float64Array(192), new Float64Array(192)],
  enc: new Float64Array(256), erb: [new Float64Array(256), new Float64Array(256)],
  df: [new Float64Array(256), new Float64Array(256)],
  path: [0, 1, 2, 3].map(() => unflat(new Float64Array(96 * 64), 96)), index: 0,
};

function encode(erbF, specF) {
  let e0 = causal3x3(W[0], [net.erbHist[0], net.erbHist[1], erbF], 32, 1, 64);
  e0 = e0.map((p) => p.map((v, c) => relu(v + W[1][c])));
  net.erbHist = [net.erbHist[1], erbF];
  const e1 = pointwise(3, 4, depthwise(W[2], e0, 2));
  const e2 = pointwise(6, 7, depthwise(W[5], e1, 2));
  const e3 = pointwise(9, 10, depthwise(W[8], e2, 1));
  const c0 = pointwise(12, 13, causal3x3(W[11], [net.specHist[0], net.specHist[1], specF], 96, 2, 32));
  net.specHist = [net.specHist[1], specF];
  const c1 = pointwise(15, 16, depthwise(W[14], c0, 2));
  const e3f = flat(e3);
  const emb0 = grouped(W[17], 32, 16, 96, flat(c1)).map((v, i) => relu(v) + e3f[i]);
  const x = grouped(W[18], 16, 16, 32, emb0).map(relu);
  net.enc = gru(19, x, net.enc);
  const emb = grouped(W[22], 16, 32, 16, net.enc).map(relu);
  let s = W[24][0];
  for (let i = 0; i < 512; i++) s += W[23][i] * emb[i];
  return { lsnr: sigmoid(s) * 50 - 15, e0, e1, e2, e3, c0, emb };
}

function decodeGains(r) {
  const x = grouped(W[25], 16, 16, 32, r.emb).map(relu);
  net.erb[0] = gru(26, x, net.erb[0]);
  net.erb[1] = gru(29, net.erb[0], net.erb[1]);
  const d = unflat(grouped(W[32], 16, 32, 16, net.erb[1]).map(relu), 8);
  const d3 = pointwise(36, 37, depthwise(W[35], skipJoin(33, 34, r.e3, d), 1));
  const d2 = pointwise(41, 42, transposed(W[40], skipJoin(38, 39, r.e2, d3)));
  const d1 = pointwise(46, 47, transposed(W[45], skipJoin(43, 44, r.e1, d2)));
  const p0 = skipJoin(48, 49, r.e0, d1);
  const gains = new Float64Array(32);
  for (let b = 0; b < 32; b++) {
    let s = W[51][0];
    for (let o = 0; o < 3; o++) {
      const q = b + o - 1;
      if (q < 0 || q >= 32) continue;
      for (let c = 0; c < 64; c++) s += W[50][o * 64 + c] * p0[q][c];
    }
    gains[b] = sigmoid(s);
  }
  return gains;
}

function decodeCoefs(r) {
  const x = grouped(W[52], 8, 32, 64, r.emb).map(relu);
  net.df[0] = gru(53, x, net.df[0]);
  net.df[1] = gru(56, net.df[0], net.df[1]);
  const skip = grouped(W[59], 16, 16, 32, r.emb).map((v, i) => v + net.df[1][i]);
  const hist = [0, 1, 2, 3].map((t) => net.path[(net.index + t) % 4]).concat([r.c0]);
  const p = new Float64Array(960);
  for (let k = 0; k < 96; k++) {
    const v = new Float64Array(10);
    for (let o = 0; o < 10; o++) {
      const g = o < 5 ? 0 : 1;
      for (let t = 0; t < 5; t++)
        for (let l = 0; l < 32; l++) v[o] += W[60][o * 160 + t * 32 + l] * hist[t][k][32 * g + l];
    }
    for (let o = 0; o < 10; o++) {
      let s = W[62][o];
      for (let i = 0; i < 10; i++) s += W[61][o * 10 + i] * v[i];
      p[k * 10 + o] = relu(s);
    }
  }
  net.path[net.index] = r.c0;
  net.index = (net.index + 1) % 4;
  return grouped(W[63], 16, 60, 16, skip).map((v, i) => Math.tanh(v) + p[i]);
}

// Signal processing.
const WIDTHS = [2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 5, 5, 7, 7, 8, 10, 12, 13, 15, 18, 20, 24, 28, 31, 37, 42, 50, 56, 67];
const win = Array.from({ length: 960 }, (_, n) => Math.sin((Math.PI / 2) * Math.sin((Math.PI * (n + 0.5)) / 960) ** 2));
const dsp = {
  mem: new Float64Array(480), syn: new Float64Array(480),
  erbNorm: Array.from({ length: 32 }, (_, b) => -60 - (b * 30) / 31),
  unit: Array.from({ length: 96 }, (_, k) => 0.001 - (k * 0.0009) / 95),
  ring: [0, 1, 2, 3, 4].map(() => ({ re: new Float64Array(481), im: new Float64Array(481) })), index: 0,
};

function analyse(input) {
  const seg = new Float64Array(960);
  for (let n = 0; n < 480; n++) {
    seg[n] = dsp.mem[n] * win[n];
    seg[480 + n] = input[n] * win[480 + n];
  }
  dsp.mem = Float64Array.from(input);
  const re = new Float64Array(481), im = new Float64Array(481);
  for (let k = 0; k <= 480; k++) {
    let a = 0, b = 0;
    for (let n = 0; n < 960; n++) {
      const ph = (-2 * Math.PI * ((k * n) % 960)) / 960;
      a += seg[n] * Math.cos(ph);
      b += seg[n] * Math.sin(ph);
    }
    re[k] = a / 960;
    im[k] = b / 960;
  }
  return { re, im };
}

function hop(input) {
  dsp.index = (dsp.index + 1) % 5;
  const X = analyse(input);
  dsp.ring[dsp.index] = X;
  const erbF = new Float64Array(32);
  let bin = 0;
  for (let b = 0; b < 32; b++) {
    let s = 0;
    for (let i = 0; i < WIDTHS[b]; i++, bin++) s += X.re[bin] ** 2 + X.im[bin] ** 2;
    const level = 10 * Math.log10(s / WIDTHS[b] + 1e-10);
    dsp.erbNorm[b] = 0.99 * dsp.erbNorm[b] + 0.01 * level;
    erbF[b] = (level - dsp.erbNorm[b]) / 40;
  }
  const specF = new Float64Array(192);
  for (let k = 0; k < 96; k++) {
    const mag = Math.hypot(X.re[k], X.im[k]);
    dsp.unit[k] = Math.max(0.99 * dsp.unit[k] + 0.01 * mag, 1.1754943508222875e-38);
    specF[2 * k] = X.re[k] / Math.sqrt(dsp.unit[k]);
    specF[2 * k + 1] = X.im[k] / Math.sqrt(dsp.unit[k]);
  }
  const r = encode(erbF, specF);
  // Default thresholds: every hop below 35 dB and above -15 dB takes gains and the deep filter.
  if (!(r.lsnr >= -15 && r.lsnr <= 35)) throw new Error('stage other than 10');
  const gains = decodeGains(r);
  const coefs = decodeCoefs(r);
  const t = dsp.ring[(dsp.index + 3) % 5];
  const re = Float64Array.from(t.re), im = Float64Array.from(t.im);
  bin = 0;
  for (let b = 0; b < 32; b++) for (let i = 0; i < WIDTHS[b]; i++, bin++) { re[bin] *= gains[b]; im[bin] *= gains[b]; }
  for (let k = 0; k < 96; k++) {
    let a = 0, b = 0;
    for (let j = 0; j < 5; j++) {
      const x = dsp.ring[(dsp.index + 1 + j) % 5];
      const cr = coefs[10 * k + 2 * j], ci = coefs[10 * k + 2 * j + 1];
      a += x.re[k] * cr - x.im[k] * ci;
      b += x.re[k] * ci + x.im[k] * cr;
    }
    re[k] = a;
    im[k] = b;
  }
  im[0] = 0;
  im[480] = 0;
  const out = new Float64Array(480);
  const y = new Float64Array(960);
  for (let n = 0; n < 960; n++) {
    let s = re[0] + re[480] * (n % 2 ? -1 : 1);
    for (let k = 1; k < 480; k++) {
      const ph = (2 * Math.PI * ((k * n) % 960)) / 960;
      s += 2 * (re[k] * Math.cos(ph) - im[k] * Math.sin(ph));
    }
    y[n] = s;
  }
  for (let n = 0; n < 480; n++) {
    out[n] = y[n] * win[n] + dsp.syn[n];
    dsp.syn[n] = y[480 + n] * win[480 + n];
  }
  return { lsnr: r.lsnr, gains: Array.from(gains), coefs: Array.from(coefs), samples: Array.from(out) };
}

// The input: two tones and a little seeded noise, stored as single floats.
function input(hopIndex) {
  const out = new Float64Array(480);
  let state = 12345;
  for (let n = 0; n < 480 * (hopIndex + 1); n++) {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    if (n < 480 * hopIndex) continue;
    const noise = (state >>> 8) * 2 ** -23 - 1;
    const v = 0.25 * Math.sin((2 * Math.PI * 440 * n) / 48000) + 0.1 * Math.sin((2 * Math.PI * 2750 * n) / 48000 + 0.3) + 0.05 * noise;
    out[n - 480 * hopIndex] = Math.fround(v);
  }
  return out;
}

const hops = [];
for (let h = 0; h < HOPS; h++) hops.push(hop(input(h)));
process.stdout.write(JSON.stringify({ hops }));
