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
import { sealClipItem, type ClipContent, type ClipItemRecord } from "../clipsync/item";

interface Settings {
  relay_url: string;
  hotkey: string;
  clipboard_clear_secs: number;
  theme: string;
  start_on_login: boolean;
  clipboard_sync: boolean;
  read_browser_addresses: boolean;
}

const core = new FakeCore();
core.devicePublicKey = bytesToBase64(crypto.getRandomValues(new Uint8Array(32)));
const phoneKey = bytesToBase64(crypto.getRandomValues(new Uint8Array(32)));

const state = {
  settings: {
    relay_url: "https://relay.invalid",
    hotkey: "Ctrl+Alt+F",
    clipboard_clear_secs: 30,
    theme: "system",
    start_on_login: true,
    clipboard_sync: false,
    read_browser_addresses: false,
  } as Settings,
  visible: true,
  version: "1.0.0",
  /** Accelerators another program holds: set_hotkey falls back. */
  takenHotkeys: [] as string[],
  copied: [] as string[],
  commands: [] as string[],
  confirmAnswer: true,
  installs: 0,
  /** Images placed on the clipboard from tiles. */
  placedImages: [] as string[],
  /** Devices the relay counts as present in the clipboard group. */
  onCount: 2,
  clipItems: [] as ClipItemRecord[],
};

const clipGroup = { groupId: "browser-group", cgk: bytesToBase64(crypto.getRandomValues(new Uint8Array(32))), keyEpoch: 1 };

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

async function execute(cmd: string, args: Record<string, unknown>): Promise<unknown> {
  state.commands.push(cmd);
  switch (cmd) {
    case "settings_load":
      return { ...state.settings };
    case "settings_save":
      state.settings = { ...(args.next as Settings) };
      return null;
    case "set_hotkey": {
      const accel = args.accel as string;
      if (!state.takenHotkeys.includes(accel)) return accel;
      return ["Ctrl+Alt+F", "Ctrl+Alt+Backslash", "Ctrl+Alt+P"].find((a) => !state.takenHotkeys.includes(a)) ?? "";
    }
    case "show_popup":
      state.visible = true;
      return null;
    case "hide_popup":
      state.visible = false;
      return null;
    case "copy_secret":
      state.copied.push(args.value as string);
      return null;
    case "reset_all":
      core.roster = null;
      return null;
    // The updater: a check finds a newer version after a moment.
    case "update_status":
      return { state: "idle" };
    case "update_check":
      window.__quibEvent?.("quib://update", { state: "checking" });
      setTimeout(() => window.__quibEvent?.("quib://update", { state: "ready", version: "1.2.0" }), 100);
      return null;
    case "update_install":
      state.installs += 1;
      return null;
    case "clip_group_load":
      return JSON.stringify(clipGroup);
    case "clip_presence":
      return args.on ? state.onCount : Math.max(0, state.onCount - 1);
    case "clip_list":
      return state.clipItems;
    case "clip_put":
    case "clip_watch_start":
    case "clip_watch_stop":
      return null;
    case "clip_place_image":
      state.placedImages.push(args.pngB64 as string);
      return null;
    case "relay_recv": {
      for (const message of phoneInbox()) {
        if (message.type === "credential-request") {
          requests.push({ id: message.id, query: (message.payload as { query: string }).query });
        }
      }
      return core.handle(cmd, args);
    }
    default:
      return core.handle(cmd, args);
  }
}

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
        return answerOf(() => execute(cmd, args ?? {}));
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
