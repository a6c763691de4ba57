// Reads the PNG files of the screenshots (8 bits a channel, grey, RGB or RGBA, not interlaced:
// what Chromium and the window build write) and measures colours in them.
import { readFileSync } from 'node:fs';
import { inflateSync } from 'node:zlib';

const CHANNELS = { 0: 1, 2: 3, 4: 2, 6: 4 };

export function ReadPng(file) {
  const buf = readFileSync(file);
  if (buf.readUInt32BE(0) !== 0x89504e47) throw new Error(`${file}: not a PNG`);
  let at = 8;
  let width = 0, height = 0, depth = 0, type = 0, interlace = 0;
  const idat = [];
  while (at < buf.length) {
    const len = buf.readUInt32BE(at);
    const kind = buf.toString('latin1', at + 4, at + 8);
    const body = buf.subarray(at + 8, at + 8 + len);
    if (kind === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      depth = body[8];
      type = body[9];
      interlace = body[12];
    } else if (kind === 'IDAT') {
      idat.push(body);
    } else if (kind === 'IEND') {
      break;
    }
    at += 12 + len;
  }
  const channels = CHANNELS[type];
  if (depth !== 8 || !channels || interlace) throw new Error(`${file}: PNG type ${type}/${depth}/${interlace} not read here`);
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const data = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = data.subarray(y * stride, (y + 1) * stride);
    const prev = y > 0 ? data.subarray((y - 1) * stride, y * stride) : null;
    for (let i = 0; i < stride; ++i) {
      const a = i >= channels ? out[i - channels] : 0;
      const b = prev ? prev[i] : 0;
      const c = prev && i >= channels ? prev[i - channels] : 0;
      let v = line[i];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[i] = v & 0xff;
    }
  }
  return { width, height, channels, data };
}

function Rgb(img, x, y) {
  const i = (y * img.width + x) * img.channels;
  if (img.channels < 3) return [img.data[i], img.data[i], img.data[i]];
  return [img.data[i], img.data[i + 1], img.data[i + 2]];
}

// The mean colour of a region given in fractions of the picture ({x0, y0, x1, y1} in 0..1).
export function MeanColour(img, r) {
  const x0 = Math.floor(r.x0 * img.width), x1 = Math.max(x0 + 1, Math.floor(r.x1 * img.width));
  const y0 = Math.floor(r.y0 * img.height), y1 = Math.max(y0 + 1, Math.floor(r.y1 * img.height));
  const sum = [0, 0, 0];
  for (let y = y0; y < y1; ++y)
    for (let x = x0; x < x1; ++x) {
      const c = Rgb(img, x, y);
      sum[0] += c[0], sum[1] += c[1], sum[2] += c[2];
    }
  const n = (x1 - x0) * (y1 - y0);
  return sum.map((s) => s / n);
}

// The spread of brightness over the picture: a blank (one-colour) picture has about 0.
export function BrightnessSpread(img) {
  let sum = 0, sq = 0, n = 0;
  const step = Math.max(1, Math.floor(Math.min(img.width, img.height) / 200));
  for (let y = 0; y < img.height; y += step)
    for (let x = 0; x < img.width; x += step) {
      const [r, g, b] = Rgb(img, x, y);
      const l = 0.299 * r + 0.587 * g + 0.114 * b;
      sum += l, sq += l * l, ++n;
    }
  const mean = sum / n;
  return Math.sqrt(Math.max(0, sq / n - mean * mean));
}

export function ColourDistance(a, b) {
  return Math.max(...a.map((v, i) => Math.abs(v - b[i])));
}
