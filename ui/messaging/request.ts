// Asking the paired phone for a login: seal a "credential-request" for the
// session, wait for the "credential-response" that answers it, and copy the
// password to the clipboard. Every step is reported as a RequestState, which
// the request view shows.

import { errorText } from "./error_text.js";
import { systemSleep, type Now, type Sleep } from "./clock.js";
import type { Invoke } from "./host.js";
import { MAILBOX_POLL_PAUSE_MS, sendAwaitingReply, type MessagingDeps, type SentAwaitingReply } from "./messaging.js";
import { findMaster } from "./roster.js";
import type { SuggestionSource } from "./suggest.js";

/** The phone's answer. When `ok` is false, `error` tells why. */
export interface CredentialResponse {
  ok: boolean;
  title?: string;
  username?: string;
  password?: string;
  /** An otpauth:// URI or a bare Base32 secret. */
  totp?: string;
  error?: string;
}

export type RequestState =
  | { kind: "idle" }
  | { kind: "reading" }
  | { kind: "input"; suggestion: string; source: SuggestionSource }
  | { kind: "requesting"; query: string }
  | { kind: "approved"; query: string; cred: CredentialResponse; autoCopied: boolean }
  | { kind: "denied"; query: string }
  | { kind: "not-found"; query: string }
  | { kind: "error"; query: string; message: string }
  | { kind: "timeout"; query: string }
  | { kind: "no-master" };

export type RequestKind = RequestState["kind"];

export const SEND_ATTEMPTS = 2;
export const RESEND_PAUSE_MS = 900;
export const ANSWER_DEADLINE_MS = 150_000;
export const POLL_PAUSE_MS = MAILBOX_POLL_PAUSE_MS;

export const NOT_COMPLETED = "The phone could not complete the request.";

export interface RequestDeps extends MessagingDeps {
  now?: Now;
  sleep?: Sleep;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/**
 * Runs one login request from start to end. Never throws; reports through
 * `onState`. Once `signal` fires it reports nothing more and copies nothing:
 * the wait for the answer ends at once, and an answer that a read still
 * under way brings in is dropped. The answer is waited for through the
 * session mailbox's one reader, so a link test running at the same time
 * cannot take it.
 */
export async function requestCredential(
  invoke: Invoke,
  query: string,
  onState: (state: RequestState) => void,
  signal: AbortSignal,
  deps: RequestDeps = {},
): Promise<void> {
  const sleep = deps.sleep ?? systemSleep;
  const messaging: MessagingDeps = { now: deps.now, random: deps.random, sleep: deps.sleep, sessions: deps.sessions };
  const trimmed = query.trim();
  if (trimmed === "") return;

  const master = await findMaster(invoke);
  if (signal.aborted) return;
  if (!master) {
    onState({ kind: "no-master" });
    return;
  }
  onState({ kind: "requesting", query: trimmed });

  let sent: SentAwaitingReply | undefined;
  let lastFailure: unknown;
  for (let attempt = 0; attempt < SEND_ATTEMPTS && sent === undefined; attempt++) {
    if (attempt > 0) await sleep(RESEND_PAUSE_MS, signal);
    if (signal.aborted) return;
    try {
      // Each attempt seals a new envelope with a new id; only the answer to
      // the attempt that got through counts.
      sent = await sendAwaitingReply(invoke, master, "credential-request", { query: trimmed }, {
        ...messaging,
        replyType: "credential-response",
        signal,
      });
    } catch (failure) {
      lastFailure = failure;
    }
  }
  if (signal.aborted) return;
  if (sent === undefined) {
    const text = errorText(lastFailure);
    const message = text === "" ? "Couldn’t reach your phone." : `Couldn’t reach your phone — ${text}`;
    onState({ kind: "error", query: trimmed, message });
    return;
  }

  const answer = await sent.reply(ANSWER_DEADLINE_MS);
  if (signal.aborted) return;
  if (!answer) {
    onState({ kind: "timeout", query: trimmed });
    return;
  }
  const state = await judgeAnswer(invoke, trimmed, answer.payload, signal);
  if (state && !signal.aborted) onState(state);
}

/** The state an answer leads to; undefined when the request was cancelled before the copy. */
async function judgeAnswer(
  invoke: Invoke,
  query: string,
  payload: unknown,
  signal: AbortSignal,
): Promise<RequestState | undefined> {
  if (isObject(payload) && payload.ok === true) {
    let autoCopied = false;
    if (typeof payload.password === "string" && payload.password !== "") {
      // A cancelled request puts nothing on the clipboard.
      if (signal.aborted) return undefined;
      try {
        await invoke("copy_secret", { value: payload.password });
        autoCopied = true;
      } catch {
        // The view offers the copy buttons instead.
      }
    }
    return { kind: "approved", query, cred: payload as unknown as CredentialResponse, autoCopied };
  }
  if (isObject(payload) && payload.error === "denied") return { kind: "denied", query };
  if (isObject(payload) && payload.error === "not-found") return { kind: "not-found", query };
  return { kind: "error", query, message: NOT_COMPLETED };
}
