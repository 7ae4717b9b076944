// The message types that may travel in an envelope, who may originate each,
// and the capability map a fresh channel starts with.

/** "master" is the phone, "slave" the PC. */
export type Role = "master" | "slave";

export interface MessageTypeInfo {
  /** Roles allowed to originate the type. */
  readonly from: readonly Role[];
  /** The master asks its user before acting on it. */
  readonly masterApproval: boolean;
  /** A fresh channel accepts it. */
  readonly defaultEnabled: boolean;
  /** Kept for a later phase: never sent or accepted. */
  readonly reserved?: boolean;
}

export type MessageTypeTable = Readonly<Record<string, MessageTypeInfo>>;

export const MessageTypes = Object.freeze({
  ping: { from: ["master", "slave"], masterApproval: false, defaultEnabled: true },
  pong: { from: ["master", "slave"], masterApproval: false, defaultEnabled: true },
  "credential-request": { from: ["slave"], masterApproval: true, defaultEnabled: true },
  "credential-response": { from: ["master"], masterApproval: false, defaultEnabled: true },
  "clip-key": { from: ["master"], masterApproval: false, defaultEnabled: true },
} satisfies MessageTypeTable);

export type MessageType = keyof typeof MessageTypes;

/** Type name → on/off. A type missing from the map counts as off. */
export type Capabilities = Record<string, boolean>;

/** Looks a type up without falling into Object.prototype names. */
export function lookupType(table: MessageTypeTable, type: unknown): MessageTypeInfo | undefined {
  return typeof type === "string" && Object.hasOwn(table, type) ? table[type] : undefined;
}

/** Every non-reserved type, in table order, with its default setting. */
export function defaultCapabilities(table: MessageTypeTable = MessageTypes): Capabilities {
  const caps: Capabilities = {};
  for (const [type, info] of Object.entries(table)) {
    if (!info.reserved) caps[type] = info.defaultEnabled;
  }
  return caps;
}

export function peerRole(role: Role): Role {
  return role === "master" ? "slave" : "master";
}
