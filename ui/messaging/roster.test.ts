import { describe, expect, it } from "vitest";
import { addRosterEntry, findMaster, loadRoster, touchRosterEntry, unpair, type RosterEntry } from "./roster.js";
import { FakeCore, settle } from "./testing/fake_core.js";
import { newPhoneEntry, phoneEntry } from "./testing/fixtures.js";

const NOW = 1_700_000_000_000;
const now = () => NOW;
const stored = (core: FakeCore): RosterEntry[] | null => (core.roster === null ? null : JSON.parse(core.roster));

describe("loadRoster and findMaster", () => {
  it.each([
    ["not JSON", "plain words"],
    ["an object", '{"role":"master"}'],
    ["a number", "42"],
  ])("read a stored text that is %s as an empty roster", async (_, text) => {
    const core = new FakeCore();
    core.roster = text;
    expect(await loadRoster(core.invoke)).toEqual([]);
    expect(await findMaster(core.invoke)).toBeUndefined();
  });

  it("read a failing roster_load as an empty roster", async () => {
    const core = new FakeCore();
    core.failing.set("roster_load", { kind: "keyring", message: "keyring: locked" });
    expect(await loadRoster(core.invoke)).toEqual([]);
    expect(await findMaster(core.invoke)).toBeUndefined();
  });

  it("take the first of two masters and pass over other roles", async () => {
    const core = new FakeCore();
    const first = phoneEntry({ label: "first" });
    core.roster = JSON.stringify([phoneEntry({ role: "slave" }), first, phoneEntry({ label: "second" })]);
    expect(await findMaster(core.invoke)).toEqual(first);
  });
});

describe("addRosterEntry", () => {
  it("replaces an entry with the same public key, puts the new one last and shows it in the tray", async () => {
    const core = new FakeCore();
    const old = phoneEntry({ publicKey: "same", lastSeenAt: NOW - 5 });
    const other = phoneEntry({ publicKey: "other", role: "slave" });
    core.roster = JSON.stringify([old, other]);

    const added = await addRosterEntry(core.invoke, newPhoneEntry({ publicKey: "same", label: "Pixel" }), { now });

    expect(stored(core)).toEqual([other, added]);
    expect(added).not.toHaveProperty("lastSeenAt");
    expect(added.pairedAt).toBe(NOW);
    expect(added.capabilities).toEqual({
      ping: true,
      pong: true,
      "credential-request": true,
      "credential-response": true,
      "clip-key": true,
    });
    expect(core.trayStatus).toEqual(["Linked to Pixel"]);
  });

  it("keeps capabilities it is given", async () => {
    const core = new FakeCore();
    const added = await addRosterEntry(core.invoke, newPhoneEntry({ capabilities: { ping: true } }), { now });
    expect(stored(core)![0]!.capabilities).toEqual({ ping: true });
    expect(added.capabilities).toEqual({ ping: true });
  });

  it("reports a failed save and then leaves the tray alone", async () => {
    const core = new FakeCore();
    core.failing.set("roster_save", { kind: "keyring", message: "keyring: denied" });
    await expect(addRosterEntry(core.invoke, newPhoneEntry(), { now })).rejects.toEqual({
      kind: "keyring",
      message: "keyring: denied",
    });
    expect(core.commands()).not.toContain("set_tray_status");
  });

  it("reports a failed tray update after saving", async () => {
    const core = new FakeCore();
    core.failing.set("set_tray_status", "Command set_tray_status not found");
    await expect(addRosterEntry(core.invoke, newPhoneEntry(), { now })).rejects.toBe("Command set_tray_status not found");
    expect(stored(core)).toHaveLength(1);
  });
});

describe("touchRosterEntry", () => {
  it("stamps every entry with that public key and no other", async () => {
    const core = new FakeCore();
    const a = phoneEntry({ publicKey: "a" });
    const b = phoneEntry({ publicKey: "b" });
    core.roster = JSON.stringify([a, b]);
    await touchRosterEntry(core.invoke, "a", { now });
    expect(stored(core)).toEqual([{ ...a, lastSeenAt: NOW }, b]);
  });

  it("does not write over the stored roster when it could not be read", async () => {
    const core = new FakeCore();
    core.roster = JSON.stringify([phoneEntry({ publicKey: "a" })]);
    core.failing.set("roster_load", { kind: "keyring", message: "keyring: busy" });
    await touchRosterEntry(core.invoke, "a", { now });
    expect(core.commands()).not.toContain("roster_save");
  });
});

describe("unpair", () => {
  it("clears the roster even when clearing the clipboard group fails", async () => {
    const core = new FakeCore();
    core.roster = JSON.stringify([phoneEntry()]);
    core.group = "{}";
    core.failing.set("clip_group_clear", { kind: "keyring", message: "keyring: denied" });
    await expect(unpair(core.invoke)).resolves.toBeUndefined();
    expect(core.roster).toBeNull();
    expect(core.commands()).toEqual(["roster_clear", "clip_group_clear"]);
  });

  it("reports a failure to clear the roster", async () => {
    const core = new FakeCore();
    core.failing.set("roster_clear", { kind: "keyring", message: "keyring: denied" });
    await expect(unpair(core.invoke)).rejects.toMatchObject({ kind: "keyring" });
  });
});

describe("roster updates never interleave", () => {
  /**
   * Finishes every waiting call, always preferring anything over a save,
   * the order in which an unserialised touch would undo an unpair.
   */
  async function finishSavesLast(core: FakeCore): Promise<void> {
    for (;;) {
      await settle();
      if (core.pending.length === 0) return;
      const next = core.pending.find((p) => p.cmd !== "roster_save") ?? core.pending[0]!;
      core.release(next.cmd);
    }
  }

  it("an unpair that overlaps a lastSeenAt update waits for it and leaves no roster", async () => {
    const core = new FakeCore();
    core.roster = JSON.stringify([phoneEntry({ publicKey: "a" })]);
    core.held = true;

    const touch = touchRosterEntry(core.invoke, "a", { now });
    await settle();
    expect(core.pendingCommands()).toEqual(["roster_load"]);
    const unpaired = unpair(core.invoke);
    await settle();
    expect(core.pendingCommands()).toEqual(["roster_load"]);

    await finishSavesLast(core);
    await Promise.all([touch, unpaired]);
    expect(core.commands()).toEqual(["roster_load", "roster_save", "roster_clear", "clip_group_clear"]);
    expect(core.roster).toBeNull();
  });

  it("a lastSeenAt update queued behind an unpair finds nothing to touch", async () => {
    const core = new FakeCore();
    core.roster = JSON.stringify([phoneEntry({ publicKey: "a" })]);
    core.held = true;

    const unpaired = unpair(core.invoke);
    const touch = touchRosterEntry(core.invoke, "a", { now });
    await finishSavesLast(core);
    await Promise.all([touch, unpaired]);
    expect(core.commands()).toEqual(["roster_clear", "clip_group_clear", "roster_load"]);
    expect(core.roster).toBeNull();
  });

  it("a failed update does not stop the ones queued after it", async () => {
    const core = new FakeCore();
    core.failing.set("roster_clear", { kind: "keyring", message: "keyring: denied" });
    const unpaired = unpair(core.invoke);
    const added = addRosterEntry(core.invoke, newPhoneEntry(), { now });
    await expect(unpaired).rejects.toMatchObject({ kind: "keyring" });
    await expect(added).resolves.toMatchObject({ pairedAt: NOW });
  });
});
