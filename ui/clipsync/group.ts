// The clipboard group the phone hands out: its id, its 32-byte key and the
// key's epoch. A group is checked as it arrives and stored as compact JSON;
// an older epoch of the stored group never replaces a newer one.

import { base64ToBytes } from "../messaging/bytes.js";
import type { Invoke } from "../messaging/host.js";

export interface ClipGroup {
  groupId: string;
  /** Base64 of the 32-byte AES-256 group key. */
  cgk: string;
  keyEpoch: number;
}

const KEY_BYTES = 32;

/** Whether the text is standard Base64 of exactly 32 bytes. */
export function isGroupKey(cgk: string): boolean {
  try {
    return base64ToBytes(cgk).length === KEY_BYTES;
  } catch {
    return false;
  }
}

/** The group held by the value, with only its three fields, or undefined. */
export function validateClipGroup(value: unknown): ClipGroup | undefined {
  if (typeof value !== "object" || value === null) return undefined;
  const { groupId, cgk, keyEpoch } = value as Record<string, unknown>;
  if (typeof groupId !== "string" || groupId === "") return undefined;
  if (typeof cgk !== "string") return undefined;
  if (typeof keyEpoch !== "number" || !Number.isInteger(keyEpoch) || keyEpoch < 1) return undefined;
  if (!isGroupKey(cgk)) return undefined;
  return { groupId, cgk, keyEpoch };
}

/**
 * The stored group as it was written; nothing when none is stored or the
 * text is not JSON. A failing command reaches the caller.
 */
export async function loadClipGroup(invoke: Invoke): Promise<ClipGroup | undefined> {
  const text = await invoke("clip_group_load");
  if (typeof text !== "string") return undefined;
  try {
    const value: unknown = JSON.parse(text);
    return typeof value === "object" && value !== null ? (value as ClipGroup) : undefined;
  } catch {
    return undefined;
  }
}

/** Takes a "clip-key" payload; answers the group now in force, or undefined for a bad payload. */
export async function acceptClipKey(invoke: Invoke, payload: unknown): Promise<ClipGroup | undefined> {
  const offered = validateClipGroup(payload);
  if (!offered) return undefined;
  const stored = await loadClipGroup(invoke);
  if (stored && stored.groupId === offered.groupId && stored.keyEpoch > offered.keyEpoch) return stored;
  const json = JSON.stringify({ groupId: offered.groupId, cgk: offered.cgk, keyEpoch: offered.keyEpoch });
  await invoke("clip_group_save", { json });
  return offered;
}
