// The roster: the devices this one is paired with, kept by the core as one
// opaque JSON text. Every change reads and rewrites the whole list, so the
// changes run one after another through a queue: an update that overlaps
// another (say a lastSeenAt touch and an unpair) cannot write back a list
// that the other has already replaced or cleared.

import { systemNow, type Now } from "./clock.js";
import type { Invoke } from "./host.js";
import { defaultCapabilities, type Capabilities, type Role } from "./message_types.js";
import type { SessionKeys } from "./session_keys.js";

export interface RosterEntry {
  /** First 16 lower-case hex characters of the SHA-256 of the peer's device key. */
  deviceId: string;
  /** The peer's device public key, Base64; identifies the entry. */
  publicKey: string;
  label: string;
  /** The peer's role: "master" for the phone. */
  role: Role;
  /** 64 lower-case hex characters; also the session mailbox id. */
  sessionId: string;
  sessionKeys: SessionKeys;
  pairedAt: number;
  capabilities: Capabilities;
  /** Absent until an envelope from the peer has been accepted. */
  lastSeenAt?: number;
}

export type Roster = RosterEntry[];

/** What a new pairing supplies; the roster adds the time and capabilities. */
export type NewRosterEntry = Omit<RosterEntry, "pairedAt" | "capabilities" | "lastSeenAt"> & {
  capabilities?: Capabilities;
};

const queues = new WeakMap<Invoke, Promise<unknown>>();

/**
 * Runs `task` after every roster update queued before it on the same host
 * has finished (succeeded or failed). Anything else that rewrites or clears
 * the stored roster (for example a full reset) should run through here too.
 */
export function runRosterUpdate<T>(invoke: Invoke, task: () => Promise<T>): Promise<T> {
  const previous = queues.get(invoke) ?? Promise.resolve();
  const run = previous.then(task);
  queues.set(
    invoke,
    run.catch(() => undefined),
  );
  return run;
}

/**
 * Whether a command failed because the credential store could not be reached
 * at all (a locked keyring, no keyring service), as opposed to a bad entry.
 */
export function keyringUnreachable(failure: unknown): boolean {
  if (typeof failure !== "object" || failure === null) return false;
  const { kind, message } = failure as { kind?: unknown; message?: unknown };
  return kind === "keyring" && typeof message === "string" && message.startsWith("keyring: Couldn't access platform secure storage");
}

/** The stored roster, or why it could not be read; a malformed one reads as empty. */
export type RosterRead = { status: "read"; roster: Roster } | { status: "unreachable"; failure: unknown };

export async function readRoster(invoke: Invoke): Promise<RosterRead> {
  let text: string;
  try {
    text = await invoke("roster_load");
  } catch (failure) {
    return keyringUnreachable(failure) ? { status: "unreachable", failure } : { status: "read", roster: [] };
  }
  try {
    const parsed: unknown = JSON.parse(text);
    return { status: "read", roster: Array.isArray(parsed) ? (parsed as Roster) : [] };
  } catch {
    return { status: "read", roster: [] };
  }
}

/** The stored roster; an unreadable or malformed one reads as empty. */
export async function loadRoster(invoke: Invoke): Promise<Roster> {
  const read = await readRoster(invoke);
  return read.status === "read" ? read.roster : [];
}

/** The first entry whose role is "master", if any. */
export function masterOf(roster: Roster): RosterEntry | undefined {
  return roster.find((e) => typeof e === "object" && e !== null && e.role === "master");
}

export async function saveRoster(invoke: Invoke, roster: Roster): Promise<void> {
  await invoke("roster_save", { json: JSON.stringify(roster) });
}

/** The first entry whose role is "master", if any. */
export async function findMaster(invoke: Invoke): Promise<RosterEntry | undefined> {
  return masterOf(await loadRoster(invoke));
}

/**
 * Stores a newly paired device at the end of the roster, replacing any entry
 * with the same public key, and shows it in the tray. Resolves with the
 * stored entry.
 */
export function addRosterEntry(invoke: Invoke, entry: NewRosterEntry, options: { now?: Now } = {}): Promise<RosterEntry> {
  const now = options.now ?? systemNow;
  return runRosterUpdate(invoke, async () => {
    const stored: RosterEntry = {
      deviceId: entry.deviceId,
      publicKey: entry.publicKey,
      label: entry.label,
      role: entry.role,
      sessionId: entry.sessionId,
      sessionKeys: entry.sessionKeys,
      pairedAt: now(),
      capabilities: entry.capabilities ?? defaultCapabilities(),
    };
    const roster = (await loadRoster(invoke)).filter((e) => e?.publicKey !== entry.publicKey);
    roster.push(stored);
    await saveRoster(invoke, roster);
    await invoke("set_tray_status", { text: `Linked to ${entry.label}` });
    return stored;
  });
}

/**
 * Records that an envelope from the device with this public key was
 * accepted. Saves only when an entry matched: a roster that could not be
 * read (and so reads as empty) is never written back over the stored one.
 */
export function touchRosterEntry(invoke: Invoke, publicKey: string, options: { now?: Now } = {}): Promise<void> {
  const now = options.now ?? systemNow;
  return runRosterUpdate(invoke, async () => {
    const roster = await loadRoster(invoke);
    const seenAt = now();
    let touched = false;
    for (const entry of roster) {
      if (entry?.publicKey === publicKey) {
        entry.lastSeenAt = seenAt;
        touched = true;
      }
    }
    if (touched) await saveRoster(invoke, roster);
  });
}

/** Forgets the paired devices and the clipboard group. */
export function unpair(invoke: Invoke): Promise<void> {
  return runRosterUpdate(invoke, async () => {
    await invoke("roster_clear");
    try {
      await invoke("clip_group_clear");
    } catch {
      // Unpairing is decided by the roster being gone; clearing the group
      // is best effort.
    }
  });
}
