import { afterEach, describe, expect, it, vi } from "vitest";
import {
  SessionStates,
  base64ToBytes,
  bytesToBase64,
  pollClipKeys,
  pollMessages,
  sendMessage,
  type Envelope,
  type RosterEntry,
  type SessionKeys,
} from "../../../ui/messaging/index.js";
import { FakeCore } from "../../../ui/messaging/testing/fake_core.js";
import { policyChoice, type Choice, type Policy } from "./answers.js";
import { sendClipKey } from "./clip_key.js";
import type { PhoneEvent } from "./events.js";
import { serve, type Decide, type LoginRequest } from "./serve.js";
import { phoneOn, type TestPhone } from "./testing/phone_fixture.js";
import type { VaultLogin } from "./vault.js";

const KEYS: SessionKeys = {
  masterToSlave: bytesToBase64(new Uint8Array(32).fill(0x31)),
  slaveToMaster: bytesToBase64(new Uint8Array(32).fill(0x32)),
  transcriptHash: "cd".repeat(32),
};

const VAULT: VaultLogin[] = [
  { title: "Example", username: "alice@example.com", password: "ex-pass-1", match: ["example.com"] },
  {
    title: "GitHub",
    username: "octocat",
    password: "gh-pass-2",
    totp: "otpauth://totp/GitHub:octocat?secret=JBSWY3DPEHPK3PXP&issuer=GitHub",
    match: ["github.com"],
  },
];

let sessionNumber = 0;
let running: { stop: AbortController; done: Promise<void>; phone: TestPhone } | undefined;

afterEach(async () => {
  if (!running) return;
  running.stop.abort();
  await running.done;
  running.phone.dispose();
  running = undefined;
});

/** The PC's entry for the phone and the phone's entry for the PC, of one session. */
function session() {
  sessionNumber += 1;
  const common = { sessionId: sessionNumber.toString(16).padStart(64, "0"), sessionKeys: KEYS, pairedAt: 1 };
  const pcEntry: RosterEntry = {
    ...common,
    deviceId: "1111111111111111",
    publicKey: "cGhvbmU=",
    label: "My phone",
    role: "master",
    capabilities: { ping: true, pong: true, "credential-request": true, "credential-response": true, "clip-key": true },
  };
  const phoneEntry: RosterEntry = { ...pcEntry, deviceId: "2222222222222222", publicKey: "cGM=", label: "My PC", role: "slave" };
  return { pcEntry, phoneEntry };
}

function start(decide: Decide, extra: Partial<Parameters<typeof serve>[0]> = {}) {
  const core = new FakeCore();
  const { pcEntry, phoneEntry } = session();
  core.roster = JSON.stringify([pcEntry]);
  const phone = phoneOn(core);
  const events: PhoneEvent[] = [];
  const stop = new AbortController();
  const done = serve({
    invoke: phone.invoke,
    entry: phoneEntry,
    vault: VAULT,
    decide,
    emit: (e) => events.push(e),
    signal: stop.signal,
    idlePauseMs: 1,
    ...extra,
  });
  running = { stop, done, phone };
  const pcDeps = { sessions: new SessionStates() };
  const received: Envelope[] = [];
  const pc = {
    send: (type: string, payload: unknown) => sendMessage(core.invoke, pcEntry, type, payload, pcDeps),
    /** Reads the session mailbox until an answer to `id` has come. */
    answerTo: (id: string) =>
      vi.waitFor(
        async () => {
          for (const m of await pollMessages(core.invoke, pcEntry, pcDeps)) received.push(m.decision.message);
          const answer = received.find((m) => m.replyTo === id);
          if (!answer) throw new Error(`no answer to ${id} yet`);
          return answer;
        },
        { timeout: 5000, interval: 1 },
      ),
  };
  const eventFor = (event: string, replyTo: string) =>
    vi.waitFor(
      () => {
        const found = events.find((e) => e.event === event && "replyTo" in e && e.replyTo === replyTo);
        if (!found) throw new Error(`no ${event} event yet`);
        return found;
      },
      { timeout: 5000, interval: 1 },
    );
  return { core, phone, pcEntry, phoneEntry, events, pc, eventFor };
}

const byPolicy = (policy: Policy): Decide => async (request) => policyChoice(policy, request.matches);

