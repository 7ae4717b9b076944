// The other devices' items as the popup shows them: opened with the group's
// current key and epoch, newest first, without this PC's own items and
// without what has expired.

import type { ClipGroup } from "./group.js";
import { openClipItem, type ClipItemRecord } from "./item.js";

export type Tile = (
  | { kind: "text"; text: string }
  | { kind: "image"; imageB64: string }
  | { kind: "unsynced"; reason: string }
) & { itemId: string; createdAt: number; expiresAt: number };

const isTime = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

export function buildTiles(
  items: unknown,
  group: Pick<ClipGroup, "cgk" | "keyEpoch"> | undefined,
  selfOrigin: string,
  now: number,
): Tile[] {
  if (!Array.isArray(items)) return [];
  const tiles: Tile[] = [];
  for (const value of items) {
    if (typeof value !== "object" || value === null) continue;
    const item = value as Partial<ClipItemRecord>;
    // An item without the relay's expiry could never leave the popup.
    if (!isTime(item.expiresAt) || item.expiresAt <= now || item.origin === selfOrigin) continue;
    const itemId = typeof item.itemId === "string" ? item.itemId : "";
    const times = { itemId, createdAt: isTime(item.createdAt) ? item.createdAt : 0, expiresAt: item.expiresAt };
    if (item.kind === "unsynced") {
      tiles.push({ kind: "unsynced", reason: typeof item.reason === "string" ? item.reason : "Not synced", ...times });
      continue;
    }
    if (!group || typeof item.ciphertext !== "string") continue;
    const content = openClipItem(group.cgk, group.keyEpoch, item.ciphertext);
    if (!content) continue;
    tiles.push(content.kind === "text" ? { kind: "text", text: content.text, ...times } : { kind: "image", imageB64: content.imageB64, ...times });
  }
  // Array sort is stable: equal times keep the relay's order.
  return tiles.sort((a, b) => b.createdAt - a.createdAt);
}
