// Sending to and reading from a paired device: envelopes go through the
// session mailbox (both directions share it), the clipboard group key comes
// through the session's clip-key mailbox.

import type { Decision } from "./channel.js";
import type { Now } from "./clock.js";
import type { Invoke } from "./host.js";
import type { RandomBytes } from "./random.js";
import { findMaster, touchRosterEntry, type RosterEntry } from "./roster.js";
import { defaultSessionStates, type MailboxState, type SessionStates } from "./sessions.js";
import { sha256Hex } from "./primitives.js";
import { RelayTransport } from "./transport.js";

export interface MessagingDeps {
  now?: Now;
  random?: RandomBytes;
  /** Where channels and cursors live; the page's shared set by default. */
  sessions?: SessionStates;
}

export type AcceptedDecision = Extract<Decision, { status: "deliver" | "needs-approval" }>;

export interface PolledMessage {
  device: RosterEntry;
  decision: AcceptedDecision;
}

/** The clip-key mailbox id: SHA-256 of the text "{sessionId}|quib-clip-key". */
export function clipKeyMailbox(sessionId: string): string {
  return sha256Hex(`${sessionId}|quib-clip-key`);
}

/**
 * Seals an envelope for the device and posts it to the session mailbox.
 * Resolves with the envelope id, which an answer carries as `replyTo`.
 */
export async function sendMessage(
  invoke: Invoke,
  entry: RosterEntry,
  type: string,
  payload: unknown,
  options: { replyTo?: string } & MessagingDeps = {},
): Promise<{ id: string }> {
  const state = (options.sessions ?? defaultSessionStates).get(entry, options);
  const { id, frame } = state.messages.channel.send(type, payload, { replyTo: options.replyTo });
  await new RelayTransport(invoke).send(entry.sessionId, frame);
  return { id };
}

/**
 * Reads what arrived in a mailbox since the last read and judges each frame.
 * A failed read yields nothing and keeps the cursor, so the next read fetches
 * the same frames. Refusals are dropped: our own frames are among them.
 */
async function readMailbox(invoke: Invoke, mailboxId: string, mailbox: MailboxState): Promise<AcceptedDecision[]> {
  let response;
  try {
    response = await new RelayTransport(invoke).recv(mailboxId, mailbox.cursor);
  } catch {
    return [];
  }
  mailbox.cursor = response.cursor;
  const kept: AcceptedDecision[] = [];
  for (const { frame } of response.frames) {
    const decision = mailbox.channel.receive(frame);
    if (decision.status !== "refused") kept.push(decision);
  }
  return kept;
}

/** Reads the device's session mailbox once. */
export async function pollMessages(invoke: Invoke, entry: RosterEntry, deps: MessagingDeps = {}): Promise<PolledMessage[]> {
  const state = (deps.sessions ?? defaultSessionStates).get(entry, deps);
  const kept = await readMailbox(invoke, entry.sessionId, state.messages);
  if (kept.length > 0) {
    // Bookkeeping only: the poll does not wait for it, and a failure to
    // record the time must not surface as an unhandled rejection.
    touchRosterEntry(invoke, entry.publicKey, { now: deps.now }).catch(() => undefined);
  }
  return kept.map((decision) => ({ device: entry, decision }));
}

/** Reads the master's clip-key mailbox once; any failure gives nothing. */
export async function pollClipKeys(invoke: Invoke, deps: MessagingDeps = {}): Promise<unknown[]> {
  try {
    const master = await findMaster(invoke);
    if (!master) return [];
    const state = (deps.sessions ?? defaultSessionStates).get(master, deps);
    const kept = await readMailbox(invoke, clipKeyMailbox(master.sessionId), state.clipKeys);
    return kept.filter((d) => d.message.type === "clip-key").map((d) => d.message.payload);
  } catch {
    return [];
  }
}
