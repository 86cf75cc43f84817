// Golden blurhash vectors from the published npm `blurhash` package
// (third_party/package.json pins 2.0.5): fixed rasters encoded with 4 × 3
// components, and every hash decoded to 24 × 24 without contrast boost.
//
//   node tools/vectors/blurhash_vectors.mjs > tests/unit/media/golden/blurhash.json
//
// Run it by hand; the C++ tests read the committed file.
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";
import path from "node:path";

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, "../../third_party/package.json"));
const { encode, decode } = require("blurhash");

// A small deterministic generator so the rasters are the same on every run.
function lcg(seed) {
  let x = seed >>> 0;
  return () => {
    x = (Math.imul(x, 1664525) + 1013904223) >>> 0;
    return x >>> 24;
  };
}

function raster(kind, w, h, seed) {
  const next = lcg(seed);
  const px = new Uint8ClampedArray(w * h * 4);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const i = (y * w + x) * 4;
      if (kind === "noise") {
        px[i] = next(); px[i + 1] = next(); px[i + 2] = next(); px[i + 3] = next();
      } else if (kind === "gradient") {
        px[i] = Math.floor((x * 255) / Math.max(1, w - 1));
        px[i + 1] = Math.floor((y * 255) / Math.max(1, h - 1));
        px[i + 2] = (x * 7 + y * 13) & 255;
        px[i + 3] = 255;
      } else {
        const v = (x >> 2) % 2 === (y >> 2) % 2 ? 230 : 20;
        px[i] = v; px[i + 1] = 255 - v; px[i + 2] = 128; px[i + 3] = 200;
      }
    }
  }
  return px;
}

const cases = [
  ["noise", 1, 1, 1], ["noise", 7, 3, 2], ["noise", 64, 48, 3], ["noise", 13, 64, 4],
  ["gradient", 64, 64, 0], ["gradient", 50, 10, 0], ["gradient", 64, 1, 0],
  ["checker", 32, 32, 0], ["checker", 64, 36, 0],
];
// The package takes the largest signed AC value where the format takes the
// largest absolute one, so a picture whose strongest component is negative
// gets a smaller maximum (and clipped components) from it. Vectors where
// this changes the hash are marked, computed here from the components.
function packageMaximumDiffers(rgba, w, h) {
  const lin = (b) => { const v = b / 255; return v <= 0.04045 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); };
  let largestAbs = 0, largestSigned = -Infinity;
  for (let j = 0; j < 3; j++) {
    for (let i = 0; i < 4; i++) {
      if (i === 0 && j === 0) continue;
      const sum = [0, 0, 0];
      for (let y = 0; y < h; y++) {
        for (let x = 0; x < w; x++) {
          const basis = Math.cos((Math.PI * i * x) / w) * Math.cos((Math.PI * j * y) / h);
          for (let c = 0; c < 3; c++) sum[c] += basis * lin(rgba[(y * w + x) * 4 + c]);
        }
      }
      for (const v of sum.map((v) => (v * 2) / (w * h))) {
        largestAbs = Math.max(largestAbs, Math.abs(v));
        largestSigned = Math.max(largestSigned, v);
      }
    }
  }
  const q = (m) => Math.max(0, Math.min(82, Math.floor(m * 166 - 0.5)));
  return q(largestAbs) !== q(largestSigned);
}

const out = cases.map(([kind, w, h, seed]) => {
  const rgba = raster(kind, w, h, seed);
  const hash = encode(rgba, w, h, 4, 3);
  return {
    name: `${kind}-${w}x${h}-${seed}`,
    width: w,
    height: h,
    rgba: Buffer.from(rgba).toString("base64"),
    hash,
    packageMaximumDiffers: packageMaximumDiffers(rgba, w, h),
    decoded: Buffer.from(decode(hash, 24, 24, 1)).toString("base64"),
  };
});
// Published hashes of other sizes decode too.
for (const hash of ["LEHV6nWB2yk8pyo0adR*.7kCMdnj", "00TI:j", "LGF5]+Yk^6#M@-5c,1J5@[or[Q6."]) {
  out.push({ name: `decode-${hash}`, hash, decoded: Buffer.from(decode(hash, 24, 24, 1)).toString("base64") });
}
process.stdout.write(JSON.stringify(out, null, 1) + "\n");
