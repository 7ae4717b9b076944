// Pairing this PC with the phone: shows a fresh code and its QR code, runs
// the PC's side of the pairing protocol, shows the comparison code, and
// stores the phone once the user confirms the codes match.

import { useEffect, useRef, useState } from "preact/hooks";
import { invoke } from "../host";
import {
  PairingError,
  addRosterEntry,
  createPairingOffer,
  normalizePairingCode,
  pairingQrText,
  runSlavePairing,
  type PairingOffer,
  type PairingResult,
} from "../messaging";
import { Logo, Spinner } from "./icons";
import { qrPngDataUrl } from "./qr";

type Phase = "code" | "pairing" | "confirm" | "error";

export const PAIRING_TEXT = {
  instructions: "On your phone: Settings → Paired devices → Add a device, then scan this QR or type the code.",
  confirm: "Your phone is showing a 6-digit code. It must match this exactly.",
  noOffer: "Could not prepare a pairing code.",
  expired: "Your phone did not connect in time.",
  failed: "Pairing failed. Start a new code and try again.",
  mismatch: "The codes did not match — someone may be intercepting. Nothing was linked.",
} as const;

export function PairingView({ onPaired }: { onPaired: () => void }) {
  const [phase, setPhase] = useState<Phase>("code");
  const [offer, setOffer] = useState<PairingOffer | undefined>();
  const [qrImage, setQrImage] = useState("");
  const [status, setStatus] = useState("");
  const [sas, setSas] = useState("");
  const [errorText, setErrorText] = useState("");
  const pending = useRef<PairingResult | undefined>(undefined);
  const generation = useRef(0);
  // The run under way: a new code or the view going away ends its reads.
  const running = useRef<AbortController | undefined>(undefined);

  async function start() {
    const mine = ++generation.current;
    running.current?.abort();
    const stop = new AbortController();
    running.current = stop;
    const current = () => generation.current === mine && !stop.signal.aborted;
    setPhase("code");
    // The old code and QR go at once: the phone must not be shown a code
    // that no run is waiting on any more.
    setOffer(undefined);
    setQrImage("");
    setStatus("");
    setSas("");
    setErrorText("");
    pending.current = undefined;

    let created: PairingOffer;
    try {
      created = await createPairingOffer(invoke);
    } catch {
      if (current()) {
        setErrorText(PAIRING_TEXT.noOffer);
        setPhase("error");
      }
      return;
    }
    if (!current()) return;
    setOffer(created);
    // Drawn after this turn so the code text shows at once.
    setTimeout(() => {
      if (current()) setQrImage(qrPngDataUrl(pairingQrText(normalizePairingCode(created.code))));
    }, 0);
    setPhase("pairing");

    try {
      const result = await runSlavePairing(invoke, created, {
        signal: stop.signal,
        onStatus: (text) => {
          if (current()) setStatus(text);
        },
      });
      if (!current()) return;
      pending.current = result;
      setSas(result.sas);
      setPhase("confirm");
    } catch (failure) {
      if (!current()) return;
      setErrorText(failure instanceof PairingError && failure.code === "expired" ? PAIRING_TEXT.expired : PAIRING_TEXT.failed);
      setPhase("error");
    }
  }

  useEffect(() => {
    void start();
    return () => running.current?.abort();
  }, []);

  async function confirm() {
    const result = pending.current;
    if (!result) return;
    try {
      await addRosterEntry(invoke, {
        deviceId: result.peer.deviceId,
        publicKey: result.peer.publicKey,
        label: "My phone",
        role: "master",
        sessionId: result.sessionId,
        sessionKeys: result.sessionKeys,
      });
    } catch {
      // Stays on the comparison code; the user can press again or start over.
      return;
    }
    onPaired();
  }

  function reject() {
    setErrorText(PAIRING_TEXT.mismatch);
    setPhase("error");
  }

  return (
    <>
      <header class="header" data-drag-region>
        <Logo />
        <div class="who">
          <div class="name">Pair with your phone</div>
        </div>
      </header>
      <main class={phase === "confirm" ? "body stack center confirm" : "body stack center"}>
        {phase === "confirm" ? (
          <>
            <p class="muted small">{PAIRING_TEXT.confirm}</p>
            <div class="sas">{sas}</div>
            <button class="big" onClick={() => void confirm()}>
              Yes, it matches
            </button>
            <button class="ghost" onClick={reject}>
              No / not sure
            </button>
          </>
        ) : (
          <>
            <p class="muted small">{PAIRING_TEXT.instructions}</p>
            <div class="qr">
              {offer && qrImage ? (
                <img src={qrImage} alt="pairing QR" width={168} height={168} />
              ) : (
                <div class="qr-wait">
                  <Spinner />
                </div>
              )}
            </div>
            {offer && <div class="code">{offer.code}</div>}
            <p class="muted small" role="status" aria-live="polite" hidden={!status}>
              {status}
            </p>
            <p class="danger small" role="status" aria-live="polite" hidden={phase !== "error"}>
              {phase === "error" ? errorText : ""}
            </p>
            {phase === "error" ? (
              <button class="big" onClick={() => void start()}>
                Start a new code
              </button>
            ) : (
              <button class="secondary" onClick={() => void start()}>
                New code
              </button>
            )}
          </>
        )}
      </main>
    </>
  );
}
