#!/usr/bin/env node
// The PC side of pairing and messaging, run in Node against the real core
// (each command is one quib-call) and the real relay, with quib-phone as the
// phone: both show the same comparison code, the PC stores the phone, a ping
// gets its pong and a login request gets the vault's login.
//
//   node tests/e2e/pairing_round_trip.test.mjs [BIN-DIR]     (default build/bin)
//
// With QUIB_E2E_RELAY_URL it uses that relay (or whatever answers there, such
// as a load balancer in front of several) instead of starting its own.
//
// It runs itself inside tests/lib/scratch_session.sh (private D-Bus session,
// gnome-keyring, scratch HOME) unless it is already in one. Ends with the
// line "N passed, N failed"; the exit status is non-zero when anything failed.

import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath, pathToFileURL } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const binDir = resolve(process.argv[2] ?? join(root, "build/bin"));

if (!process.env.QUIB_SCRATCH) {
  const run = spawnSync(join(root, "tests/lib/scratch_session.sh"), [process.execPath, fileURLToPath(import.meta.url), binDir], {
    stdio: "inherit",
  });
  process.exit(run.status ?? 1);
}

const quibCall = join(binDir, "quib-call");
const quibRelay = join(binDir, "quib-relay");
const quibPhone = join(root, "tools/phone/quib-phone");
const demoVault = join(root, "tools/phone/demo-vault.json");
const work = mkdtempSync(join(tmpdir(), "quib-e2e-"));
const phoneState = join(work, "phone-state.json");

let passed = 0;
let failed = 0;
function check(name, ok, detail = "") {
  if (ok) {
    passed++;
    console.log(`ok   ${name}`);
  } else {
    failed++;
    console.log(`FAIL ${name}${detail ? `\n     ${String(detail).replace(/\n/g, "\n     ")}` : ""}`);
  }
  return ok;
}
function must(name, ok, detail) {
  if (!check(name, ok, detail)) throw new Error(`stopped after: ${name}`);
}

// ---- child processes: every one is tracked and ended on the way out

const children = new Set();

/** Starts a program; its standard output is read as lines, standard error kept. */
function start(command, args, options = {}) {
  const child = spawn(command, args, { stdio: ["ignore", "pipe", "pipe"], ...options });
  children.add(child);
  const proc = { child, lines: [], stderr: "", exited: undefined, waiters: [] };
  proc.exited = new Promise((resolveExit) =>
    child.on("close", (code, signal) => {
      children.delete(child);
      resolveExit({ code, signal });
    }),
  );
  child.on("error", (err) => {
    proc.stderr += `${err.message}\n`;
  });
  child.stderr.on("data", (chunk) => (proc.stderr += chunk));
  createInterface({ input: child.stdout }).on("line", (line) => {
    proc.lines.push(line);
    for (const w of [...proc.waiters]) w();
  });
  /** Resolves with the first line that `test` accepts (now or later), or undefined when the program ends first. */
  proc.line = (test) =>
    new Promise((resolveLine) => {
      const look = () => {
        const found = proc.lines.find(test);
        if (found !== undefined) {
          proc.waiters = proc.waiters.filter((w) => w !== look);
          resolveLine(found);
        }
      };
      proc.waiters.push(look);
      look();
      proc.exited.then(() => resolveLine(proc.lines.find(test)));
    });
  return proc;
}