describe("serving the PC", () => {
  it("answers a ping with a pong to its id", async () => {
    const { pc, events } = start(byPolicy("approve"));
    const { id } = await pc.send("ping", { t: 1 });
    const pong = await pc.answerTo(id);
    expect(pong.type).toBe("pong");
    expect(events.filter((e) => e.event === "ping")).toEqual([{ event: "ping", id }]);
  });

  it("with a pong delay, holds each pong back that long while other answers go at once", async () => {
    const pongDelays: Array<() => void> = [];
    const sleep = (ms: number, signal?: AbortSignal) =>
      new Promise<void>((resolve) => {
        if (ms === 9_000) pongDelays.push(resolve);
        else setTimeout(resolve, Math.min(ms, 1));
        signal?.addEventListener("abort", () => resolve(), { once: true });
      });
    const { pc, events, eventFor } = start(byPolicy("deny"), { pongDelayMs: 9_000, sleep });
    const ping = await pc.send("ping", { t: 1 });
    const request = await pc.send("credential-request", { query: "github.com" });
    expect(await pc.answerTo(request.id)).toMatchObject({ payload: { ok: false, error: "denied" } });
    await vi.waitFor(() => expect(pongDelays).toHaveLength(1));
    expect(events.some((e) => e.event === "pong-sent")).toBe(false);
    pongDelays[0]!();
    expect(await pc.answerTo(ping.id)).toMatchObject({ type: "pong" });
    await eventFor("pong-sent", ping.id);
  });

  it.each<[Policy, string, unknown]>([
    ["approve", "www.github.com", { ok: true, title: "GitHub", username: "octocat", password: "gh-pass-2", totp: VAULT[1]!.totp }],
    ["approve", "example.com", { ok: true, title: "Example", username: "alice@example.com", password: "ex-pass-1" }],
    ["approve", "nothing.test", { ok: false, error: "not-found" }],
    ["deny", "github.com", { ok: false, error: "denied" }],
    ["not-found", "github.com", { ok: false, error: "not-found" }],
  ])("policy %s for %s", async (policy, query, payload) => {
    const { pc, events } = start(byPolicy(policy));
    const { id } = await pc.send("credential-request", { query: `  ${query} ` });
    const response = await pc.answerTo(id);
    expect(response).toMatchObject({ type: "credential-response", payload });
    expect(events).toContainEqual({ event: "request", id, query });
    const answered = events.find((e) => e.event === "answered")!;
    expect(answered).toMatchObject({ replyTo: id, ok: (payload as { ok: boolean }).ok });
    // What the phone reports is what its user sees: never the password.
    expect(JSON.stringify(events)).not.toMatch(/pass-\d/);
  });

  it("leaves a request unanswered when told to stay silent", async () => {
    const { pc, core, pcEntry, eventFor } = start(byPolicy("silent"));
    const { id } = await pc.send("credential-request", { query: "github.com" });
    await eventFor("ignored", id);
    expect(core.mailboxes.get(pcEntry.sessionId)).toHaveLength(1);
  });

  it("answers pings while a request waits for the user, and decides requests one at a time", async () => {
    const waiting: { request: LoginRequest; decide: (c: Choice) => void }[] = [];
    const { pc, events } = start((request) => new Promise((decide) => waiting.push({ request, decide })));
    const first = await pc.send("credential-request", { query: "github.com" });
    const second = await pc.send("credential-request", { query: "example.com" });
    await vi.waitFor(() => expect(waiting).toHaveLength(1), { timeout: 5000, interval: 1 });

    const ping = await pc.send("ping", { t: 2 });
    expect((await pc.answerTo(ping.id)).type).toBe("pong");
    expect(waiting).toHaveLength(1);

    waiting[0]!.decide({ kind: "deny" });
    expect((await pc.answerTo(first.id)).payload).toEqual({ ok: false, error: "denied" });
    await vi.waitFor(() => expect(waiting).toHaveLength(2), { timeout: 5000, interval: 1 });
    expect(waiting[1]!.request).toMatchObject({ id: second.id, query: "example.com", matches: [VAULT[0]] });
    waiting[1]!.decide({ kind: "login", login: VAULT[0]! });
    expect((await pc.answerTo(second.id)).payload).toMatchObject({ ok: true, username: "alice@example.com" });
    expect(events.filter((e) => e.event === "request").map((e) => (e as { id: string }).id)).toEqual([first.id, second.id]);
  });

  it("answers a replayed request once and reports the replay", async () => {
    const { pc, core, pcEntry, events } = start(byPolicy("deny"));
    const { id } = await pc.send("credential-request", { query: "github.com" });
    const frame = core.mailboxes.get(pcEntry.sessionId)![0]!;
    core.post(pcEntry.sessionId, frame);
    await pc.answerTo(id);
    const ping = await pc.send("ping", null);
    await pc.answerTo(ping.id);
    expect(events.filter((e) => e.event === "request")).toHaveLength(1);
    expect(events).toContainEqual({ event: "refused", reason: "replay", type: "credential-request" });
    expect(events.filter((e) => e.event === "answered")).toHaveLength(1);
  });

  it("records when the PC was last heard from", async () => {
    const { pc, phone, phoneEntry } = start(byPolicy("approve"));
    phone.state.update((s) => {
      s.roster = [phoneEntry];
    });
    const { id } = await pc.send("ping", null);
    await pc.answerTo(id);
    await vi.waitFor(() => expect(phone.state.read().roster[0]!.lastSeenAt).toEqual(expect.any(Number)), {
      timeout: 5000,
      interval: 1,
    });
  });
});

