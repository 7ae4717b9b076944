import { describe, expect, it } from "vitest";
import { parseChoice, policyChoice, responsePayload, type Policy } from "./answers.js";
import type { VaultLogin } from "./vault.js";

const github: VaultLogin = {
  title: "GitHub",
  username: "octocat",
  password: "s3cret",
  totp: "otpauth://totp/GitHub:octocat?secret=JBSWY3DPEHPK3PXP",
  match: ["github.com"],
};
const example: VaultLogin = { title: "Example", username: "alice", password: "pw", match: ["example.com"] };

describe("policy answers", () => {
  it.each<[Policy, VaultLogin[], unknown]>([
    [
      "approve",
      [github, example],
      { ok: true, title: "GitHub", username: "octocat", password: "s3cret", totp: github.totp },
    ],
    ["approve", [example], { ok: true, title: "Example", username: "alice", password: "pw" }],
    ["approve", [], { ok: false, error: "not-found" }],
    ["deny", [github], { ok: false, error: "denied" }],
    ["not-found", [github], { ok: false, error: "not-found" }],
    ["silent", [github], undefined],
  ])("%s with %j matching", (policy, matches, payload) => {
    expect(responsePayload(policyChoice(policy, matches))).toEqual(payload);
  });
});

describe("parseChoice", () => {
  const offered = [github, example];
  it.each([
    ["1", { kind: "login", login: github }],
    [" 2 ", { kind: "login", login: example }],
    ["D", { kind: "deny" }],
    ["decline", { kind: "deny" }],
    ["n", { kind: "not-found" }],
    ["s", { kind: "silent" }],
    ["0", undefined],
    ["3", undefined],
    ["1.5", undefined],
    ["yes", undefined],
    ["", undefined],
  ])("%j", (input, choice) => {
    expect(parseChoice(input, offered)).toEqual(choice);
  });
});
