// An in-memory stand-in for the native core, for tests: the roster and
// clipboard-group entries, relay mailboxes, a log of every command, failures
// on demand, and a held mode in which each call waits until the test
// releases it, so tests choose the order in which overlapping calls finish.

import type { Invoke } from "../host.js";
import type { RecvResponse } from "../transport.js";

export interface CoreCall {
  cmd: string;
  args: Record<string, unknown>;
}

interface PendingCall extends CoreCall {
  release: () => void;
}

export class FakeCore {
  /** The stored roster text, or null when none is stored. */
  roster: string | null = null;
  /** The stored clipboard-group text, or null when none is stored. */
  group: string | null = null;
  devicePublicKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
  readonly mailboxes = new Map<string, string[]>();
  readonly calls: CoreCall[] = [];
  readonly trayStatus: string[] = [];
  /** Commands that fail, with the error they reject with. */
  readonly failing = new Map<string, unknown>();
  /** While true, calls wait in `pending` until released. */
  held = false;
  readonly pending: PendingCall[] = [];

  readonly invoke: Invoke = (cmd, ...[args]) => this.handle(cmd, args ?? {}) as never;

  /**
   * A call as the bridge receives it, by name: what wrappers of this fake
   * (a scripted web view, a test that watches some commands) pass on.
   */
  handle<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    this.calls.push({ cmd, args });
    const run = () => {
      if (this.failing.has(cmd)) throw this.failing.get(cmd);
      return this.execute(cmd, args) as T;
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

  private execute(cmd: string, args: Record<string, unknown>): unknown {
    switch (cmd) {
      case "device_public_key":
        return this.devicePublicKey;
      case "roster_load":
        return this.roster ?? "[]";
      case "roster_save":
        JSON.parse(args.json as string);
        this.roster = args.json as string;
        return null;
      case "roster_clear":
        this.roster = null;
        return null;
      case "clip_group_clear":
        this.group = null;
        return null;
      case "set_tray_status":
        this.trayStatus.push(args.text as string);
        return null;
      case "relay_send": {
        this.post(args.mailboxId as string, args.frame as string);
        return this.mailboxes.get(args.mailboxId as string)!.length;
      }
      case "relay_recv": {
        const box = this.mailboxes.get(args.mailboxId as string) ?? [];
        const after = args.after as number;
        const response: RecvResponse = {
          frames: box.slice(after).map((frame, i) => ({ seq: after + i + 1, frame })),
          cursor: Math.max(after, box.length),
        };
        return response;
      }
      case "relay_close":
        this.mailboxes.delete(args.mailboxId as string);
        return null;
      default:
        throw `Command ${cmd} not found`;
    }
  }
}

/** Lets every promise callback that is ready run (one macrotask turn). */
export function settle(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}
