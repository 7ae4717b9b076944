// RelayTransport: the UI layer's thin object over the core's relay
// commands. Frames are opaque texts; the core signs and carries them.

import type { Invoke } from "./host.js";

export interface RelayFrame {
  seq: number;
  frame: string;
}

export interface RecvResponse {
  /** In the relay's order. */
  frames: RelayFrame[];
  /** The value to pass as `after` on the next read. */
  cursor: number;
}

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
    const seq = await this.invoke<number>("relay_send", { mailboxId, frame });
    return { seq };
  }

  recv(mailboxId: string, cursor: number): Promise<RecvResponse> {
    return this.invoke<RecvResponse>("relay_recv", { mailboxId, after: cursor });
  }

  async close(mailboxId: string): Promise<void> {
    try {
      await this.invoke("relay_close", { mailboxId });
    } catch {
      // Closing only tidies up the relay; the mailbox expires there anyway.
    }
  }
}
