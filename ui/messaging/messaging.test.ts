import { describe, expect, it } from "vitest";
import { bytesToHex, utf8 } from "./bytes.js";
import { SecureChannel } from "./channel.js";
import { ChannelError } from "./errors.js";
import { clipKeyMailbox, pollClipKeys, pollMessages, sendMessage, type MessagingDeps } from "./messaging.js";
import { SessionStates } from "./sessions.js";
import { channelKeys } from "./session_keys.js";
import { runRosterUpdate, type RosterEntry } from "./roster.js";
import { FakeCore, settle } from "./testing/fake_core.js";
import { SESSION_KEYS, phoneEntry } from "./testing/fixtures.js";

const NOW = 1_700_000_000_000;

function setup(entry: RosterEntry = phoneEntry()) {
  const core = new FakeCore();
  core.roster = JSON.stringify([entry]);
  const deps: MessagingDeps = { now: () => NOW, sessions: new SessionStates() };
  // The other device of the session, sealing with the opposite role.
  const peer = new SecureChannel({
    role: entry.role,
    keys: channelKeys(SESSION_KEYS),
    now: () => NOW,
  });
  return { core, deps, entry, peer };
}

const recvCursors = (core: FakeCore) => core.calls.filter((c) => c.cmd === "relay_recv").map((c) => c.args.after);

describe("clipKeyMailbox", () => {
  it("is the hex SHA-256 of the 78-character text {sessionId}|quib-clip-key", async () => {
    const sessionId = "0123456789abcdef".repeat(4);
    const text = `${sessionId}|quib-clip-key`;
    expect(text).toHaveLength(78);
    const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", utf8(text)));
    expect(clipKeyMailbox(sessionId)).toBe(bytesToHex(digest));
  });
});

describe("sendMessage", () => {
  it("posts a sealed envelope to the session mailbox that the phone can open", async () => {
    const { core, deps, entry, peer } = setup();
    const { id } = await sendMessage(core.invoke, entry, "credential-request", { query: "github.com" }, deps);
    const posted = core.mailboxes.get(entry.sessionId)!;
    expect(posted).toHaveLength(1);
    expect(peer.receive(posted[0]!)).toMatchObject({
      status: "needs-approval",
      message: { id, type: "credential-request", payload: { query: "github.com" } },
    });
  });

  it("carries replyTo for an answer", async () => {
    const { core, deps, entry, peer } = setup();
    await sendMessage(core.invoke, entry, "pong", null, { ...deps, replyTo: "cGluZw==" });
    expect(peer.receive(core.mailboxes.get(entry.sessionId)![0]!)).toMatchObject({ message: { replyTo: "cGluZw==" } });
  });

  it("throws the channel's error and posts nothing for a type the PC may not send", async () => {
    const { core, deps, entry } = setup();
    await expect(sendMessage(core.invoke, entry, "clip-key", {}, deps)).rejects.toBeInstanceOf(ChannelError);
    expect(core.calls).toEqual([]);
  });

  it("passes a relay failure on", async () => {
    const { core, deps, entry } = setup();
    core.failing.set("relay_send", { kind: "relay", message: "relay: 502" });
    await expect(sendMessage(core.invoke, entry, "ping", { t: NOW }, deps)).rejects.toEqual({
      kind: "relay",
      message: "relay: 502",
    });
  });
});

