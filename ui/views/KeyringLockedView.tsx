// Shown instead of pairing when the desktop's keyring is locked: the pairing
// is in there, so offering to pair again would be wrong. The core asks the
// desktop to unlock it (the desktop's own prompt); once it is, the app goes on.

import { useEffect, useRef, useState } from "preact/hooks";
import { invoke, type UnlockStanding } from "../host";
import { errorText } from "../messaging/error_text";
import { Logo, Spinner } from "./icons";

export const KEYRING_TEXT = {
  title: "Your keyring is locked",
  explain:
    "Quib Security keeps this PC’s pairing and settings in your desktop’s keyring. Unlock it when your desktop asks for its password.",
  waiting: "Waiting for the keyring to be unlocked…",
  failed: "The keyring is still locked.",
} as const;

export interface KeyringLockedViewProps {
  /** Called once the keyring has been unlocked; resolves false if it still cannot be read. */
  onUnlocked: () => Promise<boolean>;
}

/** How often the view asks whether the user has answered the desktop's prompt. */
export const UNLOCK_POLL_MS = 500;


export function KeyringLockedView({ onUnlocked }: KeyringLockedViewProps) {
  const [waiting, setWaiting] = useState(true);
  const [detail, setDetail] = useState("");
  const gone = useRef(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  // An unlock from before this view (the keyring locked again since) says
  // nothing: only one this view asked for or saw under way counts.
  const current = useRef(false);

  // `ask` starts an attempt unless one waits for the user already (the one
  // the core made at start-up, say); otherwise the view only looks.
  async function look(ask: boolean) {
    let standing: UnlockStanding;
    try {
      standing = await invoke("keyring_unlock", { ask });
    } catch (failure) {
      standing = { state: "failed", message: errorText(failure) };
    }
    if (gone.current) return;
    if (ask || standing.state === "waiting") current.current = true;
    if (standing.state === "unlocked" && current.current) {
      // Still unreadable (the entry sits in another locked keyring): the
      // user may try again rather than wait for nothing.
      if (!(await onUnlocked()) && !gone.current) setWaiting(false);
    } else if (standing.state === "idle" || standing.state === "unlocked") {
      void look(true);
    } else if (standing.state === "failed") {
      setDetail(errorText({ message: standing.message }));
      setWaiting(false);
    } else {
      timer.current = setTimeout(() => void look(false), UNLOCK_POLL_MS);
    }
  }

  function tryAgain() {
    setWaiting(true);
    setDetail("");
    void look(true);
  }

  useEffect(() => {
    void look(false);
    return () => {
      gone.current = true;
      clearTimeout(timer.current);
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
            <button class="big" onClick={tryAgain}>
              Try again
            </button>
          </>
        )}
      </main>
    </>
  );
}
