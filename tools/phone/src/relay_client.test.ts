import { createHash, createPublicKey, verify } from "node:crypto";
import { createServer, type IncomingMessage } from "node:http";
import type { AddressInfo } from "node:net";
import { ed25519 } from "@noble/curves/ed25519.js";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { bytesToBase64 } from "../../../ui/messaging/index.js";
import { canonicalJson } from "./canonical_json.js";
import { createPhoneInvoke } from "./phone_core.js";
import { RelayClient, relayBaseUrl, type Fetch, type RequestSigner } from "./relay_client.js";
import { StateFile } from "./state.js";

const seed = new Uint8Array(32).fill(7);
const signer: RequestSigner = {
  publicKey: bytesToBase64(ed25519.getPublicKey(seed)),
  sign: (message) => ed25519.sign(message, seed),
};

/** Checks a signature the way the relay does, with node's own Ed25519. */
function validSignature(path: string, headers: Record<string, string>, body: Buffer): boolean {
  const text = ["POST", path, headers["x-timestamp"], createHash("sha256").update(body).digest("hex")].join("\n");
  const key = createPublicKey({
    key: Buffer.concat([Buffer.from("302a300506032b6570032100", "hex"), Buffer.from(headers["x-device-pubkey"]!, "base64")]),
    format: "der",
    type: "spki",
  });
  return verify(null, Buffer.from(text), key, Buffer.from(headers["x-signature"]!, "base64"));
}

describe("canonicalJson", () => {
  it.each([
    [{ mailboxId: "m", frame: "f" }, '{"frame":"f","mailboxId":"m"}'],
    [{ b: { z: 1, a: [true, null, { y: "é", x: "\n" }] }, a: 0 }, '{"a":0,"b":{"a":[true,null,{"x":"\\n","y":"é"}],"z":1}}'],
    [{ after: 0, mailboxId: "m", skipped: undefined }, '{"after":0,"mailboxId":"m"}'],
    [{ B: 1, a: 2, "": 3 }, '{"":3,"B":1,"a":2}'],
  ])("%j", (value, text) => {
    expect(canonicalJson(value)).toBe(text);
  });
});

describe("relayBaseUrl", () => {
  it.each([
    ["https://relay.example.net:3100///", "https://relay.example.net:3100"],
    ["https://relay.example.net/base/", "https://relay.example.net/base"],
    ["http://127.0.0.1:8080", "http://127.0.0.1:8080"],
    ["http://localhost:8080/", "http://localhost:8080"],
    ["http://[::1]:8080", "http://[::1]:8080"],
  ])("accepts %s", (text, base) => {
    expect(relayBaseUrl(text)).toBe(base);
  });

  it.each([
    ["http://relay.example.net", /loopback/],
    ["http://10.0.0.1:8080", /loopback/],
    ["ftp://127.0.0.1", /must be https/],
    ["relay.example.net", /not a relay address/],
  ])("refuses %s", (text, message) => {
    expect(() => relayBaseUrl(text)).toThrow(message);
  });
});

describe("a signed request on the wire", () => {
  const seen: { path: string; rawHeaders: string[]; headers: Record<string, string>; body: Buffer }[] = [];
  const server = createServer((req: IncomingMessage, res) => {
    const chunks: Buffer[] = [];
    req.on("data", (c: Buffer) => chunks.push(c));
    req.on("end", () => {
      seen.push({ path: req.url!, rawHeaders: req.rawHeaders, headers: req.headers as Record<string, string>, body: Buffer.concat(chunks) });
      res.end('{"seq":42}');
    });
  });
  let base: string;
  beforeAll(async () => {
    await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
    base = `http://127.0.0.1:${(server.address() as AddressInfo).port}/`;
  });
  afterAll(() => new Promise<void>((resolve) => server.close(() => resolve())));

  it("posts the sorted compact body with the three headers in order and a valid signature", async () => {
    const client = new RelayClient({ baseUrl: base, signer, now: () => 1_700_000_123_999 });
    expect(await client.post("/relay/send", { mailboxId: "box", frame: "opaque" }, 15)).toBe('{"seq":42}');
    const request = seen.at(-1)!;
    expect(request.path).toBe("/relay/send");
    expect(request.body.toString()).toBe('{"frame":"opaque","mailboxId":"box"}');
    const names = request.rawHeaders.filter((_, i) => i % 2 === 0);
    expect(names.filter((n) => n.startsWith("X-") || n === "Content-Type")).toEqual([
      "Content-Type",
      "X-Device-Pubkey",
      "X-Timestamp",
      "X-Signature",
    ]);
    expect(request.headers["content-type"]).toBe("application/json");
    expect(request.headers["x-timestamp"]).toBe("1700000123");
    expect(request.headers["x-device-pubkey"]).toBe(signer.publicKey);
    expect(validSignature("/relay/send", request.headers, request.body)).toBe(true);
  });
});

type Step = { status: number; body?: string } | Error;

/** A relay that answers from a script; records each attempt's headers. */
function scripted(steps: Step[], options: { signal?: AbortSignal } = {}) {
  const attempts: { url: string; headers: Record<string, string>; body: Buffer }[] = [];
  const pauses: number[] = [];
  const log: string[] = [];
  let time = 1_700_000_000_000;
  const fetch: Fetch = async (url, init) => {
    attempts.push({
      url,
      headers: Object.fromEntries((init.headers as [string, string][]).map(([k, v]) => [k.toLowerCase(), v])),
      body: Buffer.from(init.body as Uint8Array),
    });
    const step = steps.shift()!;
    if (step instanceof Error) throw step;
    return new Response(step.body ?? "", { status: step.status });
  };
  const client = new RelayClient({
    baseUrl: "http://127.0.0.1:9999/",
    signer,
    fetch,
    now: () => time,
    sleep: async (ms) => {
      pauses.push(ms);
      time += ms + 1000;
    },
    log: (line) => log.push(line),
    signal: options.signal,
  });
  return { client, attempts, pauses, log };
}

