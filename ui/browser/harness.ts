// The scripted host for the page in a real browser: stands in for the core
// (the web view's "quib" and "quibHost" script message handlers) and for the
// phone at the other end of the relay. Bundled into one classic script and
// injected before the page loads; the tests drive it through
// window.__harness.

import {
  SecureChannel,
  bytesToBase64,
  channelKeys,
  createHello,
  derivePairing,
  type PairingHello,
  type RosterEntry,
} from "../messaging";
import { FakeCore } from "../messaging/testing/fake_core";
import { sealClipItem, type ClipContent } from "../clipsync/item";
import type { Settings } from "../host";

const core = new FakeCore();
core.devicePublicKey = bytesToBase64(crypto.getRandomValues(new Uint8Array(32)));
core.settings = { ...core.settings, relay_url: "https://relay.invalid", start_on_login: true };
const phoneKey = bytesToBase64(crypto.getRandomValues(new Uint8Array(32)));

/** What the tests read and set; the core's own state where the core holds it. */
const state = {
  get settings(): Settings {
    return core.settings;
  },
  set settings(next: Settings) {
    core.settings = next;
  },
  get visible(): boolean {
    return core.visible;
  },
  set visible(shown: boolean) {
    core.visible = shown;
  },
  get takenHotkeys(): string[] {
    return core.takenHotkeys;
  },
  set takenHotkeys(held: string[]) {
    core.takenHotkeys = held;
  },
  get copied(): string[] {
    return core.copied;
  },
  get installs(): number {
    return core.installs;
  },
  get placedImages(): string[] {
    return core.placedImages;
  },
  get onCount(): number {
    return core.onCount;
  },
  set onCount(count: number) {
    core.onCount = count;
  },
  get clipItems(): unknown[] {
    return core.clipItems;
  },
  get commands(): string[] {
    return core.commands();
  },
  version: "1.0.0",
  confirmAnswer: true,
};

const clipGroup = { groupId: "browser-group", cgk: bytesToBase64(crypto.getRandomValues(new Uint8Array(32))), keyEpoch: 1 };
core.group = JSON.stringify(clipGroup);

// The theme the page should start with comes from the test through the URL.
const startTheme = new URLSearchParams(location.search).get("theme");
if (startTheme) state.settings.theme = startTheme;

let phoneChannel: SecureChannel | undefined;
let phoneCursor = 0;

function master(): RosterEntry | undefined {
  return (JSON.parse(core.roster ?? "[]") as RosterEntry[]).find((e) => e.role === "master");
}

function channel(entry: RosterEntry): SecureChannel {
  phoneChannel ??= new SecureChannel({ role: "master", keys: channelKeys(entry.sessionKeys) });
  return phoneChannel;
}

/** Reads what the PC sent since the last look; answers pings at once. */
function phoneInbox() {
  const entry = master();
  if (!entry) return [];
  const box = core.mailboxes.get(entry.sessionId) ?? [];
  const fresh = box.slice(phoneCursor);
  phoneCursor = box.length;
  const received = [];
  for (const frame of fresh) {
    const decision = channel(entry).receive(frame);
    if (decision.status === "refused") continue;
    if (decision.message.type === "ping") {
      core.post(entry.sessionId, channel(entry).send("pong", null, { replyTo: decision.message.id }).frame);
    }
    received.push(decision.message);
  }
  return received;
}

const requests: { id: string; query: string }[] = [];

// Where the page's calls meet the phone: each read of the relay lets the
// phone see what the PC sent, and an update check finds a newer version
// after a moment.
core.overrides
  .set("relay_recv", (args) => {
    for (const message of phoneInbox()) {
      if (message.type === "credential-request") {
        requests.push({ id: message.id, query: (message.payload as { query: string }).query });
      }
    }
    return core.relayRecv(args);
  })
  .set("update_check", () => {
    window.__quibEvent?.("quib://update", { state: "checking" });
    setTimeout(() => window.__quibEvent?.("quib://update", { state: "ready", version: "1.2.0" }), 100);
    return null;
  });

function answerOf(run: () => Promise<unknown>): Promise<string> {
  return run().then(
    (value) => JSON.stringify({ ok: true, value: value ?? null }),
    (error: unknown) => JSON.stringify({ ok: false, error }),
  );
}

window.webkit = {
  messageHandlers: {
    quib: {
      postMessage: (message: string) => {
        const { cmd, args } = JSON.parse(message) as { cmd: string; args: Record<string, unknown> };
        return answerOf(() => core.handle(cmd, args ?? {}));
      },
    },
    quibHost: {
      postMessage: async (query: string) =>
        JSON.stringify(query === "version" ? state.version : query === "visible" ? state.visible : null),
    },
  },
};

window.confirm = () => state.confirmAnswer;

/** The slave hello that the page posted to some rendezvous mailbox. */
function findSlaveHello(): { mailbox: string; hello: PairingHello } | undefined {
  for (const [mailbox, frames] of core.mailboxes) {
    for (const frame of frames) {
      try {
        const value = JSON.parse(frame) as { t?: string; hello?: PairingHello };
        if (value.t === "slave-hello" && value.hello) return { mailbox, hello: value.hello };
      } catch {
        // a sealed frame, not a pairing message
      }
    }
  }
  return undefined;
}

const harness = {
  state,
  requests,
  emit(event: string, payload: unknown = null) {
    window.__quibEvent?.(event, payload);
  },
  roster: () => core.roster,
  trayStatus: () => core.trayStatus,
  /** The phone answers the pairing code: returns its comparison code. */
  phoneJoins(): string {
    const slave = findSlaveHello();
    if (!slave) throw new Error("no slave hello posted yet");
    const { hello, ephemeralPrivateKey } = createHello(phoneKey);
    const derived = derivePairing({ role: "master", ownEphemeralPrivateKey: ephemeralPrivateKey, slave: slave.hello, master: hello });
    core.post(slave.mailbox, JSON.stringify({ t: "master-hello", hello }));
    return derived.sas;
  },
  /** Another device of the group shares something (or could not). */
  phoneShares(content: ClipContent | { kind: "unsynced"; reason: string }) {
    const now = Date.now();
    const base = { groupId: clipGroup.groupId, itemId: `phone-${state.clipItems.length}`, keyEpoch: 1, origin: phoneKey, createdAt: now, expiresAt: now + 60_000 };
    state.clipItems.push(
      content.kind === "unsynced"
        ? { ...base, kind: "unsynced", reason: content.reason }
        : { ...base, kind: content.kind, ciphertext: sealClipItem(clipGroup.cgk, 1, content) },
    );
  },
  /** The phone answers the newest login request. */
  phoneAnswers(payload: unknown) {
    const entry = master();
    const request = requests.at(-1);
    if (!entry || !request) throw new Error("no request to answer");
    core.post(entry.sessionId, channel(entry).send("credential-response", payload, { replyTo: request.id }).frame);
  },
};

declare global {
  interface Window {
    __harness: typeof harness;
  }
}
window.__harness = harness;