describe("a restarted phone", () => {
  it("goes on from where it stopped reading and does not answer old requests again", async () => {
    const core = new FakeCore();
    const { pcEntry, phoneEntry } = session();
    const phone = phoneOn(core);
    const pcDeps = { sessions: new SessionStates() };
    const cursorStore = {
      load: () => phone.state.read().cursors[phoneEntry.sessionId],
      save: (cursor: number) =>
        phone.state.update((s) => {
          s.cursors[phoneEntry.sessionId] = cursor;
        }),
    };
    const run = () => {
      const events: PhoneEvent[] = [];
      const stop = new AbortController();
      const done = serve({
        invoke: phone.invoke,
        entry: phoneEntry,
        vault: VAULT,
        decide: byPolicy("deny"),
        emit: (e) => events.push(e),
        signal: stop.signal,
        idlePauseMs: 1,
        cursorStore,
      });
      return { events, stop: () => (stop.abort(), done) };
    };
    const answered = (events: PhoneEvent[], event: string, id: string) =>
      vi.waitFor(() => expect(events).toContainEqual(expect.objectContaining({ event, replyTo: id })), {
        timeout: 5000,
        interval: 1,
      });
    try {
      const first = run();
      const request = await sendMessage(core.invoke, pcEntry, "credential-request", { query: "github.com" }, pcDeps);
      await answered(first.events, "answered", request.id);
      await first.stop();

      const second = run();
      const ping = await sendMessage(core.invoke, pcEntry, "ping", null, pcDeps);
      await answered(second.events, "pong-sent", ping.id);
      await second.stop();
      expect(second.events.filter((e) => e.event === "request")).toEqual([]);
    } finally {
      phone.dispose();
    }
  });
});

describe("handing out the clipboard key", () => {
  it("hands out the group's key, and a fresh one under a rising epoch on request, which the PC accepts", async () => {
    const core = new FakeCore();
    const { pcEntry, phoneEntry } = session();
    core.roster = JSON.stringify([pcEntry]);
    const phone = phoneOn(core);
    try {
      const pcSessions = { sessions: new SessionStates() };
      expect(await sendClipKey(phone.invoke, phone.state, phoneEntry, "group-1")).toEqual({ groupId: "group-1", keyEpoch: 1 });
      const [first] = (await pollClipKeys(core.invoke, pcSessions)) as { groupId: string; cgk: string; keyEpoch: number }[];
      // Handed out again as it is; a later run with a new key keeps counting from the stored epoch.
      expect(await sendClipKey(phone.invoke, phone.state, phoneEntry, "group-1")).toEqual({ groupId: "group-1", keyEpoch: 1 });
      const [again] = (await pollClipKeys(core.invoke, pcSessions)) as { cgk: string }[];
      expect(again!.cgk).toBe(first!.cgk);
      expect(await sendClipKey(phone.invoke, phone.state, phoneEntry, "group-1", { newKey: true })).toEqual({ groupId: "group-1", keyEpoch: 2 });
      expect(await sendClipKey(phone.invoke, phone.state, phoneEntry, "group-2")).toEqual({ groupId: "group-2", keyEpoch: 1 });
      const later = (await pollClipKeys(core.invoke, pcSessions)) as { groupId: string; cgk: string; keyEpoch: number }[];

      expect(Object.keys(first!)).toEqual(["groupId", "cgk", "keyEpoch"]);
      expect(first).toMatchObject({ groupId: "group-1", keyEpoch: 1 });
      expect(later.map((p) => [p.groupId, p.keyEpoch])).toEqual([
        ["group-1", 2],
        ["group-2", 1],
      ]);
      for (const p of [first!, ...later]) expect(base64ToBytes(p.cgk)).toHaveLength(32);
      expect(later[0]!.cgk).not.toBe(first!.cgk);
      expect(phone.state.read().clipGroups["group-1"]).toEqual({ cgk: later[0]!.cgk, keyEpoch: 2 });
      // Nothing of it goes through the session mailbox.
      expect(core.mailboxes.has(pcEntry.sessionId)).toBe(false);
    } finally {
      phone.dispose();
    }
  });
});
