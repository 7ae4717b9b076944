// Clipboard items as they travel through the relay: the content sealed under
// the group key with the epoch inside, and the record around it. Only the
// devices of the group can open an item; one sealed under another key or
// another epoch does not open.

import { aesGcmDecrypt, aesGcmEncrypt } from "../messaging/aes_gcm.js";
import { base64ToBytes, fromUtf8, utf8 } from "../messaging/bytes.js";
import { sha256Hex } from "../messaging/primitives.js";
import type { RandomBytes } from "../messaging/random.js";

export type ClipContent = { kind: "text"; text: string } | { kind: "image"; imageB64: string };

export type ClipItemKind = "text" | "image" | "unsynced";

/** One item on the relay; `origin`, `createdAt` and `expiresAt` are the relay's. */
export interface ClipItemRecord {
  groupId: string;
  itemId: string;
  keyEpoch: number;
  kind: ClipItemKind;
  ciphertext?: string;
  reason?: string;
  origin?: string;
  createdAt?: number;
  expiresAt?: number;
}

export const BAD_KEY = "clipCrypto: CGK must be 32 bytes (base64)";

function groupKey(cgk: string): Uint8Array | undefined {
  try {
    const key = base64ToBytes(cgk);
    return key.length === 32 ? key : undefined;
  } catch {
    return undefined;
  }
}

/** Seals the content for the group; throws BAD_KEY for a key that is not 32 bytes. */
export function sealClipItem(cgk: string, keyEpoch: number, content: ClipContent, random?: RandomBytes): string {
  const key = groupKey(cgk);
  if (!key) throw new Error(BAD_KEY);
  const body =
    content.kind === "text"
      ? { v: 1, keyEpoch, kind: "text", text: content.text }
      : { v: 1, keyEpoch, kind: "image", imageB64: content.imageB64 };
  return aesGcmEncrypt(key, utf8(JSON.stringify(body)), random);
}

/** The content of a sealed item of this group and epoch; undefined for anything else. */
export function openClipItem(cgk: string, keyEpoch: number, sealed: string): ClipContent | undefined {
  const key = groupKey(cgk);
  if (!key || typeof sealed !== "string") return undefined;
  let body: Record<string, unknown>;
  try {
    const value: unknown = JSON.parse(fromUtf8(aesGcmDecrypt(key, sealed)));
    if (typeof value !== "object" || value === null) return undefined;
    body = value as Record<string, unknown>;
  } catch {
    return undefined;
  }
  if (body.v !== 1 || body.keyEpoch !== keyEpoch) return undefined;
  if (body.kind === "text" && typeof body.text === "string") return { kind: "text", text: body.text };
  if (body.kind === "image" && typeof body.imageB64 === "string") return { kind: "image", imageB64: body.imageB64 };
  return undefined;
}

/** Tells contents apart without keeping them: "t:" or "i:" before the content, hashed. */
export function clipFingerprint(content: { kind: "text"; text?: string } | { kind: "image"; imageB64?: string }): string {
  return sha256Hex(content.kind === "text" ? `t:${content.text ?? ""}` : `i:${content.imageB64 ?? ""}`);
}
