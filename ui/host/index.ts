// The page's only link to the core. Commands go through the script message
// handler "quib" (the answer is {"ok":…,"value"|"error":…} as JSON text);
// the host queries through "quibHost"; events arrive through
// window.__quibEvent, which the core calls with the name and the payload.

import type { ArgsParam, CommandName, EventMap, EventName, ResultOf } from "./commands";

export type * from "./commands";

type MessageHandler = { postMessage(message: string): Promise<string> };

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
    __quibEvent?: (event: string, payload: unknown) => void;
  }
}

export type EventHandler<T = unknown> = (payload: T) => void;
export type Unlisten = () => void;

function handler(name: string): MessageHandler {
  const found = globalThis.window?.webkit?.messageHandlers?.[name];
  if (!found) throw new Error(`the core is not reachable (no "${name}" handler)`);
  return found;
}

/**
 * Runs a core command. Resolves with its result; rejects with the core's
 * error object {kind, message}, or with the bridge's own text for a bad call.
 */
export async function invoke<K extends CommandName>(cmd: K, ...[args]: ArgsParam<K>): Promise<ResultOf<K>> {
  const message = JSON.stringify({ cmd, args: args ?? {} });
  const answer = JSON.parse(await handler("quib").postMessage(message)) as
    | { ok: true; value: ResultOf<K> }
    | { ok: false; error: unknown };
  if (answer.ok) return answer.value;
  throw answer.error;
}

const listeners = new Map<string, Set<EventHandler>>();

function deliver(event: string, payload: unknown): void {
  // A copy: a handler that unlistens must not skip the next one.
  for (const listener of [...(listeners.get(event) ?? [])]) {
    try {
      listener(payload);
    } catch (error) {
      console.error(`listener of ${event} failed`, error);
    }
  }
}

/** Calls `handler` for every emission of `event`, in emission order, until the returned function is called. */
export function listen<E extends EventName>(event: E, handler: EventHandler<EventMap[E]>): Unlisten {
  if (globalThis.window && globalThis.window.__quibEvent !== deliver) globalThis.window.__quibEvent = deliver;
  let set = listeners.get(event);
  if (!set) {
    set = new Set();
    listeners.set(event, set);
  }
  const entry = handler as EventHandler;
  set.add(entry);
  return () => {
    listeners.get(event)?.delete(entry);
  };
}

async function hostQuery<T>(query: string): Promise<T> {
  return JSON.parse(await handler("quibHost").postMessage(query)) as T;
}

/** The application's version, for example "1.0.0". */
export function appVersion(): Promise<string> {
  return hostQuery<string>("version");
}

/** Whether the popup window is shown right now. */
export function isWindowVisible(): Promise<boolean> {
  return hostQuery<boolean>("visible");
}
