// The sealing primitive: AES-256-GCM with a fresh 12-byte nonce, no
// associated data, written as Base64 of nonce || ciphertext || tag.

import { gcm } from "@noble/ciphers/aes.js";
import { base64ToBytes, bytesToBase64, concatBytes } from "./bytes.js";
import { systemRandomBytes, type RandomBytes } from "./random.js";

const NONCE_BYTES = 12;
const TAG_BYTES = 16;

export function aesGcmEncrypt(key: Uint8Array, plaintext: Uint8Array, random: RandomBytes = systemRandomBytes): string {
  if (key.length !== 32) throw new Error("aesGcmEncrypt: key must be 32 bytes (AES-256)");
  const nonce = random(NONCE_BYTES);
  const sealed = gcm(key, nonce).encrypt(plaintext);
  return bytesToBase64(concatBytes(nonce, sealed));
}

/** Opens a sealed text; throws when it is malformed or fails authentication. */
export function aesGcmDecrypt(key: Uint8Array, sealed: string): Uint8Array {
  if (key.length !== 32) throw new Error("aesGcmDecrypt: key must be 32 bytes (AES-256)");
  let raw: Uint8Array;
  try {
    raw = base64ToBytes(sealed);
  } catch {
    throw new Error("aesGcmDecrypt: ciphertext too short / corrupt");
  }
  if (raw.length < NONCE_BYTES + TAG_BYTES) {
    throw new Error("aesGcmDecrypt: ciphertext too short / corrupt");
  }
  return gcm(key, raw.subarray(0, NONCE_BYTES)).decrypt(raw.subarray(NONCE_BYTES));
}
