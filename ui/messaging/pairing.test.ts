import { describe, expect, it } from "vitest";
import { base64ToBytes, bytesToBase64, bytesToHex, utf8 } from "./bytes.js";
import { PairingError } from "./errors.js";
import { STATUS_CHECK_CODE, STATUS_WAITING, createHello, createPairingOffer, runSlavePairing, type PairingOffer } from "./pairing.js";
import { derivePairing } from "./pairing_derive.js";
import { normalizePairingCode } from "./pairing_code.js";
import { x25519PublicKey } from "./primitives.js";
import { FakeCore } from "./testing/fake_core.js";
import type { MailboxTransport, RecvResponse } from "./transport.js";

const fixed = (n: number) => (len: number) => new Uint8Array(len).fill(n);
const pc = createHello(bytesToBase64(new Uint8Array(32).fill(1)), fixed(3));
const phone = createHello(bytesToBase64(new Uint8Array(32).fill(2)), fixed(4));
const offer: PairingOffer = { code: "ABCD-EFGH", rendezvousId: "rendezvous", ...pc };

const SLAVE_HELLO = JSON.stringify({ t: "slave-hello", hello: pc.hello });
const MASTER_HELLO = JSON.stringify({ t: "master-hello", hello: phone.hello });
const noInvoke = () => Promise.reject(new Error("the core is not used when a transport is given"));

const frames = (from: number, ...texts: string[]): RecvResponse => ({
  frames: texts.map((frame, i) => ({ seq: from + i + 1, frame })),
  cursor: from + texts.length,
});

/**
 * A relay whose reads answer from a script (an Error fails the read), on a
 * fake clock that only sleeping moves. Everything lands in one log.
 */
function scripted(reads: (RecvResponse | Error)[], options: { failSend?: Error; failClose?: Error } = {}) {
  const log: string[] = [];
  let time = 1_000_000;
  const transport: MailboxTransport = {
    async send(mailboxId, frame) {
      log.push(`send ${mailboxId} ${frame}`);
      if (options.failSend) throw options.failSend;
      return { seq: 1 };
    },
    async recv(mailboxId, cursor) {
      log.push(`recv ${mailboxId} ${cursor}`);
      const next = reads.shift() ?? frames(cursor);
      if (next instanceof Error) throw next;
      return next;
    },
    async close(mailboxId) {
      log.push(`close ${mailboxId}`);
      if (options.failClose) throw options.failClose;
    },
  };
  const statuses: string[] = [];
  const controller = new AbortController();
  return {
    log,
    statuses,
    controller,
    elapsed: () => time - 1_000_000,
    options: {
      transport,
      signal: controller.signal,
      onStatus: (s: string) => statuses.push(s),
      now: () => time,
      sleep: async (ms: number) => {
        log.push(`sleep ${ms}`);
        time += ms;
      },
    },
  };
}

