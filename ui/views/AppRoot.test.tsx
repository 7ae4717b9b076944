// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { AppRoot } from "./AppRoot";
import { ScriptedHost, advance, button, click, mount, viewScratch } from "./testing/host";
import type { UnlockStanding } from "../host";

let host: ScriptedHost;

viewScratch((fresh) => (host = fresh), { now: 1_700_000_000_000 });

async function start() {
  const mounted = await mount(<AppRoot />);
  await advance();
  return mounted.container;
}

const emit = async (event: string, payload: unknown = null) => {
  window.__quibEvent?.(event, payload);
  await advance();
};
const pressEscape = async () => {
  document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
  await advance();
};
const headerName = (root: HTMLElement) => root.querySelector(".header .name")?.textContent;
const count = (cmd: string) => host.commands().filter((c) => c === cmd).length;

describe("AppRoot", () => {
  it("shows an empty card until the roster is read", async () => {
    let release!: (text: string) => void;
    host.overrides.set("roster_load", () => new Promise<string>((resolve) => (release = resolve)));
    const { container } = await mount(<AppRoot />);
    expect(container.innerHTML).toBe('<div class="app"></div>');
    release("[]");
    await advance();
    expect(headerName(container)).toBe("Pair with your phone");
  });

  it("shows pairing without a phone whatever view the tray asks for, with the close button", async () => {
    const root = await start();
    await emit("quib://view", "settings");
    expect(headerName(root)).toBe("Pair with your phone");
    expect(root.querySelector(".app > .close-x")?.getAttribute("title")).toBe("Close");
  });

  it("follows the tray's view events", async () => {
    host.pair();
    const root = await start();
    expect(headerName(root)).toBe("Quib");
    await emit("quib://view", "settings");
    expect(headerName(root)).toBe("Settings");
    await emit("quib://view", "home");
    expect(headerName(root)).toBe("Quib");
    await emit("quib://view", "settings");
    await emit("quib://view", "get");
    expect(headerName(root)).toBe("Quib");
    expect(root.textContent).toContain("Type the site or app you need a login for.");
  });

  it.each([
    ["dark", "dark"],
    ["light", "light"],
    ["system", null],
  ])("applies the stored theme %s at start", async (theme, attribute) => {
    host.settings.theme = theme;
    await start();
    expect(document.documentElement.getAttribute("data-theme")).toBe(attribute);
  });

  it("leaves the theme to the system when the settings cannot be read", async () => {
    host.overrides.set("settings_load", () => {
      throw { kind: "keyring", message: "keyring: locked" };
    });
    await start();
    expect(document.documentElement.hasAttribute("data-theme")).toBe(false);
  });

  describe("a locked keyring", () => {
    const LOCKED = { kind: "keyring", message: "keyring: Couldn't access platform secure storage: the collection is locked" };
    // The keyring: locked until the test unlocks it; keyring_unlock reports
    // where the desktop's prompt stands, and asking again starts a new one.
    function lockKeyring() {
      let locked = true;
      let standing: UnlockStanding = { state: "waiting" };
      host.overrides.set("roster_load", () => {
        if (locked) throw LOCKED;
        return host.core.roster ?? "[]";
      });
      host.overrides.set("keyring_unlock", (args) => {
        if (args.ask === true && standing.state !== "waiting") standing = { state: "waiting" };
        return standing;
      });
      return {
        unlock: async () => {
          locked = false;
          standing = { state: "unlocked" };
          await advance(500);
        },
        dismiss: async () => {
          standing = { state: "failed", message: "keyring: Couldn't access platform secure storage: the keyring was not unlocked" };
          await advance(500);
        },
      };
    }

    it("says so and waits for the unlock instead of offering to pair, then goes on", async () => {
      host.pair();
      const keyring = lockKeyring();
      const root = await start();
      expect(headerName(root)).toBe("Your keyring is locked");
      expect(root.textContent).toContain("Waiting for the keyring to be unlocked…");
      expect(root.querySelector(".code")).toBeNull();
      host.settings.theme = "dark";
      await keyring.unlock();
      expect(headerName(root)).toBe("Quib");
      expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    });

    it("offers to try again when the unlock is refused", async () => {
      host.pair();
      const keyring = lockKeyring();
      const root = await start();
      await keyring.dismiss();
      expect(root.textContent).toContain("The keyring is still locked. Couldn't access platform secure storage: the keyring was not unlocked");
      const asked = host.core.calls.filter((c) => c.cmd === "keyring_unlock" && c.args.ask === true).length;
      await click(button(root, "Try again"));
      expect(host.core.calls.filter((c) => c.cmd === "keyring_unlock" && c.args.ask === true).length).toBe(asked + 1);
      expect(root.textContent).toContain("Waiting for the keyring to be unlocked…");
      await keyring.unlock();
      expect(headerName(root)).toBe("Quib");
    });

    it("still offers pairing when only the roster entry is bad", async () => {
      host.overrides.set("roster_load", () => {
        throw { kind: "keyring", message: "keyring: Data is not UTF-8 encoded" };
      });
      const root = await start();
      expect(headerName(root)).toBe("Pair with your phone");
    });
  });

  describe("a request from the hotkey", () => {
    it("shows the popup, reads the context and asks the phone for the suggestion", async () => {
      host.pair();
      const root = await start();
      host.visible = false;
      await emit("quib://hotkey");
      expect(host.visible).toBe(true);
      expect(root.textContent).toContain("Checking what you’re on…");
      await emit("quib://context", { process: "firefox", title: "Sign in – Acme — Mozilla Firefox", url: "https://www.acme.com/login" });
      expect(root.textContent).toContain("Approve on your phone");
      expect(host.sentToPhone()).toMatchObject([{ type: "credential-request", payload: { query: "acme.com" } }]);
    });

    it.each([
      ["this app", { process: "quib-desktop", title: "Quib", url: "" }, ""],
      ["a tab whose title is only stop words", { process: "chrome", title: "Sign in to your account", url: "" }, ""],
    ])("drops to the input state for %s", async (_name, context, value) => {
      host.pair();
      const root = await start();
      await emit("quib://hotkey");
      await emit("quib://context", context);
      expect(root.textContent).toContain("Type the site or app you need a login for.");
      expect(root.querySelector<HTMLInputElement>("input.query")?.value).toBe(value);
      expect(count("relay_send")).toBe(0);
    });

    it("ignores a context that comes without a hotkey, and a second one", async () => {
      host.pair();
      const root = await start();
      await emit("quib://context", { process: "Code.exe", title: "", url: "" });
      expect(count("relay_send")).toBe(0);
      await emit("quib://hotkey");
      await emit("quib://context", { process: "Code.exe", title: "", url: "" });
      await emit("quib://context", { process: "Slack.exe", title: "", url: "" });
      expect(host.sentToPhone().map((m) => m.payload)).toEqual([{ query: "code" }]);
      expect(root.textContent).toContain("asking for code");
    });
  });

  it("brings a hidden popup back on approval and remembers the query", async () => {
    host.pair();
    const root = await start();
    await emit("quib://view", "get");
    await click(button(root, "Ask my phone")); // disabled: nothing typed
    expect(count("relay_send")).toBe(0);
    const field = root.querySelector<HTMLInputElement>("input.query")!;
    field.value = "GitHub";
    field.dispatchEvent(new Event("input", { bubbles: true }));
    await advance();
    await click(button(root, "Ask my phone"));
    await advance();
    const [request] = host.sentToPhone();
    host.visible = false;
    host.phoneSends("credential-response", { ok: true, title: "GitHub", username: "octo", password: "pw" }, request!.id);
    await advance(900);
    expect(root.textContent).toContain("Password copied — clears from the clipboard shortly.");
    expect(host.visible).toBe(true);
    expect(JSON.parse(localStorage.getItem("quib.recent")!)).toEqual(["github"]);
  });

  it("Escape hides the popup, cancels the request and returns to the request view next time", async () => {
    host.pair();
    const root = await start();
    await emit("quib://hotkey");
    await emit("quib://context", { process: "Code.exe", title: "", url: "" });
    await advance(1800);
    await emit("quib://view", "settings");
    await pressEscape();
    expect(host.visible).toBe(false);
    const polls = count("relay_recv");
    await advance(5000);
    expect(count("relay_recv")).toBe(polls);
    await emit("quib://view", "home");
    expect(headerName(root)).toBe("Quib");
    expect(root.querySelector("input.query")).not.toBeNull();
  });

  it("the lock event cancels the request and hides the popup", async () => {
    host.pair();
    const root = await start();
    await emit("quib://hotkey");
    await emit("quib://context", { process: "Code.exe", title: "", url: "" });
    await emit("quib://lock");
    expect(host.visible).toBe(false);
    expect(root.textContent).not.toContain("Approve on your phone");
    const polls = count("relay_recv");
    await advance(5000);
    expect(count("relay_recv")).toBe(polls);
  });

  it("the close button and Cancel stop a request", async () => {
    host.pair();
    const root = await start();
    await emit("quib://hotkey");
    await emit("quib://context", { process: "Code.exe", title: "", url: "" });
    await click(button(root, "Cancel"));
    expect(root.querySelector("input.query")?.getAttribute("placeholder")).toBe("site or app — e.g. yahoo, github, slack");
    await click(button(root, "Close"));
    expect(host.visible).toBe(false);
  });

  it("the tray's get switches to the input state while a running request may still answer", async () => {
    host.pair();
    const root = await start();
    await emit("quib://hotkey");
    await emit("quib://context", { process: "Code.exe", title: "", url: "" });
    const [request] = host.sentToPhone();
    await emit("quib://view", "get");
    expect(root.textContent).toContain("Type the site or app you need a login for.");
    host.phoneSends("credential-response", { ok: false, error: "denied" }, request!.id);
    await advance(900);
    expect(root.textContent).toContain("Declined on your phone.");
  });

  it.each([
    ["unpairing", "Unpair this PC"],
    ["a reset", "Reset this PC"],
  ])("after %s and a new pairing, the last approved login is gone", async (_name, action) => {
    window.confirm = () => true;
    const root = await start();
    const pairAnew = async () => {
      await advance();
      const code = root.querySelector(".code")!.textContent!;
      const offeredKey = host.slaveHello(code)!.devicePublicKey;
      host.phoneJoins(code);
      await advance(800);
      await click(button(root, "Yes, it matches"));
      await advance();
      return offeredKey;
    };
    const firstKey = await pairAnew();
    const field = root.querySelector<HTMLInputElement>("input.query")!;
    field.value = "github";
    field.dispatchEvent(new Event("input", { bubbles: true }));
    await advance();
    await click(button(root, "Ask my phone"));
    await advance();
    host.phoneSends("credential-response", { ok: true, title: "GitHub", username: "octo", password: "pw" }, host.sentToPhone()[0]!.id);
    await advance(900);
    expect(root.textContent).toContain("octo");

    await click(button(root, "Settings"));
    await advance();
    await click(button(root, action));
    await advance();
    expect(headerName(root)).toBe("Pair with your phone");
    const secondKey = await pairAnew();
    expect(headerName(root)).toBe("Quib");
    expect(root.textContent).not.toContain("octo");
    expect(root.querySelector("input.query")?.getAttribute("value") ?? "").toBe("");
    // A reset made a new device key, and the new pairing offers it.
    expect(secondKey === firstKey).toBe(action === "Unpair this PC");
    expect(secondKey).toBe(host.core.devicePublicKey);
  });

  it("a cancelled request's answer never shows, though it arrives in a read under way", async () => {
    host.pair();
    const root = await start();
    await emit("quib://hotkey");
    await emit("quib://context", { process: "Code.exe", title: "", url: "" });
    const [request] = host.sentToPhone();
    host.core.held = true;
    await advance(900);
    await click(button(root, "Cancel"));
    host.phoneSends("credential-response", { ok: true, username: "octo", password: "pw" }, request!.id);
    for (const cmd of host.core.pendingCommands()) host.core.release(cmd);
    host.core.held = false;
    await advance(5_000);
    expect(root.textContent).not.toContain("octo");
    expect(host.copied).toEqual([]);
    expect(root.querySelector("input.query")).not.toBeNull();
  });
});
