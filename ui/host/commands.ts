// Every command the page may call and every event the core sends, with the
// types of their arguments, results and payloads: the one list that invoke,
// listen and the test fakes of the core are written against. The core's own
// list is core/shell/command_table.cpp (commands) and
// core/common/event_names.hpp (events). No DOM here: the phone simulator
// compiles it too.

/** The settings record as the core stores it. */
export interface Settings {
  relay_url: string;
  hotkey: string;
  clipboard_clear_secs: number;
  theme: string;
  start_on_login: boolean;
  clipboard_sync: boolean;
  read_browser_addresses: boolean;
}

export interface RelayFrame {
  seq: number;
  frame: string;
}

export interface RecvResponse {
  /** In the relay's order. */
  frames: RelayFrame[];
  /** The value to pass as `after` on the next read. */
  cursor: number;
}

/** Where unlocking the credential store stands ("keyring_unlock"). */
export interface UnlockStanding {
  state: "idle" | "waiting" | "unlocked" | "failed";
  message?: string;
}

/** The updater's state ("update_status" and "quib://update"). */
export type UpdateStatus =
  | { state: "idle" }
  | { state: "checking" }
  | { state: "current"; version: string }
  | { state: "ready"; version: string }
  | { state: "installing"; version: string }
  | { state: "failed"; message: string };

/** The foreground window as the core reports it on "quib://context". */
export interface ForegroundContext {
  /** The executable's file name. */
  process: string;
  /** The window title; may be empty. */
  title: string;
  /** What the browser's address field shows; empty or null elsewhere. */
  url?: string | null;
}

/** What the clipboard watcher reports on "quib://clip-capture". */
export type ClipCapture = { kind: "text"; text: string } | { kind: "image"; imageB64: string };

type NoArgs = Record<string, never>;
type Command<A, R> = { args: A; result: R };

export interface CommandMap {
  device_public_key: Command<NoArgs, string>;
  device_sign: Command<{ payloadB64: string }, string>;
  device_clear: Command<NoArgs, null>;
  /** The stored roster text ("[]" when none is stored). */
  roster_load: Command<NoArgs, string>;
  roster_save: Command<{ json: string }, null>;
  roster_clear: Command<NoArgs, null>;
  reset_all: Command<NoArgs, null>;
  keyring_unlock: Command<{ ask: boolean }, UnlockStanding>;
  /** The mailbox sequence number the frame was given. */
  relay_send: Command<{ mailboxId: string; frame: string }, number>;
  relay_recv: Command<{ mailboxId: string; after: number }, RecvResponse>;
  relay_close: Command<{ mailboxId: string }, null>;
  /** How many devices the relay counts present in the group. */
  clip_presence: Command<{ groupId: string; on: boolean }, number>;
  clip_put: Command<{ item: unknown }, null>;
  /** The group's items as the relay lists them, unchecked. */
  clip_list: Command<{ groupId: string }, unknown>;
  /** The stored clipboard-group text, or null when none is stored. */
  clip_group_load: Command<NoArgs, string | null>;
  clip_group_save: Command<{ json: string }, null>;
  clip_group_clear: Command<NoArgs, null>;
  clip_watch_start: Command<NoArgs, null>;
  clip_watch_stop: Command<NoArgs, null>;
  clip_place_image: Command<{ pngB64: string }, null>;
  settings_load: Command<NoArgs, Settings>;
  settings_save: Command<{ next: Settings }, null>;
  /** The accelerator registered (the requested one or the fallback), or "". */
  set_hotkey: Command<{ accel: string }, string>;
  show_popup: Command<NoArgs, null>;
  hide_popup: Command<NoArgs, null>;
  copy_secret: Command<{ value: string }, null>;
  set_tray_status: Command<{ text: string }, null>;
  update_status: Command<NoArgs, UpdateStatus>;
  update_check: Command<NoArgs, null>;
  update_install: Command<NoArgs, null>;
}

export type CommandName = keyof CommandMap;
export type ArgsOf<K extends CommandName> = CommandMap[K]["args"];
export type ResultOf<K extends CommandName> = CommandMap[K]["result"];
/** The arguments as invoke takes them: optional for a command that takes none. */
export type ArgsParam<K extends CommandName> = ArgsOf<K> extends NoArgs ? [args?: ArgsOf<K>] : [args: ArgsOf<K>];

/** Runs a core command; resolves with its result or rejects with its error. */
export type Invoke = <K extends CommandName>(cmd: K, ...args: ArgsParam<K>) => Promise<ResultOf<K>>;

export interface EventMap {
  "quib://hotkey": null;
  "quib://context": ForegroundContext;
  "quib://clip-capture": ClipCapture;
  "quib://update": UpdateStatus;
  "quib://blur": null;
  /** The view a tray item asks for: "home", "get" or "settings". */
  "quib://view": string;
  "quib://lock": null;
}

export type EventName = keyof EventMap;
