import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { aesGcmDecrypt, aesGcmEncrypt } from "../messaging/aes_gcm";
import { base64ToBytes, bytesToBase64, fromUtf8, utf8 } from "../messaging/bytes";
import { BAD_KEY, clipFingerprint, openClipItem, sealClipItem } from "./item";

const cgk = bytesToBase64(new Uint8Array(32).fill(4));
const otherKey = bytesToBase64(new Uint8Array(32).fill(5));

describe("sealing and opening items", () => {
  it("writes the plaintext as compact JSON in field order", () => {
    const sealed = sealClipItem(cgk, 2, { kind: "text", text: "héllo" });
    expect(fromUtf8(aesGcmDecrypt(base64ToBytes(cgk), sealed))).toBe('{"v":1,"keyEpoch":2,"kind":"text","text":"héllo"}');
  });

  it.each([
    [{ kind: "text", text: "a copied line" }],
    [{ kind: "image", imageB64: "iVBORw0KGgo=" }],
  ] as const)("opens what it sealed: %j", (content) => {
    expect(openClipItem(cgk, 7, sealClipItem(cgk, 7, content))).toEqual(content);
  });

  it.each([
    ["an older epoch under the same key", cgk, 3, sealClipItem(cgk, 2, { kind: "text", text: "x" })],
    ["another key", otherKey, 2, sealClipItem(cgk, 2, { kind: "text", text: "x" })],
    ["a 16-byte key", bytesToBase64(new Uint8Array(16)), 2, sealClipItem(cgk, 2, { kind: "text", text: "x" })],
    ["text that is not sealed", cgk, 2, "garbage"],
    ["version 2", cgk, 2, aesGcmEncrypt(base64ToBytes(cgk), utf8('{"v":2,"keyEpoch":2,"kind":"text","text":"x"}'))],
    ["an unknown kind", cgk, 2, aesGcmEncrypt(base64ToBytes(cgk), utf8('{"v":1,"keyEpoch":2,"kind":"file","text":"x"}'))],
    ["a text kind without text", cgk, 2, aesGcmEncrypt(base64ToBytes(cgk), utf8('{"v":1,"keyEpoch":2,"kind":"text","imageB64":"x"}'))],
    ["not JSON", cgk, 2, aesGcmEncrypt(base64ToBytes(cgk), utf8("{v:1"))],
    ["not UTF-8", cgk, 2, aesGcmEncrypt(base64ToBytes(cgk), new Uint8Array([0xff, 0xfe]))],
  ])("does not open %s", (_name, key, epoch, sealed) => {
    expect(openClipItem(key, epoch, sealed)).toBeUndefined();
  });

  it("refuses to seal with a key that is not 32 bytes", () => {
    expect(() => sealClipItem(bytesToBase64(new Uint8Array(16)), 1, { kind: "text", text: "x" })).toThrow(BAD_KEY);
  });
});

describe("clipFingerprint", () => {
  it("tells a text from an image with the same characters", () => {
    const text = clipFingerprint({ kind: "text", text: "abc" });
    const image = clipFingerprint({ kind: "image", imageB64: "abc" });
    expect(text).not.toBe(image);
    expect(text).toMatch(/^[0-9a-f]{64}$/);
    expect(text).toBe("1b326691d7eca5b8e1e7edeae5c1b5d6afb2d2af3b5e4150a98b38a3e1c9fc75"); // SHA-256 of "t:abc"
  });

  it("counts a missing content as empty", () => {
    expect(clipFingerprint({ kind: "text" })).toBe(clipFingerprint({ kind: "text", text: "" }));
  });
});

describe("opening items on any input", () => {
  const content = fc.oneof(
    fc.record({ kind: fc.constant("text" as const), text: fc.string({ unit: "grapheme" }) }),
    fc.record({ kind: fc.constant("image" as const), imageB64: fc.base64String() }),
  );

  it("opens what it sealed, and refuses every changed bit, cut or addition", () => {
    fc.assert(
      fc.property(content, fc.nat(), fc.nat({ max: 7 }), fc.uint8Array({ minLength: 1, maxLength: 20 }), (c, at, bit, extra) => {
        const sealed = sealClipItem(cgk, 3, c);
        expect(openClipItem(cgk, 3, sealed)).toEqual(c);
        const bytes = base64ToBytes(sealed);
        const flipped = bytes.slice();
        flipped[at % bytes.length]! ^= 1 << bit;
        for (const changed of [flipped, bytes.subarray(0, at % bytes.length), new Uint8Array([...bytes, ...extra])]) {
          expect(openClipItem(cgk, 3, bytesToBase64(changed))).toBeUndefined();
        }
      }),
    );
  });

  it("never throws on any text or sealed plaintext", () => {
    const plaintext = fc.oneof(fc.string(), fc.jsonValue().map((v) => JSON.stringify(v)));
    fc.assert(
      fc.property(plaintext, fc.oneof(fc.string(), fc.base64String()), (text, raw) => {
        expect(() => openClipItem(cgk, 1, aesGcmEncrypt(base64ToBytes(cgk), utf8(text)))).not.toThrow();
        expect(openClipItem(cgk, 1, raw)).toBeUndefined();
      }),
    );
  });
});
