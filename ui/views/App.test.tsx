// @vitest-environment happy-dom
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, describe, expect, it, vi } from "vitest";
import { App } from "./App";

function installCore(answers: Record<string, { ok: boolean; value?: unknown; error?: unknown }>) {
  window.webkit = {
    messageHandlers: {
      quib: {
        postMessage: async (message: string) => JSON.stringify(answers[JSON.parse(message).cmd]),
      },
    },
  };
}

describe("App", () => {
  let container: HTMLDivElement | undefined;

  afterEach(() => {
    if (container) {
      render(null, container);
      container.remove();
      container = undefined;
    }
    delete window.webkit;
  });

  async function mount() {
    container = document.createElement("div");
    document.body.append(container);
    await act(async () => {
      render(<App />, container!);
    });
    return (id: string) => container!.querySelector(`[data-testid="${id}"]`)?.textContent;
  }

  it("shows the device key the core answers and the views the tray asks for", async () => {
    installCore({ device_public_key: { ok: true, value: "QUp1…=" } });
    const text = await mount();
    expect(container!.querySelector("h1")?.textContent).toBe("Quib Security");
    await vi.waitFor(() => expect(text("device-key")).toBe("QUp1…="));
    window.__quibEvent?.("quib://view", "settings");
    await vi.waitFor(() => expect(text("last-view")).toBe("settings"));
  });

  it("shows the core's error without its tag", async () => {
    installCore({ device_public_key: { ok: false, error: { kind: "keyring", message: "keyring: locked" } } });
    const text = await mount();
    await vi.waitFor(() => expect(text("device-key")).toBe("locked"));
  });
});
