// What happens to something copied on this PC: too large or of a kind other
// devices cannot show, the others only hear that something was not shared.

/** Largest text shared, in bytes of UTF-8. */
export const LARGEST_TEXT_BYTES = 65_536;
/** Largest image shared, in characters of its Base64. */
export const LARGEST_IMAGE_B64 = 3_145_728;

export type CaptureKind = "text" | "image" | "other";

export type CaptureDecision = { action: "skip" } | { action: "unsynced"; reason: string } | { action: "content" };

export function capturePolicy(kind: CaptureKind, size: number, missing: boolean): CaptureDecision {
  if (kind !== "other" && (missing || size === 0)) return { action: "skip" };
  if (kind === "other") return { action: "unsynced", reason: "Unsupported type" };
  if (kind === "text" && size > LARGEST_TEXT_BYTES) return { action: "unsynced", reason: "Too large" };
  if (kind === "image" && size > LARGEST_IMAGE_B64) return { action: "unsynced", reason: "Too large" };
  return { action: "content" };
}
