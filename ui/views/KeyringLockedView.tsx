// Shown instead of pairing when the desktop's keyring is locked: the pairing
// is in there, so offering to pair again would be wrong. The core asks the
// desktop to unlock it (the desktop's own prompt); once it is, the app goes on.

import { useEffect, useRef, useState } from "preact/hooks";
import { invoke } from "../host";
import { errorText } from "./error_text";
import { Logo, Spinner } from "./icons";

export const KEYRING_TEXT = {
  title: "Your keyring is locked",
  explain:
    "Quib Security keeps this PC’s pairing and settings in your desktop’s keyring. Unlock it when your desktop asks for its password.",
  waiting: "Waiting for the keyring to be unlocked…",
  failed: "The keyring is still locked.",
} as const;

export interface KeyringLockedViewProps {
  /** Called once the keyring has been unlocked. */
  onUnlocked: () => void;
}

export function KeyringLockedView({ onUnlocked }: KeyringLockedViewProps) {
  const [waiting, setWaiting] = useState(true);
  const [detail, setDetail] = useState("");
  const gone = useRef(false);

  async function unlock() {
    setWaiting(true);
    setDetail("");
    try {
      // Joins the request the core made at start-up, if it still waits.
      await invoke("keyring_unlock");
    } catch (failure) {
      if (gone.current) return;
      setDetail(errorText(failure));
      setWaiting(false);
      return;
    }
    if (!gone.current) onUnlocked();
  }

  useEffect(() => {
    void unlock();
    return () => {
      gone.current = true;
    };
  }, []);

  return (
    <>
      <header class="header" data-drag-region>
        <Logo />
        <div class="who">
          <div class="name">{KEYRING_TEXT.title}</div>
        </div>
      </header>
      <main class="body stack">
        <p>{KEYRING_TEXT.explain}</p>
        {waiting ? (
          <p class="muted row" role="status" aria-live="polite">
            <Spinner /> {KEYRING_TEXT.waiting}
          </p>
        ) : (
          <>
            <p class="danger small" role="status" aria-live="polite">
              {KEYRING_TEXT.failed} {detail}
            </p>
            <button class="big" onClick={() => void unlock()}>
              Try again
            </button>
          </>
        )}
      </main>
    </>
  );
}
