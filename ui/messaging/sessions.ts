// Per-session messaging state, in memory for the life of the page: for each
// paired device, a channel and a relay cursor for the session mailbox and
// another pair for the clip-key mailbox, each with the one reader of that
// mailbox. Nothing is dropped on unpairing; a new pairing has a new session
// id and so starts fresh.

import { SecureChannel } from "./channel.js";
import type { Now } from "./clock.js";
import type { MailboxReader } from "./mailbox_reader.js";
import { peerRole, type Role } from "./message_types.js";
import type { RandomBytes } from "./random.js";
import type { RosterEntry } from "./roster.js";
import { channelKeys } from "./session_keys.js";

export interface MailboxState {
  channel: SecureChannel;
  /** The last cursor the relay returned; 0 before the first read. */
  cursor: number;
  /** The mailbox's one reader, made on first use. */
  reader?: MailboxReader;
}

export interface SessionState {
  messages: MailboxState;
  clipKeys: MailboxState;
}

export interface ChannelDeps {
  now?: Now;
  random?: RandomBytes;
}

/** The local role towards a roster entry: the opposite of the peer's. */
export function localRole(entry: RosterEntry): Role {
  if (entry.role !== "master" && entry.role !== "slave") {
    throw new Error(`roster entry has an unknown role: ${String(entry.role)}`);
  }
  return peerRole(entry.role);
}

export class SessionStates {
  private readonly states = new Map<string, SessionState>();

  /** The state for an entry, created on first use and then reused. */
  get(entry: RosterEntry, deps: ChannelDeps = {}): SessionState {
    const role = localRole(entry);
    const key = `${entry.sessionId}:${role}`;
    let state = this.states.get(key);
    if (!state) {
      const keys = channelKeys(entry.sessionKeys);
      const common = { role, keys, now: deps.now, random: deps.random };
      state = {
        messages: {
          channel: new SecureChannel({ ...common, capabilities: entry.capabilities ?? undefined }),
          cursor: 0,
        },
        clipKeys: { channel: new SecureChannel(common), cursor: 0 },
      };
      this.states.set(key, state);
    }
    return state;
  }
}

/** The page's one set of session states. */
export const defaultSessionStates = new SessionStates();
