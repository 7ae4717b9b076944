import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { aesGcmDecrypt, aesGcmEncrypt } from "./aes_gcm.js";
import { base64ToBytes, bytesToBase64, fromUtf8, utf8 } from "./bytes.js";
import { SecureChannel, type Decision } from "./channel.js";
import { openEnvelope } from "./envelope.js";
import { ChannelError } from "./errors.js";
import { MessageTypes, type MessageTypeTable, type Role } from "./message_types.js";

const KEYS = { masterToSlave: new Uint8Array(32).fill(0x11), slaveToMaster: new Uint8Array(32).fill(0x22) };
const T0 = 1_700_000_000_000;
const MIN = 60_000;

function setup(options: { messageTypes?: MessageTypeTable; capabilities?: Record<string, boolean> } = {}) {
  let t = T0;
  const now = () => t;
  const make = (role: Role) => new SecureChannel({ role, keys: KEYS, now, ...options });
  return {
    pc: make("slave"),
    phone: make("master"),
    setTime: (value: number) => {
      t = value;
    },
  };
}

/** Seals any plaintext the way a device of role `from` would. */
function sealAs(from: Role, plaintext: unknown): string {
  const key = from === "master" ? KEYS.masterToSlave : KEYS.slaveToMaster;
  const bytes = plaintext instanceof Uint8Array ? plaintext : utf8(typeof plaintext === "string" ? plaintext : JSON.stringify(plaintext));
  return aesGcmEncrypt(key, bytes);
}

let nextId = 0;
function envelope(fields: Record<string, unknown> = {}): Record<string, unknown> {
  nextId += 1;
  return { v: 1, type: "ping", id: `id-${nextId}`, ts: T0, payload: { n: nextId }, ...fields };
}

function withoutPayload(): Record<string, unknown> {
  const e = envelope();
  delete e.payload;
  return e;
}

type Outcome = Pick<Decision, "status"> & { reason?: string };
const outcome = (d: Decision): Outcome => (d.status === "refused" ? { status: d.status, reason: d.reason } : { status: d.status });
const deliver: Outcome = { status: "deliver" };
const refused = (reason: string): Outcome => ({ status: "refused", reason });

