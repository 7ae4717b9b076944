// The phone's state file: its Ed25519 device key, the PCs it is paired with
// (a roster, in the same shape the PC keeps), the clipboard groups it hands
// out and how far it has read each session mailbox. Every change re-reads the file and replaces it atomically
// (a private temporary file, then a rename), readable by the owner only.

import { ed25519 } from "@noble/curves/ed25519.js";
import { bytesToHex } from "@noble/hashes/utils.js";
import { closeSync, fchmodSync, fsyncSync, mkdirSync, openSync, readFileSync, renameSync, rmSync, writeSync } from "node:fs";
import { basename, dirname, join } from "node:path";
import { base64ToBytes, bytesToBase64, systemRandomBytes, type RandomBytes, type RosterEntry } from "../../../ui/messaging/index.js";
import { PhoneError } from "./errors.js";
import type { RequestSigner } from "./relay_client.js";

export interface ClipGroupRecord {
  /** Base64 of the 32-byte group key. */
  cgk: string;
  keyEpoch: number;
}

export interface PhoneState {
  version: 1;
  /** Base64 of the 32-byte Ed25519 secret key; created on first use. */
  deviceKey?: string;
  roster: RosterEntry[];
  clipGroups: Record<string, ClipGroupRecord>;
  /** Per session id: the relay cursor after the last read, so a restart does not read old requests again. */
  cursors: Record<string, number>;
}

const emptyState = (): PhoneState => ({ version: 1, roster: [], clipGroups: {}, cursors: {} });
const isMap = (value: unknown) => typeof value === "object" && value !== null && !Array.isArray(value);

function parseState(path: string, text: string): PhoneState {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw new PhoneError("state", `${path} is not a quib-phone state file (not JSON)`);
  }
  const state = value as Partial<PhoneState> | null;
  if (
    typeof state !== "object" ||
    state === null ||
    Array.isArray(state) ||
    state.version !== 1 ||
    (state.deviceKey !== undefined && typeof state.deviceKey !== "string") ||
    (state.roster !== undefined && !Array.isArray(state.roster)) ||
    (state.clipGroups !== undefined && !isMap(state.clipGroups)) ||
    (state.cursors !== undefined && !isMap(state.cursors))
  ) {
    throw new PhoneError("state", `${path} is not a quib-phone state file`);
  }
  return { ...emptyState(), ...state } as PhoneState;
}

export class StateFile {
  constructor(
    readonly path: string,
    private readonly random: RandomBytes = systemRandomBytes,
  ) {}

  /** The stored state; a missing file reads as a fresh, empty state. */
  read(): PhoneState {
    let text: string;
    try {
      text = readFileSync(this.path, "utf8");
    } catch (err) {
      if ((err as NodeJS.ErrnoException).code === "ENOENT") return emptyState();
      throw new PhoneError("state", `cannot read ${this.path}: ${(err as Error).message}`);
    }
    return parseState(this.path, text);
  }

  /** Reads the state, lets `change` edit it, and writes it back. */
  update<T>(change: (state: PhoneState) => T): T {
    const state = this.read();
    const result = change(state);
    this.write(state);
    return result;
  }

  /** The device key, created and stored on first use. */
  deviceSigner(): RequestSigner {
    let seedText = this.read().deviceKey;
    if (seedText === undefined) {
      seedText = this.update((state) => (state.deviceKey ??= bytesToBase64(this.random(32))));
    }
    let seed: Uint8Array;
    try {
      seed = base64ToBytes(seedText);
    } catch {
      seed = new Uint8Array(0);
    }
    if (seed.length !== 32) throw new PhoneError("state", `${this.path} holds a damaged device key`);
    const publicKey = bytesToBase64(ed25519.getPublicKey(seed));
    return { publicKey, sign: (message) => ed25519.sign(message, seed) };
  }

  private write(state: PhoneState): void {
    const dir = dirname(this.path);
    mkdirSync(dir, { recursive: true, mode: 0o700 });
    const temp = join(dir, `.${basename(this.path)}.${process.pid}.${bytesToHex(this.random(4))}.tmp`);
    const fd = openSync(temp, "wx", 0o600);
    try {
      fchmodSync(fd, 0o600);
      writeSync(fd, `${JSON.stringify(state, null, 2)}\n`);
      fsyncSync(fd);
    } catch (err) {
      closeSync(fd);
      rmSync(temp, { force: true });
      throw err;
    }
    closeSync(fd);
    try {
      renameSync(temp, this.path);
    } catch (err) {
      rmSync(temp, { force: true });
      throw err;
    }
  }
}

