// The phone's vault: a JSON list of logins, each with the words or hosts it
// answers to. A request's query (a host, a word from a tab title or an app
// name) is matched against them.

import { readFileSync } from "node:fs";
import { PhoneError } from "./errors.js";

export interface VaultLogin {
  title: string;
  username: string;
  password: string;
  /** An otpauth:// key URI or a bare Base32 secret. */
  totp?: string;
  /** Hosts ("github.com") and words ("github") this login answers to. */
  match: string[];
}

export function parseVault(text: string, origin = "the vault"): VaultLogin[] {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw new PhoneError("usage", `${origin} is not JSON`);
  }
  if (!Array.isArray(value)) throw new PhoneError("usage", `${origin} must be a JSON list of logins`);
  return value.map((item: unknown, index) => {
    const login = item as Partial<VaultLogin> | null;
    const where = `${origin}, login ${index + 1}`;
    if (typeof login !== "object" || login === null || Array.isArray(login)) {
      throw new PhoneError("usage", `${where} is not an object`);
    }
    for (const field of ["title", "username", "password"] as const) {
      if (typeof login[field] !== "string") throw new PhoneError("usage", `${where} needs a text "${field}"`);
    }
    if (login.totp !== undefined && typeof login.totp !== "string") {
      throw new PhoneError("usage", `${where}: "totp" must be a text`);
    }
    const match = login.match ?? [];
    if (!Array.isArray(match) || match.some((m) => typeof m !== "string")) {
      throw new PhoneError("usage", `${where}: "match" must be a list of texts`);
    }
    const parsed: VaultLogin = { title: login.title!, username: login.username!, password: login.password!, match };
    if (login.totp !== undefined) parsed.totp = login.totp;
    return parsed;
  });
}

export function loadVault(path: string): VaultLogin[] {
  let text: string;
  try {
    text = readFileSync(path, "utf8");
  } catch (err) {
    throw new PhoneError("usage", `cannot read the vault ${path}: ${(err as Error).message}`);
  }
  return parseVault(text, path);
}

interface Target {
  /** The whole normalised text, port included. */
  full: string;
  /** Without a port. */
  host: string;
  isHost: boolean;
}

/**
 * Lower case; an address loses its scheme, user, path, query, fragment and
 * a leading "www.".
 */
function target(text: string): Target {
  let t = text.trim().toLowerCase();
  t = t.replace(/^[a-z][a-z0-9+.-]*:\/\//, "");
  t = t.split(/[/?#]/, 1)[0]!;
  t = t.replace(/^[^@]*@/, "").replace(/^www\./, "");
  const host = t.replace(/:\d+$/, "");
  return { full: t, host, isHost: host.includes(".") && !/\s/.test(host) };
}

/** The labels of a host that name something: all but the last (the TLD). */
const nameLabels = (host: string) => host.split(".").slice(0, -1).filter(Boolean);

function words(text: string): string[] {
  return text
    .toLowerCase()
    .split(/[^\p{L}\p{N}]+/u)
    .filter(Boolean);
}

/** How well one of a login's terms fits the query: 0 (not at all) to 4. */
function termScore(query: Target, term: Target): number {
  if (!term.full) return 0;
  if (query.full === term.full) return 4;
  if (query.isHost && term.isHost) {
    if (query.host === term.host) return 3;
    if (query.host.endsWith(`.${term.host}`)) return 2; // a subdomain of a stored host
    return 0;
  }
  // A word against a host: the word is one of the host's names.
  if (term.isHost) return nameLabels(term.host).includes(query.full) ? 1 : 0;
  if (query.isHost) return nameLabels(query.host).includes(term.full) ? 1 : 0;
  return 0;
}

/** Every word of a typed query, or a name of a host, is a word of the title. */
function titleMatches(title: string, query: Target): boolean {
  const titleWords = words(title);
  if (query.isHost) return nameLabels(query.host).some((label) => titleWords.includes(label));
  const queryWords = words(query.full);
  return queryWords.length > 0 && queryWords.every((word) => titleWords.includes(word));
}

/**
 * The logins that answer to the query, best first (exact term, same host,
 * subdomain, then a word naming a host); ties keep vault order. A login
 * without terms answers to the words of its title.
 */
export function matchLogins(vault: readonly VaultLogin[], query: string): VaultLogin[] {
  const q = target(query);
  if (!q.full) return [];
  const scored = vault.map((login, index) => {
    // A login without terms answers to the words of its title.
    const score =
      login.match.length > 0
        ? Math.max(0, ...login.match.map((term) => termScore(q, target(term))))
        : titleMatches(login.title, q)
          ? 1
          : 0;
    return { login, index, score };
  });
  return scored
    .filter((s) => s.score > 0)
    .sort((a, b) => b.score - a.score || a.index - b.index)
    .map((s) => s.login);
}
