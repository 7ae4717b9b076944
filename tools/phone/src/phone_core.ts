// The phone's stand-in for the core's commands, so that the shared
// messaging code (transport, roster, pairing) runs on the phone unchanged:
// the relay commands post signed requests straight to the relay, and the
// roster lives in the state file.

import type { Invoke, RecvResponse } from "../../../ui/messaging/index.js";
import { PhoneError } from "./errors.js";
import type { RelayClient } from "./relay_client.js";
import type { StateFile } from "./state.js";

/** Time limits of the relay calls, in seconds. */
export const RELAY_LIMITS = { send: 15, recv: 35, close: 10, presence: 10, put: 20, list: 15 } as const;

function parseJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch (err) {
    throw new PhoneError("other", `json: ${(err as Error).message}`);
  }
}

const isCount = (value: unknown): value is number =>
  typeof value === "number" && Number.isSafeInteger(value) && value >= 0;

/** Checks a /relay/recv answer; other members are ignored. */
export function parseRecvResponse(text: string): RecvResponse {
  const value = parseJson(text) as { frames?: unknown; cursor?: unknown } | null;
  if (typeof value !== "object" || value === null || !Array.isArray(value.frames) || !isCount(value.cursor)) {
    throw new PhoneError("other", "json: the relay's answer is not a frame list with a cursor");
  }
  const frames = value.frames.map((item: unknown) => {
    const { seq, frame } = (item ?? {}) as { seq?: unknown; frame?: unknown };
    if (!isCount(seq) || typeof frame !== "string") {
      throw new PhoneError("other", "json: the relay's answer holds a malformed frame");
    }
    return { seq, frame };
  });
  return { frames, cursor: value.cursor };
}

function textArg(args: Record<string, unknown>, name: string, cmd: string): string {
  const value = args[name];
  if (typeof value !== "string") throw new PhoneError("other", `command ${cmd} missing required key ${name}`);
  return value;
}

export function createPhoneInvoke(relay: RelayClient, state: StateFile): Invoke {
  const run = async (cmd: string, args: Record<string, unknown>): Promise<unknown> => {
    switch (cmd) {
      case "device_public_key":
        return state.deviceSigner().publicKey;
      case "relay_send": {
        const body = { frame: textArg(args, "frame", cmd), mailboxId: textArg(args, "mailboxId", cmd) };
        const answer = parseJson(await relay.post("/relay/send", body, RELAY_LIMITS.send)) as { seq?: unknown } | null;
        if (typeof answer !== "object" || answer === null || !isCount(answer.seq)) {
          throw new PhoneError("relay", "relay: no seq in response");
        }
        return answer.seq;
      }
      case "relay_recv": {
        const after = args.after;
        if (!isCount(after)) throw new PhoneError("other", `invalid args \`after\` for command \`${cmd}\``);
        const body = { after, mailboxId: textArg(args, "mailboxId", cmd) };
        return parseRecvResponse(await relay.post("/relay/recv", body, RELAY_LIMITS.recv));
      }
      case "relay_close":
        await relay.post("/relay/close", { mailboxId: textArg(args, "mailboxId", cmd) }, RELAY_LIMITS.close);
        return null;
      case "clip_presence": {
        if (typeof args.on !== "boolean") throw new PhoneError("other", `invalid args \`on\` for command \`${cmd}\``);
        const body = { groupId: textArg(args, "groupId", cmd), on: args.on };
        const answer = parseJson(await relay.post("/clip/presence", body, RELAY_LIMITS.presence)) as { onCount?: unknown } | null;
        return isCount(answer?.onCount) ? answer.onCount : 0;
      }
      case "clip_put":
        await relay.post("/clip/put", args.item, RELAY_LIMITS.put);
        return null;
      case "clip_list": {
        const answer = parseJson(await relay.post("/clip/list", { groupId: textArg(args, "groupId", cmd) }, RELAY_LIMITS.list));
        const items = typeof answer === "object" && answer !== null ? (answer as { items?: unknown }).items : undefined;
        return items ?? [];
      }
      case "roster_load":
        return JSON.stringify(state.read().roster);
      case "roster_save": {
        const roster = parseJson(textArg(args, "json", cmd));
        if (!Array.isArray(roster)) throw new PhoneError("other", "json: the roster must be a list");
        state.update((s) => {
          s.roster = roster;
        });
        return null;
      }
      case "roster_clear":
        state.update((s) => {
          s.roster = [];
        });
        return null;
      case "set_tray_status":
        // The phone has no tray; the pairing is reported as an event instead.
        return null;
      default:
        throw new PhoneError("other", `Command ${cmd} not found`);
    }
  };
  return <T>(cmd: string, args: Record<string, unknown> = {}) => run(cmd, args) as Promise<T>;
}
