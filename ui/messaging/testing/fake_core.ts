// The one in-memory stand-in for the native core, for every test of the page
// and of the phone simulator: a handler for each command of the typed list
// in ui/host/commands.ts over plain state (roster, clipboard group,
// settings, relay mailboxes, clipboard items, what was copied), a log of
// every call, failures and typed replacements on demand, and a held mode in
// which each call waits until the test releases it, so tests choose the order
// in which overlapping calls finish. No DOM: the phone's tests run it in Node.

import type {
  ArgsOf,
  CommandName,
  EventMap,
  EventName,
  Invoke,
  RecvResponse,
  ResultOf,
  Settings,
  UnlockStanding,
  UpdateStatus,
} from "../../host/commands.js";
import { bytesToBase64 } from "../bytes.js";

export interface CoreCall {
  cmd: string;
  args: Record<string, unknown>;
}

interface PendingCall extends CoreCall {
  release: () => void;
}

/** What a command does: its typed arguments in, its typed result out. */
export type CommandHandler<K extends CommandName> = (args: ArgsOf<K>) => ResultOf<K> | Promise<ResultOf<K>>;
type Handlers = { [K in CommandName]: CommandHandler<K> };
type AnyHandler = (args: Record<string, unknown>) => unknown;

/** Replacements of single commands, each typed by its command. */
export class CommandOverrides {
  private readonly byName = new Map<string, AnyHandler>();

  set<K extends CommandName>(cmd: K, handler: CommandHandler<K>): this {
    this.byName.set(cmd, handler as unknown as AnyHandler);
    return this;
  }
  delete(cmd: CommandName): void {
    this.byName.delete(cmd);
  }
  get(cmd: string): AnyHandler | undefined {
    return this.byName.get(cmd);
  }
}

export const DEFAULT_SETTINGS: Settings = {
  relay_url: "https://relay.example",
  hotkey: "Ctrl+Alt+F",
  clipboard_clear_secs: 30,
  theme: "system",
  start_on_login: false,
  clipboard_sync: false,
  read_browser_addresses: false,
};

/** What set_hotkey tries when the asked accelerator is held elsewhere. */
const HOTKEY_FALLBACKS = ["Ctrl+Alt+F", "Ctrl+Alt+Backslash", "Ctrl+Alt+P"];

export class FakeCore {
  /** The stored roster text, or null when none is stored. */
  roster: string | null = null;
  /** The stored clipboard-group text, or null when none is stored. */
  group: string | null = null;
  devicePublicKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
  settings: Settings = { ...DEFAULT_SETTINGS };
  /** Accelerators another program holds: set_hotkey falls back. */
  takenHotkeys: string[] = [];
  readonly mailboxes = new Map<string, string[]>();
  readonly calls: CoreCall[] = [];
  readonly trayStatus: string[] = [];
  /** Texts copied through copy_secret, oldest first. */
  readonly copied: string[] = [];
  /** PNGs (Base64) placed through clip_place_image, oldest first. */
  readonly placedImages: string[] = [];
  /** The clipboard group's items as the relay holds them. */
  clipItems: unknown[] = [];
  /** Devices the relay counts present while this PC is: itself and a phone. */
  onCount = 2;
  watchingClipboard = false;
  visible = true;
  unlock: UnlockStanding = { state: "unlocked" };
  updateStatus: UpdateStatus = { state: "idle" };
  updateChecks = 0;
  installs = 0;
  /** Commands that fail, with the error they reject with. */
  readonly failing = new Map<string, unknown>();
  /** Commands that do something else than the handlers below. */
  readonly overrides = new CommandOverrides();
  /** While true, calls wait in `pending` until released. */
  held = false;
  readonly pending: PendingCall[] = [];
  private resets = 0;
  private readonly listeners = new Map<string, Set<(payload: never) => void>>();

  readonly invoke: Invoke = (cmd, ...[args]) => this.handle(cmd, args ?? {}) as never;

