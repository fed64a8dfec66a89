// Counts the distinct colours of a PNG screenshot's pixels (8-bit RGB or RGBA, all
// five row filters): prints one JSON line per file, {"file", "width", "height", "colours"}, or
// {"file", "error"}. Node's zlib and plain loops: a full phone screenshot (1071x2379) takes a
// few tens of milliseconds, where the Python reader takes many seconds.
// Usage: node png_colours.js FILE...
"use strict";
const fs = require("fs");
const zlib = require("zlib");

function decode(data) {
  const sig = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
  if (data.length < 8 || sig.some((b, i) => data[i] !== b)) throw new Error("not a PNG");
  let pos = 8, width = 0, height = 0, depth = 0, ctype = 0, interlace = 0;
  const idat = [];
  while (pos + 8 <= data.length) {
    const n = data.readUInt32BE(pos), kind = data.toString("latin1", pos + 4, pos + 8);
    const body = data.subarray(pos + 8, pos + 8 + n);
    if (kind === "IHDR") {
      width = body.readUInt32BE(0); height = body.readUInt32BE(4);
      depth = body[8]; ctype = body[9]; interlace = body[12];
    } else if (kind === "IDAT") {
      idat.push(body);
    }
    pos += 12 + n;
  }
  if (depth !== 8 || (ctype !== 2 && ctype !== 6) || interlace !== 0)
    throw new Error("expected 8-bit RGB or RGBA, not interlaced");
  const bpp = ctype === 2 ? 3 : 4, stride = width * bpp;
  const raw = zlib.inflateSync(Buffer.concat(idat));
  if (raw.length < height * (stride + 1)) throw new Error("truncated image data");
  const out = Buffer.alloc(height * stride);
  for (let y = 0; y < height; ++y) {
    const f = raw[y * (stride + 1)], src = y * (stride + 1) + 1, row = y * stride;
    for (let i = 0; i < stride; ++i) {
      const a = i >= bpp ? out[row + i - bpp] : 0;
      const b = y > 0 ? out[row - stride + i] : 0;
      const c = i >= bpp && y > 0 ? out[row - stride + i - bpp] : 0;
      let v = raw[src + i];
      if (f === 1) v += a;
      else if (f === 2) v += b;
      else if (f === 3) v += (a + b) >> 1;
      else if (f === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      } else if (f !== 0) throw new Error("bad row filter " + f);
      out[row + i] = v & 255;
    }
  }
  return { width, height, bpp, pixels: out };
}

for (const file of process.argv.slice(2)) {
  try {
    const { width, height, bpp, pixels } = decode(fs.readFileSync(file));
    const colours = new Set();
    for (let o = 0; o < pixels.length; o += bpp)
      colours.add((pixels[o] << 16) | (pixels[o + 1] << 8) | pixels[o + 2]);
    console.log(JSON.stringify({ file, width, height, colours: colours.size }));
  } catch (e) {
    console.log(JSON.stringify({ file, error: String(e.message) }));
  }
}
