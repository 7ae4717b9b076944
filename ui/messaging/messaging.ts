// Sending to and reading from a paired device: envelopes go through the
// session mailbox (both directions share it), the clipboard group key comes
// through the session's clip-key mailbox.

import type { Now, Sleep } from "./clock.js";
import type { Envelope } from "./envelope.js";
import type { Invoke } from "./host.js";
import { MailboxReader, withDeadline, type AcceptedDecision } from "./mailbox_reader.js";
import type { RandomBytes } from "./random.js";
import { findMaster, touchRosterEntry, type RosterEntry } from "./roster.js";
import { defaultSessionStates, type MailboxState, type SessionStates } from "./sessions.js";
import { sha256Hex } from "./primitives.js";
import { RelayTransport } from "./transport.js";

export type { AcceptedDecision } from "./mailbox_reader.js";

export interface MessagingDeps {
  now?: Now;
  random?: RandomBytes;
  /** Pauses of the mailbox readers and deadlines of the waits. */
  sleep?: Sleep;
  /** Where channels, cursors and readers live; the page's shared set by default. */
  sessions?: SessionStates;
}

/** Pause between two reads of a mailbox while someone waits on it. */
export const MAILBOX_POLL_PAUSE_MS = 900;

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
 * To wait for that answer, use sendAwaitingReply: it starts listening
 * before the post.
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

export interface SentAwaitingReply {
  /** The id of the envelope sent. */
  id: string;
  /**
   * Waits at most `timeoutMs` from now for the answer; resolves with it, or
   * with undefined once the time is up or the send's signal fires. An answer
   * that comes later is dropped.
   */
  reply(timeoutMs: number): Promise<Envelope | undefined>;
}

/**
 * Sends an envelope and listens for its answer of `replyType` through the
 * session mailbox's one reader. Listening starts before the post, so an
 * answer that races the post's own reply is not missed. A failed post
 * rejects and leaves nothing listening.
 */
export async function sendAwaitingReply(
  invoke: Invoke,
  entry: RosterEntry,
  type: string,
  payload: unknown,
  options: { replyType: string; signal?: AbortSignal } & MessagingDeps,
): Promise<SentAwaitingReply> {
  const state = (options.sessions ?? defaultSessionStates).get(entry, options);
  const { id, frame } = state.messages.channel.send(type, payload);
  const waiting = withDeadline(Number.POSITIVE_INFINITY, options.signal, options.sleep);
  const reader = sessionReader(invoke, entry, options);
  const answer = reader.next((message) => message.type === options.replyType && message.replyTo === id, waiting.signal, {
    startReading: false,
  });
  try {
    await new RelayTransport(invoke).send(entry.sessionId, frame);
  } catch (failure) {
    waiting.stop();
    waiting.done();
    throw failure;
  }
  reader.wake();
  return {
    id,
    reply: async (timeoutMs) => {
      const deadline = withDeadline(timeoutMs, waiting.signal, options.sleep);
      deadline.signal.addEventListener("abort", waiting.stop, { once: true });
      try {
        return await answer;
      } finally {
        deadline.done();
        waiting.done();
      }
    },
  };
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

/** The one reader of the device's session mailbox in this page. */
export function sessionReader(invoke: Invoke, entry: RosterEntry, deps: MessagingDeps = {}): MailboxReader {
  const mailbox = (deps.sessions ?? defaultSessionStates).get(entry, deps).messages;
  mailbox.reader ??= new MailboxReader({
    read: async () => {
      const kept = await readMailbox(invoke, entry.sessionId, mailbox);
      if (kept.length > 0) {
        // Bookkeeping only: the read does not wait for it, and a failure to
        // record the time must not surface as an unhandled rejection.
        touchRosterEntry(invoke, entry.publicKey, { now: deps.now }).catch(() => undefined);
      }
      return kept;
    },
    pauseMs: MAILBOX_POLL_PAUSE_MS,
    sleep: deps.sleep,
  });
  return mailbox.reader;
}

/** The one reader of the device's clip-key mailbox in this page. */
export function clipKeyReader(invoke: Invoke, entry: RosterEntry, deps: MessagingDeps = {}): MailboxReader {
  const mailbox = (deps.sessions ?? defaultSessionStates).get(entry, deps).clipKeys;
  mailbox.reader ??= new MailboxReader({
    read: () => readMailbox(invoke, clipKeyMailbox(entry.sessionId), mailbox),
    pauseMs: MAILBOX_POLL_PAUSE_MS,
    sleep: deps.sleep,
  });
  return mailbox.reader;
}

/**
 * Reads the device's session mailbox once, after any read under way, and
 * returns what no waiter took.
 */
export async function pollMessages(invoke: Invoke, entry: RosterEntry, deps: MessagingDeps = {}): Promise<PolledMessage[]> {
  const kept = await sessionReader(invoke, entry, deps).poll();
  return kept.map((decision) => ({ device: entry, decision }));
}

/** Reads the master's clip-key mailbox once; any failure gives nothing. */
export async function pollClipKeys(invoke: Invoke, deps: MessagingDeps = {}): Promise<unknown[]> {
  try {
    const master = await findMaster(invoke);
    if (!master) return [];
    const kept = await clipKeyReader(invoke, master, deps).poll();
    return kept.filter((d) => d.message.type === "clip-key").map((d) => d.message.payload);
  } catch {
    return [];
  }
}
