// A recording stand-in for the engine's dependencies, on vitest's fake clock.

import { bytesToBase64 } from "../../messaging/bytes";
import type { ClipGroup } from "../group";
import { sealClipItem, type ClipContent, type ClipItemRecord } from "../item";
import type { ClipSyncDeps, ClipSyncState } from "../manager";
import type { Tile } from "../tiles";

export const SELF = "self-device-key";
export const PHONE = "phone-device-key";
export const GROUP: ClipGroup = { groupId: "grp", cgk: bytesToBase64(new Uint8Array(32).fill(9)), keyEpoch: 2 };

export class FakeSyncWorld {
  group: ClipGroup | undefined = GROUP;
  onCount = 1;
  items: ClipItemRecord[] = [];
  keyPayloads: unknown[] = [];
  readonly calls: string[] = [];
  readonly puts: ClipItemRecord[] = [];
  readonly placed: Tile[] = [];
  readonly states: ClipSyncState[] = [];
  tiles: Tile[] = [];
  failing = new Set<string>();
  private ids = 0;

  /** Another device's item, sealed under the group's key. */
  phoneItem(content: ClipContent, times: { createdAt: number; expiresAt: number }, fields: Partial<ClipItemRecord> = {}) {
    const group = this.group ?? GROUP;
    const item: ClipItemRecord = {
      groupId: group.groupId,
      itemId: `p-${this.items.length}`,
      keyEpoch: group.keyEpoch,
      kind: content.kind,
      ciphertext: sealClipItem(group.cgk, group.keyEpoch, content),
      origin: PHONE,
      ...times,
      ...fields,
    };
    this.items.push(item);
    return item;
  }

  private call<T>(name: string, answer: () => T): Promise<T> {
    this.calls.push(name);
    if (this.failing.has(name)) return Promise.reject({ kind: "relay", message: `relay: ${name} failed` });
    return Promise.resolve().then(answer);
  }

  deps(): ClipSyncDeps {
    return {
      role: "companion",
      presence: (groupId, on) => this.call(`presence ${groupId} ${on}`, () => this.onCount),
      put: (item) => this.call("put", () => void this.puts.push(item)),
      list: (groupId) => this.call(`list ${groupId}`, () => structuredClone(this.items)),
      getGroup: () => this.call("getGroup", () => this.group),
      selfOrigin: () => this.call("selfOrigin", () => SELF),
      place: (tile) => this.call("place", () => (this.placed.push(tile), true)),
      newItemId: () => `d-${++this.ids}`,
      pollClipKeys: () => this.call("pollClipKeys", () => this.keyPayloads.splice(0)),
      acceptClipKey: async (payload) => {
        this.group = payload as ClipGroup;
        return this.group;
      },
      onTiles: (tiles) => {
        this.tiles = tiles;
      },
      onState: (state) => void this.states.push(state),
      now: () => Date.now(),
      setTimer: (run, ms) => setInterval(run, ms),
      clearTimer: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
    };
  }

  lastState(): ClipSyncState | undefined {
    return this.states.at(-1);
  }

  count(prefix: string): number {
    return this.calls.filter((c) => c.startsWith(prefix)).length;
  }
}