describe("SecureChannel.receive", () => {
  // [case, receiving role, frame, expected decision]
  const cases: [string, Role, (ch: ReturnType<typeof setup>) => string, Outcome][] = [
    ["its own frame (sealed with its own key)", "slave", ({ pc }) => pc.send("ping", null).frame, refused("bad-frame")],
    ["text that is not Base64", "slave", () => "not a frame", refused("bad-frame")],
    ["a frame sealed under an unrelated key", "slave", () => aesGcmEncrypt(new Uint8Array(32).fill(9), utf8(JSON.stringify(envelope()))), refused("bad-frame")],
    ["plaintext that is not JSON", "slave", () => sealAs("master", "not json"), refused("bad-frame")],
    ["plaintext that is not UTF-8", "slave", () => sealAs("master", new Uint8Array([0x7b, 0xff, 0x7d])), refused("bad-frame")],
    ["a JSON array", "slave", () => sealAs("master", [envelope()]), refused("bad-frame")],
    ["JSON null", "slave", () => sealAs("master", null), refused("bad-frame")],
    ["version 2", "slave", () => sealAs("master", envelope({ v: 2 })), refused("bad-frame")],
    ["version as text", "slave", () => sealAs("master", envelope({ v: "1" })), refused("bad-frame")],
    ["a type outside the table", "slave", () => sealAs("master", envelope({ type: "hello" })), refused("bad-frame")],
    ["a type named like an object property", "slave", () => sealAs("master", envelope({ type: "toString" })), refused("bad-frame")],
    ["an id that is not text", "slave", () => sealAs("master", envelope({ id: 5 })), refused("bad-frame")],
    ["a ts that is not a number", "slave", () => sealAs("master", envelope({ ts: String(T0) })), refused("bad-frame")],
    ["no payload key", "slave", () => sealAs("master", withoutPayload()), refused("bad-frame")],
    ["payload null", "slave", () => sealAs("master", envelope({ payload: null })), deliver],
    ["exactly 15 minutes old", "slave", () => sealAs("master", envelope({ ts: T0 - 15 * MIN })), deliver],
    ["15 minutes and 1 ms old", "slave", () => sealAs("master", envelope({ ts: T0 - 15 * MIN - 1 })), refused("stale")],
    ["exactly 5 minutes ahead", "slave", () => sealAs("master", envelope({ ts: T0 + 5 * MIN })), deliver],
    ["5 minutes and 1 ms ahead", "slave", () => sealAs("master", envelope({ ts: T0 + 5 * MIN + 1 })), refused("stale")],
    ["stale and misdirected: age decides first", "slave", () => sealAs("master", envelope({ type: "credential-request", ts: 0 })), refused("stale")],
    ["credential-request on the PC", "slave", () => sealAs("master", envelope({ type: "credential-request" })), refused("bad-direction")],
    ["credential-response on the PC", "slave", () => sealAs("master", envelope({ type: "credential-response" })), deliver],
    ["clip-key on the PC", "slave", () => sealAs("master", envelope({ type: "clip-key" })), deliver],
    ["ping on the PC", "slave", ({ phone }) => phone.send("ping", { t: 1 }).frame, deliver],
    ["credential-request on the phone", "master", ({ pc }) => pc.send("credential-request", { query: "x" }).frame, { status: "needs-approval" }],
    ["credential-response on the phone", "master", () => sealAs("slave", envelope({ type: "credential-response" })), refused("bad-direction")],
    ["clip-key on the phone", "master", () => sealAs("slave", envelope({ type: "clip-key" })), refused("bad-direction")],
    ["pong on the phone", "master", ({ pc }) => pc.send("pong", null, { replyTo: "x" }).frame, deliver],
  ];

  it.each(cases)("%s", (_, role, frame, expected) => {
    const ch = setup();
    const receiver = role === "slave" ? ch.pc : ch.phone;
    const decision = receiver.receive(frame(ch));
    expect(outcome(decision)).toEqual(expected);
    expect("message" in decision).toBe(!(decision.status === "refused" && decision.reason === "bad-frame"));
  });

  it("never yields needs-approval on the PC", () => {
    const { pc } = setup();
    const statuses = Object.keys(MessageTypes).map((type) => pc.receive(sealAs("master", envelope({ type }))).status);
    expect(statuses).not.toContain("needs-approval");
  });

  it("delivers the sealed envelope as sent", () => {
    const { pc, phone } = setup();
    const sent = phone.send("credential-response", { ok: false, error: "denied" }, { replyTo: "req-1" });
    expect(pc.receive(sent.frame)).toEqual({ status: "deliver", message: sent.message });
  });
});

describe("SecureChannel replay memory", () => {
  it("refuses the same frame the second time, even after it has gone stale", () => {
    const { pc, phone, setTime } = setup();
    const frame = phone.send("ping", null).frame;
    expect(outcome(pc.receive(frame))).toEqual(deliver);
    expect(outcome(pc.receive(frame))).toEqual(refused("replay"));
    setTime(T0 + 16 * MIN);
    expect(outcome(pc.receive(frame))).toEqual(refused("replay"));
  });

  it.each([
    ["stale", (ch: ReturnType<typeof setup>) => ch.setTime(T0 - 6 * MIN), (ch: ReturnType<typeof setup>) => ch.setTime(T0)],
    ["capability-off", (ch: ReturnType<typeof setup>) => ch.pc.setCapability("ping", false), (ch: ReturnType<typeof setup>) => ch.pc.setCapability("ping", true)],
  ])("does not remember a frame refused as %s", (reason, refuse, allow) => {
    const ch = setup();
    const frame = ch.phone.send("ping", null).frame;
    refuse(ch);
    expect(outcome(ch.pc.receive(frame))).toEqual(refused(reason));
    allow(ch);
    expect(outcome(ch.pc.receive(frame))).toEqual(deliver);
  });

  it("forgets an id once 512 further envelopes have been accepted", () => {
    const { pc, phone } = setup();
    const first = phone.send("ping", null).frame;
    expect(outcome(pc.receive(first))).toEqual(deliver);
    for (let i = 0; i < 511; i++) pc.receive(phone.send("ping", i).frame);
    expect(outcome(pc.receive(first))).toEqual(refused("replay"));
    pc.receive(phone.send("ping", "512th").frame);
    expect(outcome(pc.receive(first))).toEqual(deliver);
  });
});