const refused = Object.assign(new TypeError("fetch failed"), {
  cause: Object.assign(new Error("connect ECONNREFUSED 127.0.0.1:9999"), { code: "ECONNREFUSED" }),
});

describe("retries", () => {
  it.each<[string, Step[], string | RegExp, number]>([
    ["a 503 then a 200 gives the second answer", [{ status: 503, body: "busy" }, { status: 200, body: "ok" }], "ok", 2],
    ["a 404 is final at once", [{ status: 404, body: "no such mailbox" }], /^relay: 404 no such mailbox$/, 1],
    ["two 5xx answers give the last", [{ status: 500, body: "a" }, { status: 502, body: "b" }], /^relay: 502 b$/, 2],
    ["a refused connection is tried again", [refused, { status: 200, body: "ok" }], "ok", 2],
    ["two transport failures fail", [refused, refused], /^relay: connect ECONNREFUSED/, 2],
    ["an empty 200 is an empty text", [{ status: 200 }], "", 1],
  ])("%s", async (_name, steps, outcome, attempts) => {
    const relay = scripted(steps);
    const result = relay.client.post("/relay/recv", { after: 0, mailboxId: "m" }, 35);
    if (typeof outcome === "string") await expect(result).resolves.toBe(outcome);
    else await expect(result).rejects.toMatchObject({ kind: "relay", message: expect.stringMatching(outcome) });
    expect(relay.attempts).toHaveLength(attempts);
    expect(relay.pauses).toEqual(attempts === 2 ? [600] : []);
  });

  it("signs each attempt afresh over the same body", async () => {
    const relay = scripted([{ status: 503, body: "busy" }, { status: 200, body: "ok" }]);
    await relay.client.post("/relay/send", { frame: "f", mailboxId: "m" }, 15);
    const [first, second] = relay.attempts;
    expect(second!.body.equals(first!.body)).toBe(true);
    expect(second!.headers["x-timestamp"]).not.toBe(first!.headers["x-timestamp"]);
    expect(second!.headers["x-signature"]).not.toBe(first!.headers["x-signature"]);
    for (const a of relay.attempts) expect(validSignature("/relay/send", a.headers, a.body)).toBe(true);
  });

  it("writes the failure, never the body it sent", async () => {
    const relay = scripted([{ status: 503, body: "busy" }, refused]);
    await expect(relay.client.post("/relay/send", { frame: "SEALED-FRAME", mailboxId: "m" }, 15)).rejects.toThrow();
    expect(relay.log).toEqual([
      "[quib-phone] relay /relay/send -> 503 busy",
      "[quib-phone] relay /relay/send send error: connect ECONNREFUSED 127.0.0.1:9999",
    ]);
  });

  it("does not try again once the phone is stopping", async () => {
    const stop = new AbortController();
    const relay = scripted([{ status: 503, body: "busy" }, { status: 200, body: "ok" }], { signal: stop.signal });
    stop.abort();
    await expect(relay.client.post("/relay/send", {}, 15)).rejects.toMatchObject({ message: "relay: stopped" });
    expect(relay.attempts).toHaveLength(0);
  });
});

describe("the phone's relay commands", () => {
  const invokeWith = (steps: Step[]) => createPhoneInvoke(scripted(steps).client, new StateFile("/nonexistent/state.json"));

  it.each([
    ['{"seq": 7, "x": 1}', 7],
    ['{"seq": 1700000000000000}', 1_700_000_000_000_000],
  ])("relay_send returns the seq of %s", async (body, seq) => {
    await expect(invokeWith([{ status: 200, body }])("relay_send", { mailboxId: "m", frame: "f" })).resolves.toBe(seq);
  });

  it.each([
    ['{"seq": -1}', { kind: "relay", message: "relay: no seq in response" }],
    ['{"seq": 1.5}', { kind: "relay", message: "relay: no seq in response" }],
    ['{"seq": "7"}', { kind: "relay", message: "relay: no seq in response" }],
    ["{}", { kind: "relay", message: "relay: no seq in response" }],
    ["", { kind: "other", message: expect.stringMatching(/^json: /) }],
  ])("relay_send fails on %j", async (body, error) => {
    await expect(invokeWith([{ status: 200, body }])("relay_send", { mailboxId: "m", frame: "f" })).rejects.toMatchObject(error);
  });

  it.each([
    ['{"frames":[{"seq":3,"frame":"a","x":0}],"cursor":3,"y":1}', { frames: [{ seq: 3, frame: "a" }], cursor: 3 }],
    ['{"frames":[],"cursor":9}', { frames: [], cursor: 9 }],
  ])("relay_recv reads %s", async (body, response) => {
    await expect(invokeWith([{ status: 200, body }])("relay_recv", { mailboxId: "m", after: 2 })).resolves.toEqual(response);
  });

  it.each([
    ['{"frames":[]}'],
    ['{"frames":[{"seq":"3","frame":"a"}],"cursor":3}'],
    ['{"frames":[{"seq":3}],"cursor":3}'],
    ["[]"],
  ])("relay_recv refuses %s", async (body) => {
    await expect(invokeWith([{ status: 200, body }])("relay_recv", { mailboxId: "m", after: 0 })).rejects.toMatchObject({
      kind: "other",
      message: expect.stringMatching(/^json: /),
    });
  });
});
