import jsQR from "jsqr";
import { PNG } from "pngjs";
import { describe, expect, it } from "vitest";
import { base64ToBytes } from "../messaging/bytes.js";
import { QR_SIZE, qrModules, qrPngDataUrl } from "./qr";

function decodePng(dataUrl: string) {
  expect(dataUrl.startsWith("data:image/png;base64,")).toBe(true);
  return PNG.sync.read(Buffer.from(base64ToBytes(dataUrl.slice("data:image/png;base64,".length))));
}

/** Adds a white quiet zone, as the page's frame does, and reads the code. */
function readQr(png: PNG): string | undefined {
  const pad = 24;
  const size = png.width + 2 * pad;
  const rgba = new Uint8ClampedArray(size * size * 4).fill(255);
  for (let y = 0; y < png.height; y++) {
    rgba.set(png.data.subarray(y * png.width * 4, (y + 1) * png.width * 4), ((y + pad) * size + pad) * 4);
  }
  return jsQR(rgba, size, size)?.data;
}

describe("pairing QR", () => {
  it("is a 168-pixel PNG without margin, in the two colours, that reads back as the text", () => {
    const png = decodePng(qrPngDataUrl("QUIB-PAIR:7K3QM9XA"));
    expect([png.width, png.height]).toEqual([QR_SIZE, QR_SIZE]);
    const colours = new Set<string>();
    for (let i = 0; i < png.data.length; i += 4) colours.add([...png.data.subarray(i, i + 3)].join(","));
    expect([...colours].sort()).toEqual(["22,35,62", "255,255,255"]);
    // Margin 0: the finder pattern starts in the very first pixel.
    expect([...png.data.subarray(0, 3)]).toEqual([22, 35, 62]);
    expect(readQr(png)).toBe("QUIB-PAIR:7K3QM9XA");
  });

  it("uses the smallest version: 21 modules for the pairing text, 8 pixels each", () => {
    expect(qrModules("QUIB-PAIR:7K3QM9XA")).toHaveLength(21);
  });

  it("still encodes texts outside the alphanumeric set", () => {
    expect(readQr(decodePng(qrPngDataUrl("quib pair? ünïcode")))).toBe("quib pair? ünïcode");
  });
});
