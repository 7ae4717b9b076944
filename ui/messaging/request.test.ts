import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SecureChannel } from "./channel.js";
import { sendAwaitingReply } from "./messaging.js";
import { requestCredential, type RequestState } from "./request.js";
import { channelKeys } from "./session_keys.js";
import { SessionStates } from "./sessions.js";
import { FakeCore } from "./testing/fake_core.js";
import { SESSION_KEYS, phoneEntry } from "./testing/fixtures.js";

const START = 1_700_000_000_000;

/**
 * The core with a paired phone: relay_send can be made to fail per call
 * (optionally after the frame got through, as when only the answer is lost),
 * copy_secret records what it was given.
 */
function setup() {
  const core = new FakeCore();
  const entry = phoneEntry();
  core.roster = JSON.stringify([entry]);
  const sendFailures: Array<{ error: unknown; delivered?: boolean } | null> = [];
  const copied: string[] = [];
  let copyFails = false;
  const sendTimes: number[] = [];
  const recvTimes: number[] = [];
  const invoke = (async (cmd: string, args: Record<string, unknown> = {}) => {
    if (cmd === "copy_secret") {
      if (copyFails) throw { kind: "other", message: "clipboard: busy" };
      copied.push(args.value as string);
      return null;
    }
    if (cmd === "relay_send") {
      sendTimes.push(Date.now());
      const failure = sendFailures.shift();
      if (failure) {
        if (failure.delivered) await core.handle(cmd, args);
        throw failure.error;
      }
    }
    if (cmd === "relay_recv") recvTimes.push(Date.now());
    return core.handle(cmd, args);
  }) as typeof core.invoke;

  const phone = new SecureChannel({ role: "master", keys: channelKeys(SESSION_KEYS) });
  /** The requests the phone has received so far, oldest first. */
  const requests = () =>
    (core.mailboxes.get(entry.sessionId) ?? [])
      .map((frame) => phone.receive(frame))
      .flatMap((d) => (d.status === "needs-approval" ? [d.message] : []));
  const answer = (replyTo: string | undefined, payload: unknown, type = "credential-response") =>
    core.post(entry.sessionId, phone.send(type, payload, { replyTo }).frame);

  const states: RequestState[] = [];
  const controller = new AbortController();
  const sessions = new SessionStates();
  const run = (query: string) => requestCredential(invoke, query, (s) => states.push(s), controller.signal, { sessions });
  /** What the PC has sent, as the phone reads it (each envelope once). */
  const sent = () =>
    (core.mailboxes.get(entry.sessionId) ?? []).flatMap((frame) => {
      const d = new SecureChannel({ role: "master", keys: channelKeys(SESSION_KEYS) }).receive(frame);
      return d.status === "refused" ? [] : [d.message];
    });

  return {
    core, entry, states, controller, run, requests, answer, copied, sendFailures, sendTimes, recvTimes, invoke, sessions, sent,
    failCopy: () => (copyFails = true),
  };
}

beforeEach(() => {
  vi.useFakeTimers({ now: START });
});

afterEach(() => {
  vi.useRealTimers();
});

