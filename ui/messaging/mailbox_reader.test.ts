import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Envelope } from "./envelope.js";
import { MailboxReader, withDeadline, type AcceptedDecision } from "./mailbox_reader.js";

const START = 1_700_000_000_000;
const PAUSE = 900;

const envelope = (id: string, type: string, replyTo?: string): Envelope => ({
  v: 1,
  type,
  id,
  ts: START,
  ...(replyTo ? { replyTo } : {}),
  payload: null,
});

/**
 * A mailbox whose reads the test answers one by one, as a relay that holds
 * each read until something arrives: `arrive` ends the read under way with
 * those envelopes, `fail` ends it with an error.
 */
function heldMailbox() {
  const reads: Array<{ at: number; finish: (result: AcceptedDecision[] | Error) => void }> = [];
  let open = 0;
  let mostOpen = 0;
  const read = () =>
    new Promise<AcceptedDecision[]>((resolve, reject) => {
      open++;
      mostOpen = Math.max(mostOpen, open);
      reads.push({
        at: Date.now(),
        finish: (result) => {
          open--;
          if (result instanceof Error) reject(result);
          else resolve(result);
        },
      });
    });
  const reader = new MailboxReader({ read, pauseMs: PAUSE });
  const current = () => reads.at(-1)!;
  return {
    reader,
    reads,
    mostOpen: () => mostOpen,
    isOpen: () => open > 0,
    arrive: (...messages: Envelope[]) =>
      current().finish(messages.map((message) => ({ status: "deliver" as const, message }))),
    fail: () => current().finish(new Error("relay: 502")),
  };
}

const replyTo = (id: string) => (m: Envelope) => m.replyTo === id;

beforeEach(() => {
  vi.useFakeTimers({ now: START });
});

afterEach(() => {
  vi.useRealTimers();
});

describe("MailboxReader", () => {
  it("reads only while someone waits, one read at a time, and gives each waiter its own answer", async () => {
    const box = heldMailbox();
    await vi.advanceTimersByTimeAsync(PAUSE * 3);
    expect(box.reads).toHaveLength(0);

    const request = new AbortController();
    const test = new AbortController();
    const answer = box.reader.next(replyTo("req"), request.signal);
    const pong = box.reader.next(replyTo("ping"), test.signal);
    await vi.advanceTimersByTimeAsync(0);
    expect(box.reads).toHaveLength(1);

    // One frame wakes the one read; the other waiter's answer is not lost.
    box.arrive(envelope("p1", "pong", "ping"), envelope("r0", "credential-response", "other"));
    await expect(pong).resolves.toMatchObject({ id: "p1" });
    await vi.advanceTimersByTimeAsync(PAUSE);
    expect(box.reads).toHaveLength(2);
    box.arrive(envelope("r1", "credential-response", "req"));
    await expect(answer).resolves.toMatchObject({ id: "r1" });

    await vi.advanceTimersByTimeAsync(PAUSE * 5);
    expect(box.reads).toHaveLength(2);
    expect(box.mostOpen()).toBe(1);
    expect(box.reader.active).toBe(false);
  });

  it("ends a wait the moment its signal fires, though a read is held; what that read brings is dropped", async () => {
    const box = heldMailbox();
    const deadline = withDeadline(8_000, undefined);
    const pong = box.reader.next(replyTo("ping"), deadline.signal);
    let result: Envelope | undefined | "waiting" = "waiting";
    void pong.then((value) => (result = value));

    await vi.advanceTimersByTimeAsync(7_999);
    expect(result).toBe("waiting");
    await vi.advanceTimersByTimeAsync(1);
    expect(result).toBeUndefined();
    expect(box.isOpen()).toBe(true);

    // The late pong ends the held read; nobody takes it, and no new read starts.
    const late = box.reader.poll();
    box.arrive(envelope("p1", "pong", "ping"));
    await vi.advanceTimersByTimeAsync(PAUSE * 3);
    expect(box.reads).toHaveLength(2);
    box.arrive();
    await expect(late).resolves.toEqual([]);
    expect(box.reader.active).toBe(false);
  });

  it("swallows a failed read and tries again after the pause", async () => {
    const box = heldMailbox();
    const waiting = box.reader.next(replyTo("req"), new AbortController().signal);
    await vi.advanceTimersByTimeAsync(0);
    box.fail();
    await vi.advanceTimersByTimeAsync(PAUSE - 1);
    expect(box.reads).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(box.reads.map((r) => r.at - START)).toEqual([0, PAUSE]);
    box.arrive(envelope("r1", "credential-response", "req"));
    await expect(waiting).resolves.toMatchObject({ id: "r1" });
  });

  it("does not read for a waiter registered without reading until woken", async () => {
    const box = heldMailbox();
    const signal = new AbortController();
    const waiting = box.reader.next(replyTo("req"), signal.signal, { startReading: false });
    await vi.advanceTimersByTimeAsync(PAUSE * 2);
    expect(box.reads).toHaveLength(0);
    box.reader.wake();
    await vi.advanceTimersByTimeAsync(0);
    expect(box.reads).toHaveLength(1);
    box.arrive(envelope("r1", "credential-response", "req"));
    await expect(waiting).resolves.toMatchObject({ id: "r1" });
  });

  it("hands a listener every envelope it takes, and keeps reading while started", async () => {
    const box = heldMailbox();
    const keys: string[] = [];
    const stopListening = box.reader.listen(
      (m) => m.type === "clip-key",
      (m) => keys.push(m.id),
    );
    await vi.advanceTimersByTimeAsync(0);
    box.arrive(envelope("k1", "clip-key"), envelope("x", "ping"), envelope("k2", "clip-key"));
    await vi.advanceTimersByTimeAsync(PAUSE);
    box.arrive(envelope("k3", "clip-key"));
    await vi.advanceTimersByTimeAsync(0);
    expect(keys).toEqual(["k1", "k2", "k3"]);

    box.reader.start();
    stopListening();
    await vi.advanceTimersByTimeAsync(PAUSE);
    box.arrive();
    await vi.advanceTimersByTimeAsync(PAUSE);
    expect(box.reads).toHaveLength(4);
    box.reader.stop();
    box.arrive();
    await vi.advanceTimersByTimeAsync(PAUSE * 3);
    expect(box.reads).toHaveLength(4);
    expect(box.reader.active).toBe(false);
  });

  it("gives a poll what no waiter took", async () => {
    const box = heldMailbox();
    const pong = box.reader.next(replyTo("ping"), new AbortController().signal, { startReading: false });
    const polled = box.reader.poll();
    await vi.advanceTimersByTimeAsync(0);
    box.arrive(envelope("p1", "pong", "ping"), envelope("k1", "clip-key"));
    await expect(polled).resolves.toEqual([{ status: "deliver", message: envelope("k1", "clip-key") }]);
    await expect(pong).resolves.toMatchObject({ id: "p1" });
  });
});

describe("withDeadline", () => {
  it("fires at its time, at once when stopped or when the outer signal fires, and never after done", async () => {
    const timed = withDeadline(500, undefined);
    await vi.advanceTimersByTimeAsync(499);
    expect(timed.signal.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(timed.signal.aborted).toBe(true);

    const outer = new AbortController();
    const linked = withDeadline(Number.POSITIVE_INFINITY, outer.signal);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(linked.signal.aborted).toBe(false);
    outer.abort();
    expect(linked.signal.aborted).toBe(true);

    const released = withDeadline(500, undefined);
    released.done();
    await vi.advanceTimersByTimeAsync(1_000);
    expect(released.signal.aborted).toBe(false);
  });
});
