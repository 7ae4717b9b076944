// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ClipboardSync } from "../clipsync";
import { sealClipItem, type ClipContent, type ClipItemRecord } from "../clipsync/item";
import { invoke, listen } from "../host";
import { bytesToBase64 } from "../messaging/bytes";
import { phoneEntry } from "../messaging/testing/fixtures";
import { AppRoot } from "./AppRoot";
import { RequestView } from "./RequestView";
import { SettingsView } from "./SettingsView";
import { ScriptedHost, advance, byText, click, mount } from "./testing/host";

const T0 = 1_700_000_000_000;
const group = { groupId: "grp", cgk: bytesToBase64(new Uint8Array(32).fill(6)), keyEpoch: 1 };
const PNG_B64 = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==";

let host: ScriptedHost;
let sync: ClipboardSync;
let items: ClipItemRecord[];
let onCount: number;
let unmount: (() => void) | undefined;

function phoneItem(content: ClipContent | { kind: "unsynced"; reason: string }, lifeMs = 60_000): void {
  const base = { groupId: "grp", itemId: `p-${items.length}`, keyEpoch: 1, origin: "phone", createdAt: Date.now(), expiresAt: Date.now() + lifeMs };
  items.push(
    content.kind === "unsynced"
      ? { ...base, kind: "unsynced", reason: content.reason }
      : { ...base, kind: content.kind, ciphertext: sealClipItem(group.cgk, 1, content) },
  );
}

beforeEach(() => {
  vi.useFakeTimers({ now: T0 });
  host = new ScriptedHost();
  items = [];
  onCount = 1;
  host.core.group = JSON.stringify(group);
  host.overrides.set("clip_group_load", () => host.core.group);
  host.overrides.set("clip_presence", () => onCount);
  host.overrides.set("clip_list", () => items);
  host.overrides.set("clip_put", () => null);
  host.overrides.set("clip_watch_start", () => null);
  host.overrides.set("clip_watch_stop", () => null);
  sync = new ClipboardSync({ invoke, listen: (event, handler) => listen(event, handler) });
});

afterEach(async () => {
  unmount?.();
  unmount = undefined;
  await sync.setEnabled(false, false);
  host.uninstall();
  vi.useRealTimers();
});

async function showRequestView() {
  const mounted = await mount(
    <RequestView
      master={phoneEntry({ label: "Pixel" })}
      request={{ kind: "idle" }}
      query=""
      setQuery={vi.fn()}
      ask={vi.fn()}
      cancelRequest={vi.fn()}
      closePopup={vi.fn()}
      openSettings={vi.fn()}
      clipSync={sync}
    />,
  );
  unmount = mounted.unmount;
  await advance();
  return mounted.container;
}

const tiles = (root: HTMLElement) => [...root.querySelectorAll<HTMLElement>(".tile")];

describe("the request view's clipboard tiles", () => {
  it("shows nothing of clipboard sync while it is off", async () => {
    const root = await showRequestView();
    expect(root.textContent).not.toContain("Clipboard");
  });

  it.each([
    [1, "Waiting for another device…"],
    [2, "Copy something on another device to see it here."],
  ])("with %i device present and no tiles it says %s", async (count, text) => {
    onCount = count;
    await sync.setEnabled(true);
    const root = await showRequestView();
    expect(byText(root, "Clipboard")).toBeDefined();
    expect(byText(root, text)).toBeDefined();
  });

  it("shows text cut at 140 characters, images and unsynced items, each with its seconds left", async () => {
    phoneItem({ kind: "text", text: "x".repeat(200) });
    vi.setSystemTime(T0 + 1);
    phoneItem({ kind: "image", imageB64: PNG_B64 }, 30_000);
    vi.setSystemTime(T0 + 2);
    phoneItem({ kind: "unsynced", reason: "Too large" }, 10_000);
    await sync.setEnabled(true);
    const root = await showRequestView();
    const [unsynced, image, text] = tiles(root);
    expect(text!.querySelector(".tile-content")!.textContent).toBe(`${"x".repeat(140)}…`);
    expect(text!.querySelector(".tile-foot")!.textContent).toBe("Click to copy60s");
    expect(image!.querySelector("img")!.getAttribute("src")).toBe(`data:image/png;base64,${PNG_B64}`);
    expect(image!.querySelector(".tile-foot")!.textContent).toBe("Image30s");
    expect(unsynced!.textContent).toBe("Not synced — Too large10s");
    expect(unsynced!.classList.contains("muted")).toBe(true);
    expect(unsynced!.tagName).toBe("DIV");
  });

  it("a click places the text; an unsynced tile does nothing", async () => {
    phoneItem({ kind: "text", text: "from the phone" });
    phoneItem({ kind: "unsynced", reason: "Too large" });
    await sync.setEnabled(true);
    const root = await showRequestView();
    for (const tile of tiles(root)) await click(tile);
    await advance();
    expect(host.copied).toEqual(["from the phone"]);
  });

  it("a tile leaves within a second of its expiry although the list is not refreshed", async () => {
    phoneItem({ kind: "text", text: "short-lived" }, 2_500);
    phoneItem({ kind: "text", text: "stays" });
    await sync.setEnabled(true);
    const root = await showRequestView();
    expect(tiles(root)).toHaveLength(2);
    await advance(2000);
    expect(root.textContent).toContain("short-lived");
    await advance(1000);
    expect(root.textContent).not.toContain("short-lived");
    expect(host.commands().filter((c) => c === "clip_list")).toHaveLength(1);
  });

  it("turning sync off takes the tiles away at once", async () => {
    phoneItem({ kind: "text", text: "from the phone" });
    await sync.setEnabled(true);
    const root = await showRequestView();
    expect(tiles(root)).toHaveLength(1);
    await sync.setEnabled(false);
    await advance();
    expect(root.textContent).not.toContain("Clipboard");
  });
});

