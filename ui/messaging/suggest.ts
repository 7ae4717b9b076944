// Turns what the user is looking at (the foreground window the core
// captured on the hotkey) into one short search word for the phone's vault:
// the web host in a browser's address field, a word from a browser tab's
// title, or the application's name.

/** The foreground window as the core reports it on "quib://context". */
import type { ForegroundContext } from "../host/commands.js";

export type { ForegroundContext };

export type SuggestionSource = "browser-url" | "browser-title" | "app" | "none";

export interface Suggestion {
  suggestion: string;
  source: SuggestionSource;
}

const NONE: Suggestion = { suggestion: "", source: "none" };

// This app itself: quib, then optionally "-", "_" or a space, then
// optionally "desktop" or "security".
const OWN_APP = /^quib[-_ ]?(?:desktop|security)?$/i;

// Browsers by their Windows executable names, followed by the names their
// executables or launchers carry on Linux.
const BROWSER =
  /^(?:chrome|google chrome(?: beta| canary| dev)?|msedge|microsoft edge|firefox|brave|brave browser|opera|opera_gx|vivaldi|arc|safari(?: technology preview)?|shift|librewolf|thorium|chromium|duckduckgo|firefox-esr|firefox-bin|chromium-browser|google-chrome(?:-stable|-beta|-unstable)?|vivaldi-bin|vivaldi-stable|brave-browser(?:-stable|-beta|-nightly)?|microsoft-edge(?:-stable|-beta|-dev)?|thorium-browser)$/i;

const STOP_WORDS = new Set([
  "login", "log", "in", "logon", "signin", "sign", "signon", "signup", "register", "auth",
  "authentication", "sso", "welcome", "to", "the", "my", "account", "accounts", "home", "page",
  "portal", "dashboard", "secure", "security", "access", "continue", "with", "your", "please", "and",
  "or", "mail", "webmail", "online", "app", "web", "id", "user", "new", "tab",
]);

const TITLE_COUNTER = /^\(\d+\)\s*/;
const TITLE_BROWSER_SUFFIX =
  /\s+[-–—|·•]\s+(?:google chrome|chromium|microsoft[\s\S]?edge|mozilla firefox|brave|opera|vivaldi|duckduckgo)\s*$/i;
const TITLE_SEPARATORS = /[\s\-–—_|·•:,./]+/;

/** The executable name without a final ".exe", trimmed. */
export function processName(process: string): string {
  return process.replace(/\.exe$/i, "").trim();
}

/** The host of an address, or "" when what is left has no dot (localhost:3000). */
export function hostOf(url: string): string {
  const host = url
    .trim()
    .replace(/^https?:\/\//i, "")
    .split(/[/?#]/, 1)[0]!
    .replace(/^www\./i, "");
  return host.includes(".") ? host : "";
}

/** The last meaningful word of a browser tab's title, lower-cased, or "". */
export function titleWord(title: string): string {
  const words = title
    .replace(TITLE_COUNTER, "")
    .replace(TITLE_BROWSER_SUFFIX, "")
    .split(TITLE_SEPARATORS)
    .map((word) => word.trim())
    .filter((word) => word !== "" && !STOP_WORDS.has(word.toLowerCase()));
  return words.length > 0 ? words[words.length - 1]!.toLowerCase() : "";
}

export function suggestTarget(context: ForegroundContext | null | undefined): Suggestion {
  if (!context || typeof context.process !== "string") return NONE;
  const name = processName(context.process);
  if (name === "" || OWN_APP.test(name)) return NONE;

  if (typeof context.url === "string" && context.url !== "") {
    const host = hostOf(context.url);
    if (host !== "") return { suggestion: host, source: "browser-url" };
  }
  if (BROWSER.test(name)) {
    const word = titleWord(typeof context.title === "string" ? context.title : "");
    return word === "" ? NONE : { suggestion: word, source: "browser-title" };
  }
  return { suggestion: name.toLowerCase(), source: "app" };
}
