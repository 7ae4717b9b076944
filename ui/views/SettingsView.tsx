// The settings page: the linked phone (link test, unpair, reset), the
// hotkey, the colour theme, clipboard sync, start at sign-in, the clipboard
// clearing delay and the version.

import { useEffect, useRef, useState } from "preact/hooks";
import type { ClipboardSync } from "../clipsync";
import { clipboardSync } from "../clipsync/shared";
import { appVersion, invoke, type Settings } from "../host";
import {
  forgetDevicePublicKey,
  runRosterUpdate,
  sendAwaitingReply,
  unpair,
  type RosterEntry,
} from "../messaging";
import { BrowserAddressOption } from "./BrowserAddressOption";
import { errorText } from "../messaging/error_text";
import { ClipboardSyncOption } from "./ClipboardSyncOption";
import { BackIcon } from "./icons";
import { applyTheme, type ThemeName } from "./theme";

export type { Settings } from "../host/commands";

export const HOTKEYS = ["Ctrl+Alt+F", "Ctrl+Alt+Backslash", "Ctrl+Alt+P", "Ctrl+Shift+Space"] as const;
export const THEMES: readonly ThemeName[] = ["system", "light", "dark"];
export const LINK_TEST_DEADLINE_MS = 8000;
export const RESET_QUESTION =
  "Forget everything on this PC — the pairing, settings, and this device's key — and start fresh?";

export const hotkeyLabel = (accel: string) => accel.replace("Backslash", "\\");

/** The leading decimal digits of the text as a positive whole number, or undefined. */
export function parseClearDelay(text: string): number | undefined {
  const digits = /^\d+/.exec(text);
  const value = digits ? Number(digits[0]) : Number.NaN;
  return Number.isFinite(value) && value > 0 ? value : undefined;
}

export interface SettingsViewProps {
  master: RosterEntry;
  onBack: () => void;
  onUnpaired: () => void;
  /** The page's clipboard sync store unless a test gives its own. */
  clipSync?: ClipboardSync;
}

