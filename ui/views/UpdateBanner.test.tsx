// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { UpdateBanner, type UpdateStatus } from "./UpdateBanner";
import { ScriptedHost, advance, button, click, mount, viewScratch } from "./testing/host";

let host: ScriptedHost;
let unmount: (() => void) | undefined;

viewScratch((fresh) => (host = fresh));

async function show(initial: UpdateStatus = { state: "idle" }) {
  host.overrides.set("update_status", () => initial);
  host.overrides.set("update_check", () => null);
  host.overrides.set("update_install", () => null);
  const mounted = await mount(<UpdateBanner />);
  unmount = mounted.unmount;
  await advance();
  return mounted.container;
}

const emit = async (status: UpdateStatus) => {
  window.__quibEvent?.("quib://update", status);
  await advance();
};
const strip = (root: HTMLElement) => root.querySelector<HTMLElement>(".update-banner");
const chips = (root: HTMLElement) => [...root.querySelectorAll(".update-banner button")].map((b) => b.textContent);
const called = (cmd: string) => host.core.calls.filter((c) => c.cmd === cmd).length;

describe("UpdateBanner", () => {
  it.each<[string, UpdateStatus, string, string[]]>([
    ["checking", { state: "checking" }, "Checking for updates…", []],
    ["current", { state: "current", version: "1.0.0" }, "Quib is up to date (version 1.0.0).", ["OK"]],
    ["ready", { state: "ready", version: "1.2.0" }, "Version 1.2.0 is ready to install.", ["Restart to update", "Later"]],
    ["installing", { state: "installing", version: "1.2.0" }, "Installing version 1.2.0…", []],
    [
      "failed",
      { state: "failed", message: "Couldn't check for updates. Check your internet connection and try again." },
      "Couldn't check for updates. Check your internet connection and try again.",
      ["Try again", "OK"],
    ],
  ])("in state %s says what the updater reports and offers its chips", async (state, status, text, offered) => {
    const root = await show();
    expect(strip(root)).toBeNull();
    await emit(status);
    const banner = strip(root)!;
    expect(banner.className).toBe(`update-banner ${state}`);
    expect(banner.getAttribute("role")).toBe("status");
    expect(banner.getAttribute("aria-live")).toBe("polite");
    expect(banner.querySelector(".update-text")?.textContent).toBe(text);
    expect(chips(root)).toEqual(offered);
  });

  it("starts from the updater's status and shows nothing while idle", async () => {
    expect(strip(await show({ state: "idle" }))).toBeNull();
    unmount?.();
    const root = await show({ state: "ready", version: "2.0.0" });
    expect(strip(root)?.textContent).toContain("Version 2.0.0 is ready to install.");
    expect(root.querySelector(".chip.on")?.textContent).toBe("Restart to update");
  });

  it("keeps quiet when the status cannot be read", async () => {
    host.overrides.set("update_status", () => {
      throw { kind: "other", message: "not available yet" };
    });
    const mounted = await mount(<UpdateBanner />);
    unmount = mounted.unmount;
    await advance();
    expect(strip(mounted.container)).toBeNull();
  });

  it("Later hides a ready update until the updater says something new", async () => {
    const root = await show({ state: "ready", version: "1.2.0" });
    await click(button(root, "Later"));
    expect(strip(root)).toBeNull();
    await emit({ state: "ready", version: "1.2.0" });
    expect(strip(root)?.textContent).toContain("Version 1.2.0 is ready to install.");
  });

  it("restarts into the update and tries a failed check again", async () => {
    const root = await show({ state: "ready", version: "1.2.0" });
    await click(button(root, "Restart to update"));
    expect(called("update_install")).toBe(1);
    await emit({ state: "failed", message: "Couldn't check for updates. Check your internet connection and try again." });
    await click(button(root, "Try again"));
    expect(called("update_check")).toBe(1);
  });

  it("lets a status event that beats the first answer stand", async () => {
    let answer!: (status: UpdateStatus) => void;
    host.overrides.set("update_status", () => new Promise((resolve) => (answer = resolve)));
    const mounted = await mount(<UpdateBanner />);
    unmount = mounted.unmount;
    await emit({ state: "checking" });
    answer({ state: "idle" });
    await advance();
    expect(strip(mounted.container)?.textContent).toBe("Checking for updates…");
  });
});
