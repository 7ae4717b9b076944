// The page's one clipboard sync store: builds the engine on the core's
// commands, keeps a snapshot for the views, saves the switch and hears what
// the core's clipboard watcher reports.

import { pollClipKeys, type Invoke } from "../messaging/index.js";
import { systemNow, type Now } from "../messaging/clock.js";
import type { RandomBytes } from "../messaging/random.js";
import type { CaptureKind } from "./capture_policy.js";
import { acceptClipKey, loadClipGroup } from "./group.js";
import type { ClipItemRecord } from "./item.js";
import { newItemId } from "./item_id.js";
import { ClipSyncManager, type ClipSyncState } from "./manager.js";
import type { Tile } from "./tiles.js";

export const CAPTURE_EVENT = "quib://clip-capture" as const;

export interface ClipSyncSnapshot {
  state: ClipSyncState;
  tiles: Tile[];
}

export interface ClipboardSyncDeps {
  invoke: Invoke;
  // The core's report is checked here, so the handler takes it as unknown.
  listen: (event: typeof CAPTURE_EVENT, handler: (payload: unknown) => void) => () => void;
  now?: Now;
  random?: RandomBytes;
  setTimer?: (run: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
}

type Listener = () => void;

function captureKind(kind: unknown): CaptureKind {
  return kind === "text" || kind === "image" ? kind : "other";
}

export class ClipboardSync {
  private manager: ClipSyncManager | undefined;
  private snapshot: ClipSyncSnapshot = { state: { enabled: false, onCount: 0, hasKey: false }, tiles: [] };
  private readonly listeners = new Set<Listener>();
  private captureUnlisten: (() => void) | undefined;
  /** Switching runs one at a time, so a quick on-off-on ends as the user left it. */
  private switching: Promise<unknown> = Promise.resolve();

  constructor(private readonly deps: ClipboardSyncDeps) {}

  /** Turns sync on, without saving, when the stored settings say so. Never fails. */
  async init(): Promise<void> {
    const settings = await this.deps.invoke("settings_load").catch(() => undefined);
    this.built();
    if (settings?.clipboard_sync === true) await this.setEnabled(true, false).catch(() => undefined);
  }

  setEnabled(on: boolean, save = true): Promise<void> {
    const run = this.switching.then(() => this.switchTo(on, save));
    this.switching = run.catch(() => undefined);
    return run;
  }

  place(itemId: string): Promise<boolean> {
    return this.manager ? this.manager.place(itemId) : Promise.resolve(false);
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  getSnapshot(): ClipSyncSnapshot {
    return this.snapshot;
  }

  private async switchTo(on: boolean, save: boolean): Promise<void> {
    const manager = this.built();
    const { invoke } = this.deps;
    if (save) {
      const settings = await invoke("settings_load");
      await invoke("settings_save", { next: { ...settings, clipboard_sync: on } });
    }
    await manager.setEnabled(on);
    if (on) {
      await invoke("clip_watch_start");
      this.captureUnlisten ??= this.deps.listen(CAPTURE_EVENT, (payload) => {
        const { kind, text, imageB64 } = (payload ?? {}) as Record<string, unknown>;
        void manager.offerCapture(captureKind(kind), { text, imageB64 });
      });
    } else {
      await invoke("clip_watch_stop").catch(() => undefined);
      this.captureUnlisten?.();
      this.captureUnlisten = undefined;
    }
  }

  private built(): ClipSyncManager {
    if (this.manager) return this.manager;
    const { invoke } = this.deps;
    const now = this.deps.now ?? systemNow;
    this.manager = new ClipSyncManager({
      role: "companion",
      presence: (groupId, on) => invoke("clip_presence", { groupId, on }),
      put: async (item: ClipItemRecord) => {
        await invoke("clip_put", { item });
      },
      list: (groupId) => invoke("clip_list", { groupId }),
      getGroup: () => loadClipGroup(invoke),
      selfOrigin: () => invoke("device_public_key"),
      place: async (tile) => {
        try {
          if (tile.kind === "text") await invoke("copy_secret", { value: tile.text });
          else if (tile.kind === "image") await invoke("clip_place_image", { pngB64: tile.imageB64 });
          else return false;
          return true;
        } catch {
          return false;
        }
      },
      newItemId: () => newItemId(now(), this.deps.random),
      pollClipKeys: () => pollClipKeys(invoke, { now }),
      acceptClipKey: (payload) => acceptClipKey(invoke, payload),
      onTiles: (tiles) => this.publish({ ...this.snapshot, tiles }),
      onState: (state) => this.publish({ ...this.snapshot, state }),
      now,
      setTimer: this.deps.setTimer ?? ((run, ms) => setInterval(run, ms)),
      clearTimer: this.deps.clearTimer ?? ((handle) => clearInterval(handle as ReturnType<typeof setInterval>)),
    });
    return this.manager;
  }

  private publish(next: ClipSyncSnapshot): void {
    this.snapshot = next;
    for (const listener of [...this.listeners]) listener();
  }
}