export function SettingsView({ master, onBack, onUnpaired, clipSync = clipboardSync }: SettingsViewProps) {
  const [settings, setSettings] = useState<Settings | undefined>();
  const [hotkeyMessage, setHotkeyMessage] = useState("");
  const [linkStatus, setLinkStatus] = useState("");
  const [version, setVersion] = useState("");
  // Saves run one after another, so a quick run of edits ends with the last.
  const saves = useRef<Promise<unknown>>(Promise.resolve());
  // Fires when the view goes away: late answers are dropped, a link test stops.
  const [closedController] = useState(() => new AbortController());
  const closed = useRef(closedController);
  // Only the latest link test reports.
  const linkTests = useRef(0);

  useEffect(() => {
    const gone = closed.current;
    invoke("settings_load").then(
      (loaded) => !gone.signal.aborted && setSettings(loaded),
      () => undefined,
    );
    appVersion().then(
      (text) => !gone.signal.aborted && setVersion(text),
      () => undefined,
    );
    return () => gone.abort();
  }, []);

  function save<K extends keyof Settings>(field: K, value: Settings[K]): Promise<void> {
    const run = saves.current.then(async () => {
      try {
        const stored = await invoke("settings_load");
        const next = { ...stored, [field]: value };
        await invoke("settings_save", { next });
        if (!closed.current.signal.aborted) setSettings(next);
      } catch {
        // Not reported. A re-render puts the controls back to the record
        // still shown (a checkbox the user ticked, for one).
        if (!closed.current.signal.aborted) setSettings((shown) => (shown ? { ...shown } : shown));
      }
    });
    saves.current = run;
    return run;
  }

  async function chooseHotkey(accel: string) {
    const result = await invoke("set_hotkey", { accel }).catch(() => "");
    if (result === accel) setHotkeyMessage("");
    else if (result) setHotkeyMessage(`Taken — using ${hotkeyLabel(result)}.`);
    else setHotkeyMessage("Could not register that.");
    if (result) await save("hotkey", result);
  }

  function chooseTheme(theme: ThemeName) {
    applyTheme(theme);
    void save("theme", theme);
  }

  async function testLink() {
    const gone = closed.current.signal;
    const mine = ++linkTests.current;
    const current = () => !gone.aborted && linkTests.current === mine;
    setLinkStatus("Pinging…");
    let sent;
    try {
      // The pong is waited for through the session mailbox's one reader, so
      // a login request waiting at the same time keeps its answer.
      sent = await sendAwaitingReply(invoke, master, "ping", { t: Date.now() }, { replyType: "pong", signal: gone });
    } catch (failure) {
      if (current()) setLinkStatus(errorText(failure) || "Ping failed");
      return;
    }
    // By the clock, not by the reads: a pong after the deadline does not count.
    const pong = await sent.reply(LINK_TEST_DEADLINE_MS);
    if (current()) setLinkStatus(pong ? "Link is live ✓" : "No reply — is Quib open on your phone?");
  }

  async function unpairPc() {
    try {
      await unpair(invoke);
    } catch {
      return;
    }
    onUnpaired();
  }

  async function resetPc() {
    if (!window.confirm(RESET_QUESTION)) return;
    try {
      // Through the roster queue, so a roster write cannot land after it.
      await runRosterUpdate(invoke, () => invoke("reset_all"));
    } catch {
      return;
    }
    // The reset made a new device key; the next pairing must offer it.
    forgetDevicePublicKey(invoke);
    onUnpaired();
  }

  function editDelay(field: HTMLInputElement) {
    const value = parseClearDelay(field.value);
    if (value === undefined) {
      field.value = settings ? String(settings.clipboard_clear_secs) : "";
      return;
    }
    void save("clipboard_clear_secs", value);
  }

  return (
    <>
      <header class="header settings-header" data-drag-region>
        <button class="iconbtn" title="Back" aria-label="Back" onClick={onBack}>
          <BackIcon />
        </button>
        <div class="who">
          <div class="name">Settings</div>
        </div>
      </header>
      {!settings ? (
        <main class="body stack">
          <p class="muted">Loading…</p>
        </main>
      ) : (
        <main class="body stack settings">
          <section class="stack tight">
            <h2>Linked phone</h2>
            <p class="device">
              <b>{master.label}</b> <span class="muted small">· {master.deviceId}</span>
            </p>
            <div class="row">
              <button class="chip" onClick={() => void testLink()}>
                Test link
              </button>
              <button class="chip" onClick={() => void unpairPc()}>
                Unpair this PC
              </button>
              <button class="chip" onClick={() => void resetPc()}>
                Reset this PC
              </button>
            </div>
            <p class="muted small" role="status" aria-live="polite" hidden={!linkStatus}>
              {linkStatus}
            </p>
          </section>
          <hr class="divider" />
          <section class="stack tight">
            <h2>Hotkey</h2>
            <p class="muted small">Press this anywhere to ask for a login.</p>
            <div class="row">
              {HOTKEYS.map((accel) => (
                <button
                  key={accel}
                  class={settings.hotkey === accel ? "chip on" : "chip"}
                  aria-pressed={settings.hotkey === accel}
                  onClick={() => void chooseHotkey(accel)}
                >
                  {hotkeyLabel(accel)}
                </button>
              ))}
            </div>
            <p class="danger small" role="status" aria-live="polite" hidden={!hotkeyMessage}>
              {hotkeyMessage}
            </p>
          </section>
          <hr class="divider" />
          <section class="stack tight">
            <h2>Appearance</h2>
            <div class="row">
              {THEMES.map((theme) => (
                <button
                  key={theme}
                  class={settings.theme === theme ? "chip on" : "chip"}
                  aria-pressed={settings.theme === theme}
                  onClick={() => chooseTheme(theme)}
                >
                  {theme}
                </button>
              ))}
            </div>
          </section>
          <hr class="divider" />
          <ClipboardSyncOption sync={clipSync} />
          <hr class="divider" />
          <section class="stack tight">
            <h2>Behaviour</h2>
            <label class="check">
              <input
                type="checkbox"
                checked={settings.start_on_login}
                onChange={(e) => void save("start_on_login", e.currentTarget.checked)}
              />
              Start Quib when I sign in
            </label>
            <div class="row delay">
              <span class="muted small">Clear copied secrets after</span>
              <input
                type="text"
                inputMode="numeric"
                class="secs"
                aria-label="Seconds before copied secrets are cleared"
                value={String(settings.clipboard_clear_secs)}
                onInput={(e) => editDelay(e.currentTarget)}
              />
              <span class="muted small">seconds</span>
            </div>
          </section>
          <hr class="divider" />
          <BrowserAddressOption
            checked={settings.read_browser_addresses}
            onChange={(on) => void save("read_browser_addresses", on)}
          />
          <hr class="divider" />
          <section class="stack tight">
            <h2>Updates</h2>
            <p class="muted small">
              Version {version || "…"}. Quib checks for updates on its own and asks before restarting.
            </p>
            <div class="row">
              {/* Not waited for: the banner shows how the check goes. */}
              <button class="chip" onClick={() => void invoke("update_check").catch(() => {})}>
                Check for updates
              </button>
            </div>
          </section>
        </main>
      )}
    </>
  );
}