describe("SecureChannel capabilities", () => {
  it("turns ping off for receiving only, and reports the map", () => {
    const { pc, phone } = setup();
    pc.setCapability("ping", false);
    expect(outcome(pc.receive(phone.send("ping", null).frame))).toEqual(refused("capability-off"));
    expect(pc.getCapabilities()).toEqual({
      ping: false,
      pong: true,
      "credential-request": true,
      "credential-response": true,
      "clip-key": true,
    });
    expect(() => pc.send("ping", null)).not.toThrow();
  });

  it("starts with all five types on, in table order", () => {
    expect(Object.entries(setup().pc.getCapabilities())).toEqual(Object.keys(MessageTypes).map((t) => [t, true]));
  });

  it("counts a type missing from a given map as off", () => {
    const { pc, phone } = setup({ capabilities: { ping: true } });
    expect(outcome(pc.receive(phone.send("pong", null).frame))).toEqual(refused("capability-off"));
    expect(outcome(pc.receive(phone.send("ping", null).frame))).toEqual(deliver);
  });

  it("hands out a copy of the map", () => {
    const { pc } = setup();
    pc.getCapabilities().ping = false;
    expect(pc.getCapabilities().ping).toBe(true);
  });
});

describe("SecureChannel with a reserved type", () => {
  const table: MessageTypeTable = {
    ...MessageTypes,
    "vault-sync": { from: ["master", "slave"], masterApproval: false, defaultEnabled: true, reserved: true },
  };

  it("refuses it before judging direction or capability, and never sends it", () => {
    const { pc } = setup({ messageTypes: table });
    expect(outcome(pc.receive(sealAs("master", envelope({ type: "vault-sync" }))))).toEqual(refused("reserved"));
    expect(() => pc.send("vault-sync", null)).toThrow(new ChannelError("reserved", "vault-sync is reserved for a later phase"));
  });

  it("leaves it out of the default map and ignores turning it on", () => {
    const { pc } = setup({ messageTypes: table });
    pc.setCapability("vault-sync", true);
    expect(pc.getCapabilities()).not.toHaveProperty("vault-sync");
  });
});

describe("SecureChannel.send", () => {
  it.each([
    ["hello", "slave", "unknown-type", "unknown message type hello"],
    ["toString", "slave", "unknown-type", "unknown message type toString"],
    ["credential-request", "master", "bad-direction", "master may not originate credential-request"],
    ["credential-response", "slave", "bad-direction", "slave may not originate credential-response"],
    ["clip-key", "slave", "bad-direction", "slave may not originate clip-key"],
  ] as const)("refuses %s from the %s", (type, role, code, message) => {
    const ch = setup();
    const channel = role === "slave" ? ch.pc : ch.phone;
    let error: unknown;
    try {
      channel.send(type, null);
    } catch (e) {
      error = e;
    }
    expect(error).toBeInstanceOf(ChannelError);
    expect(error).toMatchObject({ name: "ChannelError", code, message });
  });

  it.each([
    ["with a replyTo", { replyTo: "cmVxdWVzdA==" }, { t: 5 }, `"replyTo":"cmVxdWVzdA==","payload":{"t":5}`],
    ["with an empty replyTo left out", { replyTo: "" }, { t: 5 }, `"payload":{"t":5}`],
    ["without a payload, sent as null", {}, undefined, `"payload":null`],
  ])("writes the envelope compactly in field order %s", (_, options, payload, tail) => {
    let n = 0;
    const pc = new SecureChannel({
      role: "slave",
      keys: KEYS,
      now: () => T0,
      random: (len) => new Uint8Array(len).fill(++n),
    });
    const sent = pc.send("ping", payload, options);
    const id = bytesToBase64(new Uint8Array(16).fill(1));
    expect(sent.id).toBe(id);
    expect(id).toHaveLength(24);
    expect(fromUtf8(aesGcmDecrypt(KEYS.slaveToMaster, sent.frame))).toBe(`{"v":1,"type":"ping","id":"${id}","ts":${T0},${tail}}`);
  });

  it("gives every envelope a fresh id", () => {
    const { pc } = setup();
    const ids = new Set(Array.from({ length: 20 }, () => pc.send("ping", null).id));
    expect(ids.size).toBe(20);
  });
});

