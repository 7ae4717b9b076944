// One reader per mailbox. The relay holds a read open until something new
// arrives, so two reads of one mailbox would both be woken by the same frame
// and the second would refuse it as a replay: whoever waited behind it would
// never see its answer. Everyone who waits for an envelope therefore asks
// this reader, which alone reads the mailbox (it owns the cursor and the
// channel through its read function), never runs two reads at once, and hands
// each accepted envelope to the first waiter that takes it.

import type { Decision } from "./channel.js";
import { systemSleep, type Sleep } from "./clock.js";
import type { Envelope } from "./envelope.js";

export type AcceptedDecision = Extract<Decision, { status: "deliver" | "needs-approval" }>;

/** Takes an envelope or leaves it to others. */
export type EnvelopeMatch = (message: Envelope) => boolean;

export interface MailboxReaderOptions {
  /**
   * Reads what arrived since the last read and judges it. Never fails: a
   * failed read yields nothing and is tried again at the next tick.
   */
  read: () => Promise<AcceptedDecision[]>;
  /** Pause after each read of the loop. */
  pauseMs: number;
  sleep?: Sleep;
}

interface Waiter {
  match: EnvelopeMatch;
  take: (message: Envelope) => void;
}

export class MailboxReader {
  private readonly readMailbox: () => Promise<AcceptedDecision[]>;
  private readonly pauseMs: number;
  private readonly sleep: Sleep;
  private readonly waiters: Waiter[] = [];
  /** The read under way, if any; the next read starts after it. */
  private reading: Promise<unknown> = Promise.resolve();
  private looping = false;
  private started = 0;
  /** Ends the loop's pause early once nobody waits any more. */
  private pause: AbortController | undefined;

  constructor(options: MailboxReaderOptions) {
    this.readMailbox = options.read;
    this.pauseMs = options.pauseMs;
    this.sleep = options.sleep ?? systemSleep;
  }

  /**
   * Resolves with the first accepted envelope that `match` takes, or with
   * undefined as soon as `signal` fires (the caller's deadline or cancel),
   * whether or not a read is under way. The waiter counts from this call, so
   * register it before posting what it waits for: an answer may come back
   * before the post itself has returned (through a read that someone else's
   * wait keeps going). With `startReading` false the loop is not started for
   * it until `wake` is called, so a post that fails reads nothing.
   */
  next(match: EnvelopeMatch, signal: AbortSignal, options: { startReading?: boolean } = {}): Promise<Envelope | undefined> {
    if (signal.aborted) return Promise.resolve(undefined);
    return new Promise((resolve) => {
      const waiter: Waiter = {
        match,
        take: (message) => {
          this.remove(waiter);
          signal.removeEventListener("abort", giveUp);
          resolve(message);
        },
      };
      const giveUp = () => {
        this.remove(waiter);
        resolve(undefined);
      };
      signal.addEventListener("abort", giveUp, { once: true });
      this.waiters.push(waiter);
      if (options.startReading ?? true) this.wake();
    });
  }

  /**
   * Hands every accepted envelope that `match` takes to `handler` until the
   * returned function is called. The mailbox is read all that time.
   */
  listen(match: EnvelopeMatch, handler: (message: Envelope) => void): () => void {
    const waiter: Waiter = { match, take: handler };
    this.waiters.push(waiter);
    this.wake();
    return () => this.remove(waiter);
  }

  /** Keeps the mailbox read until `stop` is called, even with nobody waiting. */
  start(): void {
    this.started++;
    this.wake();
  }

  stop(): void {
    if (this.started > 0) this.started--;
    this.endPauseIfIdle();
  }

  /**
   * One read, after any read under way. Envelopes that a waiter takes go to
   * it; the rest are the result.
   */
  poll(): Promise<AcceptedDecision[]> {
    const run = this.reading.then(async () => {
      const decisions = await this.readMailbox().catch((): AcceptedDecision[] => []);
      return decisions.filter((decision) => !this.handOver(decision.message));
    });
    this.reading = run.catch(() => undefined);
    return run;
  }

  /** Whether the loop is running (for tests and diagnostics). */
  get active(): boolean {
    return this.looping;
  }

  private wanted(): boolean {
    return this.waiters.length > 0 || this.started > 0;
  }

  /** Gives the envelope to the first waiter that takes it; says whether one did. */
  private handOver(message: Envelope): boolean {
    const waiter = this.waiters.find((w) => w.match(message));
    if (!waiter) return false;
    waiter.take(message);
    return true;
  }

  private remove(waiter: Waiter): void {
    const i = this.waiters.indexOf(waiter);
    if (i >= 0) this.waiters.splice(i, 1);
    this.endPauseIfIdle();
  }

  private endPauseIfIdle(): void {
    if (!this.wanted()) this.pause?.abort();
  }

  /** Starts the loop if someone waits and it is not running. */
  wake(): void {
    if (this.looping || !this.wanted()) return;
    this.looping = true;
    void this.loop();
  }

  private async loop(): Promise<void> {
    try {
      while (this.wanted()) {
        // Envelopes nobody takes are dropped: their waiter has gone.
        await this.poll();
        if (!this.wanted()) break;
        this.pause = new AbortController();
        await this.sleep(this.pauseMs, this.pause.signal);
        this.pause = undefined;
      }
    } finally {
      this.pause = undefined;
      this.looping = false;
    }
  }
}

/**
 * A signal that fires when `signal` fires, when `stop` is called, or when
 * `ms` milliseconds have passed (never, for an infinite `ms`), whichever
 * comes first. `done` releases its timer and its hold on `signal`.
 */
export function withDeadline(
  ms: number,
  signal: AbortSignal | undefined,
  sleep: Sleep = systemSleep,
): { signal: AbortSignal; stop: () => void; done: () => void } {
  const controller = new AbortController();
  const release = new AbortController();
  const stop = () => controller.abort();
  if (signal?.aborted) stop();
  signal?.addEventListener("abort", stop, { once: true });
  if (Number.isFinite(ms)) {
    void sleep(Math.max(0, ms), release.signal).then(() => {
      if (!release.signal.aborted) stop();
    });
  }
  return {
    signal: controller.signal,
    stop,
    done: () => {
      release.abort();
      signal?.removeEventListener("abort", stop);
    },
  };
}
