// Failures of the phone's own commands, shaped like the core's errors
// ({kind, message}) so that the shared messaging code treats them alike.

export type PhoneErrorKind = "relay" | "other" | "usage" | "state";

export class PhoneError extends Error {
  readonly kind: PhoneErrorKind;

  constructor(kind: PhoneErrorKind, message: string) {
    super(message);
    this.name = "PhoneError";
    this.kind = kind;
  }
}

/** The text of any thrown value, for a message line. */
export function describeError(err: unknown): string {
  if (err instanceof Error) return err.message;
  if (typeof err === "object" && err !== null && typeof (err as { message?: unknown }).message === "string") {
    return (err as { message: string }).message;
  }
  return String(err);
}
