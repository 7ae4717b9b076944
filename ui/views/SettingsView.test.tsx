// @vitest-environment happy-dom
import { describe, expect, it, vi } from "vitest";
import { BROWSER_ADDRESS_LABEL, BROWSER_ADDRESS_NOTE } from "./BrowserAddressOption";
import { RESET_QUESTION, SettingsView, parseClearDelay, type Settings } from "./SettingsView";
import { ScriptedHost, advance, button, byText, click, mount, type, viewScratch } from "./testing/host";

let host: ScriptedHost;

viewScratch((fresh) => (host = fresh), { now: 1_700_000_000_000 });

async function show() {
  const master = host.pair({ label: "My phone", deviceId: "a1b2c3d4e5f60718" });
  const onBack = vi.fn();
  const onUnpaired = vi.fn();
  const mounted = await mount(<SettingsView master={master} onBack={onBack} onUnpaired={onUnpaired} />);
  await advance();
  return { root: mounted.container, onBack, onUnpaired };
}

const saved = () => host.core.calls.filter((c) => c.cmd === "settings_save").map((c) => c.args.next);
const checkbox = (root: HTMLElement, label: string) =>
  [...root.querySelectorAll<HTMLInputElement>('input[type="checkbox"]')].find((input) => input.closest("label")?.textContent === label)!;
const selected = (root: HTMLElement) => [...root.querySelectorAll(".chip.on")].map((c) => c.textContent);

