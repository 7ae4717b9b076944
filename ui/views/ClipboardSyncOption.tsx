// The settings section that switches clipboard sync. The box follows the
// engine, not the click: it shows ticked once sync is really on.

import type { ClipboardSync } from "../clipsync";
import { useClipSync } from "./use_clip_sync";

export const CLIP_SYNC_LABEL = "Sync what I copy with my other devices";
export const CLIP_SYNC_NOTE = "Both this PC and at least one other device must be on. Items vanish after 60 seconds.";

export function ClipboardSyncOption({ sync }: { sync: ClipboardSync }) {
  const { state } = useClipSync(sync);
  const status = state.enabled ? (state.onCount >= 2 ? " Connected." : " Waiting for another device…") : "";
  return (
    <section class="stack tight">
      <h2>Clipboard sync</h2>
      <label class="check">
        <input
          type="checkbox"
          checked={state.enabled}
          aria-describedby="clip-sync-note"
          onChange={(e) => {
            const on = e.currentTarget.checked;
            e.currentTarget.checked = state.enabled;
            // A failed switch leaves the box as the engine is; nothing to report.
            sync.setEnabled(on).catch(() => undefined);
          }}
        />
        {CLIP_SYNC_LABEL}
      </label>
      <p id="clip-sync-note" class="muted small">
        {CLIP_SYNC_NOTE}
        {status}
      </p>
    </section>
  );
}
