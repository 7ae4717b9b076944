// Item ids a device gives its clipboard items: "d-" on this PC, the time in
// base 36, "-", and six random base-36 digits.

import { systemRandomBytes, type RandomBytes } from "../messaging/random.js";

export function newItemId(now: number, random: RandomBytes = systemRandomBytes, prefix = "d"): string {
  // A fraction from 48 random bits, read as base-36 digits after the point.
  const bytes = random(6);
  let fraction = 0;
  for (const byte of bytes) fraction = (fraction + byte) / 256;
  let digits = "";
  for (let i = 0; i < 6; i++) {
    fraction *= 36;
    const digit = Math.floor(fraction);
    digits += digit.toString(36);
    fraction -= digit;
  }
  return `${prefix}-${now.toString(36)}-${digits}`;
}
