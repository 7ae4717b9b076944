// The request view's clipboard section: what the other devices of the group
// copied, as tiles that count down to their expiry; a click puts one on this
// PC's clipboard.

import { useEffect, useState } from "preact/hooks";
import type { ClipboardSync, Tile } from "../clipsync";
import { useClipSync } from "./use_clip_sync";

const CLOCK_MS = 1000;
export const TILE_TEXT_CHARS = 140;

/** Whole seconds until the tile expires, rounded up; 0 or less once it has. */
export function secondsLeft(tile: Tile, now: number): number {
  return Math.ceil((tile.expiresAt - now) / 1000);
}

/** The first 140 characters, and "…" when there were more. */
export function tileText(text: string): string {
  const chars = Array.from(text);
  return chars.length > TILE_TEXT_CHARS ? `${chars.slice(0, TILE_TEXT_CHARS).join("")}…` : text;
}

export function ClipboardSection({ sync }: { sync: ClipboardSync }) {
  const { state, tiles } = useClipSync(sync);
  const [now, setNow] = useState(() => Date.now());
  const ticking = tiles.length > 0;

  useEffect(() => {
    if (!ticking) return;
    // Tiles leave on time even when the list is not refreshed.
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), CLOCK_MS);
    return () => clearInterval(timer);
  }, [ticking]);

  if (!state.enabled) return null;
  const shown = tiles.filter((tile) => secondsLeft(tile, now) > 0);
  return (
    <>
      <hr class="divider" />
      <p class="muted small caption">Clipboard</p>
      {shown.length > 0 ? (
        <div class="recent tiles">
          {shown.map((tile) => (
            <ClipTile key={tile.itemId} tile={tile} left={secondsLeft(tile, now)} onPlace={() => void sync.place(tile.itemId)} />
          ))}
        </div>
      ) : (
        <p class="muted small">
          {state.onCount >= 2 ? "Copy something on another device to see it here." : "Waiting for another device…"}
        </p>
      )}
    </>
  );
}

function ClipTile({ tile, left, onPlace }: { tile: Tile; left: number; onPlace: () => void }) {
  if (tile.kind === "unsynced") {
    return (
      <div class="recent-item tile muted" aria-disabled="true">
        <span class="tile-content">Not synced — {tile.reason}</span>
        <span class="tile-foot muted small">
          <span />
          <span class="left">{left}s</span>
        </span>
      </div>
    );
  }
  return (
    <button class="recent-item tile" onClick={onPlace}>
      {tile.kind === "text" ? (
        <span class="tile-content">{tileText(tile.text)}</span>
      ) : (
        <img class="tile-image" alt="Image from another device" src={`data:image/png;base64,${tile.imageB64}`} />
      )}
      <span class="tile-foot muted small">
        <span>{tile.kind === "text" ? "Click to copy" : "Image"}</span>
        <span class="left">{left}s</span>
      </span>
    </button>
  );
}
