// What the phone answers to a login request: the chosen login, a refusal
// ("denied" when the user declines, "not-found" when nothing fits), or no
// answer at all. Scripts pick a fixed policy; a person picks in the terminal.

import type { VaultLogin } from "./vault.js";

export const POLICIES = ["approve", "deny", "not-found", "silent"] as const;
export type Policy = (typeof POLICIES)[number];

/** The "credential-response" payload. */
export type CredentialResponse =
  | { ok: true; title: string; username: string; password: string; totp?: string }
  | { ok: false; error: string };

/** What the user or the policy decided; "silent" sends nothing. */
export type Choice = { kind: "login"; login: VaultLogin } | { kind: "deny" } | { kind: "not-found" } | { kind: "silent" };

export function isPolicy(text: string): text is Policy {
  return (POLICIES as readonly string[]).includes(text);
}

/** A policy's choice for a request, given the logins that match it (best first). */
export function policyChoice(policy: Policy, matches: readonly VaultLogin[]): Choice {
  switch (policy) {
    case "approve":
      return matches.length > 0 ? { kind: "login", login: matches[0]! } : { kind: "not-found" };
    case "deny":
      return { kind: "deny" };
    case "not-found":
      return { kind: "not-found" };
    case "silent":
      return { kind: "silent" };
  }
}

/** The payload that carries a choice, or nothing for "silent". */
export function responsePayload(choice: Choice): CredentialResponse | undefined {
  switch (choice.kind) {
    case "login": {
      const { title, username, password, totp } = choice.login;
      return totp !== undefined ? { ok: true, title, username, password, totp } : { ok: true, title, username, password };
    }
    case "deny":
      return { ok: false, error: "denied" };
    case "not-found":
      return { ok: false, error: "not-found" };
    case "silent":
      return undefined;
  }
}

/**
 * Reads a typed answer to the question "which login?": a number from the
 * listed logins (1-based), "d" to decline, "n" for not found, "s" to skip
 * without answering. Anything else is undefined: ask again.
 */
export function parseChoice(input: string, offered: readonly VaultLogin[]): Choice | undefined {
  const text = input.trim().toLowerCase();
  if (/^\d+$/.test(text)) {
    const login = offered[Number(text) - 1];
    return login ? { kind: "login", login } : undefined;
  }
  if (text === "d" || text === "decline" || text === "deny") return { kind: "deny" };
  if (text === "n" || text === "not-found" || text === "not found") return { kind: "not-found" };
  if (text === "s" || text === "skip") return { kind: "silent" };
  return undefined;
}
