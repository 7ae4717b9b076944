// The clipboard sync engine: shares what is copied on this PC, sealed, with
// the other devices of the group, and keeps the list of what they shared.
// It knows the world only through its dependencies, so it names no command.

import { capturePolicy, type CaptureKind } from "./capture_policy.js";
import type { ClipGroup } from "./group.js";
import { clipFingerprint, sealClipItem, type ClipContent, type ClipItemRecord } from "./item.js";
import { SuppressionSet } from "./suppression.js";
import { buildTiles, type Tile } from "./tiles.js";

export const PRESENCE_INTERVAL_MS = 20_000;
export const LINEUP_INTERVAL_MS = 5_000;
export const KEY_PULL_INTERVAL_MS = 5_000;
/** Devices the relay must count as present (this PC among them) before anything is shared. */
export const DEVICES_NEEDED = 1;

export interface ClipSyncState {
  enabled: boolean;
  onCount: number;
  hasKey: boolean;
}

export type OfferResult = "skipped" | "suppressed" | "gated" | "unsynced" | "uploaded";

export interface ClipSyncDeps {
  /** This PC takes the group from the phone by pulling its key messages. */
  role: "companion";
  presence(groupId: string, on: boolean): Promise<number>;
  put(item: ClipItemRecord): Promise<void>;
  list(groupId: string): Promise<unknown>;
  getGroup(): Promise<ClipGroup | undefined>;
  selfOrigin(): Promise<string>;
  place(tile: Tile): Promise<boolean>;
  newItemId(): string;
  pollClipKeys(): Promise<unknown[]>;
  acceptClipKey(payload: unknown): Promise<ClipGroup | undefined>;
  onTiles(tiles: Tile[]): void;
  onState(state: ClipSyncState): void;
  now(): number;
  setTimer(run: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
}

export class ClipSyncManager {
  private enabled = false;
  private onCount = 0;
  private group: ClipGroup | undefined;
  private tiles: Tile[] = [];
  private readonly suppression = new SuppressionSet();
  private timers: unknown[] = [];
  /** Counts turnings on and off, so work begun before one does not act after it. */
  private turn = 0;

  constructor(private readonly deps: ClipSyncDeps) {}

  getState(): ClipSyncState {
    return { enabled: this.enabled, onCount: this.onCount, hasKey: this.group !== undefined };
  }

  async setEnabled(on: boolean): Promise<void> {
    if (on === this.enabled) return;
    this.enabled = on;
    const turn = ++this.turn;
    if (!on) {
      // Whatever was under way must not bring the tiles or the count back.
      this.stopTimers();
      this.onCount = 0;
    }
    this.publishState();
    this.group = await this.deps.getGroup().catch(() => this.group);
    if (turn !== this.turn) return;
    if (on) {
      await this.heartbeat();
      await this.refreshLineup();
      if (turn !== this.turn) return;
      this.timers = [
        this.deps.setTimer(() => void this.heartbeat(), PRESENCE_INTERVAL_MS),
        this.deps.setTimer(() => void this.refreshLineup(), LINEUP_INTERVAL_MS),
        this.deps.setTimer(() => void this.pullKeys(), KEY_PULL_INTERVAL_MS),
      ];
    } else {
      this.setTiles([]);
      if (this.group) await this.deps.presence(this.group.groupId, false).catch(() => undefined);
      this.onCount = 0;
    }
    this.publishState();
  }

  async heartbeat(): Promise<void> {
    const group = this.group;
    if (!this.enabled || !group) return;
    const turn = this.turn;
    try {
      const count = await this.deps.presence(group.groupId, true);
      if (turn !== this.turn) return;
      this.onCount = count;
      this.publishState();
    } catch {
      // Tried again at the next beat.
    }
  }

  async pullKeys(): Promise<void> {
    if (!this.enabled) return;
    const turn = this.turn;
    try {
      const payloads = await this.deps.pollClipKeys();
      for (const payload of payloads) {
        const group = await this.deps.acceptClipKey(payload);
        if (group) this.group = group;
      }
      if (payloads.length === 0 || turn !== this.turn) return;
      this.publishState();
      await this.heartbeat();
    } catch {
      // Pulled again at the next tick.
    }
  }

  async refreshLineup(): Promise<void> {
    const group = this.group;
    if (!this.enabled || !group) return;
    const turn = this.turn;
    try {
      const [items, self] = await Promise.all([this.deps.list(group.groupId), this.deps.selfOrigin()]);
      if (turn !== this.turn) return;
      this.setTiles(buildTiles(items, this.group, self, this.deps.now()));
    } catch {
      if (turn !== this.turn) return;
      // The relay is away: keep the tiles, but not past their expiry.
      const now = this.deps.now();
      const kept = this.tiles.filter((tile) => tile.expiresAt > now);
      if (kept.length !== this.tiles.length) this.setTiles(kept);
    }
  }

  async offerCapture(kind: CaptureKind, payload: { text?: unknown; imageB64?: unknown }): Promise<OfferResult> {
    const group = this.group;
    if (!this.enabled || !group) return "skipped";
    let content: ClipContent | undefined;
    if (kind === "text" && typeof payload.text === "string") content = { kind: "text", text: payload.text };
    if (kind === "image" && typeof payload.imageB64 === "string") content = { kind: "image", imageB64: payload.imageB64 };
    const now = this.deps.now();
    const fingerprint = content ? clipFingerprint(content) : undefined;
    if (fingerprint && this.suppression.has(fingerprint, now)) return "suppressed";

    let size = 0;
    if (content?.kind === "text") size = utf8Length(content.text);
    if (content?.kind === "image") size = content.imageB64.length;
    const decision = capturePolicy(kind, size, content === undefined);
    if (decision.action === "skip") return "skipped";
    if (!this.enabled || this.onCount < DEVICES_NEEDED) return "gated";

    const base = { groupId: group.groupId, itemId: this.deps.newItemId(), keyEpoch: group.keyEpoch };
    if (decision.action === "unsynced") {
      await this.deps.put({ ...base, kind: "unsynced", reason: decision.reason }).catch(() => undefined);
      void this.refreshLineup();
      return "unsynced";
    }
    const shared = content!;
    this.suppression.add(fingerprint!, now);
    const ciphertext = sealClipItem(group.cgk, group.keyEpoch, shared);
    await this.deps.put({ ...base, kind: shared.kind, ciphertext }).catch(() => undefined);
    void this.refreshLineup();
    return "uploaded";
  }

  async place(itemId: string): Promise<boolean> {
    const tile = this.tiles.find((t) => t.itemId === itemId);
    if (!tile || tile.kind === "unsynced") return false;
    this.suppression.add(clipFingerprint(tile), this.deps.now());
    return this.deps.place(tile).catch(() => false);
  }

  private stopTimers(): void {
    for (const timer of this.timers) this.deps.clearTimer(timer);
    this.timers = [];
  }

  private setTiles(tiles: Tile[]): void {
    this.tiles = tiles;
    this.deps.onTiles(tiles);
  }

  private publishState(): void {
    this.deps.onState(this.getState());
  }
}

const encoder = new TextEncoder();

function utf8Length(text: string): number {
  return encoder.encode(text).length;
}
