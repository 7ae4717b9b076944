// Hashing, key derivation and key agreement, all synchronous (noble), so the
// callers can run them without yielding to other tasks.

import { x25519 } from "@noble/curves/ed25519.js";
import { hkdf } from "@noble/hashes/hkdf.js";
import { sha256 as nobleSha256 } from "@noble/hashes/sha2.js";
import { bytesToHex, utf8 } from "./bytes.js";

export function sha256(data: Uint8Array): Uint8Array<ArrayBuffer> {
  return nobleSha256(data);
}

/** Lower-case hex SHA-256 of bytes, or of a text taken as UTF-8. */
export function sha256Hex(data: Uint8Array | string): string {
  return bytesToHex(sha256(typeof data === "string" ? utf8(data) : data));
}

/** HKDF-SHA-256 (RFC 5869). Throws when `length` exceeds 255 * 32 bytes. */
export function hkdfSha256(ikm: Uint8Array, salt: Uint8Array, info: Uint8Array, length: number): Uint8Array<ArrayBuffer> {
  return hkdf(nobleSha256, ikm, salt, info, length);
}

/** The X25519 public key (RFC 7748) of a 32-byte private key. */
export function x25519PublicKey(privateKey: Uint8Array): Uint8Array<ArrayBuffer> {
  if (privateKey.length !== 32) throw new Error("X25519 private key must be 32 bytes");
  return x25519.getPublicKey(privateKey);
}

export const ZERO_SHARED_SECRET = "X25519 shared secret is all zero";

/**
 * X25519 (RFC 7748) of a private key and the peer's public key. A result of
 * all zeros means the peer sent a low-order point, which would make the key
 * predictable to anyone: it is refused. The library already refuses the
 * points that lead there before multiplying; the check on the result stays
 * as the rule itself.
 */
export function x25519SharedSecret(privateKey: Uint8Array, peerPublicKey: Uint8Array): Uint8Array<ArrayBuffer> {
  if (privateKey.length !== 32) throw new Error("X25519 private key must be 32 bytes");
  if (peerPublicKey.length !== 32) throw new Error("X25519 public key must be 32 bytes");
  let shared: Uint8Array<ArrayBuffer>;
  try {
    shared = x25519.scalarMult(privateKey, peerPublicKey);
  } catch {
    // With both lengths checked, the only refusal left is a low-order point.
    throw new Error(ZERO_SHARED_SECRET);
  }
  if (shared.every((b) => b === 0)) throw new Error(ZERO_SHARED_SECRET);
  return shared;
}
