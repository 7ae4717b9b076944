// The PC's side of pairing: make an offer (code, rendezvous mailbox, hello
// with fresh ephemeral keys), post the hello, wait for the phone's hello,
// and derive the session.

import { bytesToBase64 } from "./bytes.js";
import { systemNow, systemSleep, type Now, type Sleep } from "./clock.js";
import { PairingError } from "./errors.js";
import type { Invoke } from "./host.js";
import { derivePairing, type PairingHello, type PairingPeer } from "./pairing_derive.js";
import { drawPairingCode, formatPairingCode, rendezvousMailbox } from "./pairing_code.js";
import { x25519PublicKey } from "./primitives.js";
import { systemRandomBytes, type RandomBytes } from "./random.js";
import type { SessionKeys } from "./session_keys.js";
import { RelayTransport, type MailboxTransport } from "./transport.js";

export interface PairingOffer {
  /** For display: "ABCD-EFGH". */
  code: string;
  rendezvousId: string;
  hello: PairingHello;
  /** Base64; lives only as long as the offer. */
  ephemeralPrivateKey: string;
}

export interface PairingResult {
  peer: PairingPeer;
  sessionKeys: SessionKeys;
  sessionId: string;
  /** The six-digit comparison code. */
  sas: string;
}

export interface SlavePairingOptions {
  /** Defaults to the core's relay commands. */
  transport?: MailboxTransport;
  onStatus?: (status: string) => void;
  signal?: AbortSignal;
  /** How long to wait for the phone (default 180 s). */
  timeoutMs?: number;
  now?: Now;
  sleep?: Sleep;
}

export const STATUS_WAITING = "Waiting for your phone…";
export const STATUS_CHECK_CODE = "Check the code matches…";
const EMPTY_READ_PAUSE_MS = 800;

/** A hello with a fresh X25519 key pair, and the pair's private half. */
export function createHello(
  devicePublicKey: string,
  random: RandomBytes = systemRandomBytes,
): { hello: PairingHello; ephemeralPrivateKey: string } {
  const privateKey = random(32);
  return {
    hello: { devicePublicKey, ephemeralPublicKey: bytesToBase64(x25519PublicKey(privateKey)) },
    ephemeralPrivateKey: bytesToBase64(privateKey),
  };
}

// The device key is read from the core once per host and kept. A failed
// read is not kept, so the next offer tries again.
const deviceKeys = new WeakMap<Invoke, Promise<string>>();

/**
 * Drops the kept device key, so that the next offer reads it again: after a
 * reset the core has a new key, and a pairing offered with the old one
 * would bind the phone to a key this PC no longer signs with.
 */
export function forgetDevicePublicKey(invoke: Invoke): void {
  deviceKeys.delete(invoke);
}

function devicePublicKey(invoke: Invoke): Promise<string> {
  let key = deviceKeys.get(invoke);
  if (!key) {
    key = invoke("device_public_key");
    deviceKeys.set(invoke, key);
    key.catch(() => deviceKeys.delete(invoke));
  }
  return key;
}

export async function createPairingOffer(
  invoke: Invoke,
  options: { random?: RandomBytes } = {},
): Promise<PairingOffer> {
  const random = options.random ?? systemRandomBytes;
  const deviceKey = await devicePublicKey(invoke);
  const code = drawPairingCode(random);
  const { hello, ephemeralPrivateKey } = createHello(deviceKey, random);
  return { code: formatPairingCode(code), rendezvousId: rendezvousMailbox(code), hello, ephemeralPrivateKey };
}

function findMasterHello(frames: { frame: string }[]): { hello: PairingHello } | undefined {
  for (const { frame } of frames) {
    let value: unknown;
    try {
      value = JSON.parse(frame);
    } catch {
      continue;
    }
    if (typeof value === "object" && value !== null && (value as { t?: unknown }).t === "master-hello") {
      return value as { hello: PairingHello };
    }
  }
  return undefined;
}

/**
 * Posts this PC's hello to the rendezvous mailbox, waits for the phone's
 * hello and derives the session. Nothing is sent after the hello: the user
 * confirms the comparison code on each device.
 */
export async function runSlavePairing(
  invoke: Invoke,
  offer: PairingOffer,
  options: SlavePairingOptions = {},
): Promise<PairingResult> {
  const transport = options.transport ?? new RelayTransport(invoke);
  const now = options.now ?? systemNow;
  const sleep = options.sleep ?? systemSleep;
  const { signal, onStatus } = options;

  onStatus?.(STATUS_WAITING);
  await transport.send(offer.rendezvousId, JSON.stringify({ t: "slave-hello", hello: offer.hello }));

  let masterFrame: { hello: PairingHello } | undefined;
  let cursor = 0;
  const deadline = now() + (options.timeoutMs ?? 180_000);
  while (now() < deadline) {
    if (signal?.aborted) throw new PairingError("bad-payload", "pairing cancelled");
    const response = await transport.recv(offer.rendezvousId, cursor);
    cursor = response.cursor;
    masterFrame = findMasterHello(response.frames);
    if (masterFrame) break;
    if (response.frames.length === 0) await sleep(EMPTY_READ_PAUSE_MS, signal);
  }
  if (!masterFrame) throw new PairingError("expired", "the other device did not respond in time");

  onStatus?.(STATUS_CHECK_CODE);
  const derived = derivePairing({
    role: "slave",
    ownEphemeralPrivateKey: offer.ephemeralPrivateKey,
    slave: offer.hello,
    master: masterFrame.hello,
  });

  try {
    await transport.close(offer.rendezvousId);
  } catch {
    // The relay drops the mailbox on its own; the pairing stands.
  }

  return { peer: derived.peer, sessionKeys: derived.sessionKeys, sessionId: derived.sessionId, sas: derived.sas };
}
