import { describe, expect, it } from "vitest";
import { bytesToHex, hexToBytes, utf8 } from "./bytes.js";
import { ZERO_SHARED_SECRET, hkdfSha256, sha256Hex, x25519PublicKey, x25519SharedSecret } from "./primitives.js";
import hkdfVectors from "./testdata/wycheproof/hkdf_sha256_test.json";
import x25519Vectors from "./testdata/wycheproof/x25519_test.json";

interface XdhCase {
  tcId: number;
  public: string;
  private: string;
  shared: string;
  result: string;
  flags: string[];
}

interface HkdfCase {
  tcId: number;
  ikm: string;
  salt: string;
  info: string;
  size: number;
  okm: string;
  result: string;
}

const xdh = (x25519Vectors.testGroups as { tests: XdhCase[] }[]).flatMap((g) => g.tests);
const zeroSecret = (c: XdhCase) => c.flags.includes("ZeroSharedSecret");

// What we do with Wycheproof's "acceptable" X25519 cases: those whose shared
// secret is all zero (low-order public keys) are refused, because a pairing
// built on them would have a key anyone can compute; every other acceptable
// case (twist points, non-canonical encodings) is computed as RFC 7748 says
// and must give the listed secret. The file has no "invalid" cases.
describe("X25519 against Wycheproof", () => {
  it("has the kinds of cases the rules below rely on", () => {
    expect(xdh.filter((c) => c.result === "valid").length).toBeGreaterThan(0);
    expect(xdh.filter((c) => c.result === "invalid")).toEqual([]);
    expect(xdh.filter(zeroSecret).every((c) => c.result === "acceptable" && /^0+$/.test(c.shared))).toBe(true);
  });

  it.each(xdh.filter((c) => c.result === "valid"))("valid case $tcId gives the listed secret", (c) => {
    expect(bytesToHex(x25519SharedSecret(hexToBytes(c.private), hexToBytes(c.public)))).toBe(c.shared);
  });

  it.each(xdh.filter((c) => c.result === "acceptable" && !zeroSecret(c)))(
    "acceptable case $tcId with a non-zero secret is computed",
    (c) => {
      expect(bytesToHex(x25519SharedSecret(hexToBytes(c.private), hexToBytes(c.public)))).toBe(c.shared);
    },
  );

  it.each(xdh.filter(zeroSecret))("case $tcId with an all-zero secret is refused", (c) => {
    expect(() => x25519SharedSecret(hexToBytes(c.private), hexToBytes(c.public))).toThrow(ZERO_SHARED_SECRET);
  });
});

describe("X25519 known answers (RFC 7748)", () => {
  it.each([
    [
      "a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
      "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
      "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552",
    ],
    [
      "4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
      "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
      "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957",
    ],
  ])("section 5.2: scalar %s", (scalar, u, out) => {
    expect(bytesToHex(x25519SharedSecret(hexToBytes(scalar), hexToBytes(u)))).toBe(out);
  });

  it("section 6.1: both sides reach the same secret", () => {
    const alice = hexToBytes("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const bob = hexToBytes("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    const alicePublic = x25519PublicKey(alice);
    const bobPublic = x25519PublicKey(bob);
    expect(bytesToHex(alicePublic)).toBe("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    expect(bytesToHex(bobPublic)).toBe("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    const shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
    expect(bytesToHex(x25519SharedSecret(alice, bobPublic))).toBe(shared);
    expect(bytesToHex(x25519SharedSecret(bob, alicePublic))).toBe(shared);
  });

  it("refuses the zero point and keys of the wrong length", () => {
    const k = new Uint8Array(32).fill(1);
    expect(() => x25519SharedSecret(k, new Uint8Array(32))).toThrow(ZERO_SHARED_SECRET);
    expect(() => x25519SharedSecret(k, new Uint8Array(31))).toThrow("X25519 public key must be 32 bytes");
    expect(() => x25519SharedSecret(new Uint8Array(33), k)).toThrow("X25519 private key must be 32 bytes");
  });
});

describe("HKDF-SHA-256 against Wycheproof", () => {
  const cases = (hkdfVectors.testGroups as { tests: HkdfCase[] }[]).flatMap((g) => g.tests);
  const derive = (c: HkdfCase) => hkdfSha256(hexToBytes(c.ikm), hexToBytes(c.salt), hexToBytes(c.info), c.size);

  it("has no acceptable cases to decide on", () => {
    expect(cases.filter((c) => c.result === "acceptable")).toEqual([]);
  });

  it.each(cases.filter((c) => c.result === "valid"))("valid case $tcId gives the listed output", (c) => {
    expect(bytesToHex(derive(c))).toBe(c.okm);
  });

  it.each(cases.filter((c) => c.result === "invalid"))("invalid case $tcId (size $size) is refused", (c) => {
    expect(() => derive(c)).toThrow();
  });
});

describe("HKDF-SHA-256 known answers (RFC 5869)", () => {
  it.each([
    [
      "A.1",
      "0b".repeat(22),
      "000102030405060708090a0b0c",
      "f0f1f2f3f4f5f6f7f8f9",
      42,
      "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865",
    ],
    [
      "A.3 (no salt, no info)",
      "0b".repeat(22),
      "",
      "",
      42,
      "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8",
    ],
  ])("test case %s", (_, ikm, salt, info, length, okm) => {
    expect(bytesToHex(hkdfSha256(hexToBytes(ikm), hexToBytes(salt), hexToBytes(info), length))).toBe(okm);
  });
});

describe("sha256Hex", () => {
  it("hashes a text as UTF-8 and bytes as they are", () => {
    const abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    expect(sha256Hex("abc")).toBe(abc);
    expect(sha256Hex(utf8("abc"))).toBe(abc);
  });
});
