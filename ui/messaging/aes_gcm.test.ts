import { gcm } from "@noble/ciphers/aes.js";
import { describe, expect, it } from "vitest";
import { aesGcmDecrypt, aesGcmEncrypt } from "./aes_gcm.js";
import { bytesToBase64, bytesToHex, hexToBytes } from "./bytes.js";
import vectors from "./testdata/wycheproof/aes_gcm_test.json";

interface AeadCase {
  tcId: number;
  key: string;
  iv: string;
  aad: string;
  msg: string;
  ct: string;
  tag: string;
  result: string;
}

// Our sealed texts use a 12-byte nonce, a 16-byte tag and a 32-byte key.
const cases = (vectors.testGroups as { ivSize: number; keySize: number; tagSize: number; tests: AeadCase[] }[])
  .filter((g) => g.ivSize === 96 && g.keySize === 256 && g.tagSize === 128)
  .flatMap((g) => g.tests);
// Sealed texts carry no associated data, so only the cases without it can go
// through our functions; the rest check the cipher they are built on.
const plain = cases.filter((c) => c.aad === "");
const withAad = cases.filter((c) => c.aad !== "");
const valid = (list: AeadCase[]) => list.filter((c) => c.result === "valid");
const invalid = (list: AeadCase[]) => list.filter((c) => c.result === "invalid");

const sealedText = (c: AeadCase) => bytesToBase64(hexToBytes(c.iv + c.ct + c.tag));

describe("AES-256-GCM against Wycheproof", () => {
  it("has cases of every kind in the selected groups", () => {
    expect(valid(plain).length).toBeGreaterThan(0);
    expect(invalid(plain).length).toBeGreaterThan(0);
    expect(cases.some((c) => c.result === "acceptable")).toBe(false);
  });

  it.each(valid(plain))("seals and opens valid case $tcId", (c) => {
    const sealed = aesGcmEncrypt(hexToBytes(c.key), hexToBytes(c.msg), () => hexToBytes(c.iv));
    expect(sealed).toBe(sealedText(c));
    expect(bytesToHex(aesGcmDecrypt(hexToBytes(c.key), sealedText(c)))).toBe(c.msg);
  });

  it.each(invalid(plain))("refuses invalid case $tcId", (c) => {
    expect(() => aesGcmDecrypt(hexToBytes(c.key), sealedText(c))).toThrow();
  });

  it.each(withAad)("cipher gives the expected result for case $tcId (with associated data)", (c) => {
    const cipher = () => gcm(hexToBytes(c.key), hexToBytes(c.iv), hexToBytes(c.aad));
    const sealed = hexToBytes(c.ct + c.tag);
    if (c.result === "valid") {
      expect(bytesToHex(cipher().encrypt(hexToBytes(c.msg)))).toBe(c.ct + c.tag);
      expect(bytesToHex(cipher().decrypt(sealed))).toBe(c.msg);
    } else {
      expect(() => cipher().decrypt(sealed)).toThrow();
    }
  });
});

describe("sealed text", () => {
  const key = new Uint8Array(32).fill(7);

  it("round-trips with a fresh nonce each time", () => {
    const message = new TextEncoder().encode("hello");
    const a = aesGcmEncrypt(key, message);
    const b = aesGcmEncrypt(key, message);
    expect(a).not.toBe(b);
    expect(aesGcmDecrypt(key, a)).toEqual(message);
  });

  it.each([16, 24, 31, 33])("refuses a %i-byte key", (n) => {
    expect(() => aesGcmEncrypt(new Uint8Array(n), new Uint8Array(1))).toThrow(
      "aesGcmEncrypt: key must be 32 bytes (AES-256)",
    );
    expect(() => aesGcmDecrypt(new Uint8Array(n), "x")).toThrow("aesGcmDecrypt: key must be 32 bytes (AES-256)");
  });

  it.each([
    ["27 bytes", bytesToBase64(new Uint8Array(27))],
    ["empty", ""],
    ["not Base64", "%%%%"],
  ])("refuses a value that is %s as corrupt", (_, sealed) => {
    expect(() => aesGcmDecrypt(key, sealed)).toThrow("aesGcmDecrypt: ciphertext too short / corrupt");
  });

  it("opens an empty plaintext (exactly 28 bytes) and refuses it under another key", () => {
    const sealed = aesGcmEncrypt(key, new Uint8Array(0));
    expect(aesGcmDecrypt(key, sealed)).toEqual(new Uint8Array(0));
    expect(() => aesGcmDecrypt(new Uint8Array(32), sealed)).toThrow();
  });
});
