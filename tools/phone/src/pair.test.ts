import { afterEach, describe, expect, it } from "vitest";
import {
  PairingError,
  bytesToBase64,
  createHello,
  createPairingOffer,
  deviceIdOf,
  base64ToBytes,
  rendezvousMailbox,
  runSlavePairing,
} from "../../../ui/messaging/index.js";
import { FakeCore } from "../../../ui/messaging/testing/fake_core.js";
import { pairAsMaster, readPairingCode } from "./pair.js";
import { phoneOn, yieldOnly, type TestPhone } from "./testing/phone_fixture.js";

let phone: TestPhone;
afterEach(() => phone?.dispose());

describe("readPairingCode", () => {
  it.each([
    ["abcd efgh", "ABCDEFGH"],
    ["ABCD-EFGH", "ABCDEFGH"],
    ["QUIB-PAIR:K3M9TQ2X", "K3M9TQ2X"],
    ["quib-pair:k3m9-tq2x", "K3M9TQ2X"],
    ["O1L0-UUUU", "0110VVVV"],
  ])("%s", (typed, code) => {
    expect(readPairingCode(typed)).toBe(code);
  });

  it.each(["ABCDEFG", "ABCDEFGHJ", "QUIB-PAIR:"])("refuses %s", (typed) => {
    expect(() => readPairingCode(typed)).toThrow("that is not a valid pairing code");
  });
});

describe("pairing with the PC", () => {
  it("derives what the PC derives, from the code as typed, and keeps the PC", async () => {
    const core = new FakeCore();
    phone = phoneOn(core);
    const offer = await createPairingOffer(core.invoke);
    const pc = runSlavePairing(core.invoke, offer, { sleep: yieldOnly });
    const typed = offer.code.toLowerCase().replace("-", " ");
    const { entry, sas } = await pairAsMaster(phone.invoke, typed, { sleep: yieldOnly, label: "Work PC" });
    const result = await pc;

    expect(sas).toMatch(/^\d{6}$/);
    expect(sas).toBe(result.sas);
    expect(entry.sessionId).toBe(result.sessionId);
    expect(entry.sessionKeys).toEqual(result.sessionKeys);
    expect(result.peer.publicKey).toBe(await phone.invoke("device_public_key"));
    expect(entry).toMatchObject({
      role: "slave",
      label: "Work PC",
      publicKey: core.devicePublicKey,
      deviceId: deviceIdOf(base64ToBytes(core.devicePublicKey)),
    });
    expect(phone.state.read().roster).toEqual([entry]);
  });

  it("skips what is not a usable PC hello in the rendezvous mailbox", async () => {
    const core = new FakeCore();
    phone = phoneOn(core);
    const pc = createHello(core.devicePublicKey);
    const mailbox = rendezvousMailbox("ABCDEFGH");
    for (const junk of ["not json", '{"t":"slave-hello"}', '{"t":"slave-hello","hello":{"devicePublicKey":1}}', '{"t":"other"}', "null"]) {
      core.post(mailbox, junk);
    }
    core.post(mailbox, JSON.stringify({ t: "slave-hello", hello: pc.hello }));
    const { entry } = await pairAsMaster(phone.invoke, "ABCD-EFGH", { sleep: yieldOnly });
    expect(entry.publicKey).toBe(core.devicePublicKey);
    const answer = JSON.parse(core.mailboxes.get(mailbox)!.at(-1)!);
    expect(answer).toMatchObject({ t: "master-hello", hello: { devicePublicKey: await phone.invoke("device_public_key") } });
    expect(base64ToBytes(answer.hello.ephemeralPublicKey)).toHaveLength(32);
  });

  it("answers nothing and keeps nothing when the PC's ephemeral key is not 32 bytes", async () => {
    const core = new FakeCore();
    phone = phoneOn(core);
    const mailbox = rendezvousMailbox("ABCDEFGH");
    const hello = { devicePublicKey: core.devicePublicKey, ephemeralPublicKey: bytesToBase64(new Uint8Array(31).fill(9)) };
    core.post(mailbox, JSON.stringify({ t: "slave-hello", hello }));
    await expect(pairAsMaster(phone.invoke, "ABCDEFGH", { sleep: yieldOnly })).rejects.toThrow("bad ephemeral key");
    expect(core.mailboxes.get(mailbox)).toHaveLength(1);
    expect(phone.state.read().roster).toEqual([]);
  });

  it("gives up when no PC hello comes in time, waiting 800 ms after each empty read", async () => {
    const core = new FakeCore();
    phone = phoneOn(core);
    let time = 0;
    const pauses: number[] = [];
    const outcome = pairAsMaster(phone.invoke, "ABCDEFGH", {
      timeoutMs: 2000,
      now: () => time,
      sleep: async (ms) => {
        pauses.push(ms);
        time += ms;
      },
    });
    await expect(outcome).rejects.toEqual(new PairingError("expired", "the other device did not respond in time"));
    expect(pauses).toEqual([800, 800, 800]);
    expect(core.mailboxes.size).toBe(0);
  });
});
