import { describe, expect, it } from "vitest";
import { bytesToBase64 } from "../messaging/bytes";
import { FakeCore } from "../messaging/testing/fake_core";
import { acceptClipKey, loadClipGroup, validateClipGroup } from "./group";

const key = (n: number, fill = 1) => bytesToBase64(new Uint8Array(n).fill(fill));
const good = { groupId: "g1", cgk: key(32), keyEpoch: 3 };

describe("validateClipGroup", () => {
  it.each([
    ["epoch 0", { ...good, keyEpoch: 0 }],
    ["epoch 1.5", { ...good, keyEpoch: 1.5 }],
    ["epoch as text", { ...good, keyEpoch: "2" }],
    ["a 31-byte key", { ...good, cgk: key(31) }],
    ["a 33-byte key", { ...good, cgk: key(33) }],
    ["a key that is not Base64", { ...good, cgk: "not base64!" }],
    ["an empty group id", { ...good, groupId: "" }],
    ["no object", "g1"],
    ["null", null],
  ])("refuses %s", (_name, value) => {
    expect(validateClipGroup(value)).toBeUndefined();
  });

  it("keeps only the three fields", () => {
    expect(validateClipGroup({ ...good, extra: true })).toEqual(good);
  });
});

describe("loadClipGroup", () => {
  it.each([
    ["nothing stored", null, undefined],
    ["text that is not JSON", "{nope", undefined],
    ["a stored group, unchecked", JSON.stringify({ groupId: "g", cgk: "short", keyEpoch: 1 }), { groupId: "g", cgk: "short", keyEpoch: 1 }],
  ])("%s", async (_name, stored, expected) => {
    const core = new FakeCore();
    core.group = stored;
    expect(await loadClipGroup(core.invoke)).toEqual(expected);
  });

  it("lets a failing command reach the caller", async () => {
    const core = new FakeCore();
    core.failing.set("clip_group_load", { kind: "keyring", message: "keyring: locked" });
    await expect(loadClipGroup(core.invoke)).rejects.toEqual({ kind: "keyring", message: "keyring: locked" });
  });
});

describe("acceptClipKey orders epochs", () => {
  const stored = { groupId: "g1", cgk: key(32, 3), keyEpoch: 3 };
  it.each([
    ["the same group at an older epoch is not written", { groupId: "g1", cgk: key(32, 2), keyEpoch: 2 }, stored, false],
    ["the same epoch with a new key is written", { groupId: "g1", cgk: key(32, 9), keyEpoch: 3 }, { groupId: "g1", cgk: key(32, 9), keyEpoch: 3 }, true],
    ["another group at epoch 1 is written", { groupId: "g2", cgk: key(32, 5), keyEpoch: 1 }, { groupId: "g2", cgk: key(32, 5), keyEpoch: 1 }, true],
    ["a bad payload changes nothing", { groupId: "g1", cgk: key(16), keyEpoch: 9 }, undefined, false],
  ])("%s", async (_name, payload, result, written) => {
    const core = new FakeCore();
    core.group = JSON.stringify(stored);
    expect(await acceptClipKey(core.invoke, payload)).toEqual(result);
    expect(core.commands().includes("clip_group_save")).toBe(written);
    expect(JSON.parse(core.group!)).toEqual(written ? result : stored);
  });

  it("stores the group as compact JSON in field order, without extra fields", async () => {
    const core = new FakeCore();
    await acceptClipKey(core.invoke, { keyEpoch: 1, extra: 1, cgk: key(32), groupId: "g" });
    expect(core.group).toBe(`{"groupId":"g","cgk":"${key(32)}","keyEpoch":1}`);
  });
});
