import fc from "fast-check";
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

describe("normalizePairingCode on any input", () => {
  const code = fc.array(fc.constantFrom(...CODE_ALPHABET), { minLength: 8, maxLength: 8 }).map((chars) => chars.join(""));
  // How a person might type a code character: either case, or a letter it is confused with.
  const typed = (c: string) =>
    fc.constantFrom(...({ "0": ["0", "O", "o"], "1": ["1", "I", "i", "L", "l"], V: ["V", "v", "U", "u"] }[c] ?? [c, c.toLowerCase()]));
  const separator = fc.constantFrom("", "", " ", "-", "  ", " - ", "\t");

  it("reads a code back however it is typed: case, confusable letters, dashes and spaces", () => {
    fc.assert(
      fc.property(
        code.chain((c) => fc.tuple(fc.constant(c), fc.tuple(...[...c].map((ch) => fc.tuple(typed(ch), separator))))),
        separator,
        ([c, parts], lead) => {
          const text = lead + parts.map(([ch, sep]) => ch + sep).join("");
          expect(normalizePairingCode(text)).toBe(c);
          expect(normalizePairingCode(formatPairingCode(c))).toBe(c);
        },
      ),
    );
  });

  it("gives eight alphabet characters or the pairing error, and reads its own result unchanged", () => {
    fc.assert(
      fc.property(fc.oneof(fc.string(), fc.string({ unit: "binary" }), code), (text) => {
        let result: string;
        try {
          result = normalizePairingCode(text);
        } catch (e) {
          expect(e).toEqual(new PairingError("bad-payload", "that is not a valid pairing code"));
          return;
        }
        expect(result).toMatch(/^[0-9A-HJKMNP-TV-Z]{8}$/);
        expect(normalizePairingCode(result)).toBe(result);
      }),
    );
  });
});
