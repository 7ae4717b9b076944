import { describe, expect, it } from "vitest";
import { PairingError } from "./errors.js";
import { CODE_ALPHABET, drawPairingCode, formatPairingCode, normalizePairingCode, pairingQrText } from "./pairing_code.js";

describe("normalizePairingCode", () => {
  it.each([
    ["abcd efgh", "ABCDEFGH"],
    ["ABCD-EFGH", "ABCDEFGH"],
    ["abcdefgh", "ABCDEFGH"],
    ["O1L0-UUUU", "0110VVVV"],
    ["o0il-1uvz", "00111VVZ"],
    ["  k3m9 – tq2x\n", "K3M9TQ2X"],
  ])("reads %j as %s", (typed, code) => {
    expect(normalizePairingCode(typed)).toBe(code);
  });

  it.each([
    ["7 characters", "ABCD-EFG"],
    ["9 characters", "ABCD-EFGHJ"],
    ["nothing", ""],
    ["letters outside A to Z", "ÄBCD-EFGH"],
  ])("refuses %s", (_, typed) => {
    expect(() => normalizePairingCode(typed)).toThrow(new PairingError("bad-payload", "that is not a valid pairing code"));
  });
});

describe("display and QR text", () => {
  it("formats with a dash in the middle and builds the QR text from the normalised code", () => {
    expect(formatPairingCode("K3M9TQ2X")).toBe("K3M9-TQ2X");
    expect(pairingQrText(normalizePairingCode("K3M9-TQ2X"))).toBe("QUIB-PAIR:K3M9TQ2X");
  });
});

describe("drawPairingCode", () => {
  it("maps each random byte modulo 32 onto the alphabet", () => {
    const bytes = [0, 31, 32, 63, 64 + 18, 255, 128 + 10, 1];
    expect(drawPairingCode(() => Uint8Array.from(bytes))).toBe("0Z0ZJZA1");
    expect(CODE_ALPHABET).toHaveLength(32);
  });
});
