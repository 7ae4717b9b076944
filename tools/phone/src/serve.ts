// Serving a paired PC: read the session mailbox, answer pings at once and
// login requests once the user (or the policy) has decided. Requests are
// decided one after another but never hold up the mailbox: a ping that
// arrives while a request waits for the user is still answered. The one
// loop below is the only reader of the session mailbox in this process (the
// relay holds a read open, so a second reader would have its frames taken
// as replays): everything it reads is handed to the work it belongs to.

import {
  RelayTransport,
  SessionStates,
  sendMessage,
  systemNow,
  touchRosterEntry,
  systemSleep,
  type Envelope,
  type Invoke,
  type Now,
  type RosterEntry,
  type Sleep,
} from "../../../ui/messaging/index.js";
import { responsePayload, type Choice } from "./answers.js";
import { describeError } from "./errors.js";
import type { Emit } from "./events.js";
import { matchLogins, type VaultLogin } from "./vault.js";

export interface LoginRequest {
  id: string;
  query: string;
  /** The vault's logins that answer to the query, best first. */
  matches: VaultLogin[];
}

/** Decides a request; resolves once the user (or the policy) has. */
export type Decide = (request: LoginRequest, signal: AbortSignal) => Promise<Choice>;

export interface ServeOptions {
  invoke: Invoke;
  /** The PC's roster entry. */
  entry: RosterEntry;
  vault: readonly VaultLogin[];
  decide: Decide;
  emit: Emit;
  /** Stops serving; requests still waiting are left unanswered. */
  signal: AbortSignal;
  sessions?: SessionStates;
  now?: Now;
  sleep?: Sleep;
  /** Pause after an empty read (the relay may also hold a read open). */
  idlePauseMs?: number;
  /** Pause after a failed read. */
  errorPauseMs?: number;
  /**
   * For tests of the PC's link test: wait this long before each pong, as a
   * phone on a slow network would (0: answer at once).
   */
  pongDelayMs?: number;
  /**
   * Where the mailbox cursor is kept between runs, so that a restarted
   * phone does not read (and answer, or ask about) old requests again.
   */
  cursorStore?: CursorStore;
}

export interface CursorStore {
  load(): number | undefined;
  save(cursor: number): void;
}

export async function serve(options: ServeOptions): Promise<void> {
  const { invoke, entry, vault, decide, emit, signal } = options;
  const sessions = options.sessions ?? new SessionStates();
  const now = options.now ?? systemNow;
  const sleep = options.sleep ?? systemSleep;
  const deps = { sessions, now };
  const mailbox = sessions.get(entry, deps).messages;
  const { cursorStore } = options;
  if (mailbox.cursor === 0) mailbox.cursor = cursorStore?.load() ?? 0;
  const transport = new RelayTransport(invoke);
  // Requests are decided in arrival order, one at a time.
  let decisions: Promise<void> = Promise.resolve();
  const answering = new Set<Promise<void>>();

  const reply = async (type: string, payload: unknown, replyTo: string): Promise<boolean> => {
    try {
      await sendMessage(invoke, entry, type, payload, { ...deps, replyTo });
      return true;
    } catch (err) {
      if (!signal.aborted) emit({ event: "relay-error", message: describeError(err) });
      return false;
    }
  };

  const answerRequest = async (message: Envelope): Promise<void> => {
    const raw = (message.payload as { query?: unknown } | null)?.query;
    const query = typeof raw === "string" ? raw.trim() : "";
    emit({ event: "request", id: message.id, query });
    const choice = await decide({ id: message.id, query, matches: matchLogins(vault, query) }, signal);
    if (signal.aborted) return;
    const payload = responsePayload(choice);
    if (!payload) {
      emit({ event: "ignored", replyTo: message.id });
      return;
    }
    if (!(await reply("credential-response", payload, message.id))) return;
    emit(
      payload.ok
        ? { event: "answered", replyTo: message.id, ok: true, title: payload.title, username: payload.username }
        : { event: "answered", replyTo: message.id, ok: false, error: payload.error },
    );
  };

  const track = (task: Promise<void>) => {
    answering.add(task);
    void task.finally(() => answering.delete(task));
  };

  const handle = (message: Envelope): void => {
    switch (message.type) {
      case "ping":
        emit({ event: "ping", id: message.id });
        track(
          (async () => {
            const delay = options.pongDelayMs ?? 0;
            if (delay > 0) await sleep(delay, signal);
            if (signal.aborted) return;
            if (await reply("pong", { t: now() }, message.id)) emit({ event: "pong-sent", replyTo: message.id });
          })(),
        );
        break;
      case "pong":
        emit({ event: "pong", replyTo: message.replyTo ?? null });
        break;
      case "credential-request": {
        const next = decisions.then(() => (signal.aborted ? undefined : answerRequest(message)));
        decisions = next.catch((err) => emit({ event: "relay-error", message: describeError(err) }));
        track(decisions);
        break;
      }
      default:
        // Anything else the channel let through is not for the phone to act on.
        break;
    }
  };

  while (!signal.aborted) {
    let response;
    try {
      response = await transport.recv(entry.sessionId, mailbox.cursor);
    } catch (err) {
      if (signal.aborted) break;
      emit({ event: "relay-error", message: describeError(err) });
      await sleep(options.errorPauseMs ?? 2000, signal);
      continue;
    }
    if (response.cursor !== mailbox.cursor) {
      mailbox.cursor = response.cursor;
      try {
        cursorStore?.save(response.cursor);
      } catch (err) {
        // Only a restart is affected: it would read these frames again.
        emit({ event: "warning", message: `cannot keep the mailbox position: ${describeError(err)}` });
      }
    }
    let accepted = 0;
    for (const { frame } of response.frames) {
      const decision = mailbox.channel.receive(frame);
      if (decision.status === "refused") {
        // Our own frames fail to open ("bad-frame"); they are no news.
        if (decision.reason !== "bad-frame") emit({ event: "refused", reason: decision.reason, type: decision.message.type });
        continue;
      }
      accepted++;
      handle(decision.message);
    }
    if (accepted > 0) touchRosterEntry(invoke, entry.publicKey, { now }).catch(() => undefined);
    if (response.frames.length === 0) await sleep(options.idlePauseMs ?? 250, signal);
  }
  await Promise.allSettled([...answering]);
}
