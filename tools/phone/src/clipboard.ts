// The phone as one more device of the clipboard group: present in it, sharing
// texts and images sealed under the group key, and reading what the others
// shared. Items are sealed and opened with the same code as the PC's page.

import { capturePolicy } from "../../../ui/clipsync/capture_policy.js";
import { openClipItem, sealClipItem, type ClipContent, type ClipItemRecord } from "../../../ui/clipsync/item.js";
import { newItemId } from "../../../ui/clipsync/item_id.js";
import { systemRandomBytes, type Invoke, type RandomBytes, type Sleep } from "../../../ui/messaging/index.js";
import { PhoneError, describeError } from "./errors.js";
import type { Emit, ListedClip } from "./events.js";

export type { ListedClip } from "./events.js";
import type { PhoneState } from "./state.js";

export interface PhoneClipGroup {
  groupId: string;
  cgk: string;
  keyEpoch: number;
}

/** How often a present device renews its presence (the relay forgets it after 60 s). */
export const PRESENCE_RENEW_MS = 20_000;

/** The group named, or the only one this phone has handed out. */
export function clipGroupOf(state: PhoneState, wanted?: string): PhoneClipGroup {
  const ids = Object.keys(state.clipGroups);
  if (ids.length === 0) throw new PhoneError("usage", "no clipboard group yet: hand one out with clip-key GROUP-ID first");
  const groupId = wanted ?? (ids.length === 1 ? ids[0]! : undefined);
  if (groupId === undefined) throw new PhoneError("usage", `several clipboard groups (${ids.join(", ")}): name one with --group`);
  const group = state.clipGroups[groupId];
  if (!group) throw new PhoneError("usage", `no clipboard group ${groupId}`);
  return { groupId, ...group };
}

/**
 * Announces presence until `signal` fires, renewing it; withdraws it at the
 * end through `leave` (whose calls the stop must not cut short).
 */
export async function stayPresent(
  invoke: Invoke,
  group: PhoneClipGroup,
  signal: AbortSignal,
  emit: Emit,
  sleep: Sleep,
  leave: Invoke = invoke,
): Promise<void> {
  while (!signal.aborted) {
    try {
      const onCount = await invoke("clip_presence", { groupId: group.groupId, on: true });
      emit({ event: "present", groupId: group.groupId, onCount });
    } catch (err) {
      if (signal.aborted) break;
      emit({ event: "relay-error", message: describeError(err) });
    }
    await sleep(PRESENCE_RENEW_MS, signal);
  }
  const onCount = await leave("clip_presence", { groupId: group.groupId, on: false }).catch(() => undefined);
  emit({ event: "absent", groupId: group.groupId, onCount: onCount ?? null });
}

/**
 * Puts one item: the content sealed, or, when the PC would not share it
 * either (too large), an unsynced item that says why.
 */
export async function shareClip(
  invoke: Invoke,
  group: PhoneClipGroup,
  content: ClipContent,
  options: { now?: number; random?: RandomBytes } = {},
): Promise<ClipItemRecord> {
  const random = options.random ?? systemRandomBytes;
  const size = content.kind === "text" ? new TextEncoder().encode(content.text).length : content.imageB64.length;
  const decision = capturePolicy(content.kind, size, false);
  if (decision.action === "skip") throw new PhoneError("usage", "nothing to share: the content is empty");
  const base = { groupId: group.groupId, itemId: newItemId(options.now ?? Date.now(), random, "m"), keyEpoch: group.keyEpoch };
  const item: ClipItemRecord =
    decision.action === "unsynced"
      ? { ...base, kind: "unsynced", reason: decision.reason }
      : { ...base, kind: content.kind, ciphertext: sealClipItem(group.cgk, group.keyEpoch, content, random) };
  await invoke("clip_put", { item });
  return item;
}

/** The group's items as the relay holds them, each opened where it can be. */
export async function listClips(invoke: Invoke, group: PhoneClipGroup, selfKey: string): Promise<ListedClip[]> {
  const items = await invoke("clip_list", { groupId: group.groupId });
  if (!Array.isArray(items)) return [];
  return items.flatMap((value): ListedClip[] => {
    if (typeof value !== "object" || value === null) return [];
    const item = value as Partial<ClipItemRecord>;
    const listed: ListedClip = {
      itemId: String(item.itemId ?? ""),
      kind: String(item.kind ?? ""),
      own: item.origin === selfKey,
      createdAt: typeof item.createdAt === "number" ? item.createdAt : null,
      expiresAt: typeof item.expiresAt === "number" ? item.expiresAt : null,
      opened: false,
    };
    if (item.kind === "unsynced") return [{ ...listed, reason: typeof item.reason === "string" ? item.reason : "Not synced" }];
    const content = typeof item.ciphertext === "string" ? openClipItem(group.cgk, group.keyEpoch, item.ciphertext) : undefined;
    if (!content) return [listed];
    return [{ ...listed, kind: content.kind, opened: true, ...(content.kind === "text" ? { text: content.text } : { imageB64: content.imageB64 }) }];
  });
}
