// quib-phone: a stand-in for the paired phone (the master device). It pairs
// with the PC through the relay, then answers the PC's pings and login
// requests from a vault file, and hands out clipboard group keys.

import { readFileSync } from "node:fs";
import { homedir } from "node:os";
import { join } from "node:path";
import { parseArgs } from "node:util";
import { SessionStates, systemSleep } from "../../../ui/messaging/index.js";
import { POLICIES, isPolicy, policyChoice } from "./answers.js";
import { sendClipKey } from "./clip_key.js";
import { clipGroupOf, listClips, shareClip, stayPresent } from "./clipboard.js";
import { PhoneError, describeError } from "./errors.js";
import { jsonEvents, textEvents, type Emit } from "./events.js";
import { pairAsMaster } from "./pair.js";
import { createPhoneInvoke } from "./phone_core.js";
import { askInTerminal, lineReader, type LineReader } from "./prompt.js";
import { RelayClient } from "./relay_client.js";
import { serve, type Decide } from "./serve.js";
import { pairedPcs, selectSession } from "./session_select.js";
import { StateFile } from "./state.js";
import { loadVault, type VaultLogin } from "./vault.js";

const USAGE = `Usage: quib-phone [OPTIONS] COMMAND

Commands:
  pair CODE          pair with the PC that shows CODE (typed as shown, or the
                     QR text QUIB-PAIR:…); prints the comparison code
  serve              answer the paired PC: pings at once, login requests from
                     the vault, by asking here or by --policy
  clip-key GROUP-ID  hand the PC the clipboard group: its current key, or a
                     fresh one under the next epoch with --new-key (a group
                     handed out for the first time gets epoch 1)
  clip-present       be present in the clipboard group until stopped (Ctrl-C),
                     renewing every 20 s; then leave it
  clip-share --text TEXT | --image FILE.png
                     share a text or a PNG image with the group, sealed
  clip-list          the group's items, opened with the group's key
  sessions           list the paired PCs

Options:
  --relay URL        the relay: https://…, or http:// on a loopback address
  --state FILE       device key and paired sessions, kept between runs
                     (default $XDG_STATE_HOME/quib-phone/state.json)
  --session ID       which paired PC (a prefix of its session or device id);
                     default the latest pairing
  --label TEXT       pair: the name kept for the PC (default "My PC")
  --timeout-ms N     pair: how long to wait for the PC (default 180000)
  --vault FILE       serve: the logins, a JSON list of {title, username,
                     password, totp?, match: [hosts or words]}
  --policy POLICY    serve: ${POLICIES.join("|")} instead of asking here
  --delay-ms N       serve: wait N ms before each policy answer
  --pong-delay-ms N  serve: wait N ms before each pong (to test the PC's link
                     test against a late answer)
  --new-key          clip-key: a fresh key under the next epoch
  --group ID         clip-present, clip-share, clip-list: which group (default
                     the only one handed out)
  --text TEXT        clip-share: the text to share
  --image FILE       clip-share: the PNG file to share
  --json             one JSON object per line on standard output per event
  -h, --help         this text
`;

function defaultStatePath(): string {
  const base = process.env.XDG_STATE_HOME || join(homedir(), ".local", "state");
  return join(base, "quib-phone", "state.json");
}

function count(name: string, text: string | undefined, fallback: number): number {
  if (text === undefined) return fallback;
  if (!/^\d+$/.test(text)) throw new PhoneError("usage", `${name} takes a whole number of milliseconds`);
  return Number(text);
}

function parse(argv: string[]) {
  try {
    return parseArgs({
      args: argv,
      allowPositionals: true,
      options: {
        relay: { type: "string" },
        state: { type: "string" },
        session: { type: "string" },
        label: { type: "string" },
        "timeout-ms": { type: "string" },
        vault: { type: "string" },
        policy: { type: "string" },
        "delay-ms": { type: "string" },
        "pong-delay-ms": { type: "string" },
        "new-key": { type: "boolean", default: false },
        group: { type: "string" },
        text: { type: "string" },
        image: { type: "string" },
        json: { type: "boolean", default: false },
        help: { type: "boolean", short: "h", default: false },
      },
    });
  } catch (err) {
    throw new PhoneError("usage", describeError(err));
  }
}

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

/** The file as Base64, once it is known to be a PNG file. */
function readPng(path: string): string {
  let bytes: Buffer;
  try {
    bytes = readFileSync(path);
  } catch (err) {
    throw new PhoneError("usage", `cannot read ${path}: ${describeError(err)}`);
  }
  if (!PNG_SIGNATURE.every((b, i) => bytes[i] === b)) throw new PhoneError("usage", `${path} is not a PNG file`);
  return bytes.toString("base64");
}

