// One-time codes (RFC 6238 TOTP over RFC 4226 HOTP) from the `totp` text the
// phone sends with a login: an otpauth:// URI or a bare Base32 secret.

import { hmac } from "@noble/hashes/hmac.js";
import { sha1 } from "@noble/hashes/legacy.js";
import { sha256, sha512 } from "@noble/hashes/sha2.js";

export type OtpAlgorithm = "SHA1" | "SHA256" | "SHA512";

export interface OtpConfig {
  /** Base32, upper case, without padding. */
  secret: string;
  issuer?: string;
  account?: string;
  algorithm: OtpAlgorithm;
  digits: 6 | 7 | 8;
  /** Seconds. */
  period: number;
}

export interface OtpNow {
  code: string;
  /** From `period` down to 1. */
  secondsLeft: number;
  period: number;
}

const ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
export const INVALID_BASE32 = "invalid base32 secret";

export function base32Decode(text: string): Uint8Array {
  // Grouping first: padding may be followed by white space too.
  const clean = text.toUpperCase().replace(/[\s-]/g, "").replace(/=+$/, "");
  if (clean === "") throw new Error(INVALID_BASE32);
  const out = new Uint8Array(Math.floor((clean.length * 5) / 8));
  let bits = 0;
  let value = 0;
  let index = 0;
  for (const char of clean) {
    const digit = ALPHABET.indexOf(char);
    if (digit < 0) throw new Error(INVALID_BASE32);
    value = ((value << 5) | digit) & 0xffff;
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out[index++] = (value >>> bits) & 0xff;
    }
  }
  return out;
}

export function base32Encode(bytes: Uint8Array): string {
  let out = "";
  let bits = 0;
  let value = 0;
  for (const byte of bytes) {
    value = ((value << 8) | byte) & 0xffff;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out += ALPHABET[(value >>> bits) & 31];
    }
  }
  if (bits > 0) out += ALPHABET[(value << (5 - bits)) & 31];
  return out;
}

/** The secret in its stored form; undefined when it is not Base32 or holds no byte (one character decodes to none). */
function reencoded(secret: string): string | undefined {
  let bytes: Uint8Array;
  try {
    bytes = base32Decode(secret);
  } catch {
    return undefined;
  }
  return bytes.length === 0 ? undefined : base32Encode(bytes);
}

/** "+" is a space; a malformed escape leaves the raw text. */
function decodeComponent(text: string): string {
  const spaced = text.replace(/\+/g, " ");
  try {
    return decodeURIComponent(spaced);
  } catch {
    return spaced;
  }
}

/** The leading decimal digits of `text`, or NaN without any. */
function leadingInteger(text: string): number {
  const match = /^\d+/.exec(text);
  return match ? Number(match[0]) : Number.NaN;
}

function parseUri(text: string): OtpConfig | undefined {
  const match = /^otpauth:\/\/totp\/([^?]*)(?:\?(.*))?$/is.exec(text);
  if (!match) return undefined;
  const label = decodeComponent(match[1]!);
  const params = new Map<string, string>();
  for (const part of (match[2] ?? "").split("&")) {
    if (part === "") continue;
    const eq = part.indexOf("=");
    const key = (eq < 0 ? part : part.slice(0, eq)).toLowerCase();
    if (!params.has(key)) params.set(key, eq < 0 ? "" : decodeComponent(part.slice(eq + 1)));
  }

  const secret = params.get("secret");
  if (!secret) return undefined;
  const stored = reencoded(secret);
  if (stored === undefined) return undefined;

  let labelIssuer = "";
  let account = label.trim();
  const colon = label.indexOf(":");
  if (colon >= 0) {
    labelIssuer = label.slice(0, colon).trim();
    account = label.slice(colon + 1).trim();
  }
  const issuer = (params.get("issuer") ?? "").trim() || labelIssuer;

  const algorithm = (params.get("algorithm") ?? "").toUpperCase().replace("-", "");
  const digits = leadingInteger(params.get("digits") ?? "6");
  const period = leadingInteger(params.get("period") ?? "30");
  return {
    secret: stored,
    ...(issuer ? { issuer } : {}),
    ...(account ? { account } : {}),
    algorithm: algorithm === "SHA256" || algorithm === "SHA512" ? algorithm : "SHA1",
    digits: digits === 7 || digits === 8 ? digits : 6,
    period: Number.isFinite(period) && period > 0 ? period : 30,
  };
}

/** The two-factor settings in the phone's `totp` text, or undefined when there are none or they are unusable. */
export function parseOtpSource(text: string | null | undefined): OtpConfig | undefined {
  if (typeof text !== "string" || text.trim() === "") return undefined;
  const trimmed = text.trim();
  if (/^otpauth:\/\//i.test(trimmed)) return parseUri(trimmed);
  const secret = reencoded(trimmed);
  return secret === undefined ? undefined : { secret, algorithm: "SHA1", digits: 6, period: 30 };
}

const HASHES = { SHA1: sha1, SHA256: sha256, SHA512: sha512 };

export function totpNow(config: OtpConfig, timeMs: number): OtpNow {
  const seconds = Math.floor(timeMs / 1000);
  const counter = Math.floor(seconds / config.period);
  const message = new Uint8Array(8);
  new DataView(message.buffer).setBigUint64(0, BigInt(counter));
  const mac = hmac(HASHES[config.algorithm], base32Decode(config.secret), message);
  const offset = mac[mac.length - 1]! & 0x0f;
  const value = new DataView(mac.buffer, mac.byteOffset).getUint32(offset) & 0x7fffffff;
  const code = (value % 10 ** config.digits).toString().padStart(config.digits, "0");
  return { code, secondsLeft: config.period - (seconds % config.period), period: config.period };
}

/** The code split after its larger first half: "123 456", "1234 567", "1234 5678". */
export function splitCode(code: string): string {
  const head = Math.ceil(code.length / 2);
  return `${code.slice(0, head)} ${code.slice(head)}`;
}
