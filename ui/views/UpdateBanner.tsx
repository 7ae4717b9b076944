// The strip at the bottom of the card that reports the updater's state and
// offers its buttons. It lives as long as the page, so its last status
// survives view changes; "Later" (or "OK") hides it until the next status.

import { useEffect, useState } from "preact/hooks";
import { invoke, listen, type UpdateStatus } from "../host";

export type { UpdateStatus } from "../host/commands";

/** What the banner says in a status; empty when it says nothing. */
export function bannerText(status: UpdateStatus): string {
  switch (status.state) {
    case "checking":
      return "Checking for updates…";
    case "current":
      return `Quib is up to date (version ${status.version}).`;
    case "ready":
      return `Version ${status.version} is ready to install.`;
    case "installing":
      return `Installing version ${status.version}…`;
    case "failed":
      return status.message;
    default:
      return "";
  }
}

export function UpdateBanner() {
  const [status, setStatus] = useState<UpdateStatus>({ state: "idle" });
  const [dismissed, setDismissed] = useState(false);

  useEffect(() => {
    let live = true;
    // An event that arrives first is newer than this answer.
    let heard = false;
    const stop = listen("quib://update", (next) => {
      heard = true;
      setStatus(next);
      setDismissed(false);
    });
    invoke("update_status").then(
      (current) => {
        if (live && !heard && current && typeof current === "object") setStatus(current);
      },
      () => {},
    );
    return () => {
      live = false;
      stop();
    };
  }, []);

  const text = bannerText(status);
  if (!text || dismissed) return null;
  const busy = status.state === "checking" || status.state === "installing";
  return (
    <div class={`update-banner ${status.state}`} role="status" aria-live="polite">
      <span class="update-text">{text}</span>
      <span class="update-actions">
        {status.state === "ready" && (
          <button class="chip on" onClick={() => void invoke("update_install").catch(() => {})}>
            Restart to update
          </button>
        )}
        {status.state === "failed" && (
          <button class="chip" onClick={() => void invoke("update_check").catch(() => {})}>
            Try again
          </button>
        )}
        {!busy && (
          <button class="chip" onClick={() => setDismissed(true)}>
            {status.state === "ready" ? "Later" : "OK"}
          </button>
        )}
      </span>
    </div>
  );
}
