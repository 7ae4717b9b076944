// @vitest-environment happy-dom
import { describe, expect, it, vi } from "vitest";
import { invoke } from "../host";
import { bytesToBase64 } from "../messaging/bytes";
import { forgetDevicePublicKey } from "../messaging/pairing";
import { PAIRING_TEXT, PairingView } from "./PairingView";
import { ScriptedHost, advance, button, click, mount, viewScratch } from "./testing/host";

let host: ScriptedHost;
let unmount: (() => void) | undefined;

viewScratch((fresh) => (host = fresh), { now: 1_700_000_000_000 });

async function show() {
  const onPaired = vi.fn();
  const mounted = await mount(<PairingView onPaired={onPaired} />);
  unmount = mounted.unmount;
  await advance();
  return { root: mounted.container, onPaired };
}

const code = (root: HTMLElement) => root.querySelector(".code")?.textContent ?? "";

/** The phone answers the code shown: posts its hello; returns its comparison code. */
const phoneJoins = (displayed: string) => host.phoneJoins(displayed);

describe("PairingView", () => {
  it("shows the instructions, a QR code of the code, the code and the waiting status", async () => {
    const { root } = await show();
    expect(root.querySelector(".header .who .name")?.textContent).toBe("Pair with your phone");
    expect(root.querySelector("img.logo")?.getAttribute("alt")).toBe("Quib Security");
    expect(root.textContent).toContain(PAIRING_TEXT.instructions);
    expect(code(root)).toMatch(/^[0-9A-Z]{4}-[0-9A-Z]{4}$/);
    const qr = root.querySelector<HTMLImageElement>(".qr img")!;
    expect(qr.getAttribute("alt")).toBe("pairing QR");
    expect(qr.getAttribute("src")).toMatch(/^data:image\/png;base64,/);
    expect(root.textContent).toContain("Waiting for your phone…");
    expect(button(root, "New code").className).toBe("secondary");
  });

  it("shows the comparison code and stores the phone when the user confirms", async () => {
    const { root, onPaired } = await show();
    const sas = phoneJoins(code(root));
    await advance(800);
    expect(root.querySelector(".sas")?.textContent).toBe(sas);
    expect(root.textContent).toContain(PAIRING_TEXT.confirm);
    expect(button(root, "No / not sure").className).toBe("ghost");
    await click(button(root, "Yes, it matches"));
    await advance();
    const [entry] = JSON.parse(host.core.roster!);
    expect(entry).toMatchObject({ label: "My phone", role: "master", publicKey: bytesToBase64(new Uint8Array(32).fill(7)) });
    expect(host.core.trayStatus).toEqual(["Linked to My phone"]);
    expect(onPaired).toHaveBeenCalledOnce();
  });

  it("stays on the comparison code when the roster cannot be saved", async () => {
    const { root, onPaired } = await show();
    phoneJoins(code(root));
    await advance(800);
    host.core.failing.set("roster_save", { kind: "keyring", message: "keyring: locked" });
    await click(button(root, "Yes, it matches"));
    await advance();
    expect(root.querySelector(".sas")).not.toBeNull();
    expect(onPaired).not.toHaveBeenCalled();
  });

  it("stores nothing when the codes do not match, and offers a new code", async () => {
    const { root } = await show();
    phoneJoins(code(root));
    await advance(800);
    await click(button(root, "No / not sure"));
    expect(root.querySelector(".danger.small")?.textContent).toBe(PAIRING_TEXT.mismatch);
    expect(button(root, "Start a new code").className).toBe("big");
    expect(host.commands()).not.toContain("roster_save");
  });

  it("a new code replaces the old one; the phone answering the old code reaches nothing", async () => {
    const { root } = await show();
    const first = code(root);
    await click(button(root, "New code"));
    await advance();
    const second = code(root);
    expect(second).not.toBe(first);
    phoneJoins(first);
    await advance(5_000);
    expect(root.querySelector(".sas")).toBeNull();
    expect(root.textContent).toContain("Waiting for your phone…");
    // The first run ends at its deadline without a word.
    phoneJoins(second);
    await advance(800);
    expect(root.querySelector(".sas")).not.toBeNull();
  });

  it("stops reading the old code's mailbox at a new code, and every mailbox once it goes away", async () => {
    const reads = () => host.core.calls.filter((c) => c.cmd === "relay_recv").map((c) => c.args.mailboxId as string);
    const { root } = await show();
    await advance(2_000);
    const [firstBox] = reads();
    await click(button(root, "New code"));
    await advance(2_000);
    const before = reads().length;
    await advance(5_000);
    expect(reads().slice(before)).not.toContain(firstBox);
    expect(reads().length).toBeGreaterThan(before);
    unmount!();
    unmount = undefined;
    await advance(1_000);
    const left = reads().length;
    await advance(10_000);
    expect(reads()).toHaveLength(left);
  });

  it("New code takes the old code and QR away at once, before the new offer is ready", async () => {
    const { root } = await show();
    const first = code(root);
    expect(root.querySelector(".qr img")).not.toBeNull();
    // The next offer waits for the device key.
    forgetDevicePublicKey(invoke);
    let release!: (key: string) => void;
    host.overrides.set("device_public_key", () => new Promise<string>((resolve) => (release = resolve)));
    await click(button(root, "New code"));
    expect(code(root)).toBe("");
    expect(root.querySelector(".qr img")).toBeNull();
    expect(root.querySelector(".qr .spinner")).not.toBeNull();
    release(host.core.devicePublicKey);
    await advance();
    expect(code(root)).toMatch(/^[0-9A-Z]{4}-[0-9A-Z]{4}$/);
    expect(code(root)).not.toBe(first);
    expect(root.querySelector(".qr img")).not.toBeNull();
  });

  it("keeps its status and error lines as polite live regions", async () => {
    const { root } = await show();
    const lines = [...root.querySelectorAll('[role="status"]')];
    expect(lines.map((l) => [l.getAttribute("aria-live"), l.textContent])).toEqual([
      ["polite", "Waiting for your phone…"],
      ["polite", ""],
    ]);
  });

  it.each<[string, () => void, number, string]>([
    ["the phone never answers", () => undefined, 180_000, PAIRING_TEXT.expired],
    ["the relay fails", () => host.core.failing.set("relay_send", { kind: "relay", message: "relay: 500" }), 0, PAIRING_TEXT.failed],
  ])("shows the error when %s", async (_name, arrange, wait, text) => {
    arrange();
    const { root } = await show();
    await advance(wait);
    expect(root.querySelector(".danger.small")?.textContent).toBe(text);
    expect(button(root, "Start a new code").className).toBe("big");
  });

  it("says so when no offer can be made", async () => {
    // The device key is read once per page and kept: a fresh page's first read fails.
    vi.resetModules();
    const { PairingView: FreshView } = await import("./PairingView");
    host.core.failing.set("device_public_key", { kind: "keyring", message: "keyring: locked" });
    const mounted = await mount(<FreshView onPaired={() => undefined} />);
    unmount = mounted.unmount;
    await advance();
    expect(mounted.container.querySelector(".danger.small")?.textContent).toBe(PAIRING_TEXT.noOffer);
    expect(mounted.container.querySelector(".code")).toBeNull();
  });
});
