// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { bytesToBase64 } from "../messaging/bytes";
import { createHello } from "../messaging/pairing";
import { normalizePairingCode, rendezvousMailbox } from "../messaging/pairing_code";
import { derivePairing, type PairingHello } from "../messaging/pairing_derive";
import { PAIRING_TEXT, PairingView } from "./PairingView";
import { ScriptedHost, advance, button, click, mount } from "./testing/host";

let host: ScriptedHost;
let unmount: (() => void) | undefined;

beforeEach(() => {
  vi.useFakeTimers({ now: 1_700_000_000_000 });
  host = new ScriptedHost();
});

afterEach(() => {
  unmount?.();
  unmount = undefined;
  host.uninstall();
  vi.useRealTimers();
});

async function show() {
  const onPaired = vi.fn();
  const mounted = await mount(<PairingView onPaired={onPaired} />);
  unmount = mounted.unmount;
  await advance();
  return { root: mounted.container, onPaired };
}

const code = (root: HTMLElement) => root.querySelector(".code")?.textContent ?? "";

/** The phone answers the code shown: posts its hello; returns its comparison code. */
function phoneJoins(displayed: string): string {
  const mailbox = rendezvousMailbox(normalizePairingCode(displayed));
  const slave = (host.core.mailboxes.get(mailbox) ?? [])
    .map((frame) => JSON.parse(frame) as { t: string; hello: PairingHello })
    .find((m) => m.t === "slave-hello")!;
  const { hello, ephemeralPrivateKey } = createHello(bytesToBase64(new Uint8Array(32).fill(7)));
  const derived = derivePairing({ role: "master", ownEphemeralPrivateKey: ephemeralPrivateKey, slave: slave.hello, master: hello });
  host.core.post(mailbox, JSON.stringify({ t: "master-hello", hello }));
  return derived.sas;
}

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
