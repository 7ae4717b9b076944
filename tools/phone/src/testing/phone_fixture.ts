// A phone on an in-memory relay for tests: the relay commands go to the
// same FakeCore that plays the PC's core, everything else to the phone's own
// commands over a state file in a scratch folder.

import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Invoke } from "../../../../ui/messaging/index.js";
import type { FakeCore } from "../../../../ui/messaging/testing/fake_core.js";
import { createPhoneInvoke } from "../phone_core.js";
import { RelayClient } from "../relay_client.js";
import { StateFile } from "../state.js";

export interface TestPhone {
  invoke: Invoke;
  state: StateFile;
  dispose(): void;
}

export function phoneOn(core: FakeCore): TestPhone {
  const dir = mkdtempSync(join(tmpdir(), "quib-phone-test-"));
  const state = new StateFile(join(dir, "state.json"));
  const unused = new RelayClient({
    baseUrl: "http://127.0.0.1:1",
    signer: { publicKey: "", sign: () => new Uint8Array(64) },
    fetch: () => Promise.reject(new Error("relay calls go to the fake core")),
  });
  const own = createPhoneInvoke(unused, state);
  const invoke: Invoke = (cmd, ...args) => (cmd.startsWith("relay_") ? core.invoke(cmd, ...args) : own(cmd, ...args));
  return { invoke, state, dispose: () => rmSync(dir, { recursive: true, force: true }) };
}

/** A sleep that only lets other ready work run. */
export const yieldOnly = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
