import { describe, expect, it } from "vitest";
import { fileURLToPath } from "node:url";
import { loadVault, matchLogins, parseVault, type VaultLogin } from "./vault.js";

const login = (title: string, match: string[]): VaultLogin => ({ title, username: "u", password: "p", match });

const VAULT = [
  login("Example", ["example.com"]),
  login("GitHub", ["github.com", "github"]),
  login("GitHub Enterprise", ["git.corp.test"]),
  login("Local dev", ["localhost:3000"]),
  login("Visual Studio Code", ["code"]),
  login("Bank", []),
];

describe("matchLogins", () => {
  it.each([
    ["an exact host", "github.com", ["GitHub"]],
    ["an address with scheme, www, path and query", "https://www.GitHub.com/login?next=/", ["GitHub"]],
    ["a subdomain of a stored host", "gist.github.com", ["GitHub"]],
    ["a host with a port against the bare host", "example.com:8443", ["Example"]],
    ["a word that names a stored host", "example", ["Example"]],
    ["a title word with no terms", "bank", ["Bank"]],
    ["a host naming a title word", "bank.test", ["Bank"]],
    ["an exact term with a port", "localhost:3000", ["Local dev"]],
    ["an app name", "Code", ["Visual Studio Code"]],
    ["a word that is only a top-level domain", "com", []],
    ["another site", "gitlab.com", []],
    ["a word naming any label of a host", "corp", ["GitHub Enterprise"]],
    ["a parent of a stored host", "corp.test", []],
    ["title words only count without terms", "enterprise", []],
    ["an empty query", "   ", []],
  ])("%s: %s", (_name, query, titles) => {
    expect(matchLogins(VAULT, query).map((l) => l.title)).toEqual(titles);
  });

  it("puts the closest match first and keeps vault order among equals", () => {
    const vault = [
      login("word", ["example"]),
      login("parent host", ["example.com"]),
      login("exact", ["mail.example.com"]),
      login("parent host again", ["example.com"]),
    ];
    expect(matchLogins(vault, "mail.example.com").map((l) => l.title)).toEqual([
      "exact",
      "parent host",
      "parent host again",
      "word",
    ]);
    expect(matchLogins(vault, "example").map((l) => l.title)).toEqual(["word", "parent host", "exact", "parent host again"]);
  });
});

describe("parseVault", () => {
  it("reads logins, keeps totp when given and defaults match to none", () => {
    const vault = parseVault(
      JSON.stringify([
        { title: "A", username: "a", password: "pa", totp: "JBSWY3DPEHPK3PXP", match: ["a.test"] },
        { title: "B", username: "b", password: "pb" },
      ]),
    );
    expect(vault).toEqual([
      { title: "A", username: "a", password: "pa", totp: "JBSWY3DPEHPK3PXP", match: ["a.test"] },
      { title: "B", username: "b", password: "pb", match: [] },
    ]);
  });

  it.each([
    ["not JSON", "{", "is not JSON"],
    ["an object instead of a list", "{}", "must be a JSON list"],
    ["a login that is not an object", "[1]", "login 1 is not an object"],
    ["a missing password", '[{"title":"A","username":"a"}]', 'login 1 needs a text "password"'],
    ["a numeric totp", '[{"title":"A","username":"a","password":"p","totp":1}]', '"totp" must be a text'],
    ["match as a text", '[{"title":"A","username":"a","password":"p","match":"a.test"}]', '"match" must be a list'],
  ])("refuses %s", (_name, text, message) => {
    expect(() => parseVault(text, "v.json")).toThrow(message);
  });

  it("names the login but never shows its content", () => {
    const text = '[{"title":"A","username":"a","password":"hunter2","totp":7}]';
    expect(() => parseVault(text)).toThrow(expect.objectContaining({ message: expect.not.stringContaining("hunter2") }));
  });
});

describe("the demo vault", () => {
  const demo = loadVault(fileURLToPath(new URL("../demo-vault.json", import.meta.url)));

  it.each([
    ["example.com", "Example"],
    ["https://github.com/login", "GitHub"],
    ["github", "GitHub"],
    ["console.acme.test", "Acme Cloud Console"],
    ["code", "Visual Studio Code account"],
  ])("answers %s with %s", (query, title) => {
    expect(matchLogins(demo, query)[0]?.title).toBe(title);
  });

  it("has a login with a one-time code key URI and one with a bare secret", () => {
    expect(demo.map((l) => l.totp?.slice(0, 10))).toEqual([undefined, "otpauth://", "JBSWY3DPEH", undefined]);
  });
});
