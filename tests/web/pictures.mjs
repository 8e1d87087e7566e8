// SPDX-License-Identifier: MIT
// The web stage's pictures, made here: the PNGs and BMPs byte by byte (each
// variant of the formats that a reader must get right: every depth,
// palettes with transparency, gamma, primaries, profiles, orientation,
// animation, bit fields, run-length coding, sides over 4096 px), the
// JPEGs, GIFs and WebPs by ImageMagick from pictures made here, EXIF
// orientations spliced into JPEGs. makePictures(FOLDER) writes them all and returns their names.
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';

// An ICC profile from Debian's icc-profiles-free, whose primaries differ
// from sRGB's: a picture tagged with it changes when the profile is used.
const PROFILE = '/usr/share/color/icc/compatibleWithAdobeRGB1998.icc';

// --- Samples -----------------------------------------------------------------------

// A deterministic pattern with gradients, edges and noise, every level in
// use: sample c (0..channels-1) of pixel (x, y), 0..top.
function sample(x, y, c, top, seed = 1) {
  let h = (x * 374761393 + y * 668265263 + c * 2147483647 + seed * 1274126177) >>> 0;
  h = Math.imul(h ^ (h >>> 13), 1274126177) >>> 0;
  const noise = (h >>> 24) & 15;
  const smooth = ((x * 7 + y * 3 + c * 40) % 256) + (x > 20 && y < 12 ? 90 : 0);
  return Math.round(((smooth + noise) % 256) * top / 255);
}

// --- PNG -----------------------------------------------------------------------------

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data = Buffer.alloc(0)) {
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const out = Buffer.alloc(4 + body.length + 4);
  out.writeUInt32BE(data.length, 0);
  body.copy(out, 4);
  out.writeUInt32BE(crc32(body), 4 + body.length);
  return out;
}
const u32 = (...values) => Buffer.concat(values.map((v) => {
  const b = Buffer.alloc(4);
  b.writeUInt32BE(v >>> 0);
  return b;
}));
const CHANNELS = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 };

// The zlib stream of a picture's rows, each with filter 0, samples packed
// as PNG packs them.
function pngData(width, height, type, depth, seed) {
  const channels = CHANNELS[type];
  const top = type === 3 ? (1 << depth) - 1 : 2 ** depth - 1;
  const rowBytes = Math.ceil(width * channels * depth / 8);
  const raw = Buffer.alloc(height * (1 + rowBytes));
  for (let y = 0; y < height; ++y) {
    const row = raw.subarray(y * (1 + rowBytes) + 1);
    let bit = 0;
    for (let x = 0; x < width; ++x) {
      for (let c = 0; c < channels; ++c) {
        let v = sample(x, y, c, top, seed);
        // Alpha: opaque, clear and between, in bands.
        if ((type === 4 || type === 6) && c === channels - 1) v = [top, 0, Math.round(top / 3), top][(x >> 3) & 3];
        if (depth === 16) {
          row.writeUInt16BE(v, bit / 8);
        } else if (depth === 8) {
          row[bit / 8] = v;
        } else {
          row[bit >> 3] |= v << (8 - depth - (bit & 7));
        }
        bit += depth;
      }
    }
  }
  return deflateSync(raw);
}

// A PNG: `extra` chunks before IDAT (and `after` chunks after it).
function png({ width = 45, height = 29, type, depth, extra = [], after = [], seed = 1 }) {
  const header = Buffer.concat([u32(width, height), Buffer.from([depth, type, 0, 0, 0])]);
  const chunks = [chunk('IHDR', header), ...extra];
  if (type === 3) {
    const colours = 1 << depth;
    const palette = Buffer.alloc(3 * colours);
    for (let i = 0; i < colours; ++i) {
      palette[3 * i] = (i * 97) & 255;
      palette[3 * i + 1] = (i * 57 + 30) & 255;
      palette[3 * i + 2] = 255 - ((i * 31) & 255);
    }
    const alpha = Buffer.from(Array.from({ length: Math.min(colours, 6) }, (_, i) => [0, 64, 128, 200, 255, 10][i]));
    chunks.push(chunk('PLTE', palette), chunk('tRNS', alpha));
  }
  chunks.push(chunk('IDAT', pngData(width, height, type, depth, seed)), ...after, chunk('IEND'));
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), ...chunks]);
}

// An APNG's frame control: the whole picture, frame number `sequence`.
const fcTL = (sequence, width, height) =>
  chunk('fcTL', Buffer.concat([u32(sequence, width, height, 0, 0), Buffer.from([0, 1, 0, 10, 0, 0])]));

// --- EXIF ----------------------------------------------------------------------------

