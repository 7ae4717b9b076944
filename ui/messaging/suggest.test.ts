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
