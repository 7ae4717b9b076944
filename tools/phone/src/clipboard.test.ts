import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { openClipItem, sealClipItem, type ClipItemRecord } from "../../../ui/clipsync/item.js";
import { bytesToBase64, systemSleep, type Invoke } from "../../../ui/messaging/index.js";
import { clipGroupOf, listClips, shareClip, stayPresent, PRESENCE_RENEW_MS } from "./clipboard.js";
import type { PhoneEvent } from "./events.js";
import { createPhoneInvoke } from "./phone_core.js";
import { RelayClient, type Fetch } from "./relay_client.js";
import type { PhoneState, StateFile } from "./state.js";

const group = { groupId: "grp", cgk: bytesToBase64(new Uint8Array(32).fill(8)), keyEpoch: 2 };
const PHONE_KEY = "phone-key";

/** The relay's clipboard calls in memory, as the phone's commands reach them. */
function clipRelay() {
  const items: ClipItemRecord[] = [];
  const calls: string[] = [];
  let present = 1;
  const invoke = (async (cmd: string, args: Record<string, unknown> = {}) => {
    calls.push(`${cmd} ${JSON.stringify(args.on ?? args.groupId ?? "")}`);
    if (cmd === "clip_presence") return args.on ? ++present : --present;
    if (cmd === "clip_put") {
      items.push({ ...(args.item as ClipItemRecord), origin: PHONE_KEY, createdAt: 1, expiresAt: Date.now() + 60_000 });
      return null;
    }
    if (cmd === "clip_list") return items;
    throw new Error(`unexpected ${cmd}`);
  }) as Invoke;
  return { invoke, items, calls };
}

describe("clipGroupOf", () => {
  const state = (ids: string[]): PhoneState => ({
    version: 1,
    roster: [],
    cursors: {},
    clipGroups: Object.fromEntries(ids.map((id) => [id, { cgk: group.cgk, keyEpoch: 1 }])),
  });
  it.each([
    ["no group handed out", [], undefined, /no clipboard group yet/],
    ["several groups and none named", ["a", "b"], undefined, /several clipboard groups \(a, b\)/],
    ["a group that is not known", ["a"], "b", /no clipboard group b/],
  ])("refuses %s", (_name, ids, wanted, message) => {
    expect(() => clipGroupOf(state(ids), wanted)).toThrow(message);
  });
  it.each([
    ["the only group", ["a"], undefined, "a"],
    ["the named group", ["a", "b"], "b", "b"],
  ])("takes %s", (_name, ids, wanted, id) => {
    expect(clipGroupOf(state(ids), wanted)).toEqual({ groupId: id, cgk: group.cgk, keyEpoch: 1 });
  });
});

describe("sharing", () => {
  it.each([
    ["a text", { kind: "text", text: "from the phone" }],
    ["an image", { kind: "image", imageB64: "iVBORw0KGgo=" }],
  ] as const)("puts %s sealed under the group's key and epoch", async (_name, content) => {
    const relay = clipRelay();
    const item = await shareClip(relay.invoke, group, content, { now: 36 ** 3 });
    expect(item).toMatchObject({ groupId: "grp", keyEpoch: 2, kind: content.kind });
    expect(item.itemId).toMatch(/^m-1000-[0-9a-z]{6}$/);
    expect(openClipItem(group.cgk, 2, relay.items[0]!.ciphertext!)).toEqual(content);
  });

  it("tells the group when a text is too large to share, without the text", async () => {
    const relay = clipRelay();
    const item = await shareClip(relay.invoke, group, { kind: "text", text: "x".repeat(65_537) });
    expect(item).toMatchObject({ kind: "unsynced", reason: "Too large" });
    expect(JSON.stringify(relay.items)).not.toContain("xxxx");
  });

  it("refuses an empty text", async () => {
    await expect(shareClip(clipRelay().invoke, group, { kind: "text", text: "" })).rejects.toThrow(/empty/);
  });
});

