import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { base64ToBytes, bytesToBase64, fromUtf8 } from "./bytes.js";

describe("Base64", () => {
  it.each([
    ["", ""],
    ["f", "Zg=="],
    ["fo", "Zm8="],
    ["foo", "Zm9v"],
    ["foob", "Zm9vYg=="],
    ["fooba", "Zm9vYmE="],
    ["foobar", "Zm9vYmFy"],
  ])("encodes and decodes %j as %j (RFC 4648)", (text, b64) => {
    const bytes = new TextEncoder().encode(text);
    expect(bytesToBase64(bytes)).toBe(b64);
    expect(base64ToBytes(b64)).toEqual(bytes);
  });

  it("covers every byte value and both high alphabet letters", () => {
    const all = Uint8Array.from({ length: 256 }, (_, i) => i);
    const text = bytesToBase64(all);
    expect(text).toBe(btoa(String.fromCharCode(...all)));
    expect(base64ToBytes(text)).toEqual(all);
  });

  it.each([
    ["missing padding", "Zg"],
    ["URL-safe letters", "-_8="],
    ["white space", "Zm9v Yg=="],
    ["padding inside", "Zg==Zm9v"],
    ["too much padding", "Z==="],
    ["non-ASCII", "Zm9é"],
    ["bits after the last of one byte", "Zh=="],
    ["bits after the last of two bytes", "Zm9="],
  ])("refuses %s", (_, text) => {
    expect(() => base64ToBytes(text)).toThrow("invalid Base64");
  });
});

describe("Base64 on any input", () => {
  it("reads back exactly what it wrote, and each byte string has one text", () => {
    fc.assert(
      fc.property(fc.uint8Array({ maxLength: 64 }), fc.oneof(fc.string(), fc.base64String()), (bytes, text) => {
        expect(base64ToBytes(bytesToBase64(bytes))).toEqual(bytes);
        let read: Uint8Array | undefined;
        try {
          read = base64ToBytes(text);
        } catch (e) {
          expect(e).toEqual(new Error("invalid Base64"));
        }
        if (read) expect(bytesToBase64(read)).toBe(text);
      }),
    );
  });
});

describe("fromUtf8", () => {
  it("refuses malformed UTF-8 instead of substituting", () => {
    expect(() => fromUtf8(new Uint8Array([0x7b, 0xff, 0x7d]))).toThrow();
  });
});
