// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { appVersion, invoke, isWindowVisible, listen } from "./index";

// A stand-in for the web view's script message handlers with reply.
function installHost(answer: (handler: string, message: string) => string) {
  const posted: Array<[string, string]> = [];
  const make = (name: string) => ({
    postMessage: vi.fn(async (message: string) => {
      posted.push([name, message]);
      return answer(name, message);
    }),
  });
  window.webkit = { messageHandlers: { quib: make("quib"), quibHost: make("quibHost") } };
  return posted;
}

afterEach(() => {
  delete window.webkit;
});

describe("invoke", () => {
  it("posts the call as JSON and resolves with the value", async () => {
    const posted = installHost(() => JSON.stringify({ ok: true, value: { frames: [], cursor: 3 } }));
    await expect(invoke("relay_recv", { mailboxId: "m", after: 2 })).resolves.toEqual({ frames: [], cursor: 3 });
    expect(posted).toEqual([["quib", '{"cmd":"relay_recv","args":{"mailboxId":"m","after":2}}']]);
  });

  it.each([
    ["a core error object", { kind: "relay", message: "relay: 404 gone" }],
    ["the bridge's own text", "Command reset not found"],
  ])("rejects with %s", async (_name, error) => {
    installHost(() => JSON.stringify({ ok: false, error }));
    // A name the page does not know reaches the bridge only through an untyped call.
    await expect(invoke("reset" as "reset_all")).rejects.toEqual(error);
  });

  it("sends an empty argument object by default", async () => {
    const posted = installHost(() => '{"ok":true,"value":null}');
    await invoke("hide_popup");
    expect(JSON.parse(posted[0][1])).toEqual({ cmd: "hide_popup", args: {} });
  });

  it("fails clearly outside the app's web view", async () => {
    await expect(invoke("roster_load")).rejects.toThrow(/not reachable/);
  });
});

describe("listen", () => {
  it("delivers every emission to every listener in order until unlistened", () => {
    const seen: string[] = [];
    const stopA = listen("quib://view", (v) => seen.push(`a:${v}`));
    listen("quib://view", (v) => seen.push(`b:${v}`));
    listen("quib://lock", () => seen.push("lock"));
    window.__quibEvent?.("quib://view", "home");
    stopA();
    window.__quibEvent?.("quib://view", "get");
    window.__quibEvent?.("quib://lock", null);
    window.__quibEvent?.("quib://other", null);
    expect(seen).toEqual(["a:home", "b:home", "b:get", "lock"]);
  });

  it("keeps delivering when a listener throws", () => {
    const seen: unknown[] = [];
    const quiet = vi.spyOn(console, "error").mockImplementation(() => {});
    listen("quib://blur", () => {
      throw new Error("boom");
    });
    listen("quib://blur", (p) => seen.push(p));
    window.__quibEvent?.("quib://blur", null);
    expect(seen).toEqual([null]);
    quiet.mockRestore();
  });
});

describe("host queries", () => {
  it("asks for the version and the window's visibility", async () => {
    const posted = installHost((_h, query) => (query === "version" ? '"1.0.0"' : "true"));
    await expect(appVersion()).resolves.toBe("1.0.0");
    await expect(isWindowVisible()).resolves.toBe(true);
    expect(posted).toEqual([
      ["quibHost", "version"],
      ["quibHost", "visible"],
    ]);
  });
});
