import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { openClipItem } from "./item";
import { ClipSyncManager } from "./manager";
import { SuppressionSet } from "./suppression";
import { FakeSyncWorld, GROUP, SELF } from "./testing/fake_sync_world";

const T0 = 1_800_000_000_000;
const later = (ms: number) => ({ createdAt: T0, expiresAt: T0 + ms });
const tick = (ms = 0) => vi.advanceTimersByTimeAsync(ms);

let world: FakeSyncWorld;
let manager: ClipSyncManager;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
  world = new FakeSyncWorld();
  manager = new ClipSyncManager(world.deps());
});
afterEach(() => {
  vi.useRealTimers();
});

describe("turning on and off", () => {
  it("announces presence, lists, then runs its three timers", async () => {
    await manager.setEnabled(true);
    expect(world.calls).toEqual(["getGroup", `presence grp true`, "list grp", "selfOrigin"]);
    expect(manager.getState()).toEqual({ enabled: true, onCount: 1, hasKey: true });
    world.calls.length = 0;
    await tick(4999);
    expect(world.calls).toEqual([]);
    await tick(1);
    expect(world.calls.sort()).toEqual(["list grp", "pollClipKeys", "selfOrigin"]);
    await tick(15_000);
    expect(world.count("presence")).toBe(1);
    expect(world.count("list")).toBe(4);
  });

  it("without a group only pulls keys, and a key brings presence in the same pull and tiles within 5 s", async () => {
    world.group = undefined;
    await manager.setEnabled(true);
    expect(manager.getState()).toEqual({ enabled: true, onCount: 0, hasKey: false });
    await tick(10_000);
    expect(world.count("presence") + world.count("list")).toBe(0);
    world.phoneItem({ kind: "text", text: "hi" }, later(60_000));
    world.keyPayloads.push(GROUP);
    await tick(5000);
    expect(manager.getState()).toEqual({ enabled: true, onCount: 1, hasKey: true });
    expect(world.calls.slice(world.calls.indexOf("pollClipKeys"))).toContain("presence grp true");
    await tick(5000);
    expect(world.tiles.map((t) => t.kind)).toEqual(["text"]);
  });

  it("clears tiles, withdraws presence, zeroes the count and stops the timers, even when the presence call fails", async () => {
    world.phoneItem({ kind: "text", text: "hi" }, later(60_000));
    await manager.setEnabled(true);
    expect(world.tiles).toHaveLength(1);
    world.failing.add("presence grp false");
    await manager.setEnabled(false);
    expect(world.tiles).toEqual([]);
    expect(world.calls).toContain("presence grp false");
    expect(manager.getState()).toEqual({ enabled: false, onCount: 0, hasKey: true });
    world.calls.length = 0;
    await tick(60_000);
    expect(world.calls).toEqual([]);
  });

  it("an answer that comes after turning off changes nothing", async () => {
    await manager.setEnabled(true);
    world.onCount = 3;
    const beat = manager.heartbeat();
    await manager.setEnabled(false);
    await beat;
    expect(manager.getState().onCount).toBe(0);
  });
});

describe("offering captures", () => {
  const big = (n: number) => "a".repeat(n);
  it.each([
    ["a text of exactly 65536 bytes is shared", "text", { text: big(65_536) }, "uploaded", "text", undefined],
    ["a text of 65537 bytes is too large", "text", { text: big(65_537) }, "unsynced", "unsynced", "Too large"],
    ["40000 three-byte characters are too large", "text", { text: "€".repeat(40_000) }, "unsynced", "unsynced", "Too large"],
    ["an image of 3145728 Base64 characters is shared", "image", { imageB64: big(3_145_728) }, "uploaded", "image", undefined],
    ["one character more is too large", "image", { imageB64: big(3_145_729) }, "unsynced", "unsynced", "Too large"],
    ["another kind is not shared", "other", {}, "unsynced", "unsynced", "Unsupported type"],
    ["an empty text is skipped", "text", { text: "" }, "skipped", undefined, undefined],
    ["a text capture without text is skipped", "text", { imageB64: "abc" }, "skipped", undefined, undefined],
  ] as const)("%s", async (_name, kind, payload, result, putKind, reason) => {
    await manager.setEnabled(true);
    expect(await manager.offerCapture(kind, payload)).toBe(result);
    expect(world.puts.map((p) => p.kind)).toEqual(putKind ? [putKind] : []);
    if (!putKind) return;
    const put = world.puts[0]!;
    expect(put).toMatchObject({ groupId: "grp", itemId: "d-1", keyEpoch: 2 });
    expect(put.reason).toBe(reason);
    if (putKind !== "unsynced") expect(openClipItem(GROUP.cgk, GROUP.keyEpoch, put.ciphertext!)).toEqual({ kind: putKind, ...payload });
    else expect(put.ciphertext).toBeUndefined();
  });

  it("puts nothing while no device is counted present", async () => {
    world.onCount = 0;
    await manager.setEnabled(true);
    expect(await manager.offerCapture("text", { text: "hello" })).toBe("gated");
    expect(await manager.offerCapture("other", {})).toBe("gated");
    expect(world.puts).toEqual([]);
  });

  it("skips everything while off or without a group", async () => {
    expect(await manager.offerCapture("text", { text: "hello" })).toBe("skipped");
    world.group = undefined;
    await manager.setEnabled(true);
    expect(await manager.offerCapture("text", { text: "hello" })).toBe("skipped");
  });

  it("a failed put is not repeated", async () => {
    await manager.setEnabled(true);
    world.failing.add("put");
    expect(await manager.offerCapture("text", { text: "hello" })).toBe("uploaded");
    await tick(30_000);
    expect(world.count("put")).toBe(1);
  });
});

