// Handing the clipboard group to a paired PC: each send draws a fresh group
// key under the next epoch of that group, keeps it in the state file, and
// posts it sealed to the session's clip-key mailbox.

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
    const keyEpoch = (s.clipGroups[groupId]?.keyEpoch ?? 0) + 1;
    const next = { cgk: bytesToBase64(random(32)), keyEpoch };
    s.clipGroups[groupId] = next;
    return next;
  });
  const sessions = options.sessions ?? new SessionStates();
  const channel = sessions.get(entry, { now: options.now ?? systemNow, random }).clipKeys.channel;
  const { frame } = channel.send("clip-key", { groupId, cgk: group.cgk, keyEpoch: group.keyEpoch });
  await new RelayTransport(invoke).send(clipKeyMailbox(entry.sessionId), frame);
  return { groupId, keyEpoch: group.keyEpoch };
}