describe("the settings switch", () => {
  async function showSettings() {
    const mounted = await mount(<SettingsView master={phoneEntry()} onBack={vi.fn()} onUnpaired={vi.fn()} clipSync={sync} />);
    unmount = mounted.unmount;
    await advance();
    return mounted.container;
  }
  const box = (root: HTMLElement) =>
    [...root.querySelectorAll<HTMLInputElement>('input[type="checkbox"]')].find(
      (input) => input.closest("label")?.textContent === "Sync what I copy with my other devices",
    )!;
  const note = (root: HTMLElement) => document.getElementById(box(root).getAttribute("aria-describedby")!)!.textContent;
  const NOTE = "Both this PC and at least one other device must be on. Items vanish after 60 seconds.";

  it.each([
    [1, `${NOTE} Waiting for another device…`],
    [2, `${NOTE} Connected.`],
  ])("ticking it saves the setting and starts the watcher; with %i present: %s", async (count, text) => {
    onCount = count;
    const root = await showSettings();
    expect(box(root).checked).toBe(false);
    expect(note(root)).toBe(NOTE);
    await click(box(root));
    await advance();
    expect(host.settings.clipboard_sync).toBe(true);
    expect(host.commands()).toContain("clip_watch_start");
    expect(box(root).checked).toBe(true);
    expect(note(root)).toBe(text);
    await click(box(root));
    await advance();
    expect(host.settings.clipboard_sync).toBe(false);
    expect(box(root).checked).toBe(false);
    expect(note(root)).toBe(NOTE);
  });

  it("a switch that cannot be saved stays off", async () => {
    host.overrides.set("settings_save", () => {
      throw { kind: "keyring", message: "keyring: locked" };
    });
    const root = await showSettings();
    await click(box(root));
    await advance();
    expect(box(root).checked).toBe(false);
    expect(host.commands()).not.toContain("clip_watch_start");
  });
});

describe("the app root", () => {
  it("starts clipboard sync when the stored settings say so", async () => {
    host.settings.clipboard_sync = true;
    host.pair();
    phoneItem({ kind: "text", text: "waiting at start" });
    const mounted = await mount(<AppRoot clipSync={sync} />);
    unmount = mounted.unmount;
    await advance();
    expect(host.commands()).toContain("clip_watch_start");
    expect(host.commands()).not.toContain("settings_save");
    expect(mounted.container.textContent).toContain("waiting at start");
  });

  it("starts it once a keyring that was locked at start is unlocked", async () => {
    host.settings.clipboard_sync = true;
    host.pair();
    let locked = true;
    const LOCKED = { kind: "keyring", message: "keyring: Couldn't access platform secure storage: the collection is locked" };
    const settings = { ...host.settings };
    host.overrides.set("roster_load", () => {
      if (locked) throw LOCKED;
      return host.core.roster ?? "[]";
    });
    host.overrides.set("settings_load", () => {
      if (locked) throw LOCKED;
      return settings;
    });
    host.overrides.set("keyring_unlock", () => ({ state: locked ? ("waiting" as const) : ("unlocked" as const) }));
    const mounted = await mount(<AppRoot clipSync={sync} />);
    unmount = mounted.unmount;
    await advance();
    expect(host.commands()).not.toContain("clip_watch_start");
    locked = false;
    await advance(500);
    expect(host.commands()).toContain("clip_watch_start");
    expect(sync.getSnapshot().state.enabled).toBe(true);
  });
});
