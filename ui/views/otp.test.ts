import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { base32Decode, base32Encode, parseOtpSource, splitCode, totpNow, type OtpConfig } from "./otp";

const ascii = (text: string) => new TextEncoder().encode(text);

describe("base32", () => {
  it.each([
    ["f", "MY"],
    ["fo", "MZXQ"],
    ["foo", "MZXW6"],
    ["foob", "MZXW6YQ"],
    ["fooba", "MZXW6YTB"],
    ["foobar", "MZXW6YTBOI"],
  ])("encodes %j as %s without padding and reads it back with or without padding", (plain, encoded) => {
    expect(base32Encode(ascii(plain))).toBe(encoded);
    expect(base32Decode(encoded)).toEqual(ascii(plain));
    expect(base32Decode(encoded.padEnd(Math.ceil(encoded.length / 8) * 8, "="))).toEqual(ascii(plain));
  });

  it("ignores case, white space and dashes", () => {
    expect(base32Decode(" mzxw-6ytb\toi ")).toEqual(ascii("foobar"));
    expect(base32Decode("MY====== ")).toEqual(ascii("f"));
  });

  it.each(["", "====", " - ", "MZXW1", "MZ=XW", "MZXW8"])("refuses %j", (text) => {
    expect(() => base32Decode(text)).toThrow("invalid base32 secret");
  });
});

describe("totpNow", () => {
  // RFC 6238, appendix B: 8 digits, period 30, one ASCII key per hash.
  const keys = {
    SHA1: "12345678901234567890",
    SHA256: "12345678901234567890123456789012",
    SHA512: "1234567890123456789012345678901234567890123456789012345678901234",
  } as const;
  it.each<[number, keyof typeof keys, string]>([
    [59, "SHA1", "94287082"],
    [59, "SHA256", "46119246"],
    [59, "SHA512", "90693936"],
    [1111111109, "SHA1", "07081804"],
    [1111111109, "SHA256", "68084774"],
    [1111111109, "SHA512", "25091201"],
    [1111111111, "SHA1", "14050471"],
    [1111111111, "SHA256", "67062674"],
    [1111111111, "SHA512", "99943326"],
    [1234567890, "SHA1", "89005924"],
    [1234567890, "SHA256", "91819424"],
    [1234567890, "SHA512", "93441116"],
    [2000000000, "SHA1", "69279037"],
    [2000000000, "SHA256", "90698825"],
    [2000000000, "SHA512", "38618901"],
    [20000000000, "SHA1", "65353130"],
    [20000000000, "SHA256", "77737706"],
    [20000000000, "SHA512", "47863826"],
  ])("at %i s with %s gives %s", (seconds, algorithm, code) => {
    const uri = `otpauth://totp/RFC:6238?secret=${base32Encode(ascii(keys[algorithm]))}&algorithm=${algorithm}&digits=8&period=30`;
    expect(totpNow(parseOtpSource(uri)!, seconds * 1000).code).toBe(code);
  });

  it("counts the seconds left from the period down to 1", () => {
    const config: OtpConfig = { secret: "JBSWY3DPEHPK3PXP", algorithm: "SHA1", digits: 6, period: 30 };
    const base = 1_700_000_010 * 1000; // a period boundary
    expect(totpNow(config, base)).toMatchObject({ secondsLeft: 30, period: 30 });
    expect(totpNow(config, base + 28_999).secondsLeft).toBe(2);
    expect(totpNow(config, base + 29_999).secondsLeft).toBe(1);
    expect(totpNow(config, base + 30_000).code).not.toBe(totpNow(config, base + 29_999).code);
  });
});

