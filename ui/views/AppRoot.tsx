// The page's top object: decides which view shows, owns the current login
// request, answers the core's events, Escape and the close button.

import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import type { ClipboardSync } from "../clipsync";
import { clipboardSync } from "../clipsync/shared";
import { invoke, isWindowVisible, listen } from "../host";
import {
  masterOf,
  readRoster,
  requestCredential,
  suggestTarget,
  type ForegroundContext,
  type RequestState,
  type RosterEntry,
} from "../messaging";
import { CrossIcon } from "./icons";
import { KeyringLockedView } from "./KeyringLockedView";
import { PairingView } from "./PairingView";
import { rememberQuery } from "./recent";
import { RequestView } from "./RequestView";
import { SettingsView } from "./SettingsView";
import { applyTheme } from "./theme";
import { UpdateBanner } from "./UpdateBanner";

export type ViewName = "home" | "pair" | "settings";

const ignore = () => undefined;
const UNKNOWN = Symbol("master not read yet");

export interface AppRootProps {
  /** The page's clipboard sync store unless a test gives its own. */
  clipSync?: ClipboardSync;
}

export function AppRoot({ clipSync = clipboardSync }: AppRootProps = {}) {
  const [ready, setReady] = useState(false);
  const [master, setMaster] = useState<RosterEntry | undefined>();
  // The roster could not be read because the keyring is locked.
  const [locked, setLocked] = useState(false);
  const [view, setView] = useState<ViewName>("home");
  const [request, setRequestState] = useState<RequestState>({ kind: "idle" });
  const [query, setQuery] = useState("");
  const inFlight = useRef<AbortController | undefined>(undefined);
  // Kept beside the render state so that event handlers see the newest value.
  const reading = useRef(false);
  // The master as last read, to tell a change of phone from the first read.
  const knownMaster = useRef<RosterEntry | undefined | typeof UNKNOWN>(UNKNOWN);

  // Built once: the handlers below only use setters and refs.
  const root = useMemo(() => {
    const loadTheme = () => invoke("settings_load").then((settings) => applyTheme(settings.theme), ignore);

    const setRequest = (state: RequestState) => {
      reading.current = state.kind === "reading";
      setRequestState(state);
      if (state.kind === "approved") {
        rememberQuery(state.query);
        // An approval brings a hidden popup back.
        isWindowVisible()
          .then((visible) => (visible ? undefined : invoke("show_popup")))
          .catch(ignore);
      }
    };

    const cancelInFlight = () => {
      inFlight.current?.abort();
      inFlight.current = undefined;
    };

    const ask = (text: string) => {
      const trimmed = text.trim();
      if (trimmed === "") return;
      cancelInFlight();
      const handle = new AbortController();
      inFlight.current = handle;
      // A superseded or cancelled request never changes the view.
      const report = (state: RequestState) => {
        if (!handle.signal.aborted) setRequest(state);
      };
      void requestCredential(invoke, trimmed, report, handle.signal);
    };

    const startFromHotkey = () => {
      cancelInFlight();
      invoke("show_popup").catch(ignore);
      setView("home");
      setQuery("");
      setRequest({ kind: "reading" });
    };

    const takeContext = (context: ForegroundContext) => {
      if (!reading.current) return;
      // A second context event must not start a second request.
      reading.current = false;
      const { suggestion, source } = suggestTarget(context);
      setQuery(suggestion);
      if (suggestion !== "" && source !== "none") ask(suggestion);
      else setRequest({ kind: "input", suggestion, source });
    };

    const cancelRequest = () => {
      cancelInFlight();
      setRequest({ kind: "idle" });
      setQuery("");
    };

    // Answers whether the roster could be read (the keyring was not locked).
    const refreshMaster = async (): Promise<boolean> => {
      const read = await readRoster(invoke);
      const found = read.status === "read" ? masterOf(read.roster) : undefined;
      setLocked(read.status === "unreachable");
      // Unpairing, a reset or a new pairing: nothing of the old phone's
      // requests (an approved login least of all) may show for the new one.
      // A locked keyring tells nothing of the phone yet.
      if (read.status === "read") {
        const before = knownMaster.current;
        if (before !== UNKNOWN && before?.sessionId !== found?.sessionId) cancelRequest();
        knownMaster.current = found;
      }
      setMaster(found);
      setView(found ? "home" : "pair");
      setReady(true);
      return read.status === "read";
    };

    const closePopup = () => {
      cancelRequest();
      setView("home");
      invoke("hide_popup").catch(ignore);
    };

    const onView = (payload: unknown) => {
      if (payload === "settings") {
        setView("settings");
      } else if (payload === "get") {
        // A request in flight goes on and may still report.
        setView("home");
        setRequest({ kind: "input", suggestion: "", source: "none" });
        setQuery("");
      } else {
        setView("home");
      }
    };

    const onLock = () => {
      cancelRequest();
      invoke("hide_popup").catch(ignore);
    };

    return { refreshMaster, loadTheme, ask, startFromHotkey, takeContext, cancelRequest, closePopup, onView, onLock };
  }, []);

  useEffect(() => {
    void root.loadTheme();
    void root.refreshMaster();
    // Turns itself on when the settings say so; never fails.
    void clipSync.init();

    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") root.closePopup();
    };
    const stops = [
      listen("quib://view", root.onView),
      listen("quib://hotkey", root.startFromHotkey),
      listen("quib://context", root.takeContext),
      listen("quib://lock", root.onLock),
    ];
    document.addEventListener("keydown", onKey);
    return () => {
      for (const stop of stops) stop();
      document.removeEventListener("keydown", onKey);
      // A request must not keep reading the mailbox for a root that is gone.
      inFlight.current?.abort();
    };
  }, [root, clipSync]);

  if (!ready) return <div class="app" />;

  let shown;
  if (locked) {
    // The stored theme and sync switch could not be read while the keyring was locked either.
    const unlocked = () => {
      void root.loadTheme();
      void clipSync.init();
      return root.refreshMaster();
    };
    shown = <KeyringLockedView onUnlocked={unlocked} />;
  } else if (view === "pair" || !master) {
    shown = <PairingView onPaired={() => void root.refreshMaster()} />;
  } else if (view === "settings") {
    shown = (
      <SettingsView
        master={master}
        onBack={() => setView("home")}
        onUnpaired={() => void root.refreshMaster()}
        clipSync={clipSync}
      />
    );
  } else {
    shown = (
      <RequestView
        master={master}
        request={request}
        query={query}
        setQuery={setQuery}
        ask={root.ask}
        cancelRequest={root.cancelRequest}
        closePopup={root.closePopup}
        openSettings={() => setView("settings")}
        clipSync={clipSync}
      />
    );
  }

  return (
    <div class="app">
      <button class="close-x" title="Close" aria-label="Close" onClick={root.closePopup}>
        <CrossIcon />
      </button>
      {shown}
      <UpdateBanner />
    </div>
  );
}
