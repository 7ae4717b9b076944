// The pairing QR code: error-correction level M, the smallest version that
// holds the text, drawn without a quiet zone (the page's white frame gives
// it) as a PNG data URL.

import qrcode from "qrcode-generator";
import { pngDataUrl, twoColourPng } from "./png";

export const QR_SIZE = 168;
export const QR_DARK = "#16233E";
export const QR_LIGHT = "#FFFFFF";

// Texts in the QR alphanumeric set (the pairing text is one) take the
// denser mode, so the code stays at the smallest version.
const ALPHANUMERIC = /^[0-9A-Z $%*+\-./:]*$/;

// Any other text goes as UTF-8 bytes (the library's default keeps only the
// low byte of each character).
qrcode.stringToBytes = (text: string) => [...new TextEncoder().encode(text)];

/** The QR modules of `text`, row by row; true is dark. */
export function qrModules(text: string): boolean[][] {
  const qr = qrcode(0, "M");
  qr.addData(text, ALPHANUMERIC.test(text) ? "Alphanumeric" : "Byte");
  qr.make();
  const count = qr.getModuleCount();
  return Array.from({ length: count }, (_, row) => Array.from({ length: count }, (_, col) => qr.isDark(row, col)));
}

/** The QR code of `text` as a `size` × `size` PNG data URL, margin 0. */
export function qrPngDataUrl(text: string, size = QR_SIZE): string {
  const modules = qrModules(text);
  const count = modules.length;
  const at = (pixel: number) => Math.floor((pixel * count) / size);
  return pngDataUrl(twoColourPng(size, size, (x, y) => modules[at(y)]![at(x)]!, { dark: QR_DARK, light: QR_LIGHT }));
}