describe("runSlavePairing", () => {
  it("posts its hello, skips frames that are not the phone's hello, and derives what the phone derives", async () => {
    const run = scripted([
      frames(0, SLAVE_HELLO, "not json", '{"t":"other"}', "null", "42", '{"hello":{}}'),
      frames(6),
      frames(6, MASTER_HELLO),
    ]);
    const result = await runSlavePairing(noInvoke, offer, run.options);

    const phoneSide = derivePairing({
      role: "master",
      ownEphemeralPrivateKey: phone.ephemeralPrivateKey,
      slave: pc.hello,
      master: phone.hello,
    });
    expect(result).toEqual({
      peer: { deviceId: expect.stringMatching(/^[0-9a-f]{16}$/), publicKey: phone.hello.devicePublicKey },
      sessionKeys: phoneSide.sessionKeys,
      sessionId: phoneSide.sessionId,
      sas: phoneSide.sas,
    });
    expect(run.statuses).toEqual([STATUS_WAITING, STATUS_CHECK_CODE]);
    // Only the empty read is followed by a pause; each read continues from
    // the cursor the previous one returned.
    expect(run.log).toEqual([
      `send rendezvous ${SLAVE_HELLO}`,
      "recv rendezvous 0",
      "recv rendezvous 6",
      "sleep 800",
      "recv rendezvous 6",
      "close rendezvous",
    ]);
  });

  it.each([31, 33])("fails with a %i-byte ephemeral key after asking to check the code", async (n) => {
    const hello = { ...phone.hello, ephemeralPublicKey: bytesToBase64(new Uint8Array(n).fill(9)) };
    const run = scripted([frames(0, JSON.stringify({ t: "master-hello", hello }))]);
    await expect(runSlavePairing(noInvoke, offer, run.options)).rejects.toThrow(
      new PairingError("bad-payload", "bad ephemeral key"),
    );
    expect(run.statuses).toEqual([STATUS_WAITING, STATUS_CHECK_CODE]);
  });

  it("expires after 180 seconds of empty reads", async () => {
    const run = scripted([]);
    const outcome = runSlavePairing(noInvoke, offer, run.options);
    await expect(outcome).rejects.toMatchObject({
      name: "PairingError",
      code: "expired",
      message: "the other device did not respond in time",
    });
    expect(run.elapsed()).toBe(180_000);
    expect(run.statuses).toEqual([STATUS_WAITING]);
  });

  it("expires after the given time-out", async () => {
    const run = scripted([]);
    await expect(runSlavePairing(noInvoke, offer, { ...run.options, timeoutMs: 2_000 })).rejects.toMatchObject({
      code: "expired",
    });
    expect(run.log.filter((l) => l.startsWith("recv"))).toHaveLength(3);
  });

  it("stops waiting when cancelled during a pause", async () => {
    const run = scripted([]);
    const sleep = run.options.sleep;
    run.options.sleep = async (ms) => {
      await sleep(ms);
      run.controller.abort();
    };
    await expect(runSlavePairing(noInvoke, offer, run.options)).rejects.toThrow(
      new PairingError("bad-payload", "pairing cancelled"),
    );
    expect(run.log.filter((l) => l.startsWith("recv"))).toHaveLength(1);
  });

  it("still posts its hello when cancelled before the first read, then stops", async () => {
    const run = scripted([]);
    run.controller.abort();
    await expect(runSlavePairing(noInvoke, offer, run.options)).rejects.toThrow("pairing cancelled");
    expect(run.log).toEqual([`send rendezvous ${SLAVE_HELLO}`]);
  });

  it.each([
    ["posting the hello", scripted([], { failSend: new Error("relay: 503") }), ["send"]],
    ["a read", scripted([frames(0), new Error("relay: 503")]), ["send", "recv", "sleep", "recv"]],
  ])("ends with the relay's failure when %s fails", async (_, run, steps) => {
    await expect(runSlavePairing(noInvoke, offer, run.options)).rejects.toThrow("relay: 503");
    expect(run.log.map((l) => l.split(" ")[0])).toEqual(steps);
  });

  it("ignores a failure to close the rendezvous mailbox", async () => {
    const run = scripted([frames(0, MASTER_HELLO)], { failClose: new Error("relay: gone") });
    await expect(runSlavePairing(noInvoke, offer, run.options)).resolves.toMatchObject({ peer: { publicKey: phone.hello.devicePublicKey } });
  });

  it("uses the core's relay commands when no transport is given", async () => {
    const core = new FakeCore();
    core.post("rendezvous", MASTER_HELLO);
    const result = await runSlavePairing(core.invoke, offer);
    expect(result.sas).toMatch(/^\d{6}$/);
    expect(core.calls).toEqual([
      { cmd: "relay_send", args: { mailboxId: "rendezvous", frame: SLAVE_HELLO } },
      { cmd: "relay_recv", args: { mailboxId: "rendezvous", after: 0 } },
      { cmd: "relay_close", args: { mailboxId: "rendezvous" } },
    ]);
  });
});

describe("createPairingOffer", () => {
  it("reads the device key once and draws a fresh code and key pair for each offer", async () => {
    const core = new FakeCore();
    const first = await createPairingOffer(core.invoke);
    const second = await createPairingOffer(core.invoke);

    expect(core.commands()).toEqual(["device_public_key"]);
    for (const o of [first, second]) {
      const code = normalizePairingCode(o.code);
      expect(o.code).toMatch(/^[0-9A-HJKMNP-TV-Z]{4}-[0-9A-HJKMNP-TV-Z]{4}$/);
      const digest = await crypto.subtle.digest("SHA-256", utf8(`quib-pairing/1/sas-rendezvous${code}`));
      expect(o.rendezvousId).toBe(bytesToHex(new Uint8Array(digest)));
      expect(o.hello.devicePublicKey).toBe(core.devicePublicKey);
      expect(o.hello.ephemeralPublicKey).toBe(bytesToBase64(x25519PublicKey(base64ToBytes(o.ephemeralPrivateKey))));
    }
    expect(second.code).not.toBe(first.code);
    expect(second.ephemeralPrivateKey).not.toBe(first.ephemeralPrivateKey);
  });

  it("asks the core again after a failed read of the device key", async () => {
    const core = new FakeCore();
    core.failing.set("device_public_key", { kind: "keyring", message: "keyring: locked" });
    await expect(createPairingOffer(core.invoke)).rejects.toEqual({ kind: "keyring", message: "keyring: locked" });
    core.failing.clear();
    await expect(createPairingOffer(core.invoke)).resolves.toMatchObject({ hello: { devicePublicKey: core.devicePublicKey } });
    expect(core.commands()).toEqual(["device_public_key", "device_public_key"]);
  });
});
