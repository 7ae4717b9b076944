// @vitest-environment happy-dom
import { describe, expect, it, vi } from "vitest";
import type { RequestState } from "../messaging";
import { phoneEntry } from "../messaging/testing/fixtures";
import { parseOtpSource, totpNow } from "./otp";
import { rememberQuery } from "./recent";
import { PLACEHOLDER, QUERY_LABEL, RequestView, type RequestViewProps } from "./RequestView";
import { ScriptedHost, advance, button, click, mount, type, viewScratch } from "./testing/host";

const PERIOD_START = 1_700_000_010_000; // a multiple of 30 s
let host: ScriptedHost;
let unmount: (() => void) | undefined;

viewScratch((fresh) => (host = fresh), { now: PERIOD_START });

async function show(request: RequestState, query = "") {
  const props: RequestViewProps = {
    master: phoneEntry({ label: "Pixel" }),
    request,
    query,
    setQuery: vi.fn(),
    ask: vi.fn(),
    cancelRequest: vi.fn(),
    closePopup: vi.fn(),
    openSettings: vi.fn(),
  };
  const mounted = await mount(<RequestView {...props} />);
  unmount = mounted.unmount;
  return { root: mounted.container, props };
}

const body = (root: HTMLElement) => root.querySelector(".body")!;
const line = (root: HTMLElement) => body(root).querySelector("p.small:not([hidden])");

describe("RequestView", () => {
  it("shows the linked phone in the header and opens the settings from the gear", async () => {
    const { root, props } = await show({ kind: "idle" });
    expect(root.querySelector(".header .name")?.textContent).toBe("Quib");
    expect(root.querySelector(".header .sub")?.textContent).toBe("Linked to Pixel");
    await click(root.querySelector<HTMLButtonElement>('.iconbtn[title="Settings"]')!);
    expect(props.openSettings).toHaveBeenCalledOnce();
  });

  it("labels the query field and announces the message line politely", async () => {
    const { root } = await show({ kind: "denied", query: "acme" });
    expect(line(root)?.getAttribute("role")).toBe("status");
    expect(line(root)?.getAttribute("aria-live")).toBe("polite");
    unmount?.();
    const { root: idle } = await show({ kind: "idle" });
    const input = idle.querySelector<HTMLInputElement>("input.query")!;
    expect(input.getAttribute("aria-label")).toBe(QUERY_LABEL);
  });

  it.each<[string, RequestState, string | null, string | null, boolean]>([
    ["idle", { kind: "idle" }, null, null, true],
    ["input without a suggestion", { kind: "input", suggestion: "", source: "none" }, "Type the site or app you need a login for.", "muted small", true],
    ["input with a suggestion", { kind: "input", suggestion: "code", source: "app" }, null, null, true],
    ["not found", { kind: "not-found", query: "acme" }, "No login for “acme” on your phone.", "muted small", true],
    ["no master", { kind: "no-master" }, "Not linked to a phone.", "danger small", false],
    ["denied", { kind: "denied", query: "acme" }, "Declined on your phone.", "danger small", false],
    ["timeout", { kind: "timeout", query: "acme" }, "No response — is Quib open on your phone?", "muted small", false],
    ["error", { kind: "error", query: "acme", message: "Couldn’t reach your phone." }, "Couldn’t reach your phone.", "danger small", false],
  ])("%s: message line and input row", async (_name, request, text, classes, withInput) => {
    const { root } = await show(request);
    expect(line(root)?.textContent ?? null).toBe(text);
    expect(line(root)?.className ?? null).toBe(classes);
    const input = root.querySelector<HTMLInputElement>("input.query");
    expect(input !== null).toBe(withInput);
    if (input) {
      expect(input.placeholder).toBe(PLACEHOLDER);
      expect(button(root, "Ask my phone").className).toBe("big");
    }
  });

  it("reading shows a spinner and what it is doing", async () => {
    const { root } = await show({ kind: "reading" });
    expect(root.querySelector(".spinner")).not.toBeNull();
    expect(body(root).textContent).toBe("Checking what you’re on…");
  });

  it("requesting names the query and can be cancelled", async () => {
    const { root, props } = await show({ kind: "requesting", query: "github.com" });
    expect(root.querySelector(".spinner")).not.toBeNull();
    expect(root.querySelector(".strong")?.textContent).toBe("Approve on your phone");
    expect(root.querySelector(".waiting .muted.small")?.textContent).toBe(
      "asking for github.com — pick it and confirm with a fingerprint",
    );
    expect(root.querySelector(".waiting b")?.textContent).toBe("github.com");
    const cancel = button(root, "Cancel");
    expect(cancel.className).toBe("ghost");
    await click(cancel);
    expect(props.cancelRequest).toHaveBeenCalledOnce();
  });

  it("asks with Enter and the button, which is disabled for a blank query", async () => {
    const blank = await show({ kind: "idle" }, "  ");
    expect(button(blank.root, "Ask my phone").disabled).toBe(true);
    unmount?.();
    const { root, props } = await show({ kind: "idle" }, "slack");
    const input = root.querySelector<HTMLInputElement>("input.query")!;
    await type(input, "slack2");
    expect(props.setQuery).toHaveBeenCalledWith("slack2");
    input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    await click(button(root, "Ask my phone"));
    expect(props.ask).toHaveBeenCalledTimes(2);
    expect(props.ask).toHaveBeenCalledWith("slack");
  });

  it("focuses the field 30 ms after the input state shows", async () => {
    const { root } = await show({ kind: "input", suggestion: "", source: "none" });
    const input = root.querySelector("input.query");
    await advance(29);
    expect(document.activeElement).not.toBe(input);
    await advance(1);
    expect(document.activeElement).toBe(input);
  });

  it("lists recent queries; a click asks again", async () => {
    rememberQuery("github.com");
    rememberQuery("slack");
    const { root, props } = await show({ kind: "denied", query: "x" });
    expect(root.querySelector(".divider")).not.toBeNull();
    const items = [...root.querySelectorAll<HTMLButtonElement>(".recent-item")];
    expect(items.map((i) => i.textContent)).toEqual(["slack", "github.com"]);
    expect(items[0]!.querySelector(".dot")).not.toBeNull();
    await click(items[1]!);
    expect(props.ask).toHaveBeenCalledWith("github.com");
  });
});