describe("pollMessages", () => {
  it("returns the phone's envelopes in mailbox order, skips its own, and records when the phone was seen", async () => {
    const { core, deps, entry, peer } = setup();
    await sendMessage(core.invoke, entry, "ping", { t: 1 }, deps);
    const pong = peer.send("pong", null);
    const answer = peer.send("credential-response", { ok: false, error: "denied" });
    core.post(entry.sessionId, pong.frame);
    await sendMessage(core.invoke, entry, "ping", { t: 2 }, deps);
    core.post(entry.sessionId, answer.frame);

    const polled = await pollMessages(core.invoke, entry, deps);
    expect(polled).toEqual([
      { device: entry, decision: { status: "deliver", message: pong.message } },
      { device: entry, decision: { status: "deliver", message: answer.message } },
    ]);
    await runRosterUpdate(core.invoke, async () => undefined);
    expect(JSON.parse(core.roster!)).toEqual([{ ...entry, lastSeenAt: NOW }]);
  });

  it("after only its own frames delivers nothing, moves the cursor on and leaves lastSeenAt alone", async () => {
    const { core, deps, entry } = setup();
    await sendMessage(core.invoke, entry, "ping", { t: 1 }, deps);
    await sendMessage(core.invoke, entry, "ping", { t: 2 }, deps);
    expect(await pollMessages(core.invoke, entry, deps)).toEqual([]);
    expect(await pollMessages(core.invoke, entry, deps)).toEqual([]);
    await settle();
    expect(recvCursors(core)).toEqual([0, 2]);
    expect(core.commands()).not.toContain("roster_save");
  });

  it("reads the same frames again after a failed read", async () => {
    const { core, deps, entry, peer } = setup();
    core.post(entry.sessionId, peer.send("ping", null).frame);
    expect(await pollMessages(core.invoke, entry, deps)).toHaveLength(1);
    const pong = peer.send("pong", null);
    core.post(entry.sessionId, pong.frame);
    core.failing.set("relay_recv", { kind: "relay", message: "relay: timeout" });
    expect(await pollMessages(core.invoke, entry, deps)).toEqual([]);
    core.failing.clear();
    expect(await pollMessages(core.invoke, entry, deps)).toMatchObject([{ decision: { message: { id: pong.id } } }]);
    expect(recvCursors(core)).toEqual([0, 1, 1]);
  });

  it("never runs two reads at once: a second poll reads after the first, from its cursor", async () => {
    const { core, deps, entry, peer } = setup();
    core.post(entry.sessionId, peer.send("ping", null).frame);
    core.held = true;
    const both = Promise.all([pollMessages(core.invoke, entry, deps), pollMessages(core.invoke, entry, deps)]);
    const pendingReads = () => core.pendingCommands().filter((cmd) => cmd === "relay_recv");
    await settle();
    expect(pendingReads()).toEqual(["relay_recv"]);
    core.release("relay_recv");
    await settle();
    expect(pendingReads()).toEqual(["relay_recv"]);
    core.release("relay_recv");
    const [a, b] = await both;
    expect(recvCursors(core)).toEqual([0, 1]);
    expect([a.length, b.length]).toEqual([1, 0]);
  });

  it("judges with the entry's capabilities", async () => {
    const { core, deps, entry, peer } = setup(phoneEntry({ capabilities: { pong: true } }));
    core.post(entry.sessionId, peer.send("ping", null).frame);
    core.post(entry.sessionId, peer.send("pong", null).frame);
    const polled = await pollMessages(core.invoke, entry, deps);
    expect(polled.map((p) => p.decision.message.type)).toEqual(["pong"]);
  });

  it("on the phone's side, asks for approval of a PC's credential request", async () => {
    const pcEntry = phoneEntry({ role: "slave", publicKey: "cGMta2V5" });
    const { core, deps, entry, peer } = setup(pcEntry);
    const request = peer.send("credential-request", { query: "example.org" });
    core.post(entry.sessionId, request.frame);
    expect(await pollMessages(core.invoke, entry, deps)).toEqual([
      { device: entry, decision: { status: "needs-approval", message: request.message } },
    ]);
  });
});

describe("pollClipKeys", () => {
  it("returns only clip-key payloads from the master's clip-key mailbox and leaves lastSeenAt alone", async () => {
    // The message channel refuses clip-key here; the clip-key channel keeps the default map.
    const { core, deps, entry, peer } = setup(phoneEntry({ capabilities: { ping: true } }));
    const mailbox = clipKeyMailbox(entry.sessionId);
    const key = { groupId: "g1", cgk: "a2V5", keyEpoch: 2 };
    core.post(mailbox, peer.send("ping", null).frame);
    core.post(mailbox, peer.send("clip-key", key).frame);
    core.post(entry.sessionId, peer.send("clip-key", { groupId: "elsewhere" }).frame);

    expect(await pollClipKeys(core.invoke, deps)).toEqual([key]);
    expect(await pollClipKeys(core.invoke, deps)).toEqual([]);
    await settle();
    expect(core.commands()).not.toContain("roster_save");
    expect(recvCursors(core)).toEqual([0, 2]);
  });

  it("returns nothing without a master, without asking the relay", async () => {
    const { core, deps } = setup(phoneEntry({ role: "slave" }));
    expect(await pollClipKeys(core.invoke, deps)).toEqual([]);
    expect(core.commands()).toEqual(["roster_load"]);
  });

  it("returns nothing when the read fails", async () => {
    const { core, deps, entry, peer } = setup();
    core.post(clipKeyMailbox(entry.sessionId), peer.send("clip-key", {}).frame);
    core.failing.set("relay_recv", { kind: "relay", message: "relay: 500" });
    expect(await pollClipKeys(core.invoke, deps)).toEqual([]);
  });
});
