// The home view once a phone is paired: the state of the current login
// request, the field to type what to ask for, the recent queries, and the
// approved login with copy buttons and a live two-factor code. It holds no
// request logic: the app root hands it the state and the actions.

import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { invoke } from "../host";
import type { ClipboardSync } from "../clipsync";
import { clipboardSync } from "../clipsync/shared";
import type { RequestState, RosterEntry } from "../messaging";
import { ClipboardSection } from "./ClipboardTiles";
import { GearIcon, Logo, Spinner } from "./icons";
import { parseOtpSource, splitCode, totpNow, type OtpConfig, type OtpNow } from "./otp";
import { loadRecent } from "./recent";

export interface RequestViewProps {
  master: RosterEntry;
  request: RequestState;
  query: string;
  setQuery: (query: string) => void;
  ask: (query: string) => void;
  cancelRequest: () => void;
  closePopup: () => void;
  openSettings: () => void;
  /** The page's clipboard sync store unless a test gives its own. */
  clipSync?: ClipboardSync;
}

export const PLACEHOLDER = "site or app — e.g. yahoo, github, slack";
export const QUERY_LABEL = "Site or app to ask your phone for";
const HIDDEN_PASSWORD = "••••••••••";
const INPUT_FOCUS_DELAY_MS = 30;

/** The line above the input row, by request state. */
export function messageLine(request: RequestState): { text: string; tone: "danger" | "muted" } | undefined {
  switch (request.kind) {
    case "no-master":
      return { text: "Not linked to a phone.", tone: "danger" };
    case "denied":
      return { text: "Declined on your phone.", tone: "danger" };
    case "not-found":
      return { text: `No login for “${request.query}” on your phone.`, tone: "muted" };
    case "timeout":
      return { text: "No response — is Quib open on your phone?", tone: "muted" };
    case "error":
      return { text: request.message, tone: "danger" };
    case "input":
      return request.source === "none" && request.suggestion === ""
        ? { text: "Type the site or app you need a login for.", tone: "muted" }
        : undefined;
    default:
      return undefined;
  }
}

export function RequestView(props: RequestViewProps) {
  const { master, request } = props;
  return (
    <>
      <header class="header" data-drag-region>
        <Logo />
        <div class="who">
          <div class="name">Quib</div>
          <div class="sub">Linked to {master.label}</div>
        </div>
        <button class="iconbtn" title="Settings" aria-label="Settings" onClick={props.openSettings}>
          <GearIcon />
        </button>
      </header>
      <main class="body stack">
        <RequestBody {...props} request={request} />
      </main>
    </>
  );
}

// Each approved state gets its own card, so "Show" and the message line
// start afresh for every new answer.
const cardKeys = new WeakMap<object, number>();
let lastCardKey = 0;
function cardKey(state: object): number {
  let key = cardKeys.get(state);
  if (key === undefined) {
    key = ++lastCardKey;
    cardKeys.set(state, key);
  }
  return key;
}

function RequestBody({ request, query, setQuery, ask, cancelRequest, closePopup, clipSync }: RequestViewProps) {
  const recent = useMemo(() => loadRecent(), [request]);
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (request.kind !== "input") return;
    const timer = setTimeout(() => input.current?.focus(), INPUT_FOCUS_DELAY_MS);
    return () => clearTimeout(timer);
  }, [request]);

  if (request.kind === "reading") {
    return (
      <div class="waiting">
        <Spinner />
        <p class="muted small">Checking what you’re on…</p>
      </div>
    );
  }
  if (request.kind === "requesting") {
    return (
      <div class="waiting">
        <Spinner />
        <p class="strong">Approve on your phone</p>
        <p class="muted small">
          asking for <b>{request.query}</b> — pick it and confirm with a fingerprint
        </p>
        <button class="ghost" onClick={cancelRequest}>
          Cancel
        </button>
      </div>
    );
  }
  if (request.kind === "approved") {
    return <ApprovedCard key={cardKey(request)} state={request} onDone={closePopup} />;
  }

  const message = messageLine(request);
  const withInput = request.kind === "idle" || request.kind === "input" || request.kind === "not-found";
  return (
    <>
      <p class={`${message?.tone ?? "muted"} small`} role="status" aria-live="polite" hidden={!message}>
        {message?.text}
      </p>
      {withInput && (
        <>
          <input
            ref={input}
            type="text"
            class="query"
            aria-label={QUERY_LABEL}
            placeholder={PLACEHOLDER}
            value={query}
            spellcheck={false}
            autocomplete="off"
            onInput={(e) => setQuery(e.currentTarget.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") ask(query);
            }}
          />
          <button class="big" disabled={query.trim() === ""} onClick={() => ask(query)}>
            Ask my phone
          </button>
        </>
      )}
      {recent.length > 0 && (
        <>
          <hr class="divider" />
          <p class="muted small caption">Recent</p>
          <div class="recent">
            {recent.map((entry) => (
              <button class="recent-item" key={entry} onClick={() => ask(entry)}>
                <span class="dot" aria-hidden="true" />
                <span class="text">{entry}</span>
              </button>
            ))}
          </div>
        </>
      )}
      <ClipboardSection sync={clipSync ?? clipboardSync} />
    </>
  );
}

