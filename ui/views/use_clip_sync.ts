// The views' view of the clipboard sync store: its snapshot, re-rendered on
// every change.

import { useEffect, useState } from "preact/hooks";
import type { ClipboardSync, ClipSyncSnapshot } from "../clipsync";

export function useClipSync(sync: ClipboardSync): ClipSyncSnapshot {
  const [snapshot, setSnapshot] = useState(() => sync.getSnapshot());
  useEffect(() => {
    const stop = sync.subscribe(() => setSnapshot(sync.getSnapshot()));
    // A change between the first render and the subscription.
    setSnapshot(sync.getSnapshot());
    return stop;
  }, [sync]);
  return snapshot;
}