async function stopAll() {
  for (const child of children) child.kill("SIGTERM");
  const deadline = Date.now() + 3000;
  while (children.size > 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
  for (const child of children) child.kill("SIGKILL");
}

async function finish(code) {
  clearTimeout(watchdog);
  await stopAll();
  rmSync(work, { recursive: true, force: true });
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(code ?? (failed === 0 ? 0 : 1));
}

// A guard against a hang, not a measurement: nothing here should take long.
const watchdog = setTimeout(() => {
  check("the round trip finished within 50 seconds", false);
  void finish(1);
}, 50_000);
for (const signal of ["SIGINT", "SIGTERM"]) process.on(signal, () => void finish(1));

// ---- the PC's core, one quib-call per command

const coreStderr = [];
/** An Invoke over quib-call: resolves with the JSON answer, rejects with the error. */
function invoke(cmd, args = {}) {
  return new Promise((resolveCall, rejectCall) => {
    const child = spawn(quibCall, [cmd, JSON.stringify(args)], { stdio: ["ignore", "pipe", "pipe"] });
    children.add(child);
    let out = "";
    let err = "";
    child.stdout.on("data", (c) => (out += c));
    child.stderr.on("data", (c) => (err += c));
    child.on("error", rejectCall);
    child.on("close", (code) => {
      children.delete(child);
      if (err) coreStderr.push(err);
      let value;
      try {
        value = JSON.parse(out);
      } catch {
        value = out.trim();
      }
      if (code === 0) resolveCall(value);
      else rejectCall(typeof value === "object" && value !== null ? value : new Error(`${cmd}: ${value || err}`));
    });
  });
}

/** Polls the session mailbox until the answer to `id` comes. */
async function answerTo(messaging, master, id, received) {
  for (;;) {
    const polled = await messaging.pollMessages(invoke, master);
    for (const { decision } of polled) received.push(decision.message);
    const answer = received.find((m) => m.replyTo === id);
    if (answer) return answer;
    // The relay holds a read open until something comes; an empty read is
    // a failed one, so do not hammer it.
    if (polled.length === 0) await new Promise((r) => setTimeout(r, 200));
  }
}

const events = (proc) =>
  proc.lines.flatMap((line) => {
    try {
      return [JSON.parse(line)];
    } catch {
      return [];
    }
  });

async function main() {
  must("quib-call and quib-relay are built", existsSync(quibCall) && existsSync(quibRelay), `looked in ${binDir}`);
  const build = spawnSync(join(root, "tools/phone/build.sh"), { encoding: "utf8" });
  must("quib-phone builds", build.status === 0, build.stderr);
  const messaging = await import(pathToFileURL(join(root, "tools/phone/dist/ui/messaging/index.js")).href);

  console.log("# relay and core");
  let relayUrl = process.env.QUIB_E2E_RELAY_URL;
  // Our own relay, unless the test is pointed at another (whose output is not ours to read).
  let relay;
  if (!relayUrl) {
    relay = start(quibRelay, ["--listen", "127.0.0.1:0"]);
    const ready = await relay.line((l) => l.startsWith("quib-relay listening on "));
    must("quib-relay starts on a loopback port", ready !== undefined, relay.stderr);
    relayUrl = ready.slice("quib-relay listening on ".length).trim();
  }
  await invoke("settings_save", { next: { relay_url: relayUrl } });
  const settings = await invoke("settings_load");
  must("the core uses the relay", settings.relay_url === relayUrl, JSON.stringify(settings));

  console.log("# pairing");
  const offer = await messaging.createPairingOffer(invoke);
  const statuses = [];
  const pcPairing = messaging.runSlavePairing(invoke, offer, { onStatus: (s) => statuses.push(s), timeoutMs: 30_000 });
  pcPairing.catch(() => undefined);
  // Typed the way a person might: lower case, a space for the dash.
  const typed = offer.code.toLowerCase().replace("-", " ");
  const pair = start(quibPhone, ["--relay", relayUrl, "--state", phoneState, "--json", "pair", typed]);
  const pairExit = await pair.exited;
  must("quib-phone pair succeeds", pairExit.code === 0, `${JSON.stringify(pairExit)}\n${pair.stderr}`);
  const paired = events(pair).find((e) => e.event === "paired");
  const result = await pcPairing;
  check("both show the same six-digit comparison code", /^\d{6}$/.test(result.sas) && paired?.sas === result.sas, `${result.sas} / ${paired?.sas}`);
  check("both name the same session", paired?.sessionId === result.sessionId);
  check("the PC reported waiting, then the code check", statuses.join(" | ") === `${messaging.STATUS_WAITING} | ${messaging.STATUS_CHECK_CODE}`, statuses.join(" | "));
  const pcKey = await invoke("device_public_key");
  check("the phone knows the PC by its device id", paired?.deviceId === messaging.deviceIdOf(messaging.base64ToBytes(pcKey)));

  const stored = await messaging.addRosterEntry(invoke, {
    deviceId: result.peer.deviceId,
    publicKey: result.peer.publicKey,
    label: "My phone",
    role: "master",
    sessionId: result.sessionId,
    sessionKeys: result.sessionKeys,
  });
  const master = await messaging.findMaster(invoke);
  must("the roster holds the phone as master", master?.sessionId === result.sessionId && master.publicKey === stored.publicKey, JSON.stringify(master));

  console.log("# ping and login requests");
  const serve = start(quibPhone, [
    "--relay", relayUrl, "--state", phoneState, "--json", "serve", "--vault", demoVault, "--policy", "approve",
  ]);
  must("quib-phone serve starts", (await serve.line((l) => l.includes('"event":"serving"'))) !== undefined, serve.stderr);
  const received = [];

  const ping = await messaging.sendMessage(invoke, master, "ping", { t: Date.now() });
  const pong = await answerTo(messaging, master, ping.id, received);
  check("a ping gets its pong", pong.type === "pong", JSON.stringify(pong));

  const vault = JSON.parse(readFileSync(demoVault, "utf8"));
  const github = vault.find((l) => l.title === "GitHub");
  const request = await messaging.sendMessage(invoke, master, "credential-request", { query: "github.com" });
  const response = await answerTo(messaging, master, request.id, received);
  check(
    "a login request gets the vault's login",
    response.type === "credential-response" &&
      response.payload.ok === true &&
      response.payload.title === github.title &&
      response.payload.username === github.username &&
      response.payload.password === github.password &&
      response.payload.totp === github.totp,
    JSON.stringify({ ...response.payload, password: response.payload?.password ? "(hidden)" : undefined }),
  );
  check(
    "the phone reported the request with its query",
    events(serve).some((e) => e.event === "request" && e.id === request.id && e.query === "github.com"),
  );

  const unknown = await messaging.sendMessage(invoke, master, "credential-request", { query: "nothing.invalid" });
  const notFound = await answerTo(messaging, master, unknown.id, received);
  check("a request that matches nothing is answered not-found", notFound.payload?.ok === false && notFound.payload.error === "not-found", JSON.stringify(notFound.payload));

  // The relay holds a read open until a frame comes, so two readers of the
  // session mailbox would both be woken by one frame and one of them would
  // lose it; the page's one reader hands each its own answer.
  const [asked, pinged] = await Promise.all([
    messaging.sendAwaitingReply(invoke, master, "credential-request", { query: "github.com" }, { replyType: "credential-response" }),
    messaging.sendAwaitingReply(invoke, master, "ping", { t: Date.now() }, { replyType: "pong" }),
  ]);
  const [login, pong2] = await Promise.all([asked.reply(30_000), pinged.reply(30_000)]);
  check(
    "a login request and a ping at the same time both get their answers",
    login?.payload?.ok === true && login.payload.username === github.username && pong2?.type === "pong",
    JSON.stringify({ login: login?.type, pong: pong2?.type }),
  );

  console.log("# clipboard key");
  for (let i = 0; i < 2; i++) {
    // The second run asks for a new key; without it the same group would be handed out again.
    const clip = start(quibPhone, ["--relay", relayUrl, "--state", phoneState, "--json", "clip-key", "e2e-group", ...(i > 0 ? ["--new-key"] : [])]);
    must(`quib-phone clip-key run ${i + 1} succeeds`, (await clip.exited).code === 0, clip.stderr);
  }
  const keys = await messaging.pollClipKeys(invoke);
  check(
    "the PC reads both clipboard keys, epochs 1 and 2",
    keys.map((k) => `${k.groupId}@${k.keyEpoch}`).join(" ") === "e2e-group@1 e2e-group@2" &&
      keys.every((k) => messaging.base64ToBytes(k.cgk).length === 32) &&
      keys[0].cgk !== keys[1].cgk,
    JSON.stringify(keys.map((k) => [k.groupId, k.keyEpoch])),
  );

  console.log("# stopping");
  serve.child.kill("SIGTERM");
  const serveExit = await serve.exited;
  check("quib-phone serve stops cleanly on SIGTERM", serveExit.code === 0 && events(serve).at(-1)?.event === "stopped", JSON.stringify(serveExit));

  const everything =
    [relay, pair, serve].filter(Boolean).map((p) => p.lines.join("\n") + p.stderr).join("\n") + coreStderr.join("\n");
  const leaked = vault.filter((l) => everything.includes(l.password)).map((l) => l.title);
  check("no password shows up in any output", leaked.length === 0, `passwords of: ${leaked.join(", ")}`);
  check("no session key shows up in any output", ![result.sessionKeys.masterToSlave, result.sessionKeys.slaveToMaster].some((k) => everything.includes(k)));
}

try {
  await main();
} catch (err) {
  if (!String(err?.message).startsWith("stopped after:")) check("no unexpected error", false, err?.stack ?? JSON.stringify(err));
}
await finish();
