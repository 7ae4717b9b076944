// The web view for view tests: its script message handlers over the one
// FakeCore, and a phone that seals answers with the session keys of the
// paired entry.

import { render, type ComponentChild } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, vi } from "vitest";
import { bytesToBase64 } from "../../messaging/bytes";
import { SecureChannel } from "../../messaging/channel";
import type { Envelope } from "../../messaging/envelope";
import { createHello } from "../../messaging/pairing";
import { normalizePairingCode, rendezvousMailbox } from "../../messaging/pairing_code";
import { derivePairing, type PairingHello } from "../../messaging/pairing_derive";
import type { RosterEntry } from "../../messaging/roster";
import { channelKeys } from "../../messaging/session_keys";
import { DEFAULT_SETTINGS, FakeCore } from "../../messaging/testing/fake_core";
import { phoneEntry } from "../../messaging/testing/fixtures";
import type { Settings } from "../../host";

export { DEFAULT_SETTINGS };

export class ScriptedHost {
  readonly core = new FakeCore();
  version: string | Error = "1.0.0";
  entry: RosterEntry | undefined;
  private phone: SecureChannel | undefined;

  constructor() {
    window.webkit = {
      messageHandlers: {
        quib: {
          postMessage: (message: string) => {
            const { cmd, args } = JSON.parse(message) as { cmd: string; args: Record<string, unknown> };
            return this.core.handle(cmd, args).then(
              (value) => JSON.stringify({ ok: true, value: value ?? null }),
              (error: unknown) => JSON.stringify({ ok: false, error }),
            );
          },
        },
        quibHost: {
          postMessage: async (query: string) => {
            if (query === "visible") return JSON.stringify(this.core.visible);
            if (this.version instanceof Error) throw this.version;
            return JSON.stringify(this.version);
          },
        },
      },
    };
  }

  /** Per-command replacements, typed by command; throw inside to fail the command. */
  get overrides() {
    return this.core.overrides;
  }
  get settings(): Settings {
    return this.core.settings;
  }
  set settings(next: Settings) {
    this.core.settings = next;
  }
  get visible(): boolean {
    return this.core.visible;
  }
  set visible(shown: boolean) {
    this.core.visible = shown;
  }
  get copied(): string[] {
    return this.core.copied;
  }

  /** Stores a paired phone; its channels start fresh (a new session id). */
  pair(fields: Partial<RosterEntry> = {}): RosterEntry {
    this.entry = phoneEntry(fields);
    this.core.roster = JSON.stringify([this.entry]);
    this.phone = new SecureChannel({ role: "master", keys: channelKeys(this.entry.sessionKeys) });
    return this.entry;
  }

  /** The slave hello the pairing view posted for the code it shows. */
  slaveHello(displayed: string): PairingHello | undefined {
    const mailbox = rendezvousMailbox(normalizePairingCode(displayed));
    return (this.core.mailboxes.get(mailbox) ?? [])
      .map((frame) => JSON.parse(frame) as { t: string; hello: PairingHello })
      .find((m) => m.t === "slave-hello")?.hello;
  }

  /**
   * The phone answers the code shown: posts its hello and from then on
   * speaks in the session it derived. Returns its comparison code.
   */
  phoneJoins(displayed: string, phoneKey = bytesToBase64(new Uint8Array(32).fill(7))): string {
    const slave = this.slaveHello(displayed)!;
    const { hello, ephemeralPrivateKey } = createHello(phoneKey);
    const derived = derivePairing({ role: "master", ownEphemeralPrivateKey: ephemeralPrivateKey, slave, master: hello });
    this.core.post(rendezvousMailbox(normalizePairingCode(displayed)), JSON.stringify({ t: "master-hello", hello }));
    this.entry = phoneEntry({ publicKey: phoneKey, sessionId: derived.sessionId, sessionKeys: derived.sessionKeys });
    this.phone = new SecureChannel({ role: "master", keys: channelKeys(derived.sessionKeys) });
    return derived.sas;
  }

  /** What the PC has sent to the phone so far, oldest first (each read once). */
  sentToPhone(): Envelope[] {
    const phone = this.phone!;
    return (this.core.mailboxes.get(this.entry!.sessionId) ?? []).flatMap((frame) => {
      const decision = phone.receive(frame);
      return decision.status === "refused" ? [] : [decision.message];
    });
  }

  /** The phone posts a sealed envelope into the session mailbox. */
  phoneSends(type: string, payload: unknown, replyTo?: string): void {
    this.core.post(this.entry!.sessionId, this.phone!.send(type, payload, { replyTo }).frame);
  }

  commands(): string[] {
    return this.core.commands();
  }

  uninstall(): void {
    delete window.webkit;
  }
}

const mounted = new Set<HTMLElement>();

function unmountContainer(container: HTMLElement): void {
  if (!mounted.delete(container)) return;
  render(null, container);
  container.remove();
}

/** Renders into a fresh container; returns it and a cleanup (also done after each test). */
export async function mount(node: ComponentChild) {
  const container = document.createElement("div");
  document.body.append(container);
  mounted.add(container);
  await act(async () => {
    render(node, container);
  });
  return { container, unmount: () => unmountContainer(container) };
}

/**
 * The scratch every view test starts from: fake timers (at `now`) and a
 * fresh ScriptedHost, handed to `use`; after each test every mounted view is
 * gone, the web view's handlers, the page's stored state and its theme are
 * removed and real timers are back.
 */
export function viewScratch(use: (host: ScriptedHost) => void, options: { now?: number } = {}): void {
  let host: ScriptedHost | undefined;
  beforeEach(() => {
    vi.useFakeTimers(options.now === undefined ? undefined : { now: options.now });
    host = new ScriptedHost();
    use(host);
  });
  afterEach(() => {
    for (const container of [...mounted]) unmountContainer(container);
    host?.uninstall();
    localStorage.clear();
    document.documentElement.removeAttribute("data-theme");
    vi.restoreAllMocks();
    vi.useRealTimers();
  });
}

/** Lets timers and promise callbacks run, with the renders they cause. */
export async function advance(ms = 0): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

export function byText(root: ParentNode, text: string, selector = "*"): HTMLElement | undefined {
  return [...root.querySelectorAll<HTMLElement>(selector)].find(
    (el) => el.textContent?.trim() === text && [...el.children].every((c) => c.textContent?.trim() !== text),
  );
}

export function button(root: ParentNode, label: string): HTMLButtonElement {
  const found = [...root.querySelectorAll("button")].find(
    (b) => b.textContent?.trim() === label || b.getAttribute("aria-label") === label,
  );
  if (!found) throw new Error(`no button "${label}" in: ${root.textContent}`);
  return found;
}

export async function click(element: HTMLElement): Promise<void> {
  await act(async () => {
    element.click();
  });
}

/** Types into a text field as the user would (one input event). */
export async function type(field: HTMLInputElement, value: string): Promise<void> {
  await act(async () => {
    field.value = value;
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
