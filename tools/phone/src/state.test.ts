import { ed25519 } from "@noble/curves/ed25519.js";
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { base64ToBytes } from "../../../ui/messaging/index.js";
import { createPhoneInvoke } from "./phone_core.js";
import { RelayClient } from "./relay_client.js";
import { StateFile } from "./state.js";

let dir: string;
beforeEach(() => {
  dir = mkdtempSync(join(tmpdir(), "quib-phone-state-"));
});
afterEach(() => {
  rmSync(dir, { recursive: true, force: true });
});

const message = new TextEncoder().encode("POST\n/relay/send\n1\nabc");

describe("StateFile", () => {
  it("creates the device key once and keeps it between runs", () => {
    const path = join(dir, "nested", "state.json");
    const first = new StateFile(path).deviceSigner();
    const second = new StateFile(path).deviceSigner();
    expect(second.publicKey).toBe(first.publicKey);
    expect(base64ToBytes(first.publicKey)).toHaveLength(32);
    const signature = second.sign(message);
    expect(ed25519.verify(signature, message, base64ToBytes(first.publicKey))).toBe(true);
  });

  it("is written for its owner only, replacing the file whole", () => {
    const path = join(dir, "state.json");
    writeFileSync(path, JSON.stringify({ version: 1, roster: [] }), { mode: 0o644 });
    const state = new StateFile(path);
    state.update((s) => {
      s.clipGroups.g = { cgk: "k", keyEpoch: 1 };
    });
    expect(statSync(path).mode & 0o777).toBe(0o600);
    expect(readdirSync(dir)).toEqual(["state.json"]);
    expect(state.read().clipGroups).toEqual({ g: { cgk: "k", keyEpoch: 1 } });
  });

  it("reads a missing file as empty and writes nothing until something changes", () => {
    const path = join(dir, "state.json");
    expect(new StateFile(path).read()).toEqual({ version: 1, roster: [], clipGroups: {}, cursors: {} });
    expect(readdirSync(dir)).toEqual([]);
  });

  it.each([
    ["not JSON", "{"],
    ["another version", '{"version":2}'],
    ["a roster that is not a list", '{"version":1,"roster":{}}'],
    ["cursors that are not a map", '{"version":1,"cursors":[]}'],
  ])("refuses a file that is %s and leaves it as it was", (_name, text) => {
    const path = join(dir, "state.json");
    writeFileSync(path, text);
    const state = new StateFile(path);
    expect(() => state.deviceSigner()).toThrow(/not a quib-phone state file/);
    expect(readFileSync(path, "utf8")).toBe(text);
  });

  it("refuses a damaged device key instead of making a new identity", () => {
    const path = join(dir, "state.json");
    writeFileSync(path, JSON.stringify({ version: 1, deviceKey: "c2hvcnQ=" }));
    expect(() => new StateFile(path).deviceSigner()).toThrow(/damaged device key/);
  });
});

describe("the phone's roster commands", () => {
  const noRelay = new RelayClient({
    baseUrl: "http://127.0.0.1:1",
    signer: { publicKey: "", sign: () => new Uint8Array(64) },
    fetch: () => Promise.reject(new Error("no relay in this test")),
  });

  it("keep the roster in the state file beside the device key", async () => {
    const path = join(dir, "state.json");
    const state = new StateFile(path);
    const invoke = createPhoneInvoke(noRelay, state);
    const key = await invoke("device_public_key");
    expect(await invoke("roster_load")).toBe("[]");
    await invoke("roster_save", { json: '[{"sessionId":"s"}]' });
    expect(await createPhoneInvoke(noRelay, new StateFile(path))("roster_load")).toBe('[{"sessionId":"s"}]');
    await invoke("roster_clear");
    expect(await invoke("roster_load")).toBe("[]");
    expect(state.deviceSigner().publicKey).toBe(key);
  });

  it.each([
    ["plain words", "not json", { kind: "other", message: expect.stringMatching(/^json: /) }],
    ["an object", "{}", { kind: "other", message: "json: the roster must be a list" }],
  ])("refuse %s as a roster and keep the old one", async (_name, json, error) => {
    const state = new StateFile(join(dir, "state.json"));
    const invoke = createPhoneInvoke(noRelay, state);
    await invoke("roster_save", { json: "[1]" });
    await expect(invoke("roster_save", { json })).rejects.toMatchObject(error);
    expect(await invoke("roster_load")).toBe("[1]");
  });
});