type Approved = Extract<RequestState, { kind: "approved" }>;

function ApprovedCard({ state, onDone }: { state: Approved; onDone: () => void }) {
  const { cred } = state;
  const [revealed, setRevealed] = useState(false);
  const [message, setMessage] = useState(state.autoCopied ? "Password copied — clears from the clipboard shortly." : "");
  const otp = useMemo(() => safeOtpSource(cred.totp), [cred.totp]);
  const username = typeof cred.username === "string" ? cred.username : "";
  const password = typeof cred.password === "string" ? cred.password : "";
  const title = typeof cred.title === "string" && cred.title !== "" ? cred.title : state.query;

  const copy = (value: string, done: string) => {
    invoke("copy_secret", { value }).then(
      () => setMessage(done),
      () => undefined,
    );
  };

  return (
    <div class="approved stack">
      <div class="title">{title}</div>
      <div class="field">
        <div class="kv">
          <div class="k">Username</div>
          <div class="v">{username || "—"}</div>
        </div>
        <button class="chip" disabled={!username} onClick={() => copy(username, "Username copied — clears shortly.")}>
          Copy
        </button>
      </div>
      <div class="field">
        <div class="kv">
          <div class="k">Password</div>
          <div class="v mono">{revealed ? password || "—" : HIDDEN_PASSWORD}</div>
        </div>
        <button class="ghost chip" onClick={() => setRevealed(!revealed)}>
          {revealed ? "Hide" : "Show"}
        </button>
        <button class="chip" disabled={!password} onClick={() => copy(password, "Password copied — clears shortly.")}>
          Copy
        </button>
      </div>
      {otp && <TotpField config={otp} onCopy={(code) => copy(code, "Code copied — clears shortly.")} />}
      <p class="muted small" role="status" aria-live="polite" hidden={!message}>
        {message}
      </p>
      <button class="secondary" onClick={onDone}>
        Done
      </button>
    </div>
  );
}

const TICK_MS = 1000;
const DANGER_SECONDS = 5;

/**
 * The two-factor settings, or none when they cannot be used: whatever the
 * phone sent, the login itself must still show.
 */
function safeOtpSource(totp: unknown): OtpConfig | undefined {
  try {
    const config = parseOtpSource(typeof totp === "string" ? totp : undefined);
    if (config) totpNow(config, Date.now());
    return config;
  } catch {
    return undefined;
  }
}

function currentCode(config: OtpConfig, now: number): OtpNow | undefined {
  try {
    return totpNow(config, now);
  } catch {
    return undefined;
  }
}

function TotpField({ config, onCopy }: { config: OtpConfig; onCopy: (code: string) => void }) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), TICK_MS);
    return () => clearInterval(timer);
  }, []);
  const current = currentCode(config, now);
  if (!current) return null;
  const { code, secondsLeft } = current;
  return (
    <div class="field">
      <div class="kv">
        <div class="k">Two-factor code</div>
        <div class="v">
          <span class={secondsLeft <= DANGER_SECONDS ? "otp mono danger" : "otp mono"}>{splitCode(code)}</span>{" "}
          <span class="muted small left">{secondsLeft}s</span>
        </div>
      </div>
      <button class="chip" onClick={() => onCopy(code)}>
        Copy
      </button>
    </div>
  );
}
