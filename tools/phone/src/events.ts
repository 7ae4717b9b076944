// Everything the phone does is reported as an event: a JSON object per line
// with --json (for scripts and tests), a sentence otherwise. Events carry
// what the phone's user would see (titles, usernames, the query), never a
// password, a key or a frame. Clipboard items are shown as the phone's
// user would see them on a tile.

/** A clipboard item of the group as clip-list shows it. */
export interface ListedClip {
  itemId: string;
  kind: string;
  /** Put by this phone. */
  own: boolean;
  createdAt: number | null;
  expiresAt: number | null;
  /** Whether a text or image item opened with the group's key and epoch. */
  opened: boolean;
  text?: string;
  imageB64?: string;
  reason?: string;
}

export type PhoneEvent =
  | { event: "waiting"; code: string }
  | { event: "paired"; sas: string; sessionId: string; deviceId: string; label: string }
  | { event: "serving"; sessionId: string; label: string; logins: number; policy: string }
  | { event: "ping"; id: string }
  | { event: "pong-sent"; replyTo: string }
  | { event: "pong"; replyTo: string | null }
  | { event: "request"; id: string; query: string }
  | { event: "answered"; replyTo: string; ok: true; title: string; username: string }
  | { event: "answered"; replyTo: string; ok: false; error: string }
  | { event: "ignored"; replyTo: string }
  | { event: "refused"; reason: string; type: string }
  | { event: "relay-error"; message: string }
  | { event: "warning"; message: string }
  | { event: "clip-key-sent"; sessionId: string; groupId: string; keyEpoch: number }
  | { event: "present"; groupId: string; onCount: number }
  | { event: "absent"; groupId: string; onCount: number | null }
  | { event: "clip-shared"; groupId: string; itemId: string; kind: string; keyEpoch: number; reason?: string }
  | ({ event: "clip-item"; groupId: string } & ListedClip)
  | { event: "session"; sessionId: string; deviceId: string; label: string; pairedAt: number; lastSeenAt: number | null }
  | { event: "stopped" }
  | { event: "error"; message: string };

export type Emit = (event: PhoneEvent) => void;

type Write = (text: string) => void;

export function jsonEvents(write: Write): Emit {
  return (event) => write(`${JSON.stringify(event)}\n`);
}

const short = (id: string) => id.slice(0, 12);

export function describeEvent(event: PhoneEvent): string {
  switch (event.event) {
    case "waiting":
      return `Waiting for the PC showing ${event.code}…`;
    case "paired":
      return `Paired with ${event.label} (${event.deviceId}). Comparison code: ${event.sas} — check that the PC shows the same.\nSession ${event.sessionId}`;
    case "serving":
      return `Serving ${event.label} (session ${short(event.sessionId)}…) with ${event.logins} login(s); ${
        event.policy === "ask" ? "asking here" : `policy ${event.policy}`
      }. Ctrl-C stops.`;
    case "ping":
      return "Ping from the PC";
    case "pong-sent":
      return "Answered the ping";
    case "pong":
      return "Pong from the PC";
    case "request":
      return `The PC asks for a login for "${event.query}"`;
    case "answered":
      return event.ok ? `Sent "${event.title}" (${event.username})` : `Answered: ${event.error}`;
    case "ignored":
      return "Left the request unanswered";
    case "refused":
      return `Refused a ${event.type} envelope: ${event.reason}`;
    case "relay-error":
      return `Relay: ${event.message}`;
    case "warning":
      return `Warning: ${event.message}`;
    case "clip-key-sent":
      return `Sent the clipboard key of group ${event.groupId}, epoch ${event.keyEpoch}`;
    case "present":
      return `Present in clipboard group ${event.groupId}: ${event.onCount} device(s) present`;
    case "absent":
      return `Left clipboard group ${event.groupId}`;
    case "clip-shared":
      return event.kind === "unsynced"
        ? `Not shared (${event.reason}): told the group so, item ${event.itemId}`
        : `Shared a ${event.kind} with group ${event.groupId}, item ${event.itemId}`;
    case "clip-item":
      return describeClip(event);
    case "session":
      return `${event.sessionId}  ${event.label} (${event.deviceId}), paired ${new Date(event.pairedAt).toISOString()}${
        event.lastSeenAt ? `, last seen ${new Date(event.lastSeenAt).toISOString()}` : ""
      }`;
    case "stopped":
      return "Stopped.";
    case "error":
      return `quib-phone: ${event.message}`;
  }
}

export function textEvents(write: Write): Emit {
  return (event) => write(`${describeEvent(event)}\n`);
}

const SHOWN_CHARS = 100;

function describeClip(item: ListedClip): string {
  const who = item.own ? "this phone" : "another device";
  const left = item.expiresAt === null ? "" : ` (${Math.max(0, Math.ceil((item.expiresAt - Date.now()) / 1000))}s left)`;
  let what: string;
  if (item.kind === "unsynced") what = `not synced — ${item.reason}`;
  else if (!item.opened) what = `${item.kind} that does not open with this group's key`;
  else if (item.text !== undefined) {
    const chars = Array.from(item.text);
    what = `text: ${JSON.stringify(chars.slice(0, SHOWN_CHARS).join(""))}${chars.length > SHOWN_CHARS ? "…" : ""}`;
  } else what = `image: PNG, ${Math.floor(((item.imageB64 ?? "").length * 3) / 4)} bytes`;
  return `${item.itemId} from ${who}${left}: ${what}`;
}
