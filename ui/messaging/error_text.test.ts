import { describe, expect, it } from "vitest";
import { errorText } from "./error_text";

class RelayError extends Error {}

describe("errorText", () => {
  describe("exceptions keep their message unchanged", () => {
    it.each<[string, unknown, string]>([
      ["Error", new Error("boom"), "boom"],
      ["Error subclass with surrounding spaces", new RelayError("  relay down \n"), "  relay down \n"],
      ["TypeError whose message starts with a tag", new TypeError("relay: x"), "relay: x"],
      ["Error with empty message", new Error(""), ""],
    ])("%s", (_name, input, expected) => {
      expect(errorText(input)).toBe(expected);
    });
  });

  describe("strings are trimmed but keep any tag", () => {
    it.each<[string, unknown, string]>([
      ["plain", "timed out", "timed out"],
      ["surrounding white space", " \t timed out\n", "timed out"],
      ["tag prefix is not removed", "  relay: x  ", "relay: x"],
      ["blank", "   ", ""],
    ])("%s", (_name, input, expected) => {
      expect(errorText(input)).toBe(expected);
    });
  });

  describe("objects with a message drop one leading tag", () => {
    it.each<[string, unknown, string]>([
      ["relay tag", { kind: "relay", message: "relay: 404 not found" }, "404 not found"],
      ["capital tag, several spaces", { kind: "keyring", message: "KEYRING:   locked" }, "locked"],
      ["mixed-case tag, no space", { message: "Crypto:bad mac" }, "bad mac"],
      ["json tag, tab after colon", { message: "json:\tunexpected end" }, "unexpected end"],
      ["base64 tag", { message: "base64: invalid padding" }, "invalid padding"],
      ["only the first tag goes", { message: "relay: json: bad body" }, "json: bad body"],
      ["no tag, trimmed", { message: "  vault unavailable  " }, "vault unavailable"],
      ["tag not at the start is kept", { message: "error relay: 500" }, "error relay: 500"],
      ["unknown tag is kept", { message: "socket: closed" }, "socket: closed"],
      ["tag without colon is kept", { message: "relay down" }, "relay down"],
      ["message that is only a tag", { message: "relay:  " }, ""],
    ])("%s", (_name, input, expected) => {
      expect(errorText(input)).toBe(expected);
    });
  });

  describe("anything else uses its text form", () => {
    it.each<[string, unknown, string]>([
      ["blank message", { kind: "relay", message: "   " }, "[object Object]"],
      ["non-string message", { message: 42 }, "[object Object]"],
      ["object with custom toString", { toString: () => "  custom  " }, "custom"],
      ["integer", 404, "404"],
      ["negative float", -1.5, "-1.5"],
      ["NaN", Number.NaN, "NaN"],
      ["boolean", false, "false"],
      ["null", null, ""],
      ["undefined", undefined, ""],
    ])("%s", (_name, input, expected) => {
      expect(errorText(input)).toBe(expected);
    });
  });
});
