// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { RECENT_KEY, loadRecent, rememberQuery } from "./recent";

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

describe("recent queries", () => {
  it("stores a query lower-cased and trimmed at the front", () => {
    rememberQuery("github");
    rememberQuery("  GitHub.COM ");
    expect(JSON.parse(localStorage.getItem(RECENT_KEY)!)).toEqual(["github.com", "github"]);
  });

  it("keeps the last six of seven distinct queries", () => {
    for (const q of ["a", "b", "c", "d", "e", "f", "g"]) rememberQuery(q);
    expect(loadRecent()).toEqual(["g", "f", "e", "d", "c", "b"]);
  });

  it("moves a repeated query to the front without a duplicate", () => {
    for (const q of ["a", "b", "c"]) rememberQuery(q);
    rememberQuery("A");
    expect(loadRecent()).toEqual(["a", "c", "b"]);
  });

  it("ignores a blank query", () => {
    rememberQuery("   ");
    expect(localStorage.getItem(RECENT_KEY)).toBeNull();
  });

  it.each([
    ["missing", null],
    ["not JSON", "{oops"],
    ["not an array", '{"a":1}'],
  ])("reads an empty list when the stored value is %s", (_name, stored) => {
    if (stored !== null) localStorage.setItem(RECENT_KEY, stored);
    expect(loadRecent()).toEqual([]);
  });

  it("reads only the first six of a longer stored list", () => {
    localStorage.setItem(RECENT_KEY, JSON.stringify(["1", "2", "3", "4", "5", "6", "7"]));
    expect(loadRecent()).toHaveLength(6);
  });

  it("survives a storage that fails", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    expect(loadRecent()).toEqual([]);
    expect(() => rememberQuery("x")).not.toThrow();
  });
});
