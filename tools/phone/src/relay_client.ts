// The phone's own client for the relay: every request is a POST of a
// compact JSON body, signed with the phone's Ed25519 device key over the
// four-line signing text (method, path, timestamp, body hash). A transport
// failure or a 5xx answer is tried once more 600 ms later; any other
// non-2xx answer is final.

import { sha256 } from "@noble/hashes/sha2.js";
import { bytesToHex } from "@noble/hashes/utils.js";
import { bytesToBase64, systemNow, systemSleep, type Now, type Sleep } from "../../../ui/messaging/index.js";
import { canonicalJson } from "./canonical_json.js";
import { PhoneError, describeError } from "./errors.js";

export interface RequestSigner {
  /** The device public key, standard Base64 (44 characters). */
  readonly publicKey: string;
  /** Ed25519 signature of the bytes (64 bytes). */
  sign(message: Uint8Array): Uint8Array;
}

export type Fetch = (url: string, init: RequestInit) => Promise<Response>;

export interface RelayClientOptions {
  baseUrl: string;
  signer: RequestSigner;
  fetch?: Fetch;
  now?: Now;
  sleep?: Sleep;
  /** Ends every request under way and every retry pause (the tool is stopping). */
  signal?: AbortSignal;
  /** Where diagnostic lines go; never given frames, keys or bodies we sent. */
  log?: (line: string) => void;
}

const RETRY_PAUSE_MS = 600;
const encoder = new TextEncoder();

const LOOPBACK_HOSTS = /^(localhost|127(\.\d{1,3}){3}|\[::1\])$/i;

/**
 * Checks a relay address: HTTPS anywhere, plain HTTP only on this machine.
 * Returns it without trailing slashes, ready to have a path appended.
 */
export function relayBaseUrl(text: string): string {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    throw new PhoneError("usage", `not a relay address: ${text}`);
  }
  if (url.protocol === "http:") {
    if (!LOOPBACK_HOSTS.test(url.hostname)) {
      throw new PhoneError("usage", "plain http is allowed only for a relay on a loopback address; use https");
    }
  } else if (url.protocol !== "https:") {
    throw new PhoneError("usage", `the relay address must be https (or http on loopback): ${text}`);
  }
  if (url.search || url.hash) throw new PhoneError("usage", `the relay address may not have a query: ${text}`);
  return text.replace(/\/+$/, "");
}

/** The text that a request's signature covers. */
export function signingText(path: string, timestamp: string, body: Uint8Array): string {
  return ["POST", path, timestamp, bytesToHex(sha256(body))].join("\n");
}

export class RelayClient {
  private readonly baseUrl: string;
  private readonly signer: RequestSigner;
  private readonly fetch: Fetch;
  private readonly now: Now;
  private readonly sleep: Sleep;
  private readonly signal?: AbortSignal;
  private readonly log: (line: string) => void;

  constructor(options: RelayClientOptions) {
    this.baseUrl = relayBaseUrl(options.baseUrl);
    this.signer = options.signer;
    this.fetch = options.fetch ?? ((url, init) => globalThis.fetch(url, init));
    this.now = options.now ?? systemNow;
    this.sleep = options.sleep ?? systemSleep;
    this.signal = options.signal;
    this.log = options.log ?? ((line) => process.stderr.write(`${line}\n`));
  }

  /** Posts a signed request and resolves with the 2xx answer's body text. */
  async post(path: string, body: unknown, limitSeconds: number): Promise<string> {
    const bytes = encoder.encode(canonicalJson(body));
    let lastError: PhoneError | undefined;
    for (let attempt = 0; attempt < 2; attempt++) {
      if (attempt > 0) await this.sleep(RETRY_PAUSE_MS, this.signal);
      this.throwIfStopped();
      const timestamp = String(Math.max(0, Math.floor(this.now() / 1000)));
      const signature = bytesToBase64(this.signer.sign(encoder.encode(signingText(path, timestamp, bytes))));
      const limit = AbortSignal.timeout(limitSeconds * 1000);
      let response: Response;
      let text: string;
      try {
        response = await this.fetch(this.baseUrl + path, {
          method: "POST",
          headers: [
            ["Content-Type", "application/json"],
            ["X-Device-Pubkey", this.signer.publicKey],
            ["X-Timestamp", timestamp],
            ["X-Signature", signature],
          ],
          body: bytes,
          signal: this.signal ? AbortSignal.any([limit, this.signal]) : limit,
        });
        try {
          text = await response.text();
        } catch {
          this.throwIfStopped();
          text = "";
        }
      } catch (err) {
        this.throwIfStopped();
        const detail = transportErrorText(err);
        this.log(`[quib-phone] relay ${path} send error: ${detail}`);
        lastError = new PhoneError("relay", `relay: ${detail}`);
        continue;
      }
      if (response.status >= 200 && response.status <= 299) return text;
      this.log(`[quib-phone] relay ${path} -> ${response.status} ${text}`);
      lastError = new PhoneError("relay", `relay: ${response.status} ${text}`);
      if (response.status < 500) throw lastError;
    }
    throw lastError!;
  }

  private throwIfStopped(): void {
    if (this.signal?.aborted) throw new PhoneError("relay", "relay: stopped");
  }
}

/** fetch's errors say "fetch failed"; the reason is in their cause. */
function transportErrorText(err: unknown): string {
  if (err instanceof Error && err.name === "TimeoutError") return "time limit reached";
  const cause = err instanceof Error ? (err as Error & { cause?: unknown }).cause : undefined;
  if (cause !== undefined) {
    const code = typeof cause === "object" && cause !== null ? (cause as { code?: unknown }).code : undefined;
    const text = describeError(cause);
    return typeof code === "string" && !text.includes(code) ? `${text} (${code})` : text;
  }
  return describeError(err);
}
