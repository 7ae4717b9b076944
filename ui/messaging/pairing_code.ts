// The eight-character pairing code: drawing it, reading it back from what
// the user typed, showing it, and the rendezvous mailbox it names.

import { concatBytes, utf8 } from "./bytes.js";
import { PairingError } from "./errors.js";
import { sha256Hex } from "./primitives.js";
import type { RandomBytes } from "./random.js";

/** Crockford's Base32: no I, L, O or U. */
export const CODE_ALPHABET = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
const CODE_LENGTH = 8;

export const RENDEZVOUS_LABEL = "quib-pairing/1/sas-rendezvous";
export const QR_PREFIX = "QUIB-PAIR:";

/** Eight characters; 256 is a multiple of 32, so each is equally likely. */
export function drawPairingCode(random: RandomBytes): string {
  let code = "";
  for (const byte of random(CODE_LENGTH)) code += CODE_ALPHABET[byte % 32]!;
  return code;
}

/**
 * Reads a typed or displayed code: case, dashes and spaces do not matter,
 * and the letters people confuse with digits (O, I, L) or with V (U) count
 * as those.
 */
export function normalizePairingCode(text: string): string {
  const code = text
    .toUpperCase()
    .replace(/O/g, "0")
    .replace(/[IL]/g, "1")
    .replace(/U/g, "V")
    .replace(/[^0-9A-Z]/g, "");
  if (code.length !== CODE_LENGTH || [...code].some((c) => !CODE_ALPHABET.includes(c))) {
    throw new PairingError("bad-payload", "that is not a valid pairing code");
  }
  return code;
}

/** "ABCDEFGH" → "ABCD-EFGH". */
export function formatPairingCode(code: string): string {
  return `${code.slice(0, 4)}-${code.slice(4)}`;
}

export function pairingQrText(code: string): string {
  return QR_PREFIX + code;
}

/** Lower-case hex SHA-256 of the label followed directly by the code. */
export function rendezvousMailbox(code: string): string {
  return sha256Hex(concatBytes(utf8(RENDEZVOUS_LABEL), utf8(code)));
}