describe("SecureChannel.receive on any input", () => {
  const BAD_FRAME = { status: "refused", reason: "bad-frame" };
  // A payload as it reads back from JSON (-0 becomes 0).
  const asJson = (value: unknown): unknown => JSON.parse(JSON.stringify(value));

  type Change =
    | { kind: "flip-bit"; at: number; bit: number }
    | { kind: "truncate"; keep: number }
    | { kind: "extend"; extra: Uint8Array }
    | { kind: "replace-char"; at: number; char: string }
    | { kind: "replace-near-end"; fromEnd: number; char: string };
  /** A change of one of the kinds a relay or an attacker could make. */
  const change: fc.Arbitrary<Change> = fc.oneof(
    fc.record({ kind: fc.constant("flip-bit" as const), at: fc.nat(), bit: fc.nat({ max: 7 }) }),
    fc.record({ kind: fc.constant("truncate" as const), keep: fc.nat() }),
    fc.record({ kind: fc.constant("extend" as const), extra: fc.uint8Array({ minLength: 1, maxLength: 40 }) }),
    fc.record({ kind: fc.constant("replace-char" as const), at: fc.nat(), char: fc.string({ minLength: 1, maxLength: 1 }) }),
    // Where the last bytes sit, with a letter Base64 allows there.
    fc.record({
      kind: fc.constant("replace-near-end" as const),
      fromEnd: fc.integer({ min: 1, max: 4 }),
      char: fc.constantFrom(..."ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
    }),
  );
  function changed(frame: string, c: Change): string {
    const bytes = base64ToBytes(frame);
    switch (c.kind) {
      case "flip-bit":
        bytes[c.at % bytes.length]! ^= 1 << c.bit;
        return bytesToBase64(bytes);
      case "truncate":
        return bytesToBase64(bytes.subarray(0, c.keep % bytes.length));
      case "extend":
        return bytesToBase64(new Uint8Array([...bytes, ...c.extra]));
      case "replace-char": {
        const at = c.at % frame.length;
        return frame.slice(0, at) + c.char + frame.slice(at + 1);
      }
      case "replace-near-end": {
        const at = frame.length - c.fromEnd;
        return frame.slice(0, at) + c.char + frame.slice(at + 1);
      }
    }
  }

  it("refuses every change to a sealed frame as a bad frame, and is left as it was", () => {
    fc.assert(
      fc.property(fc.jsonValue(), change, (payload, c) => {
        const { pc, phone } = setup();
        const { frame } = phone.send("ping", payload);
        const altered = changed(frame, c);
        fc.pre(altered !== frame);
        expect(pc.receive(altered)).toEqual(BAD_FRAME);
        const decision = pc.receive(frame);
        expect(decision.status).toBe("deliver");
        expect(decision.status !== "refused" && decision.message.payload).toEqual(asJson(payload));
      }),
    );
  });

  it("never throws on any text, and refuses what it cannot open", () => {
    fc.assert(
      fc.property(fc.oneof(fc.string(), fc.base64String(), fc.string({ unit: "binary" })), (text) => {
        const { pc } = setup();
        expect(pc.receive(text)).toEqual(BAD_FRAME);
      }),
    );
  });

  it("never throws on any sealed plaintext, and decides with a reason of its own (opening fails only as a bad frame)", () => {
    const types = [...Object.keys(MessageTypes), "__proto__", "constructor", "toString", "hasOwnProperty"];
    const member = <T,>(value: fc.Arbitrary<T>) => fc.oneof(value, fc.jsonValue());
    const envelopeLike = fc.record(
      {
        v: member(fc.constant(1)),
        type: member(fc.constantFrom(...types)),
        id: member(fc.string()),
        ts: member(fc.integer({ min: T0 - 20 * MIN, max: T0 + 20 * MIN })),
        replyTo: member(fc.string()),
        payload: fc.jsonValue(),
      },
      { requiredKeys: [] },
    );
    const plaintext = fc.oneof(envelopeLike.map((e) => JSON.stringify(e)), fc.jsonValue().map((v) => JSON.stringify(v)), fc.string());
    const reasons = ["bad-frame", "replay", "stale", "reserved", "bad-direction", "capability-off"];
    fc.assert(
      fc.property(plaintext, fc.constantFrom<Role>("master", "slave"), (text, from) => {
        const ch = setup();
        const receiver = from === "master" ? ch.pc : ch.phone;
        const frame = sealAs(from, text);
        try {
          openEnvelope(from === "master" ? KEYS.masterToSlave : KEYS.slaveToMaster, frame, MessageTypes);
        } catch (e) {
          expect(e).toBeInstanceOf(ChannelError);
          expect(e).toMatchObject({ code: "bad-frame" });
        }
        const decision = receiver.receive(frame);
        if (decision.status === "refused") expect(reasons).toContain(decision.reason);
        else expect(["deliver", "needs-approval"]).toContain(decision.status);
      }),
    );
  });
});
