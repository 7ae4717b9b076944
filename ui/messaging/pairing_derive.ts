// What both sides of a pairing compute from the two hellos: the X25519
// shared secret, the transcript that binds both devices' keys, the two
// directional session keys, the session id and the six-digit comparison
// code. The slave's fields always come first, so both roles get the same
// results.

import { base64ToBytes, bytesToBase64, bytesToHex, concatBytes, utf8 } from "./bytes.js";
import { PairingError } from "./errors.js";
import type { Role } from "./message_types.js";
import { hkdfSha256, sha256, sha256Hex, x25519SharedSecret } from "./primitives.js";
import type { SessionKeys } from "./session_keys.js";

export const SAS_LABEL = "quib-pairing/1/sas";
export const SESSION_LABEL = "quib-pairing/1/session";
export const SESSION_ID_LABEL = "quib-pairing/1/session-id";

export interface PairingHello {
  /** The device's long-term public key, Base64. */
  devicePublicKey: string;
  /** Base64 of a fresh 32-byte X25519 public key. */
  ephemeralPublicKey: string;
}

export interface PairingPeer {
  deviceId: string;
  publicKey: string;
}

export interface DerivePairingInput {
  role: Role;
  /** Base64 of this side's 32-byte X25519 private key. */
  ownEphemeralPrivateKey: string;
  slave: PairingHello;
  master: PairingHello;
}

export interface DerivedPairing {
  sessionKeys: SessionKeys;
  /** Six decimal digits, leading zeros kept. */
  sas: string;
  peer: PairingPeer;
  /** 64 lower-case hex characters; names the session mailbox. */
  sessionId: string;
}

const MAX_FIELD = 0xffff;

function ephemeralKey(hello: PairingHello): Uint8Array {
  const text: unknown = (hello as Partial<PairingHello> | null | undefined)?.ephemeralPublicKey;
  let key: Uint8Array | undefined;
  try {
    key = typeof text === "string" ? base64ToBytes(text) : undefined;
  } catch {
    key = undefined;
  }
  if (!key || key.length !== 32) throw new PairingError("bad-payload", "bad ephemeral key");
  return key;
}

function deviceKey(hello: PairingHello): Uint8Array {
  const text: unknown = hello.devicePublicKey;
  try {
    if (typeof text === "string") return base64ToBytes(text);
  } catch {
    // fall through
  }
  throw new PairingError("bad-payload", "bad device key");
}

/** Each field as a 2-byte big-endian length followed by its bytes. */
function transcript(fields: Uint8Array[]): Uint8Array {
  const parts: Uint8Array[] = [];
  for (const field of fields) {
    if (field.length > MAX_FIELD) throw new PairingError("bad-payload", "transcript field too long");
    parts.push(new Uint8Array([field.length >> 8, field.length & 0xff]), field);
  }
  return concatBytes(...parts);
}

/** The device id of a public key: 16 hex characters of its SHA-256. */
export function deviceIdOf(publicKey: Uint8Array): string {
  return sha256Hex(publicKey).slice(0, 16);
}

export function comparisonCode(transcriptHash: Uint8Array): string {
  const digest = sha256(concatBytes(utf8(SAS_LABEL), transcriptHash));
  const n = new DataView(digest.buffer, digest.byteOffset, 4).getUint32(0, false);
  return String(n % 1_000_000).padStart(6, "0");
}

export function pairingSessionId(transcriptHash: Uint8Array): string {
  return sha256Hex(concatBytes(utf8(SESSION_ID_LABEL), transcriptHash));
}

export function derivePairing(input: DerivePairingInput): DerivedPairing {
  const { role, slave, master } = input;
  if (role !== "master" && role !== "slave") throw new Error(`unknown pairing role: ${String(role)}`);
  const slaveEphemeral = ephemeralKey(slave);
  const masterEphemeral = ephemeralKey(master);

  const shared = x25519SharedSecret(
    base64ToBytes(input.ownEphemeralPrivateKey),
    role === "slave" ? masterEphemeral : slaveEphemeral,
  );

  const transcriptHash = sha256(
    transcript([utf8(SAS_LABEL), deviceKey(slave), slaveEphemeral, deviceKey(master), masterEphemeral]),
  );

  const okm = hkdfSha256(shared, transcriptHash, utf8(SESSION_LABEL), 64);
  const sessionKeys: SessionKeys = {
    masterToSlave: bytesToBase64(okm.subarray(0, 32)),
    slaveToMaster: bytesToBase64(okm.subarray(32, 64)),
    transcriptHash: bytesToHex(transcriptHash),
  };

  const peerHello = role === "slave" ? master : slave;
  return {
    sessionKeys,
    sas: comparisonCode(transcriptHash),
    peer: { deviceId: deviceIdOf(deviceKey(peerHello)), publicKey: peerHello.devicePublicKey },
    sessionId: pairingSessionId(transcriptHash),
  };
}
