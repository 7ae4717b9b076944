// A minimal PNG writer for two-colour pictures (the pairing QR code): a
// 1-bit palette image in stored (uncompressed) deflate blocks. Small enough
// at QR sizes, and it needs no canvas.

import { bytesToBase64 } from "../messaging/bytes.js";

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes: Uint8Array): number {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff]! ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function adler32(bytes: Uint8Array): number {
  let a = 1;
  let b = 0;
  for (const byte of bytes) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return ((b << 16) | a) >>> 0;
}

function u32(value: number): number[] {
  return [(value >>> 24) & 0xff, (value >>> 16) & 0xff, (value >>> 8) & 0xff, value & 0xff];
}

function chunk(type: string, data: Uint8Array): number[] {
  const body = new Uint8Array(4 + data.length);
  for (let i = 0; i < 4; i++) body[i] = type.charCodeAt(i);
  body.set(data, 4);
  return [...u32(data.length), ...body, ...u32(crc32(body))];
}

/** zlib stream of stored blocks (at most 65535 bytes each). */
function zlibStored(data: Uint8Array): Uint8Array {
  const out: number[] = [0x78, 0x01];
  let offset = 0;
  do {
    const length = Math.min(65535, data.length - offset);
    const final = offset + length >= data.length ? 1 : 0;
    out.push(final, length & 0xff, length >>> 8, ~length & 0xff, (~length >>> 8) & 0xff);
    for (let i = 0; i < length; i++) out.push(data[offset + i]!);
    offset += length;
  } while (offset < data.length);
  out.push(...u32(adler32(data)));
  return Uint8Array.from(out);
}

function rgb(hex: string): number[] {
  const value = Number.parseInt(hex.replace(/^#/, ""), 16);
  return [(value >>> 16) & 0xff, (value >>> 8) & 0xff, value & 0xff];
}

/**
 * A `width` × `height` PNG where `dark(x, y)` picks the dark colour for a
 * pixel and every other pixel is light; colours as "#RRGGBB".
 */
export function twoColourPng(
  width: number,
  height: number,
  dark: (x: number, y: number) => boolean,
  colours: { dark: string; light: string },
): Uint8Array {
  const stride = Math.ceil(width / 8);
  const raw = new Uint8Array(height * (1 + stride));
  for (let y = 0; y < height; y++) {
    const row = y * (1 + stride); // filter byte 0 (none) first
    for (let x = 0; x < width; x++) {
      if (dark(x, y)) raw[row + 1 + (x >>> 3)]! |= 0x80 >>> (x & 7);
    }
  }
  const header = Uint8Array.from([...u32(width), ...u32(height), 1, 3, 0, 0, 0]);
  const palette = Uint8Array.from([...rgb(colours.light), ...rgb(colours.dark)]);
  return Uint8Array.from([
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a,
    ...chunk("IHDR", header),
    ...chunk("PLTE", palette),
    ...chunk("IDAT", zlibStored(raw)),
    ...chunk("IEND", new Uint8Array(0)),
  ]);
}

export function pngDataUrl(png: Uint8Array): string {
  return `data:image/png;base64,${bytesToBase64(png)}`;
}
