// Turns whatever a failed command or protocol step produced into a single
// line that can be shown to the user.
//
// Errors coming back from the native core are plain objects such as
// { kind: "relay", message: "relay: 404 not found" }; the subsystem tag at the
// start of the message repeats `kind` and means nothing to the user, so it is
// dropped. Exceptions thrown inside the UI keep their message exactly as is.

const TAG = /^(?:relay|crypto|keyring|json|base64):\s*/i;

export function errorText(err: unknown): string {
  if (err instanceof Error) {
    return err.message;
  }
  if (typeof err === "string") {
    return err.trim();
  }
  if (typeof err === "object" && err !== null) {
    const message = (err as { message?: unknown }).message;
    if (typeof message === "string" && message.trim() !== "") {
      return message.replace(TAG, "").trim();
    }
  }
  if (err === null || err === undefined) {
    return "";
  }
  return String(err).trim();
}
