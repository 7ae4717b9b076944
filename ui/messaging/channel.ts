// SecureChannel: seals outgoing envelopes and judges incoming ones
// (authenticity, freshness, replay, direction, capability) for one session
// and one local role.
//
// send and receive are synchronous from start to end, so no other task can
// run between the replay check and remembering an id.

import { bytesToBase64 } from "./bytes.js";
import { systemNow, type Now } from "./clock.js";
import { openEnvelope, sealEnvelope, type Envelope } from "./envelope.js";
import { ChannelError } from "./errors.js";
import {
  MessageTypes,
  defaultCapabilities,
  lookupType,
  peerRole,
  type Capabilities,
  type MessageTypeTable,
  type Role,
} from "./message_types.js";
import { systemRandomBytes, type RandomBytes } from "./random.js";
import type { ChannelKeys } from "./session_keys.js";

export type RefusalReason = "bad-frame" | "replay" | "stale" | "reserved" | "bad-direction" | "capability-off";

export type Decision =
  | { status: "deliver" | "needs-approval"; message: Envelope }
  | { status: "refused"; reason: "bad-frame" }
  | { status: "refused"; reason: Exclude<RefusalReason, "bad-frame">; message: Envelope };

export interface SentEnvelope {
  id: string;
  frame: string;
  message: Envelope;
}

export interface SecureChannelOptions {
  role: Role;
  keys: ChannelKeys;
  /** Defaults to every non-reserved type with its default setting. */
  capabilities?: Capabilities;
  /** Oldest accepted envelope age (default 15 minutes). */
  maxAgeMs?: number;
  /** Furthest accepted envelope time ahead of our clock (default 5 minutes). */
  maxSkewMs?: number;
  /** How many accepted ids are remembered against replay (default 512). */
  replayWindow?: number;
  now?: Now;
  random?: RandomBytes;
  /** The type table to judge by; the standard one unless a caller extends it. */
  messageTypes?: MessageTypeTable;
}

const ID_BYTES = 16;

export class SecureChannel {
  readonly role: Role;
  readonly maxAgeMs: number;
  readonly maxSkewMs: number;
  readonly replayWindow: number;
  private readonly sealKey: Uint8Array;
  private readonly openKey: Uint8Array;
  private readonly types: MessageTypeTable;
  private readonly now: Now;
  private readonly random: RandomBytes;
  private caps: Capabilities;
  private readonly seen = new Set<string>();
  private readonly seenOrder: string[] = [];

  constructor(options: SecureChannelOptions) {
    this.role = options.role;
    const { masterToSlave, slaveToMaster } = options.keys;
    this.sealKey = (options.role === "master" ? masterToSlave : slaveToMaster).slice();
    this.openKey = (options.role === "master" ? slaveToMaster : masterToSlave).slice();
    this.types = options.messageTypes ?? MessageTypes;
    this.caps = { ...(options.capabilities ?? defaultCapabilities(this.types)) };
    this.maxAgeMs = options.maxAgeMs ?? 15 * 60 * 1000;
    this.maxSkewMs = options.maxSkewMs ?? 5 * 60 * 1000;
    this.replayWindow = options.replayWindow ?? 512;
    this.now = options.now ?? systemNow;
    this.random = options.random ?? systemRandomBytes;
  }

  /** Seals a new envelope. Capabilities are not consulted for sending. */
  send(type: string, payload: unknown, options: { replyTo?: string } = {}): SentEnvelope {
    const info = lookupType(this.types, type);
    if (!info) throw new ChannelError("unknown-type", `unknown message type ${type}`);
    if (info.reserved) throw new ChannelError("reserved", `${type} is reserved for a later phase`);
    if (!info.from.includes(this.role)) {
      throw new ChannelError("bad-direction", `${this.role} may not originate ${type}`);
    }
    const message: Envelope = { v: 1, type, id: bytesToBase64(this.random(ID_BYTES)), ts: this.now(), payload };
    if (options.replyTo) message.replyTo = options.replyTo;
    // The payload key must always be present; an absent payload goes as null.
    if (message.payload === undefined) message.payload = null;
    const frame = sealEnvelope(this.sealKey, message, this.random);
    return { id: message.id, frame, message };
  }

  /** Judges one frame. Never throws; a refusal leaves the channel unchanged. */
  receive(frame: string): Decision {
    let message: Envelope;
    try {
      message = openEnvelope(this.openKey, frame, this.types);
    } catch {
      return { status: "refused", reason: "bad-frame" };
    }
    if (this.seen.has(message.id)) return { status: "refused", reason: "replay", message };
    const age = this.now() - message.ts;
    if (age > this.maxAgeMs || age < -this.maxSkewMs) return { status: "refused", reason: "stale", message };
    const info = lookupType(this.types, message.type)!;
    if (info.reserved) return { status: "refused", reason: "reserved", message };
    if (!info.from.includes(peerRole(this.role))) return { status: "refused", reason: "bad-direction", message };
    if (!(Object.hasOwn(this.caps, message.type) && this.caps[message.type] === true)) {
      return { status: "refused", reason: "capability-off", message };
    }
    this.remember(message.id);
    const approval = this.role === "master" && info.masterApproval;
    return { status: approval ? "needs-approval" : "deliver", message };
  }

  /** Turns a known, non-reserved type on or off; other names are ignored. */
  setCapability(type: string, on: boolean): void {
    const info = lookupType(this.types, type);
    if (!info || info.reserved) return;
    this.caps = { ...this.caps, [type]: on };
  }

  getCapabilities(): Capabilities {
    return { ...this.caps };
  }

  private remember(id: string): void {
    this.seen.add(id);
    this.seenOrder.push(id);
    while (this.seenOrder.length > this.replayWindow) {
      this.seen.delete(this.seenOrder.shift()!);
    }
  }
}
