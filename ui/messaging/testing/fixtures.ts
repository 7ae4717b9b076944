// Roster entries and session keys for tests.

import { bytesToBase64 } from "../bytes.js";
import type { NewRosterEntry, RosterEntry } from "../roster.js";
import type { SessionKeys } from "../session_keys.js";

export const SESSION_KEYS: SessionKeys = {
  masterToSlave: bytesToBase64(new Uint8Array(32).fill(0x11)),
  slaveToMaster: bytesToBase64(new Uint8Array(32).fill(0x22)),
  transcriptHash: "ab".repeat(32),
};

let sessions = 0;

/** A phone entry with its own session id, so its channels start fresh. */
export function phoneEntry(fields: Partial<RosterEntry> = {}): RosterEntry {
  sessions += 1;
  return {
    deviceId: "0123456789abcdef",
    publicKey: "cGhvbmUta2V5",
    label: "My phone",
    role: "master",
    sessionId: sessions.toString(16).padStart(64, "0"),
    sessionKeys: SESSION_KEYS,
    pairedAt: 1_600_000_000_000,
    capabilities: { ping: true, pong: true, "credential-request": true, "credential-response": true, "clip-key": true },
    ...fields,
  };
}

export function newPhoneEntry(fields: Partial<NewRosterEntry> = {}): NewRosterEntry {
  const { pairedAt: _p, capabilities: _c, lastSeenAt: _l, ...rest } = phoneEntry();
  return { ...rest, ...fields };
}
