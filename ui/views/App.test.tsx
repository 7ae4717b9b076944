// @vitest-environment happy-dom
import { render } from "preact";
import { afterEach, describe, expect, it } from "vitest";
import { App } from "./App";

describe("App", () => {
  let container: HTMLDivElement | undefined;

  afterEach(() => {
    if (container) {
      render(null, container);
      container.remove();
      container = undefined;
    }
  });

  it("shows the product name as the card heading", () => {
    container = document.createElement("div");
    document.body.append(container);
    render(<App />, container);
    expect(container.querySelector("h1")?.textContent).toBe("Quib Security");
  });
});
