// Source of cryptographic randomness: the web view's (and Node's)
// crypto.getRandomValues. Callers that need repeatable output in tests pass
// their own function of the same shape.

export type RandomBytes = (length: number) => Uint8Array;

const MAX_PER_CALL = 65536; // getRandomValues refuses larger requests

export const systemRandomBytes: RandomBytes = (length) => {
  const out = new Uint8Array(length);
  for (let i = 0; i < length; i += MAX_PER_CALL) {
    globalThis.crypto.getRandomValues(out.subarray(i, Math.min(length, i + MAX_PER_CALL)));
  }
  return out;
};
