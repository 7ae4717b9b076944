import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { suggestTarget, type ForegroundContext } from "./suggest.js";

const ctx = (process: string, title = "", url: string | null = ""): ForegroundContext => ({ process, title, url });

describe("suggestTarget", () => {
  it.each<[string, ForegroundContext | null, string, string]>([
    ["a browser address: scheme, www. and path go", ctx("Chrome.EXE", "Log in", "https://www.example.org/login"), "example.org", "browser-url"],
    ["an address keeps its case and port", ctx("firefox", "", "HTTP://WWW.Intra.Example.com:8443?x=1#y"), "Intra.Example.com:8443", "browser-url"],
    ["an address without a dot falls back to the title", ctx("chrome.exe", "Grafana - Google Chrome", "localhost:3000/x"), "grafana", "browser-title"],
    ["title: counter, browser name and repeated words", ctx("chrome.exe", "(3) Inbox - Example · Example - Google Chrome"), "example", "browser-title"],
    ["title: only stop words", ctx("msedge.exe", "Sign in to your account"), "", "none"],
    ["title: stop words around the name, Firefox suffix", ctx("firefox.exe", "Dashboard | Acme Portal — Mozilla Firefox"), "acme", "browser-title"],
    ["title: Edge with one character between its words", ctx("msedge.exe", "Billing • Contoso - Microsoft\u200bEdge"), "contoso", "browser-title"],
    ["browser names match in any case, with their variants", ctx("Google Chrome Canary", "Issues: GitHub"), "github", "browser-title"],
    ["a Linux browser executable", ctx("firefox-esr", "Pull requests · acme/widgets"), "widgets", "browser-title"],
    ["an empty title in a browser", ctx("vivaldi-bin", ""), "", "none"],
    ["title: Chromium suffix, no address read", ctx("chromium", "Acme Bank - Chromium", null), "bank", "browser-title"],
    ["title: nothing but the Chromium suffix", ctx("chromium", "Welcome - Chromium", null), "", "none"],
    ["this app, whatever it shows", ctx("quib-desktop.exe", "GitHub", "https://github.com"), "", "none"],
    ["this app in another spelling", ctx("QuibSecurity"), "", "none"],
    ["this app with a bare separator", ctx("quib_"), "", "none"],
    ["a name that only starts like this app", ctx("quibble.exe"), "quibble", "app"],
    ["an application", ctx("Code.exe", "main.ts — project"), "code", "app"],
    ["an application with an address that has a host", ctx("Slack.exe", "", "app.slack.com/client"), "app.slack.com", "browser-url"],
    ["an empty process", ctx("", "GitHub", "https://github.com"), "", "none"],
    ["no context", null, "", "none"],
  ])("%s", (_name, context, suggestion, source) => {
    expect(suggestTarget(context)).toEqual({ suggestion, source });
  });
});

describe("suggestTarget on any context", () => {
  const browsers = ["chrome.exe", "Google Chrome Beta", "msedge", "firefox", "Brave Browser", "safari technology preview"];
  const text = fc.oneof(fc.string(), fc.string({ unit: "binary" }), fc.constantFrom("", "quib", "Quib-Desktop", "quib_", ...browsers));
  const address = fc.oneof(fc.webUrl(), fc.string(), fc.constantFrom("", "localhost:3000", "https://www.example.org/x"));
  const context = fc.oneof(
    fc.record({ process: text, title: text, url: fc.oneof(address, fc.constant(null)) }),
    fc.jsonValue(),
    fc.record({ process: fc.jsonValue(), title: fc.jsonValue(), url: fc.jsonValue() }, { requiredKeys: [] }),
  );
  const separators = /[\s\-–—_|·•:,./]/;

  it("never throws, and gives one word of a kind it names", () => {
    fc.assert(
      fc.property(context, (value) => {
        const { suggestion, source } = suggestTarget(value as ForegroundContext);
        expect(typeof suggestion).toBe("string");
        expect(suggestion === "").toBe(source === "none");
        if (source === "browser-title") {
          expect(suggestion).toBe(suggestion.toLowerCase());
          expect(suggestion).not.toMatch(separators);
        }
        if (source === "browser-url") expect(suggestion).toContain(".");
        if (source === "app") expect(suggestion).toBe((value as ForegroundContext).process.replace(/\.exe$/i, "").trim().toLowerCase());
      }),
    );
  });

  it("never suggests this app itself, whatever the window shows", () => {
    const own = fc.tuple(fc.constantFrom("quib", "QUIB", "Quib"), fc.constantFrom("", "-", "_", " "), fc.constantFrom("", "desktop", "Security"), fc.constantFrom("", ".exe", ".EXE"));
    fc.assert(
      fc.property(own, text, address, ([name, sep, kind, exe], title, url) => {
        expect(suggestTarget({ process: ` ${name}${sep}${kind}${exe}`, title, url })).toEqual({ suggestion: "", source: "none" });
      }),
    );
  });
});
