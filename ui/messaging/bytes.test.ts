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
  ])("refuses %s", (_, text) => {
    expect(() => base64ToBytes(text)).toThrow("invalid Base64");
  });
});

describe("fromUtf8", () => {
  it("refuses malformed UTF-8 instead of substituting", () => {
    expect(() => fromUtf8(new Uint8Array([0x7b, 0xff, 0x7d]))).toThrow();
  });
});
