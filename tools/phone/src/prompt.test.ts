import { PassThrough } from "node:stream";
import { describe, expect, it } from "vitest";
import { askInTerminal, lineReader } from "./prompt.js";
import type { LoginRequest } from "./serve.js";
import type { VaultLogin } from "./vault.js";

const example: VaultLogin = { title: "Example", username: "alice", password: "pw-1", match: ["example.com"] };
const github: VaultLogin = { title: "GitHub", username: "octocat", password: "pw-2", match: ["github.com"] };
const vault = [example, github];

/** Answers the questions from a script; null means input has ended. */
function script(answers: (string | null)[]) {
  const questions: string[] = [];
  let shown = "";
  const decide = askInTerminal(
    async (q) => {
      questions.push(q);
      return answers.length > 0 ? answers.shift()! : null;
    },
    (text) => (shown += text),
    vault,
  );
  return { decide, questions, shown: () => shown };
}

const request = (matches: VaultLogin[]): LoginRequest => ({ id: "r1", query: "github.com", matches });
const running = new AbortController().signal;

describe("askInTerminal", () => {
  it("offers the matching logins and asks again until the answer is one of them", async () => {
    const t = script(["3", "maybe", "1"]);
    expect(await t.decide(request([github]), running)).toEqual({ kind: "login", login: github });
    expect(t.questions).toEqual(Array(3).fill("Send which login [1, d, n, s]? "));
    expect(t.shown()).toContain("1) GitHub — octocat");
    expect(t.shown()).not.toContain("Example");
  });

  it("offers every login when none matches", async () => {
    const t = script(["2"]);
    expect(await t.decide(request([]), running)).toEqual({ kind: "login", login: github });
    expect(t.shown()).toMatch(/No login matches[^\n]*\n {2}1\) Example — alice\n {2}2\) GitHub — octocat/);
    expect(t.questions).toEqual(["Send which login [1-2, d, n, s]? "]);
  });

  it.each([
    ["d", { kind: "deny" }],
    ["n", { kind: "not-found" }],
    ["s", { kind: "silent" }],
    [null, { kind: "silent" }],
  ])("answers %j with %j", async (answer, choice) => {
    expect(await script([answer]).decide(request([github]), running)).toEqual(choice);
  });

  it("never shows a password", async () => {
    const t = script(["d"]);
    await t.decide(request([]), running);
    expect(t.shown()).not.toMatch(/pw-\d/);
  });

  it("asks nothing once the phone is stopping", async () => {
    const stop = new AbortController();
    stop.abort();
    const t = script(["1"]);
    expect(await t.decide(request([github]), stop.signal)).toEqual({ kind: "silent" });
    expect(t.questions).toEqual([]);
  });
});

describe("lineReader", () => {
  it("hands out lines typed before and after each question, then null at the end", async () => {
    const input = new PassThrough();
    const output = new PassThrough();
    const reader = lineReader(input, output);
    input.write("early\n");
    await new Promise((r) => setImmediate(r));
    expect(await reader.ask("first? ")).toBe("early");
    const second = reader.ask("second? ");
    input.write("late\n");
    expect(await second).toBe("late");
    const third = reader.ask("third? ");
    input.end();
    expect(await third).toBeNull();
    expect(await reader.ask("after? ")).toBeNull();
    expect(output.read()?.toString()).toBe("first? second? third? after? ");
  });
});