describe("parseOtpSource", () => {
  const SECRET = "JBSWY3DPEHPK3PXP";

  it("reads issuer and account from the label when only the secret is given", () => {
    expect(parseOtpSource(`otpauth://totp/ACME%20Co:jane%40acme.com?secret=${SECRET}`)).toEqual({
      secret: SECRET,
      issuer: "ACME Co",
      account: "jane@acme.com",
      algorithm: "SHA1",
      digits: 6,
      period: 30,
    });
  });

  it("takes a bare secret in any case and spacing as the same key", () => {
    const t = 1_700_000_000_000;
    const fromUri = parseOtpSource(`otpauth://totp/x?secret=${SECRET}`)!;
    const bare = parseOtpSource("  jbsw y3dp ehpk 3pxp ")!;
    expect(bare).toEqual({ secret: SECRET, algorithm: "SHA1", digits: 6, period: 30 });
    expect(totpNow(bare, t).code).toBe(totpNow(fromUri, t).code);
  });

  it.each<[string, Partial<OtpConfig>]>([
    ["issuer=Example&digits=9&period=0", { issuer: "Example", digits: 6, period: 30 }],
    ["algorithm=sha-256&digits=7&period=60", { algorithm: "SHA256", digits: 7, period: 60 }],
    ["ALGORITHM=SHA512&Digits=8s&period=-5", { algorithm: "SHA512", digits: 8, period: 30 }],
    ["algorithm=MD5&period=abc", { algorithm: "SHA1", period: 30 }],
    ["issuer=First&issuer=Second", { issuer: "First" }],
    ["issuer=%20&&flag", { issuer: "Label" }],
  ])("reads the parameters %s", (query, expected) => {
    expect(parseOtpSource(`OTPAUTH://TOTP/Label:me?secret=${SECRET}&${query}`)).toMatchObject(expected);
  });

  it("keeps a label it cannot percent-decode as it is, with + as a space", () => {
    expect(parseOtpSource(`otpauth://totp/100%+sure?secret=${SECRET}`)).toMatchObject({ account: "100% sure" });
    expect(parseOtpSource(`otpauth://totp/Issuer:?secret=${SECRET}`)).not.toHaveProperty("account");
  });

  it.each([
    ["nothing", undefined],
    ["a blank text", "   "],
    ["a counter-based URI", `otpauth://hotp/x?secret=${SECRET}&counter=1`],
    ["a URI without a secret", "otpauth://totp/x?issuer=y"],
    ["a URI with an empty secret", "otpauth://totp/x?secret="],
    ["a URI whose secret is not Base32", "otpauth://totp/x?secret=not*base32"],
    ["a bare text that is not Base32", "123456"],
    ["a bare secret of one character, which decodes to no byte", "A"],
    ["a URI whose secret decodes to no byte", "otpauth://totp/x?secret=A="],
  ])("gives nothing for %s", (_name, text) => {
    expect(parseOtpSource(text)).toBeUndefined();
  });
});

describe("splitCode", () => {
  it.each([
    ["123456", "123 456"],
    ["1234567", "1234 567"],
    ["12345678", "1234 5678"],
  ])("%s → %s", (code, shown) => expect(splitCode(code)).toBe(shown));
});

describe("one-time codes on any input", () => {
  const grouping = fc.array(fc.constantFrom(" ", "-", "\t", "  "), { maxLength: 3 });

  it("reads Base32 back whatever its case, grouping and padding", () => {
    fc.assert(
      fc.property(fc.uint8Array({ minLength: 1, maxLength: 40 }), fc.nat(), grouping, grouping, (bytes, every, gaps, tail) => {
        const encoded = base32Encode(bytes);
        expect(encoded).toMatch(/^[A-Z2-7]+$/);
        const step = (every % 7) + 1;
        const grouped = encoded.replace(new RegExp(`(.{${step}})`, "g"), `$1${gaps.join("")}`).toLowerCase();
        const padded = encoded.padEnd(Math.ceil(encoded.length / 8) * 8, "=");
        expect(base32Decode(encoded)).toEqual(bytes);
        expect(base32Decode(grouped)).toEqual(bytes);
        expect(base32Decode(padded + tail.join(""))).toEqual(bytes);
      }),
    );
  });

  it("reads back the settings an otpauth URI was written with", () => {
    const words = fc.string({ unit: "grapheme", minLength: 1, maxLength: 12 }).filter((w) => w.trim() === w && w !== "" && !w.includes(":"));
    fc.assert(
      fc.property(
        fc.uint8Array({ minLength: 1, maxLength: 32 }),
        words,
        words,
        fc.constantFrom("SHA1", "SHA256", "SHA512"),
        fc.constantFrom(6, 7, 8),
        fc.integer({ min: 1, max: 300 }),
        (bytes, issuer, account, algorithm, digits, period) => {
          const label = `${encodeURIComponent(issuer)}:${encodeURIComponent(account)}`;
          const query = `secret=${base32Encode(bytes)}&issuer=${encodeURIComponent(issuer)}&algorithm=${algorithm}&digits=${digits}&period=${period}`;
          expect(parseOtpSource(`otpauth://totp/${label}?${query}`)).toEqual({
            secret: base32Encode(bytes),
            issuer,
            account,
            algorithm,
            digits,
            period,
          });
        },
      ),
    );
  });

  it("never throws on any text, and what it reads gives a code of its digits", () => {
    const uri = fc
      .tuple(fc.string(), fc.array(fc.tuple(fc.constantFrom("secret", "issuer", "algorithm", "digits", "period", "x"), fc.string())))
      .map(([label, params]) => `otpauth://totp/${label}?${params.map(([k, v]) => `${k}=${v}`).join("&")}`);
    fc.assert(
      fc.property(fc.oneof(fc.string(), fc.string({ unit: "binary" }), uri), fc.integer({ min: 0, max: 4_102_444_800_000 }), (text, now) => {
        const config = parseOtpSource(text);
        if (!config) return;
        expect(config.secret).toMatch(/^[A-Z2-7]+$/);
        expect(Number.isSafeInteger(config.period) && config.period > 0).toBe(true);
        const code = totpNow(config, now);
        expect(code.code).toMatch(new RegExp(`^\\d{${config.digits}}$`));
        expect(code.secondsLeft).toBeGreaterThanOrEqual(1);
        expect(code.secondsLeft).toBeLessThanOrEqual(config.period);
      }),
    );
  });
});
