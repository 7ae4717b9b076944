// Handing the clipboard group to a paired PC: the group's current key and
// epoch, or (on request, and for a group not handed out before) a fresh key
// under the next epoch, kept in the state file and posted sealed to the
// session's clip-key mailbox.

import {
  RelayTransport,
  SessionStates,
  bytesToBase64,
  clipKeyMailbox,
  systemNow,
  systemRandomBytes,
  type Invoke,
  type Now,
  type RandomBytes,
  type RosterEntry,
} from "../../../ui/messaging/index.js";
import { PhoneError } from "./errors.js";
import type { StateFile } from "./state.js";

export interface ClipKeyOptions {
  /** Draw a new key under the next epoch even for a known group. */
  newKey?: boolean;
  sessions?: SessionStates;
  now?: Now;
  random?: RandomBytes;
}

export async function sendClipKey(
  invoke: Invoke,
  state: StateFile,
  entry: RosterEntry,
  groupId: string,
  options: ClipKeyOptions = {},
): Promise<{ groupId: string; keyEpoch: number }> {
  if (groupId.trim() === "") throw new PhoneError("usage", "the group id may not be empty");
  const random = options.random ?? systemRandomBytes;
  // Stored before sending: an epoch is never used for two different keys,
  // even when the send fails and is tried again.
  const group = state.update((s) => {
    const known = s.clipGroups[groupId];
    if (known && !options.newKey) return known;
    const next = { cgk: bytesToBase64(random(32)), keyEpoch: (known?.keyEpoch ?? 0) + 1 };
    s.clipGroups[groupId] = next;
    return next;
  });
  const sessions = options.sessions ?? new SessionStates();
  const channel = sessions.get(entry, { now: options.now ?? systemNow, random }).clipKeys.channel;
  const { frame } = channel.send("clip-key", { groupId, cgk: group.cgk, keyEpoch: group.keyEpoch });
  await new RelayTransport(invoke).send(clipKeyMailbox(entry.sessionId), frame);
  return { groupId, keyEpoch: group.keyEpoch };
}