describe("placing tiles and the echo they cause", () => {
  beforeEach(async () => {
    world.phoneItem({ kind: "text", text: "from the phone" }, later(60_000));
    world.phoneItem({ kind: "unsynced" } as never, later(60_000), { kind: "unsynced", reason: "Too large", ciphertext: undefined });
    await manager.setEnabled(true);
  });

  it("a placed text comes back suppressed within 15 s and is shared again after", async () => {
    expect(await manager.place("p-0")).toBe(true);
    expect(world.placed.map((t) => t.kind === "text" && t.text)).toEqual(["from the phone"]);
    await tick(14_999);
    expect(await manager.offerCapture("text", { text: "from the phone" })).toBe("suppressed");
    await tick(1);
    expect(await manager.offerCapture("text", { text: "from the phone" })).toBe("uploaded");
  });

  it.each([
    ["an unsynced tile", "p-1"],
    ["an id no tile has", "nope"],
  ])("%s is not placed", async (_name, id) => {
    expect(await manager.place(id)).toBe(false);
    expect(world.placed).toEqual([]);
  });

  it("what this PC just shared is not shared twice", async () => {
    expect(await manager.offerCapture("text", { text: "mine" })).toBe("uploaded");
    expect(await manager.offerCapture("text", { text: "mine" })).toBe("suppressed");
  });
});

describe("the tile list", () => {
  it("skips own items and expired ones, puts the newest first and keeps the relay's order on ties", async () => {
    world.phoneItem({ kind: "text", text: "old" }, { createdAt: T0 - 3000, expiresAt: T0 + 57_000 });
    world.phoneItem({ kind: "text", text: "tie-a" }, { createdAt: T0 - 1000, expiresAt: T0 + 59_000 });
    world.phoneItem({ kind: "text", text: "tie-b" }, { createdAt: T0 - 1000, expiresAt: T0 + 59_000 });
    world.phoneItem({ kind: "text", text: "expired" }, { createdAt: T0 - 60_000, expiresAt: T0 });
    world.phoneItem({ kind: "text", text: "own" }, later(60_000), { origin: SELF });
    world.phoneItem({ kind: "text", text: "" }, later(60_000), { origin: SELF, kind: "unsynced", reason: "Too large" });
    world.phoneItem({ kind: "image", imageB64: "iVBOR" }, { createdAt: T0, expiresAt: T0 + 60_000 });
    world.phoneItem({ kind: "text", text: "" }, { createdAt: T0 - 2000, expiresAt: T0 + 1000 }, { kind: "unsynced", ciphertext: undefined });
    world.phoneItem({ kind: "text", text: "old key" }, later(60_000), { keyEpoch: 1, ciphertext: "AAAA" });
    await manager.setEnabled(true);
    expect(world.tiles.map((t) => (t.kind === "text" ? t.text : t.kind === "unsynced" ? `unsynced: ${t.reason}` : "image"))).toEqual([
      "image",
      "tie-a",
      "tie-b",
      "unsynced: Not synced",
      "old",
    ]);
  });

  it("while listing fails, expired tiles still go", async () => {
    world.phoneItem({ kind: "text", text: "short" }, { createdAt: T0, expiresAt: T0 + 7000 });
    world.phoneItem({ kind: "text", text: "long" }, { createdAt: T0, expiresAt: T0 + 60_000 });
    await manager.setEnabled(true);
    world.failing.add("list grp");
    await tick(10_000);
    expect(world.tiles.map((t) => t.kind === "text" && t.text)).toEqual(["long"]);
  });
});

describe("SuppressionSet", () => {
  it("holds an entry for its time to live and prunes on add", () => {
    const set = new SuppressionSet();
    set.add("a", 0);
    expect(set.has("a", 14_999)).toBe(true);
    expect(set.has("a", 15_000)).toBe(false);
    expect(set.size).toBe(0);
    set.add("b", 0);
    set.add("c", 20_000);
    expect(set.size).toBe(1);
  });
});
