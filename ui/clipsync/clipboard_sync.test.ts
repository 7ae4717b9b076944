import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { bytesToBase64 } from "../messaging/bytes";
import { FakeCore } from "../messaging/testing/fake_core";
import { ClipboardSync } from "./clipboard_sync";
import { openClipItem, sealClipItem, type ClipItemRecord } from "./item";

const T0 = 1_800_000_000_000;
const group = { groupId: "grp", cgk: bytesToBase64(new Uint8Array(32).fill(3)), keyEpoch: 1 };

let core: FakeCore;
let sync: ClipboardSync;
/** The group's items as the relay holds them. */
const items = () => core.clipItems as ClipItemRecord[];
beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
  core = new FakeCore();
  core.group = JSON.stringify(group);
  core.settings.theme = "dark";
  sync = new ClipboardSync({ invoke: core.invoke, listen: core.listen });
});
afterEach(async () => {
  await sync.setEnabled(false, false);
  vi.useRealTimers();
});

describe("ClipboardSync", () => {
  it("init turns sync on without saving when the settings say so", async () => {
    core.settings.clipboard_sync = true;
    await sync.init();
    expect(sync.getSnapshot().state).toEqual({ enabled: true, onCount: 2, hasKey: true });
    expect(core.commands()).not.toContain("settings_save");
    expect(core.commands()).toContain("clip_watch_start");
  });

  it("init with sync off, or settings that cannot be read, stays off", async () => {
    core.failing.set("settings_load", { kind: "keyring", message: "keyring: locked" });
    await sync.init();
    expect(sync.getSnapshot().state.enabled).toBe(false);
    expect(core.commands()).not.toContain("clip_watch_start");
  });

  it("the switch saves the setting beside the others, starts the watcher and hears captures", async () => {
    await sync.setEnabled(true);
    expect(core.settings).toMatchObject({ theme: "dark", clipboard_sync: true });
    core.emit("quib://clip-capture", { kind: "text", text: "copied on the PC" });
    await vi.advanceTimersByTimeAsync(0);
    expect(items()).toHaveLength(1);
    expect(openClipItem(group.cgk, 1, items()[0]!.ciphertext!)).toEqual({ kind: "text", text: "copied on the PC" });
    await sync.setEnabled(false);
    expect(core.settings.clipboard_sync).toBe(false);
    expect(core.commands().filter((c) => c.startsWith("clip_watch"))).toEqual(["clip_watch_start", "clip_watch_stop"]);
    core.emit("quib://clip-capture", { kind: "text", text: "after" });
    await vi.advanceTimersByTimeAsync(0);
    expect(items()).toHaveLength(1);
  });

  it("a capture of an unknown kind is put as unsynced", async () => {
    await sync.setEnabled(true);
    // What another core might report: checked here, never trusted.
    core.emit("quib://clip-capture", { kind: "files", text: "x" } as never);
    await vi.advanceTimersByTimeAsync(0);
    expect(items().map((i) => [i.kind, i.reason])).toEqual([["unsynced", "Unsupported type"]]);
  });

  it("a failed save reaches the caller and changes nothing", async () => {
    core.failing.set("settings_save", { kind: "keyring", message: "keyring: locked" });
    await expect(sync.setEnabled(true)).rejects.toMatchObject({ kind: "keyring" });
    expect(sync.getSnapshot().state.enabled).toBe(false);
    expect(core.commands()).not.toContain("clip_watch_start");
  });

  it("a watcher that fails to start leaves the engine on but hears nothing", async () => {
    core.failing.set("clip_watch_start", { kind: "other", message: "no display" });
    await expect(sync.setEnabled(true)).rejects.toBeDefined();
    expect(sync.getSnapshot().state.enabled).toBe(true);
    expect(core.listenerCount("quib://clip-capture")).toBe(0);
  });

  it("places text with copy_secret and images with clip_place_image; nothing before it is built", async () => {
    expect(await sync.place("x")).toBe(false);
    const at = { origin: "phone", createdAt: T0, expiresAt: T0 + 60_000, groupId: "grp", keyEpoch: 1 };
    core.clipItems.push(
      { ...at, itemId: "t", kind: "text", ciphertext: sealClipItem(group.cgk, 1, { kind: "text", text: "hi" }) },
      { ...at, itemId: "i", kind: "image", ciphertext: sealClipItem(group.cgk, 1, { kind: "image", imageB64: "iVBOR" }) },
    );
    await sync.setEnabled(true);
    expect(await sync.place("t")).toBe(true);
    expect(await sync.place("i")).toBe(true);
    expect(core.copied).toEqual(["hi"]);
    expect(core.placedImages).toEqual(["iVBOR"]);
    core.failing.set("copy_secret", { kind: "other", message: "no clipboard" });
    expect(await sync.place("t")).toBe(false);
  });

  it("gives a new snapshot object on every change and the same one otherwise", async () => {
    const seen: unknown[] = [];
    const stop = sync.subscribe(() => seen.push(sync.getSnapshot()));
    const first = sync.getSnapshot();
    expect(sync.getSnapshot()).toBe(first);
    await sync.setEnabled(true);
    expect(seen.length).toBeGreaterThan(0);
    expect(new Set(seen).size).toBe(seen.length);
    expect(sync.getSnapshot()).toBe(seen.at(-1));
    stop();
    await sync.setEnabled(false);
    expect(sync.getSnapshot()).not.toBe(seen.at(-1));
  });
});
