// Clipboard sync: the group key the phone hands out, sealed items, and the
// engine that shares this PC's copies and shows the other devices' ones.

export { acceptClipKey, loadClipGroup, validateClipGroup, type ClipGroup } from "./group.js";
export {
  BAD_KEY,
  clipFingerprint,
  openClipItem,
  sealClipItem,
  type ClipContent,
  type ClipItemKind,
  type ClipItemRecord,
} from "./item.js";
export { SUPPRESSION_TTL_MS, SuppressionSet } from "./suppression.js";
export { LARGEST_IMAGE_B64, LARGEST_TEXT_BYTES, capturePolicy, type CaptureDecision, type CaptureKind } from "./capture_policy.js";
export { buildTiles, type Tile } from "./tiles.js";
export { newItemId } from "./item_id.js";
export {
  DEVICES_NEEDED,
  KEY_PULL_INTERVAL_MS,
  LINEUP_INTERVAL_MS,
  PRESENCE_INTERVAL_MS,
  ClipSyncManager,
  type ClipSyncDeps,
  type ClipSyncState,
  type OfferResult,
} from "./manager.js";
export { CAPTURE_EVENT, ClipboardSync, type ClipSyncSnapshot, type ClipboardSyncDeps } from "./clipboard_sync.js";