describe("the approved card", () => {
  const approved = (cred: Record<string, unknown>, autoCopied = true): RequestState => ({
    kind: "approved",
    query: "github.com",
    cred: { ok: true, ...cred },
    autoCopied,
  });
  const field = (root: HTMLElement, label: string) =>
    [...root.querySelectorAll<HTMLElement>(".field")].find((f) => f.querySelector(".k")?.textContent === label);
  const message = (root: HTMLElement) => root.querySelector(".approved > p.muted.small")?.textContent ?? "";

  it("shows the login with the password hidden, and Show and Hide toggle it", async () => {
    const { root } = await show(approved({ title: "GitHub", username: "octo", password: "pw" }));
    expect(root.querySelector(".approved .title")?.textContent).toBe("GitHub");
    expect(field(root, "Username")!.querySelector(".v")!.textContent).toBe("octo");
    const password = field(root, "Password")!;
    expect(password.querySelector(".v.mono")!.textContent).toBe("••••••••••");
    await click(button(password, "Show"));
    expect(password.querySelector(".v")!.textContent).toBe("pw");
    expect(button(password, "Hide").className).toBe("ghost chip");
    await click(button(password, "Hide"));
    expect(password.querySelector(".v")!.textContent).toBe("••••••••••");
    expect(message(root)).toBe("Password copied — clears from the clipboard shortly.");
  });

  it("falls back to the query and dashes, with copying disabled, when the phone sent little", async () => {
    const { root } = await show(approved({}, false));
    expect(root.querySelector(".approved .title")?.textContent).toBe("github.com");
    expect(field(root, "Username")!.querySelector(".v")!.textContent).toBe("—");
    expect(button(field(root, "Username")!, "Copy").disabled).toBe(true);
    expect(button(field(root, "Password")!, "Copy").disabled).toBe(true);
    await click(button(root, "Show"));
    expect(field(root, "Password")!.querySelector(".v")!.textContent).toBe("—");
    expect(message(root)).toBe("");
    expect(field(root, "Two-factor code")).toBeUndefined();
  });

  it.each([
    ["Username", "octo", "Username copied — clears shortly."],
    ["Password", "pw", "Password copied — clears shortly."],
  ])("copies the %s and says so", async (label, value, text) => {
    const { root } = await show(approved({ username: "octo", password: "pw" }, false));
    await click(button(field(root, label)!, "Copy"));
    await advance();
    expect(host.copied).toEqual([value]);
    expect(message(root)).toBe(text);
  });

  it("a failed copy changes nothing", async () => {
    host.overrides.set("copy_secret", () => {
      throw { kind: "other", message: "clipboard: busy" };
    });
    const { root } = await show(approved({ username: "octo" }, false));
    await click(button(field(root, "Username")!, "Copy"));
    await advance();
    expect(message(root)).toBe("");
    expect(button(field(root, "Username")!, "Copy").disabled).toBe(false);
  });

  it("Done closes the popup", async () => {
    const { root, props } = await show(approved({ password: "pw" }));
    const done = button(root, "Done");
    expect(done.className).toBe("secondary");
    await click(done);
    expect(props.closePopup).toHaveBeenCalledOnce();
  });

  describe("the two-factor code", () => {
    const SECRET = "JBSWY3DPEHPK3PXP";
    const otpField = (root: HTMLElement) => field(root, "Two-factor code")!;
    const shown = (root: HTMLElement) => otpField(root).querySelector(".otp")!;
    const left = (root: HTMLElement) => otpField(root).querySelector(".left")!.textContent;

    it("counts down every second, turns red at 5 s and shows the next code with the new period", async () => {
      vi.setSystemTime(PERIOD_START + 24_000);
      const config = parseOtpSource(SECRET)!;
      const { root } = await show(approved({ totp: SECRET }));
      expect(left(root)).toBe("6s");
      expect(shown(root).classList.contains("danger")).toBe(false);
      await advance(1000);
      expect(left(root)).toBe("5s");
      expect(shown(root).classList.contains("danger")).toBe(true);
      await advance(3000);
      expect(left(root)).toBe("2s");
      const code = totpNow(config, Date.now()).code;
      expect(shown(root).textContent).toBe(`${code.slice(0, 3)} ${code.slice(3)}`);
      await advance(2000);
      expect(left(root)).toBe("30s");
      expect(shown(root).classList.contains("danger")).toBe(false);
      expect(shown(root).textContent!.replace(" ", "")).toBe(totpNow(config, Date.now()).code);
      expect(shown(root).textContent!.replace(" ", "")).not.toBe(code);
    });

    it("splits seven digits four and three and copies the code without the space", async () => {
      const uri = `otpauth://totp/x?secret=${SECRET}&digits=7`;
      const { root } = await show(approved({ totp: uri }));
      expect(shown(root).textContent).toMatch(/^\d{4} \d{3}$/);
      await click(button(otpField(root), "Copy"));
      await advance();
      expect(host.copied).toEqual([shown(root).textContent!.replace(" ", "")]);
      expect(message(root)).toBe("Code copied — clears shortly.");
    });

    it.each([
      ["a counter-based URI", "otpauth://hotp/x?secret=" + SECRET],
      ["a one-character secret, no byte once decoded", "A"],
      ["a secret that is not text", 42],
    ])("is left out, and the login still shows, for %s", async (_name, totp) => {
      const { root } = await show(approved({ username: "octo", totp: totp as string }));
      expect(field(root, "Two-factor code")).toBeUndefined();
      expect(field(root, "Username")!.querySelector(".v")!.textContent).toBe("octo");
      expect(button(root, "Done")).toBeDefined();
    });
  });
});