describe("SettingsView", () => {
  it("shows Loading… under the header until the settings arrive", async () => {
    let release!: (value: Settings) => void;
    host.overrides.set("settings_load", () => new Promise<Settings>((resolve) => (release = resolve)));
    const { root, onBack } = await show();
    expect(root.querySelector(".header .name")?.textContent).toBe("Settings");
    expect(root.querySelector(".body")?.textContent).toBe("Loading…");
    await click(button(root, "Back"));
    expect(onBack).toHaveBeenCalledOnce();
    release({ ...host.settings });
    await advance();
    expect(root.textContent).toContain("Linked phone");
  });

  it("shows the phone, the stored choices and the version", async () => {
    host.settings.theme = "dark";
    const { root } = await show();
    expect(root.querySelector(".device")?.textContent).toBe("My phone · a1b2c3d4e5f60718");
    expect(selected(root)).toEqual(["Ctrl+Alt+F", "dark"]);
    // Selected chips say so to assistive technology too.
    const pressed = [...root.querySelectorAll(".chip[aria-pressed]")];
    expect(pressed.filter((c) => c.getAttribute("aria-pressed") === "true").map((c) => c.textContent)).toEqual(selected(root));
    expect(pressed).toHaveLength(7);
    expect([...root.querySelectorAll(".chip")].map((c) => c.textContent)).toContain("Ctrl+Alt+\\");
    expect(root.textContent).toContain("Version 1.0.0. Quib checks for updates on its own and asks before restarting.");
  });

  it("asks for an update check; a failure of the call shows nothing here", async () => {
    host.overrides.set("update_check", () => {
      throw { kind: "other", message: "not available yet" };
    });
    const { root } = await show();
    const before = root.textContent;
    await click(button(root, "Check for updates"));
    await advance();
    expect(host.core.calls.filter((c) => c.cmd === "update_check")).toHaveLength(1);
    expect(root.textContent).toBe(before);
  });

  it("shows … for a version it cannot learn", async () => {
    host.version = new Error("no host");
    const { root } = await show();
    expect(root.textContent).toContain("Version …. Quib checks");
  });

  describe("the hotkey", () => {
    it.each<[string, string, string, string, string | undefined]>([
      ["registered as asked", "Ctrl+Alt+P", "Ctrl+Alt+P", "", "Ctrl+Alt+P"],
      ["taken, with a fallback", "Ctrl+Shift+Space", "Ctrl+Alt+Backslash", "Taken — using Ctrl+Alt+\\.", "Ctrl+Alt+Backslash"],
      ["not registered at all", "Ctrl+Shift+Space", "", "Could not register that.", undefined],
    ])("%s", async (_name, chip, answer, message, stored) => {
      host.overrides.set("set_hotkey", () => answer);
      const { root } = await show();
      await click(button(root, chip));
      await advance();
      expect(root.querySelector(".danger.small")?.textContent ?? "").toBe(message);
      expect(host.settings.hotkey).toBe(stored ?? "Ctrl+Alt+F");
      expect(selected(root)[0]).toBe((stored ?? "Ctrl+Alt+F").replace("Backslash", "\\"));
    });
  });

  it("a theme applies at once and is saved without undoing a newer clipboard sync switch", async () => {
    const { root } = await show();
    host.settings.clipboard_sync = true; // switched on elsewhere meanwhile
    await click(button(root, "dark"));
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    await advance();
    expect(host.settings).toMatchObject({ theme: "dark", clipboard_sync: true });
    expect(selected(root)).toContain("dark");
    await click(button(root, "system"));
    expect(document.documentElement.hasAttribute("data-theme")).toBe(false);
  });

  it("saves start at sign-in", async () => {
    const { root } = await show();
    const box = checkbox(root, "Start Quib when I sign in");
    expect(box.checked).toBe(false);
    await click(box);
    await advance();
    expect(host.settings.start_on_login).toBe(true);
  });

  it("offers reading browser addresses, saying what it turns on, and saves each change", async () => {
    const { root } = await show();
    const box = [...root.querySelectorAll<HTMLInputElement>('input[type="checkbox"]')].find(
      (input) => input.closest("label")?.textContent === BROWSER_ADDRESS_LABEL,
    )!;
    expect(box.checked).toBe(false);
    expect(document.getElementById(box.getAttribute("aria-describedby")!)?.textContent).toBe(BROWSER_ADDRESS_NOTE);
    expect(BROWSER_ADDRESS_NOTE).toMatch(/accessibility support.*other programs.*already open must be restarted/);
    host.settings.theme = "dark"; // changed elsewhere meanwhile
    await click(box);
    await advance();
    expect(host.settings).toMatchObject({ read_browser_addresses: true, theme: "dark" });
    expect(box.checked).toBe(true);
    await click(box);
    await advance();
    expect(saved().map((next) => (next as Settings).read_browser_addresses)).toEqual([true, false]);
  });

  describe("the clearing delay", () => {
    it.each([
      ["0", undefined],
      ["-5", undefined],
      ["abc", undefined],
      ["", undefined],
      ["45", 45],
      ["12abc", 12],
      ["007", 7],
    ])("reads %j as %s", (text, value) => {
      expect(parseClearDelay(text)).toBe(value);
    });

    it("saves a positive number at once and puts anything else back", async () => {
      const { root } = await show();
      const field = root.querySelector<HTMLInputElement>("input.secs")!;
      expect(field.value).toBe("30");
      await type(field, "0");
      await advance();
      expect(field.value).toBe("30");
      expect(saved()).toEqual([]);
      await type(field, "45");
      await advance();
      expect(host.settings.clipboard_clear_secs).toBe(45);
      expect(field.value).toBe("45");
    });
  });

  describe("the link test", () => {
    const status = (root: HTMLElement) =>
      [...root.querySelectorAll("section")[0]!.querySelectorAll("p.muted.small")].at(-1)?.textContent;

    it("hears the pong to its ping", async () => {
      const { root } = await show();
      await click(button(root, "Test link"));
      expect(status(root)).toBe("Pinging…");
      await advance();
      const [ping] = host.sentToPhone();
      expect(ping).toMatchObject({ type: "ping", payload: { t: 1_700_000_000_000 } });
      host.phoneSends("pong", null, "c29tZXRoaW5nIGVsc2U="); // an answer to something else
      await advance(600);
      expect(status(root)).toBe("Pinging…");
      host.phoneSends("pong", null, ping!.id);
      await advance(600);
      expect(status(root)).toBe("Link is live ✓");
    });

    it("gives up after 8 seconds, even if the pong comes later", async () => {
      const { root } = await show();
      await click(button(root, "Test link"));
      await advance(7_000);
      expect(status(root)).toBe("Pinging…");
      await advance(1_500);
      expect(status(root)).toBe("No reply — is Quib open on your phone?");
      host.phoneSends("pong", null, host.sentToPhone()[0]!.id);
      await advance(1_200);
      expect(status(root)).toBe("No reply — is Quib open on your phone?");
    });

    it("says No reply the moment 8 s have passed, though a read is held then, and the pong it brings does not count", async () => {
      const { root } = await show();
      await click(button(root, "Test link"));
      await advance();
      host.core.held = true;
      await advance(7_999);
      expect(host.core.pendingCommands()).toEqual(["relay_recv"]);
      expect(status(root)).toBe("Pinging…");
      await advance(1);
      expect(status(root)).toBe("No reply — is Quib open on your phone?");
      host.phoneSends("pong", null, host.sentToPhone()[0]!.id);
      host.core.release("relay_recv");
      host.core.held = false;
      await advance(2_000);
      expect(status(root)).toBe("No reply — is Quib open on your phone?");
    });

    it("announces its status politely", async () => {
      const { root } = await show();
      await click(button(root, "Test link"));
      const line = byText(root, "Pinging…", "p")!;
      expect([line.getAttribute("role"), line.getAttribute("aria-live")]).toEqual(["status", "polite"]);
    });

    it.each([
      ["the error's text", { kind: "relay", message: "relay: 503 unavailable" }, "503 unavailable"],
      ["Ping failed without one", "", "Ping failed"],
    ])("reports a failed send with %s", async (_name, error, text) => {
      host.core.failing.set("relay_send", error);
      const { root } = await show();
      await click(button(root, "Test link"));
      await advance();
      expect(status(root)).toBe(text);
    });
  });

  it("unpairing clears the roster and goes back to pairing", async () => {
    const { root, onUnpaired } = await show();
    await click(button(root, "Unpair this PC"));
    await advance();
    expect(host.commands()).toEqual(expect.arrayContaining(["roster_clear", "clip_group_clear"]));
    expect(host.core.roster).toBeNull();
    expect(onUnpaired).toHaveBeenCalledOnce();
  });

  it.each([
    ["cancelled", false],
    ["confirmed", true],
  ])("Reset this PC %s in the dialog", async (_name, answer) => {
    const confirm = vi.fn(() => answer);
    window.confirm = confirm;
    const { root, onUnpaired } = await show();
    await click(button(root, "Reset this PC"));
    await advance();
    expect(confirm).toHaveBeenCalledWith(RESET_QUESTION);
    expect(host.commands().includes("reset_all")).toBe(answer);
    expect(onUnpaired).toHaveBeenCalledTimes(answer ? 1 : 0);
  });

  it("a failing unpair leaves the view as it is", async () => {
    host.core.failing.set("roster_clear", { kind: "keyring", message: "keyring: locked" });
    const { root, onUnpaired } = await show();
    await click(button(root, "Unpair this PC"));
    await advance();
    expect(onUnpaired).not.toHaveBeenCalled();
    expect(root.textContent).toContain("Linked phone");
  });
});
