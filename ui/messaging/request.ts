// Asking the paired phone for a login: seal a "credential-request" for the
// session, wait for the "credential-response" that answers it, and copy the
// password to the clipboard. Every step is reported as a RequestState, which
// the request view shows.

import { errorText } from "../views/error_text.js";
import { systemNow, systemSleep, type Now, type Sleep } from "./clock.js";
import type { Envelope } from "./envelope.js";
import type { Invoke } from "./host.js";
import { pollMessages, sendMessage, type MessagingDeps, type PolledMessage } from "./messaging.js";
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
export const POLL_PAUSE_MS = 900;

export const NOT_COMPLETED = "The phone could not complete the request.";

export interface RequestDeps extends MessagingDeps {
  now?: Now;
  sleep?: Sleep;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The first answer to the request, in mailbox order; everything else is skipped. */
function findAnswer(polled: PolledMessage[], requestId: string): Envelope | undefined {
  return polled
    .map(({ decision }) => decision.message)
    .find((message) => message.type === "credential-response" && message.replyTo === requestId);
}

/**
 * Runs one login request from start to end. Never throws; reports through
 * `onState`. After `signal` fires it stops at its next check without a
 * further report (a send or poll already under way still finishes, and an
 * answer found by it is still acted on).
 */
export async function requestCredential(
  invoke: Invoke,
  query: string,
  onState: (state: RequestState) => void,
  signal: AbortSignal,
  deps: RequestDeps = {},
): Promise<void> {
  const now = deps.now ?? systemNow;
  const sleep = deps.sleep ?? systemSleep;
  const messaging: MessagingDeps = { now: deps.now, random: deps.random, sessions: deps.sessions };
  const trimmed = query.trim();
  if (trimmed === "") return;

  const master = await findMaster(invoke);
  if (!master) {
    onState({ kind: "no-master" });
    return;
  }
  onState({ kind: "requesting", query: trimmed });

  let requestId: string | undefined;
  let lastFailure: unknown;
  for (let attempt = 0; attempt < SEND_ATTEMPTS && requestId === undefined; attempt++) {
    if (attempt > 0) await sleep(RESEND_PAUSE_MS, signal);
    if (signal.aborted) return;
    try {
      // Each attempt seals a new envelope with a new id.
      ({ id: requestId } = await sendMessage(invoke, master, "credential-request", { query: trimmed }, messaging));
    } catch (failure) {
      lastFailure = failure;
    }
  }
  if (requestId === undefined) {
    const text = errorText(lastFailure);
    const message = text === "" ? "Couldn’t reach your phone." : `Couldn’t reach your phone — ${text}`;
    onState({ kind: "error", query: trimmed, message });
    return;
  }

  const deadline = now() + ANSWER_DEADLINE_MS;
  while (now() < deadline) {
    if (signal.aborted) return;
    let polled: PolledMessage[];
    try {
      polled = await pollMessages(invoke, master, messaging);
    } catch {
      polled = [];
    }
    const answer = findAnswer(polled, requestId);
    if (answer) {
      onState(await judgeAnswer(invoke, trimmed, answer.payload));
      return;
    }
    await sleep(POLL_PAUSE_MS, signal);
  }
  onState({ kind: "timeout", query: trimmed });
}

async function judgeAnswer(invoke: Invoke, query: string, payload: unknown): Promise<RequestState> {
  if (isObject(payload) && payload.ok === true) {
    let autoCopied = false;
    if (typeof payload.password === "string" && payload.password !== "") {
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
