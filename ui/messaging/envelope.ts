// The envelope: the JSON message sealed inside every frame between the PC
// and the phone, written with its members in a fixed order.

import { aesGcmDecrypt, aesGcmEncrypt } from "./aes_gcm.js";
import { fromUtf8, utf8 } from "./bytes.js";
import { ChannelError } from "./errors.js";
import { lookupType, type MessageTypeTable } from "./message_types.js";
import type { RandomBytes } from "./random.js";

export interface Envelope {
  v: 1;
  type: string;
  /** Base64 of 16 random bytes. */
  id: string;
  /** Sender's clock at sealing, ms since the epoch. */
  ts: number;
  /** Only in an answer: the id of the envelope answered. */
  replyTo?: string;
  /** Always present; null is allowed. */
  payload: unknown;
}

export function sealEnvelope(key: Uint8Array, envelope: Envelope, random?: RandomBytes): string {
  const ordered: Record<string, unknown> = { v: envelope.v, type: envelope.type, id: envelope.id, ts: envelope.ts };
  if (envelope.replyTo) ordered.replyTo = envelope.replyTo;
  ordered.payload = envelope.payload;
  return aesGcmEncrypt(key, utf8(JSON.stringify(ordered)), random);
}

/** Opens and checks a frame; every failure is a ChannelError "bad-frame". */
export function openEnvelope(key: Uint8Array, frame: string, types: MessageTypeTable): Envelope {
  let plaintext: Uint8Array;
  try {
    plaintext = aesGcmDecrypt(key, frame);
  } catch {
    throw new ChannelError("bad-frame", "frame failed to decrypt / authenticate");
  }
  let value: unknown;
  try {
    value = JSON.parse(fromUtf8(plaintext));
  } catch {
    throw new ChannelError("bad-frame", "frame plaintext is not an envelope");
  }
  if (
    typeof value !== "object" ||
    value === null ||
    Array.isArray(value) ||
    (value as Envelope).v !== 1 ||
    !lookupType(types, (value as Envelope).type) ||
    typeof (value as Envelope).id !== "string" ||
    typeof (value as Envelope).ts !== "number" ||
    !Object.hasOwn(value, "payload")
  ) {
    throw new ChannelError("bad-frame", "envelope is missing fields");
  }
  return value as Envelope;
}
