// Which paired PC a command talks to: the one named by (a prefix of) its
// session id or device id, or else the latest pairing.

import type { RosterEntry } from "../../../ui/messaging/index.js";
import { PhoneError } from "./errors.js";

export function pairedPcs(roster: readonly RosterEntry[]): RosterEntry[] {
  return roster.filter((e) => typeof e === "object" && e !== null && e.role === "slave");
}

export function selectSession(roster: readonly RosterEntry[], wanted?: string): RosterEntry {
  const pcs = pairedPcs(roster);
  if (pcs.length === 0) throw new PhoneError("usage", "no PC is paired yet: run quib-phone pair CODE first");
  if (wanted === undefined || wanted === "") return pcs[pcs.length - 1]!;
  const prefix = wanted.trim().toLowerCase();
  const found = pcs.filter((e) => e.sessionId.startsWith(prefix) || e.deviceId.startsWith(prefix));
  if (found.length === 0) throw new PhoneError("usage", `no paired session or device starts with ${wanted}`);
  if (found.length > 1) throw new PhoneError("usage", `${wanted} names more than one paired session`);
  return found[0]!;
}