describe("requestCredential", () => {
  it("sends the trimmed query, copies the password of the matching answer and reports approval", async () => {
    const t = setup();
    const done = t.run("  github.com ");
    await vi.advanceTimersByTimeAsync(0);
    const [request] = t.requests();
    expect(request).toMatchObject({ type: "credential-request", payload: { query: "github.com" } });
    expect(t.states).toEqual([{ kind: "requesting", query: "github.com" }]);

    const cred = { ok: true, title: "GitHub", username: "octo", password: "hunter2", totp: "JBSWY3DPEHPK3PXP" };
    t.answer(request!.id, cred);
    await vi.advanceTimersByTimeAsync(900);
    await done;
    expect(t.copied).toEqual(["hunter2"]);
    expect(t.states.at(-1)).toEqual({ kind: "approved", query: "github.com", cred, autoCopied: true });
  });

  it("skips other types and answers to other ids while waiting", async () => {
    const t = setup();
    const done = t.run("acme");
    await vi.advanceTimersByTimeAsync(0);
    const [request] = t.requests();
    t.answer(undefined, { t: 1 }, "ping");
    t.answer("b3RoZXItaWQ=", { ok: true, password: "not-this" });
    await vi.advanceTimersByTimeAsync(900 * 3);
    expect(t.states).toEqual([{ kind: "requesting", query: "acme" }]);
    t.answer(request!.id, { ok: true, password: "this" });
    await vi.advanceTimersByTimeAsync(900);
    await done;
    expect(t.copied).toEqual(["this"]);
    expect(t.states.at(-1)).toMatchObject({ kind: "approved" });
  });

  it("retries a failed send once after 900 ms and waits for the answer to the second envelope", async () => {
    const t = setup();
    // The first frame reaches the relay but its answer is lost, so the phone
    // sees two requests with different ids.
    t.sendFailures.push({ error: { kind: "relay", message: "relay: timed out" }, delivered: true });
    const done = t.run("acme");
    await vi.advanceTimersByTimeAsync(900);
    expect(t.sendTimes).toEqual([START, START + 900]);
    const [first, second] = t.requests();
    expect(first!.id).not.toBe(second!.id);

    t.answer(first!.id, { ok: true, password: "first" });
    t.answer(second!.id, { ok: true, password: "second" });
    await vi.advanceTimersByTimeAsync(900);
    await done;
    expect(t.copied).toEqual(["second"]);
    expect(t.states.at(-1)).toMatchObject({ kind: "approved", cred: { password: "second" } });
  });

  it.each([
    ["the core's error without its tag", { kind: "relay", message: "relay: 502 bad gateway" }, "Couldn’t reach your phone — 502 bad gateway"],
    ["a full stop when the error has no text", "", "Couldn’t reach your phone."],
  ])("reports a send that fails twice with %s", async (_name, error, message) => {
    const t = setup();
    t.sendFailures.push({ error }, { error });
    const done = t.run("acme");
    await vi.advanceTimersByTimeAsync(900);
    await done;
    expect(t.states).toEqual([
      { kind: "requesting", query: "acme" },
      { kind: "error", query: "acme", message },
    ]);
    expect(t.recvTimes).toEqual([]);
  });

  it.each<[string, unknown, RequestState, string[]]>([
    ["approval without a password copies nothing", { ok: true, title: "Wi-Fi" }, { kind: "approved", query: "q", cred: { ok: true, title: "Wi-Fi" }, autoCopied: false }, []],
    ["approval with an empty password copies nothing", { ok: true, password: "" }, { kind: "approved", query: "q", cred: { ok: true, password: "" }, autoCopied: false }, []],
    ["a refusal", { ok: false, error: "denied" }, { kind: "denied", query: "q" }, []],
    ["no such login", { ok: false, error: "not-found" }, { kind: "not-found", query: "q" }, []],
    ["another failure", { ok: false, error: "vault locked" }, { kind: "error", query: "q", message: "The phone could not complete the request." }, []],
    ["a payload that is not an object", "yes", { kind: "error", query: "q", message: "The phone could not complete the request." }, []],
  ])("acts on the answer: %s", async (_name, payload, state, copied) => {
    const t = setup();
    const done = t.run("q");
    await vi.advanceTimersByTimeAsync(0);
    t.answer(t.requests()[0]!.id, payload);
    await vi.advanceTimersByTimeAsync(900);
    await done;
    expect(t.states.at(-1)).toEqual(state);
    expect(t.copied).toEqual(copied);
  });

  it("still reports approval, without autoCopied, when the copy fails", async () => {
    const t = setup();
    t.failCopy();
    const done = t.run("q");
    await vi.advanceTimersByTimeAsync(0);
    t.answer(t.requests()[0]!.id, { ok: true, password: "pw" });
    await vi.advanceTimersByTimeAsync(900);
    await done;
    expect(t.states.at(-1)).toMatchObject({ kind: "approved", autoCopied: false });
  });

  it("polls every 900 ms, treats relay failures as empty polls and times out 150 s after the send", async () => {
    const t = setup();
    const done = t.run("q");
    await vi.advanceTimersByTimeAsync(0);
    t.core.failing.set("relay_recv", { kind: "relay", message: "relay: 503" });
    await vi.advanceTimersByTimeAsync(149_000);
    expect(t.states).toEqual([{ kind: "requesting", query: "q" }]);
    expect(t.recvTimes.slice(0, 3)).toEqual([START, START + 900, START + 1800]);
    await vi.advanceTimersByTimeAsync(1_800);
    await done;
    expect(t.states.at(-1)).toEqual({ kind: "timeout", query: "q" });
    expect(t.recvTimes.at(-1)).toBeLessThan(START + 150_000);
  });

  it("stops without a report once cancelled", async () => {
    const t = setup();
    const done = t.run("q");
    await vi.advanceTimersByTimeAsync(1_800);
    t.controller.abort();
    const polls = t.recvTimes.length;
    await vi.advanceTimersByTimeAsync(10_000);
    await done;
    expect(t.states).toEqual([{ kind: "requesting", query: "q" }]);
    expect(t.recvTimes).toHaveLength(polls);
  });

  it("does not send the retry when cancelled during the pause", async () => {
    const t = setup();
    t.sendFailures.push({ error: "offline" });
    const done = t.run("q");
    await vi.advanceTimersByTimeAsync(300);
    t.controller.abort();
    await vi.advanceTimersByTimeAsync(1_000);
    await done;
    expect(t.sendTimes).toEqual([START]);
    expect(t.states).toEqual([{ kind: "requesting", query: "q" }]);
  });

  it("shares the mailbox with a link test running at the same time: one read at a time, each gets its answer", async () => {
    const t = setup();
    t.core.held = true;
    const done = t.run("acme");
    const pinging = sendAwaitingReply(t.invoke, t.entry, "ping", { t: 1 }, { replyType: "pong", sessions: t.sessions });
    const pass = async (cmd: string) => {
      await vi.advanceTimersByTimeAsync(0);
      t.core.release(cmd);
    };
    await pass("roster_load");
    await pass("relay_send");
    await pass("relay_send");
    const ping = await pinging;
    const pong = ping.reply(8_000);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.core.pendingCommands()).toEqual(["relay_recv"]);

    // Both answers come while the one read is held; one read hands out both.
    const [request, sentPing] = [t.sent().find((m) => m.type === "credential-request")!, t.sent().find((m) => m.type === "ping")!];
    expect(sentPing.id).toBe(ping.id);
    t.answer(ping.id, null, "pong");
    t.answer(request.id, { ok: true, password: "pw" });
    t.core.release("relay_recv");
    await expect(pong).resolves.toMatchObject({ type: "pong", replyTo: ping.id });
    for (let i = 0; i < 3; i++) {
      await vi.advanceTimersByTimeAsync(0);
      for (const cmd of t.core.pendingCommands().filter((c) => c !== "relay_recv")) t.core.release(cmd);
    }
    await done;
    expect(t.states.at(-1)).toMatchObject({ kind: "approved", autoCopied: true });
    expect(t.recvTimes).toHaveLength(1);
  });

  it("stops at once on cancel while a read is held: the answer that read brings is neither copied nor reported", async () => {
    const t = setup();
    const done = t.run("q");
    await vi.advanceTimersByTimeAsync(0);
    const request = t.requests()[0]!;
    t.core.held = true;
    await vi.advanceTimersByTimeAsync(900);
    expect(t.core.pendingCommands()).toEqual(["relay_recv"]);
    t.controller.abort();
    await done;
    t.answer(request.id, { ok: true, password: "pw" });
    t.core.release("relay_recv");
    await vi.advanceTimersByTimeAsync(10_000);
    expect(t.states).toEqual([{ kind: "requesting", query: "q" }]);
    expect(t.copied).toEqual([]);
  });

  it("times out 150 s after the send by the clock, though a read is still held then", async () => {
    const t = setup();
    const done = t.run("q");
    await vi.advanceTimersByTimeAsync(0);
    t.core.held = true;
    await vi.advanceTimersByTimeAsync(149_999);
    expect(t.states).toEqual([{ kind: "requesting", query: "q" }]);
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(t.states.at(-1)).toEqual({ kind: "timeout", query: "q" });
    expect(t.core.pendingCommands()).toEqual(["relay_recv"]);
  });

  it.each([
    ["reports no-master without a paired phone", "[]", "q", [{ kind: "no-master" }]],
    ["does nothing for a blank query", undefined, "   ", []],
  ])("%s", async (_name, roster, query, states) => {
    const t = setup();
    if (roster !== undefined) t.core.roster = roster;
    await t.run(query);
    expect(t.states).toEqual(states);
    expect(t.sendTimes).toEqual([]);
  });
});
