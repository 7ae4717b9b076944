// RelayTransport: the UI layer's thin object over the core's relay
// commands. Frames are opaque texts; the core signs and carries them.

import type { RecvResponse } from "../host/commands.js";
import type { Invoke } from "./host.js";

export type { RecvResponse, RelayFrame } from "../host/commands.js";

/** What the messaging and pairing code need from a relay. */
export interface MailboxTransport {
  send(mailboxId: string, frame: string): Promise<{ seq: number }>;
  recv(mailboxId: string, cursor: number): Promise<RecvResponse>;
  /** Never fails towards the caller. */
  close(mailboxId: string): Promise<void>;
}

export class RelayTransport implements MailboxTransport {
  constructor(private readonly invoke: Invoke) {}

  async send(mailboxId: string, frame: string): Promise<{ seq: number }> {
    const seq = await this.invoke("relay_send", { mailboxId, frame });
    return { seq };
  }

  recv(mailboxId: string, cursor: number): Promise<RecvResponse> {
    return this.invoke("relay_recv", { mailboxId, after: cursor });
  }

  async close(mailboxId: string): Promise<void> {
    try {
      await this.invoke("relay_close", { mailboxId });
    } catch {
      // Closing only tidies up the relay; the mailbox expires there anyway.
    }
  }
}