describe("listing", () => {
  it("opens the others' items, marks its own, and says which do not open", async () => {
    const relay = clipRelay();
    const other = { groupId: "grp", keyEpoch: 2, origin: "pc-key", createdAt: 5, expiresAt: 9 };
    relay.items.push(
      { ...other, itemId: "d-1", kind: "text", ciphertext: sealClipItem(group.cgk, 2, { kind: "text", text: "copied on the PC" }) },
      { ...other, itemId: "d-2", kind: "image", ciphertext: sealClipItem(group.cgk, 1, { kind: "image", imageB64: "old" }) },
      { ...other, itemId: "d-3", kind: "unsynced", reason: "Too large" },
    );
    await shareClip(relay.invoke, group, { kind: "text", text: "mine" });
    const listed = await listClips(relay.invoke, group, PHONE_KEY);
    expect(listed.map(({ itemId, kind, own, opened, text, reason }) => ({ itemId, kind, own, opened, text, reason }))).toEqual([
      { itemId: "d-1", kind: "text", own: false, opened: true, text: "copied on the PC", reason: undefined },
      { itemId: "d-2", kind: "image", own: false, opened: false, text: undefined, reason: undefined },
      { itemId: "d-3", kind: "unsynced", own: false, opened: false, text: undefined, reason: "Too large" },
      { itemId: listed[3]!.itemId, kind: "text", own: true, opened: true, text: "mine", reason: undefined },
    ]);
  });
});

describe("being present", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("announces presence, renews it every 20 s and leaves when stopped", async () => {
    const relay = clipRelay();
    const events: PhoneEvent[] = [];
    const stop = new AbortController();
    const done = stayPresent(relay.invoke, group, stop.signal, (e) => events.push(e), systemSleep, async (cmd, ...args) => {
      relay.calls.push("left through its own link");
      return relay.invoke(cmd, ...args);
    });
    await vi.advanceTimersByTimeAsync(PRESENCE_RENEW_MS * 2);
    expect(relay.calls).toEqual(["clip_presence true", "clip_presence true", "clip_presence true"]);
    stop.abort();
    await done;
    expect(relay.calls.slice(-2)).toEqual(["left through its own link", "clip_presence false"]);
    expect(events.map((e) => e.event)).toEqual(["present", "present", "present", "absent"]);
  });
});

describe("the clipboard relay calls", () => {
  function phoneWith(answer: string) {
    const bodies: { path: string; body: unknown }[] = [];
    const fetch: Fetch = async (url, init) => {
      bodies.push({ path: new URL(url).pathname, body: JSON.parse(new TextDecoder().decode(init.body as Uint8Array)) });
      return new Response(answer, { status: 200 });
    };
    const signer = { publicKey: "cGs=", sign: () => new Uint8Array(64) };
    const relay = new RelayClient({ baseUrl: "http://127.0.0.1:1", signer, fetch });
    const state = { deviceSigner: () => signer } as unknown as StateFile;
    return { invoke: createPhoneInvoke(relay, state), bodies };
  }

  it.each([
    ["clip_presence", { groupId: "g", on: false }, '{"onCount":3}', 3, "/clip/presence", { groupId: "g", on: false }],
    ["clip_presence", { groupId: "g", on: true }, '{"onCount":-1}', 0, "/clip/presence", { groupId: "g", on: true }],
    ["clip_list", { groupId: "g" }, "{}", [], "/clip/list", { groupId: "g" }],
    ["clip_list", { groupId: "g" }, '{"items":[{"itemId":"a"}]}', [{ itemId: "a" }], "/clip/list", { groupId: "g" }],
    ["clip_put", { item: { kind: "text", groupId: "g" } }, "", null, "/clip/put", { groupId: "g", kind: "text" }],
  ])("%s %j with the answer %s", async (cmd, args, answer, result, path, body) => {
    const phone = phoneWith(answer);
    // A table of several commands calls by name, as the bridge does.
    const byName = phone.invoke as (cmd: string, args: unknown) => Promise<unknown>;
    expect(await byName(cmd, args)).toEqual(result);
    expect(phone.bodies).toEqual([{ path, body }]);
  });
});