export async function main(argv: string[]): Promise<number> {
  let emit: Emit = textEvents((text) => process.stdout.write(text));
  let json = false;
  const stop = new AbortController();
  const onSignal = () => stop.abort();
  process.on("SIGINT", onSignal);
  process.on("SIGTERM", onSignal);
  let reader: LineReader | undefined;
  stop.signal.addEventListener("abort", () => reader?.close());

  try {
    const { values, positionals } = parse(argv);
    json = values.json;
    if (json) emit = jsonEvents((text) => process.stdout.write(text));
    if (values.help) {
      process.stdout.write(USAGE);
      return 0;
    }
    const [command, ...rest] = positionals;
    const wantArgs = (n: number, what: string) => {
      if (rest.length !== n) throw new PhoneError("usage", `${command} takes ${what}`);
    };
    const state = new StateFile(values.state ?? defaultStatePath());
    // Calls end when the tool is stopped, except those made on the way out.
    const phoneInvoke = (stoppable = true) => {
      if (!values.relay) throw new PhoneError("usage", `${command} needs --relay URL`);
      const signal = stoppable ? stop.signal : undefined;
      const relay = new RelayClient({ baseUrl: values.relay, signer: state.deviceSigner(), signal });
      return createPhoneInvoke(relay, state);
    };

    switch (command) {
      case "pair": {
        wantArgs(1, "the pairing code");
        const invoke = phoneInvoke();
        const { entry, sas } = await pairAsMaster(invoke, rest[0]!, {
          label: values.label,
          timeoutMs: count("--timeout-ms", values["timeout-ms"], 180_000),
          signal: stop.signal,
          onWaiting: (code) => emit({ event: "waiting", code }),
        });
        emit({ event: "paired", sas, sessionId: entry.sessionId, deviceId: entry.deviceId, label: entry.label });
        return 0;
      }
      case "serve": {
        wantArgs(0, "no arguments");
        const entry = selectSession(state.read().roster, values.session);
        const policy = values.policy;
        if (policy !== undefined && !isPolicy(policy)) {
          throw new PhoneError("usage", `--policy is one of ${POLICIES.join(", ")}`);
        }
        const needsVault = policy === undefined || policy === "approve";
        if (needsVault && !values.vault) throw new PhoneError("usage", "serve needs --vault FILE");
        const vault: VaultLogin[] = values.vault ? loadVault(values.vault) : [];
        const delayMs = count("--delay-ms", values["delay-ms"], 0);
        const pongDelayMs = count("--pong-delay-ms", values["pong-delay-ms"], 0);
        let decide: Decide;
        if (policy !== undefined) {
          decide = async (request, signal) => {
            if (delayMs > 0) await systemSleep(delayMs, signal);
            return policyChoice(policy, request.matches);
          };
        } else {
          // Questions go where they do not mix with the JSON event lines.
          const out = json ? process.stderr : process.stdout;
          reader = lineReader(process.stdin, out);
          decide = askInTerminal(reader.ask, (text) => out.write(text), vault, { announce: json });
        }
        const invoke = phoneInvoke();
        emit({
          event: "serving",
          sessionId: entry.sessionId,
          label: entry.label,
          logins: vault.length,
          policy: policy ?? "ask",
        });
        const cursorStore = {
          load: () => state.read().cursors[entry.sessionId],
          save: (cursor: number) =>
            state.update((s) => {
              s.cursors[entry.sessionId] = cursor;
            }),
        };
        await serve({
          invoke,
          entry,
          vault,
          decide,
          emit,
          signal: stop.signal,
          sessions: new SessionStates(),
          cursorStore,
          pongDelayMs,
        });
        emit({ event: "stopped" });
        return 0;
      }
      case "clip-key": {
        wantArgs(1, "the group id");
        const entry = selectSession(state.read().roster, values.session);
        const sent = await sendClipKey(phoneInvoke(), state, entry, rest[0]!, { newKey: values["new-key"] });
        emit({ event: "clip-key-sent", sessionId: entry.sessionId, ...sent });
        return 0;
      }
      case "clip-present": {
        wantArgs(0, "no arguments");
        const group = clipGroupOf(state.read(), values.group);
        await stayPresent(phoneInvoke(), group, stop.signal, emit, systemSleep, phoneInvoke(false));
        return 0;
      }
      case "clip-share": {
        wantArgs(0, "no arguments; the content goes in --text or --image");
        if ((values.text === undefined) === (values.image === undefined)) {
          throw new PhoneError("usage", "clip-share takes one of --text TEXT and --image FILE.png");
        }
        const group = clipGroupOf(state.read(), values.group);
        const content =
          values.text !== undefined
            ? ({ kind: "text", text: values.text } as const)
            : ({ kind: "image", imageB64: readPng(values.image!) } as const);
        const item = await shareClip(phoneInvoke(), group, content);
        emit({
          event: "clip-shared",
          groupId: group.groupId,
          itemId: item.itemId,
          kind: item.kind,
          keyEpoch: item.keyEpoch,
          ...(item.reason ? { reason: item.reason } : {}),
        });
        return 0;
      }
      case "clip-list": {
        wantArgs(0, "no arguments");
        const group = clipGroupOf(state.read(), values.group);
        for (const item of await listClips(phoneInvoke(), group, state.deviceSigner().publicKey)) {
          emit({ event: "clip-item", groupId: group.groupId, ...item });
        }
        return 0;
      }
      case "sessions": {
        wantArgs(0, "no arguments");
        for (const e of pairedPcs(state.read().roster)) {
          emit({
            event: "session",
            sessionId: e.sessionId,
            deviceId: e.deviceId,
            label: e.label,
            pairedAt: e.pairedAt,
            lastSeenAt: e.lastSeenAt ?? null,
          });
        }
        return 0;
      }
      case undefined:
        throw new PhoneError("usage", "a command is needed (pair, serve, clip-key, clip-present, clip-share, clip-list or sessions)");
      default:
        throw new PhoneError("usage", `unknown command ${command}`);
    }
  } catch (err) {
    const message = describeError(err);
    if (json) emit({ event: "error", message });
    process.stderr.write(`quib-phone: ${message}\n`);
    if (err instanceof PhoneError && err.kind === "usage") {
      process.stderr.write("Try quib-phone --help\n");
      return 2;
    }
    return 1;
  } finally {
    reader?.close();
    process.off("SIGINT", onSignal);
    process.off("SIGTERM", onSignal);
  }
}

process.exit(await main(process.argv.slice(2)));
