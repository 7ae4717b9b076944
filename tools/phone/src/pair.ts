// The phone's side of pairing: read the PC's hello from the rendezvous
// mailbox of the code, answer with a hello of our own (fresh X25519 keys),
// derive the same session as the PC and keep it.

import {
  PairingError,
  RelayTransport,
  addRosterEntry,
  createHello,
  derivePairing,
  formatPairingCode,
  normalizePairingCode,
  rendezvousMailbox,
  systemNow,
  systemRandomBytes,
  systemSleep,
  type Invoke,
  type Now,
  type PairingHello,
  type RandomBytes,
  type RosterEntry,
  type Sleep,
} from "../../../ui/messaging/index.js";

export interface PairOptions {
  /** Shown for the PC in listings (default "My PC"). */
  label?: string;
  /** How long to wait for the PC's hello (default 180 s). */
  timeoutMs?: number;
  signal?: AbortSignal;
  now?: Now;
  sleep?: Sleep;
  random?: RandomBytes;
  /** Called once the code is read, before waiting. */
  onWaiting?: (code: string) => void;
}

export interface PairOutcome {
  entry: RosterEntry;
  /** The six-digit comparison code. */
  sas: string;
}

const QR_PREFIX = /^\s*quib-pair:/i;
const EMPTY_READ_PAUSE_MS = 800;

/** The code from a typed code or from the QR text "QUIB-PAIR:…". */
export function readPairingCode(text: string): string {
  return normalizePairingCode(text.replace(QR_PREFIX, ""));
}

function isHello(value: unknown): value is PairingHello {
  const hello = value as Partial<PairingHello> | null;
  return (
    typeof hello === "object" &&
    hello !== null &&
    typeof hello.devicePublicKey === "string" &&
    typeof hello.ephemeralPublicKey === "string"
  );
}

/** The first slave hello among the frames; anything else is skipped. */
function findSlaveHello(frames: { frame: string }[]): PairingHello | undefined {
  for (const { frame } of frames) {
    let value: unknown;
    try {
      value = JSON.parse(frame);
    } catch {
      continue;
    }
    const t = (value as { t?: unknown } | null)?.t;
    const hello = (value as { hello?: unknown } | null)?.hello;
    if (t === "slave-hello" && isHello(hello)) return hello;
  }
  return undefined;
}

export async function pairAsMaster(invoke: Invoke, codeText: string, options: PairOptions = {}): Promise<PairOutcome> {
  const now = options.now ?? systemNow;
  const sleep = options.sleep ?? systemSleep;
  const { signal } = options;
  const code = readPairingCode(codeText);
  const mailbox = rendezvousMailbox(code);
  const transport = new RelayTransport(invoke);
  const devicePublicKey = await invoke("device_public_key");
  options.onWaiting?.(formatPairingCode(code));

  let slave: PairingHello | undefined;
  let cursor = 0;
  const deadline = now() + (options.timeoutMs ?? 180_000);
  while (now() < deadline) {
    if (signal?.aborted) throw new PairingError("bad-payload", "pairing cancelled");
    const response = await transport.recv(mailbox, cursor);
    cursor = response.cursor;
    slave = findSlaveHello(response.frames);
    if (slave) break;
    if (response.frames.length === 0) await sleep(EMPTY_READ_PAUSE_MS, signal);
  }
  if (!slave) throw new PairingError("expired", "the other device did not respond in time");

  const { hello, ephemeralPrivateKey } = createHello(devicePublicKey, options.random ?? systemRandomBytes);
  // Derive before answering: a PC hello we cannot use gets no answer.
  const derived = derivePairing({ role: "master", ownEphemeralPrivateKey: ephemeralPrivateKey, slave, master: hello });
  await transport.send(mailbox, JSON.stringify({ t: "master-hello", hello }));

  const entry = await addRosterEntry(
    invoke,
    {
      deviceId: derived.peer.deviceId,
      publicKey: derived.peer.publicKey,
      label: options.label ?? "My PC",
      role: "slave",
      sessionId: derived.sessionId,
      sessionKeys: derived.sessionKeys,
    },
    { now },
  );
  return { entry, sas: derived.sas };
}
