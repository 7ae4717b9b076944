// Protocol errors: exceptions that carry a machine-readable code beside the
// text shown to the user.

export type ChannelErrorCode = "unknown-type" | "reserved" | "bad-direction" | "bad-frame";

export class ChannelError extends Error {
  readonly code: ChannelErrorCode;

  constructor(code: ChannelErrorCode, message: string) {
    super(message);
    this.name = "ChannelError";
    this.code = code;
  }
}

export type PairingErrorCode = "bad-payload" | "expired";

export class PairingError extends Error {
  readonly code: PairingErrorCode;

  constructor(code: PairingErrorCode, message: string) {
    super(message);
    this.name = "PairingError";
    this.code = code;
  }
}
