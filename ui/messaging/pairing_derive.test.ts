import { describe, expect, it } from "vitest";
import { base64ToBytes, bytesToBase64, bytesToHex, concatBytes, utf8 } from "./bytes.js";
import { SecureChannel } from "./channel.js";
import { PairingError } from "./errors.js";
import { createHello } from "./pairing.js";
import { derivePairing, type PairingHello } from "./pairing_derive.js";
import { ZERO_SHARED_SECRET, x25519SharedSecret } from "./primitives.js";
import { channelKeys } from "./session_keys.js";

// Two fixed devices; with these ephemeral keys the comparison code is below
// 100000, so it must keep its leading zeros.
const fixed = (n: number) => (len: number) => new Uint8Array(len).fill(n);
const pc = createHello(bytesToBase64(new Uint8Array(32).fill(1)), fixed(18));
const phone = createHello(bytesToBase64(new Uint8Array(32).fill(2)), fixed(19));

const asSlave = (master: PairingHello = phone.hello) =>
  derivePairing({ role: "slave", ownEphemeralPrivateKey: pc.ephemeralPrivateKey, slave: pc.hello, master });
const asMaster = () =>
  derivePairing({ role: "master", ownEphemeralPrivateKey: phone.ephemeralPrivateKey, slave: pc.hello, master: phone.hello });

async function webSha256(...parts: Uint8Array[]): Promise<Uint8Array<ArrayBuffer>> {
  return new Uint8Array(await crypto.subtle.digest("SHA-256", concatBytes(...parts)));
}

describe("derivePairing", () => {
  it("gives both roles the same keys, session id and comparison code, each naming the other as peer", () => {
    const slave = asSlave();
    const master = asMaster();
    expect(slave.sessionKeys).toEqual(master.sessionKeys);
    expect(slave.sessionId).toBe(master.sessionId);
    expect(slave.sas).toBe(master.sas);
    expect(slave.peer.publicKey).toBe(phone.hello.devicePublicKey);
    expect(master.peer.publicKey).toBe(pc.hello.devicePublicKey);
  });

  it("keeps the comparison code's leading zeros", () => {
    expect(asSlave().sas).toBe("009257");
  });

  it("matches the construction computed independently with WebCrypto", async () => {
    const field = (b: Uint8Array) => concatBytes(new Uint8Array([b.length >> 8, b.length & 255]), b);
    const transcript = concatBytes(
      ...[
        utf8("quib-pairing/1/sas"),
        base64ToBytes(pc.hello.devicePublicKey),
        base64ToBytes(pc.hello.ephemeralPublicKey),
        base64ToBytes(phone.hello.devicePublicKey),
        base64ToBytes(phone.hello.ephemeralPublicKey),
      ].map(field),
    );
    const th = await webSha256(transcript);
    const shared = x25519SharedSecret(base64ToBytes(pc.ephemeralPrivateKey), base64ToBytes(phone.hello.ephemeralPublicKey));
    const ikm = await crypto.subtle.importKey("raw", shared, "HKDF", false, ["deriveBits"]);
    const okm = new Uint8Array(
      await crypto.subtle.deriveBits({ name: "HKDF", hash: "SHA-256", salt: th, info: utf8("quib-pairing/1/session") }, ikm, 512),
    );
    const sasHash = await webSha256(utf8("quib-pairing/1/sas"), th);
    const sasNumber = new DataView(sasHash.buffer).getUint32(0) % 1_000_000;

    expect(asSlave()).toEqual({
      sessionKeys: {
        masterToSlave: bytesToBase64(okm.slice(0, 32)),
        slaveToMaster: bytesToBase64(okm.slice(32)),
        transcriptHash: bytesToHex(th),
      },
      sas: String(sasNumber).padStart(6, "0"),
      peer: {
        deviceId: bytesToHex(await webSha256(base64ToBytes(phone.hello.devicePublicKey))).slice(0, 16),
        publicKey: phone.hello.devicePublicKey,
      },
      sessionId: bytesToHex(await webSha256(utf8("quib-pairing/1/session-id"), th)),
    });
  });

  it("gives keys with which the phone's and the PC's channels understand each other", () => {
    const keys = channelKeys(asSlave().sessionKeys);
    const pcChannel = new SecureChannel({ role: "slave", keys });
    const phoneChannel = new SecureChannel({ role: "master", keys: channelKeys(asMaster().sessionKeys) });
    expect(pcChannel.receive(phoneChannel.send("ping", null).frame).status).toBe("deliver");
    expect(phoneChannel.receive(pcChannel.send("ping", null).frame).status).toBe("deliver");
  });

  it.each([
    ["31 bytes", bytesToBase64(new Uint8Array(31).fill(5))],
    ["33 bytes", bytesToBase64(new Uint8Array(33).fill(5))],
    ["not Base64", "!!"],
    ["not text", 42],
  ])("refuses an ephemeral key of %s", (_, key) => {
    const master = { ...phone.hello, ephemeralPublicKey: key } as PairingHello;
    expect(() => asSlave(master)).toThrow(new PairingError("bad-payload", "bad ephemeral key"));
  });

  it("refuses a low-order ephemeral key whose shared secret is all zero", () => {
    let error: unknown;
    try {
      asSlave({ ...phone.hello, ephemeralPublicKey: bytesToBase64(new Uint8Array(32)) });
    } catch (e) {
      error = e;
    }
    expect(error).toBeInstanceOf(Error);
    expect(error).not.toBeInstanceOf(PairingError);
    expect((error as Error).message).toBe(ZERO_SHARED_SECRET);
  });

  it.each([
    ["longer than 65535 bytes", bytesToBase64(new Uint8Array(65536)), "transcript field too long"],
    ["not Base64", "%%%%", "bad device key"],
  ])("refuses a device key %s", (_, devicePublicKey, message) => {
    expect(() => asSlave({ ...phone.hello, devicePublicKey })).toThrow(new PairingError("bad-payload", message));
  });

  it("accepts a device key of exactly 65535 bytes", () => {
    expect(() => asSlave({ ...phone.hello, devicePublicKey: bytesToBase64(new Uint8Array(65535)) })).not.toThrow();
  });
});