// A TIFF structure with one tag, the orientation (big-endian).
function exifOrientation(orientation) {
  const tiff = Buffer.from([0x4d, 0x4d, 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, orientation, 0, 0,
                            0, 0, 0, 0]);
  return tiff;
}
// A JPEG with an APP1 EXIF segment after its start.
function withExif(jpeg, orientation) {
  const payload = Buffer.concat([Buffer.from('Exif\0\0', 'latin1'), exifOrientation(orientation)]);
  const segment = Buffer.alloc(4);
  segment.writeUInt16BE(0xffe1, 0);
  segment.writeUInt16BE(payload.length + 2, 2);
  return Buffer.concat([jpeg.subarray(0, 2), segment, payload, jpeg.subarray(2)]);
}

// --- BMP -----------------------------------------------------------------------------

// A BMP with a 40-byte header: `bits` 1, 4, 8 (a palette), 16 (555, or
// 565 by bit fields), 24 or 32; bottom-up unless `topDown`.
function bmp({ width = 45, height = 29, bits, masks = null, topDown = false, seed = 3 }) {
  const colours = bits <= 8 ? 1 << bits : 0;
  const rowBytes = Math.ceil(width * bits / 32) * 4;
  const headerBytes = 14 + 40 + (masks ? 12 : 0) + 4 * colours;
  const out = Buffer.alloc(headerBytes + rowBytes * height);
  out.write('BM', 0, 'latin1');
  out.writeUInt32LE(out.length, 2);
  out.writeUInt32LE(headerBytes, 10);
  out.writeUInt32LE(40, 14);
  out.writeInt32LE(width, 18);
  out.writeInt32LE(topDown ? -height : height, 22);
  out.writeUInt16LE(1, 26);
  out.writeUInt16LE(bits, 28);
  out.writeUInt32LE(masks ? 3 : 0, 30);
  out.writeUInt32LE(rowBytes * height, 34);
  out.writeUInt32LE(colours, 46);
  let at = 54;
  if (masks) {
    for (const mask of masks) at = out.writeUInt32LE(mask, at);
  }
  for (let i = 0; i < colours; ++i) {
    out[at++] = (i * 53) & 255;
    out[at++] = (i * 101 + 20) & 255;
    out[at++] = 255 - ((i * 29) & 255);
    out[at++] = 0;
  }
  for (let row = 0; row < height; ++row) {
    const y = topDown ? row : height - 1 - row;
    const line = out.subarray(headerBytes + row * rowBytes);
    for (let x = 0; x < width; ++x) {
      const [r, g, b] = [0, 1, 2].map((c) => sample(x, y, c, 255, seed));
      if (bits <= 8) {
        const index = sample(x, y, 0, colours - 1, seed);
        line[(x * bits) >> 3] |= index << (8 - bits - ((x * bits) & 7));
      } else if (bits === 16) {
        const v = masks ? (r >> 3) << 11 | (g >> 2) << 5 | b >> 3 : (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
        line.writeUInt16LE(v, 2 * x);
      } else {
        const at = x * bits / 8;
        line[at] = b;
        line[at + 1] = g;
        line[at + 2] = r;
      }
    }
  }
  return out;
}

// --- All of them ---------------------------------------------------------------------

export function makePictures(folder) {
  const files = new Map();
  const put = (name, bytes) => {
    writeFileSync(join(folder, name), bytes);
    files.set(name, true);
  };
  const magick = (name, ...args) => {
    execFileSync('convert', [...args, name], { cwd: folder });
    files.set(name.replace(/^[A-Z0-9]+:/, ''), true);
  };

  // PNG: every bit depth of grey; RGB of 8 and 16 bits; palettes with
  // transparency; grey and RGB with alpha.
  for (const depth of [1, 2, 4, 8, 16]) put(`grey${depth}.png`, png({ type: 0, depth }));
  put('rgb8.png', png({ type: 2, depth: 8 }));
  put('rgb16.png', png({ type: 2, depth: 16 }));
  for (const depth of [1, 2, 4, 8]) put(`palette${depth}-trns.png`, png({ type: 3, depth }));
  put('greyalpha8.png', png({ type: 4, depth: 8 }));
  put('greyalpha16.png', png({ type: 4, depth: 16 }));
  put('rgba8.png', png({ type: 6, depth: 8 }));
  put('rgba16.png', png({ type: 6, depth: 16 }));
  // Over 4096 px on a side (wider or taller than a graphics card's
  // largest texture), translucent, one of them of 16 bits.
  put('wide-rgba16.png', png({ width: 4133, height: 23, type: 6, depth: 16 }));
  put('tall-rgba8.png', png({ width: 19, height: 4111, type: 6, depth: 8 }));
  // Interlaced (Adam7), 8 and 16 bits.
  magick('PNG24:interlaced8.png', 'rgb8.png', '-interlace', 'PNG');
  magick('PNG48:interlaced16.png', 'rgb16.png', '-interlace', 'PNG');
  // Gamma 1.0; Adobe RGB's primaries; an ICC profile; EXIF orientation 6.
  put('gamma.png', png({ type: 2, depth: 8, extra: [chunk('gAMA', u32(100000))] }));
  put('chrm.png', png({ type: 2, depth: 8, extra: [chunk('gAMA', u32(45455)),
    chunk('cHRM', u32(31270, 32900, 64000, 33000, 21000, 71000, 15000, 6000))] }));
  put('iccp.png', png({ type: 2, depth: 8, extra: [chunk('iCCP', Buffer.concat([
    Buffer.from('Adobe\0\0', 'latin1'), deflateSync(readFileSync(PROFILE))]))] }));
  put('exif-orientation6.png', png({ type: 2, depth: 8, extra: [chunk('eXIf', exifOrientation(6))] }));
  // Animated: IDAT the first frame; and IDAT not a frame at all (the
  // frames come after it).
  const frame = (seed) => chunk('fdAT', Buffer.concat([u32(2), pngData(45, 29, 2, 8, seed)]));
  put('apng.png', png({ type: 2, depth: 8, extra: [chunk('acTL', u32(2, 0)), fcTL(0, 45, 29)],
                        after: [fcTL(1, 45, 29), frame(5)] }));
  put('apng-idat-apart.png', png({ type: 2, depth: 8, extra: [chunk('acTL', u32(1, 0))],
                                   after: [fcTL(0, 45, 29), Buffer.concat([
                                     chunk('fdAT', Buffer.concat([u32(1), pngData(45, 29, 2, 8, 7)]))])] }));

  // JPEG, from the RGB picture: baseline, progressive, CMYK, grey, with an
  // ICC profile; each EXIF orientation.
  magick('baseline.jpg', 'rgb8.png', '-quality', '85');
  magick('progressive.jpg', 'rgb8.png', '-quality', '90', '-interlace', 'JPEG', '-sampling-factor', '1x1');
  magick('cmyk.jpg', 'rgb8.png', '-colorspace', 'CMYK', '-quality', '90');
  magick('grey.jpg', 'rgb8.png', '-colorspace', 'Gray');
  magick('icc.jpg', 'rgb8.png', '-profile', PROFILE);
  const baseline = readFileSync(join(folder, 'baseline.jpg'));
  for (let orientation = 1; orientation <= 8; ++orientation) put(`exif${orientation}.jpg`, withExif(baseline, orientation));

  // BMP: every depth; 16 bits as 555 and as 565 bit fields; top-down; 32
  // bits with alpha (ImageMagick's v5 header); run-length coded, 8 and 4
  // bits.
  for (const bits of [1, 4, 8, 24, 32]) put(`bmp${bits}.bmp`, bmp({ bits }));
  put('bmp16-555.bmp', bmp({ bits: 16 }));
  put('bmp16-565.bmp', bmp({ bits: 16, masks: [0xf800, 0x07e0, 0x001f] }));
  put('bmp24-top-down.bmp', bmp({ bits: 24, topDown: true }));
  magick('BMP:bmp32-alpha.bmp', 'rgba8.png');
  magick('BMP3:bmp-rle8.bmp', 'rgb8.png', '-colors', '200', '-compress', 'RLE');
  magick('BMP3:bmp-rle4.bmp', 'rgb8.png', '-colors', '16', '-depth', '4', '-compress', 'RLE');

  // GIF: two frames (the first is read); one with a transparent colour.
  magick('frames.gif', '-delay', '20', '(', 'rgb8.png', '-colors', '64', ')', '(', '-size', '45x29', 'xc:#30d030', ')');
  magick('transparent.gif', 'rgba8.png', '-colors', '32');
  // WebP: lossy, lossless, lossy with alpha.
  magick('lossy.webp', 'rgb8.png', '-quality', '75');
  magick('lossless.webp', 'rgb8.png', '-define', 'webp:lossless=true');
  magick('alpha.webp', 'rgba8.png', '-quality', '80');

  // Names: one to be made an identifier, one not ASCII, one that starts
  // with a dash.
  put('1st logo (v2).png', png({ type: 2, depth: 8, seed: 4 }));
  put('nuit étoilée.png', png({ type: 0, depth: 8, seed: 5 }));
  put('-dash.png', png({ type: 2, depth: 8, seed: 6 }));
  // Refused: not a picture, whatever its name says; a PNG cut short.
  put('document.png', '%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n');
  put('cut.png', png({ type: 2, depth: 8 }).subarray(0, 200));
  return [...files.keys()];
}