  /**
   * A call as the bridge receives it, by name: what wrappers of this fake
   * (a scripted web view, a test that watches some commands) pass on.
   */
  handle<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    this.calls.push({ cmd, args });
    const run = () => {
      if (this.failing.has(cmd)) throw this.failing.get(cmd);
      const handler = this.overrides.get(cmd) ?? (this.handlers as unknown as Record<string, AnyHandler>)[cmd];
      // The bridge's own text for a name the core does not know.
      if (!handler) throw `Command ${cmd} not found`;
      return handler(args) as T | Promise<T>;
    };
    if (!this.held) return Promise.resolve().then(run);
    return new Promise<T>((resolve, reject) => {
      this.pending.push({
        cmd,
        args,
        release: () => {
          try {
            resolve(run());
          } catch (err) {
            reject(err);
          }
        },
      });
    });
  }

  /** Lets the oldest waiting call of that command finish. */
  release(cmd: string): void {
    const i = this.pending.findIndex((p) => p.cmd === cmd);
    if (i < 0) throw new Error(`no pending ${cmd} call; pending: ${this.pendingCommands().join(", ")}`);
    this.pending.splice(i, 1)[0]!.release();
  }

  pendingCommands(): string[] {
    return this.pending.map((p) => p.cmd);
  }

  commands(): string[] {
    return this.calls.map((c) => c.cmd);
  }

  /** Puts a frame into a mailbox as the other device would. */
  post(mailboxId: string, frame: string): void {
    const box = this.mailboxes.get(mailboxId) ?? [];
    box.push(frame);
    this.mailboxes.set(mailboxId, box);
  }

  /** What relay_recv answers without an override, for overrides that add to it. */
  relayRecv(args: ArgsOf<"relay_recv">): RecvResponse {
    return this.handlers.relay_recv(args) as RecvResponse;
  }

  /** Hears the core's events, as the page's listen does. */
  readonly listen = <E extends EventName>(event: E, handler: (payload: EventMap[E]) => void): (() => void) => {
    const set = this.listeners.get(event) ?? new Set();
    set.add(handler as (payload: never) => void);
    this.listeners.set(event, set);
    return () => {
      set.delete(handler as (payload: never) => void);
    };
  };

  /** The core sends an event to every listener. */
  emit<E extends EventName>(event: E, payload: EventMap[E]): void {
    for (const handler of [...(this.listeners.get(event) ?? [])]) (handler as (p: EventMap[E]) => void)(payload);
  }

  listenerCount(event: EventName): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  private readonly handlers: Handlers = {
    device_public_key: () => this.devicePublicKey,
    device_sign: () => bytesToBase64(new Uint8Array(64)),
    device_clear: () => null,
    roster_load: () => this.roster ?? "[]",
    roster_save: ({ json }) => {
      JSON.parse(json);
      this.roster = json;
      return null;
    },
    roster_clear: () => {
      this.roster = null;
      return null;
    },
    reset_all: () => {
      this.roster = null;
      this.group = null;
      this.settings = { ...DEFAULT_SETTINGS };
      // A reset makes a new device key.
      this.devicePublicKey = bytesToBase64(new Uint8Array(32).fill(this.resets++ + 0x40));
      return null;
    },
    keyring_unlock: () => ({ ...this.unlock }),
    relay_send: ({ mailboxId, frame }) => {
      this.post(mailboxId, frame);
      return this.mailboxes.get(mailboxId)!.length;
    },
    relay_recv: ({ mailboxId, after }): RecvResponse => {
      const box = this.mailboxes.get(mailboxId) ?? [];
      return {
        frames: box.slice(after).map((frame, i) => ({ seq: after + i + 1, frame })),
        cursor: Math.max(after, box.length),
      };
    },
    relay_close: ({ mailboxId }) => {
      this.mailboxes.delete(mailboxId);
      return null;
    },
    clip_presence: ({ on }) => (on ? this.onCount : Math.max(0, this.onCount - 1)),
    clip_put: ({ item }) => {
      const now = Date.now();
      this.clipItems.push({ ...(item as object), origin: this.devicePublicKey, createdAt: now, expiresAt: now + 60_000 });
      return null;
    },
    clip_list: () => this.clipItems,
    clip_group_load: () => this.group,
    clip_group_save: ({ json }) => {
      JSON.parse(json);
      this.group = json;
      return null;
    },
    clip_group_clear: () => {
      this.group = null;
      return null;
    },
    clip_watch_start: () => {
      this.watchingClipboard = true;
      return null;
    },
    clip_watch_stop: () => {
      this.watchingClipboard = false;
      return null;
    },
    clip_place_image: ({ pngB64 }) => {
      this.placedImages.push(pngB64);
      return null;
    },
    settings_load: () => ({ ...this.settings }),
    settings_save: ({ next }) => {
      this.settings = { ...next };
      return null;
    },
    set_hotkey: ({ accel }) => {
      if (!this.takenHotkeys.includes(accel)) return accel;
      return HOTKEY_FALLBACKS.find((a) => !this.takenHotkeys.includes(a)) ?? "";
    },
    show_popup: () => {
      this.visible = true;
      return null;
    },
    hide_popup: () => {
      this.visible = false;
      return null;
    },
    copy_secret: ({ value }) => {
      this.copied.push(value);
      return null;
    },
    set_tray_status: ({ text }) => {
      this.trayStatus.push(text);
      return null;
    },
    update_status: () => this.updateStatus,
    update_check: () => {
      this.updateChecks += 1;
      return null;
    },
    update_install: () => {
      this.installs += 1;
      return null;
    },
  };
}

/** Lets every promise callback that is ready run (one macrotask turn). */
export function settle(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}
