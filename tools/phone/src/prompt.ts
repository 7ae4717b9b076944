// Asking the person at the terminal which login to send.

import { createInterface } from "node:readline";
import { parseChoice, type Choice } from "./answers.js";
import type { Decide } from "./serve.js";
import type { VaultLogin } from "./vault.js";

/** Resolves with the next typed line, or null once input has ended. */
export type Ask = (question: string) => Promise<string | null>;

export interface LineReader {
  ask: Ask;
  close(): void;
}

/** Reads whole lines from a stream; the terminal itself echoes what is typed. */
export function lineReader(input: NodeJS.ReadableStream, output: NodeJS.WritableStream): LineReader {
  const rl = createInterface({ input, terminal: false });
  const lines: string[] = [];
  let waiting: ((line: string | null) => void) | undefined;
  let closed = false;
  rl.on("line", (line) => {
    const resolve = waiting;
    waiting = undefined;
    if (resolve) resolve(line);
    else lines.push(line);
  });
  rl.on("close", () => {
    closed = true;
    const resolve = waiting;
    waiting = undefined;
    resolve?.(null);
  });
  return {
    ask(question) {
      output.write(question);
      if (lines.length > 0) return Promise.resolve(lines.shift()!);
      if (closed) return Promise.resolve(null);
      return new Promise((resolve) => (waiting = resolve));
    },
    close: () => rl.close(),
  };
}

/**
 * Shows the request with the matching logins (or every login when none
 * matches) and asks until the answer is one of the offered choices. When
 * input ends, or the phone stops, the request stays unanswered.
 */
export function askInTerminal(
  ask: Ask,
  write: (text: string) => void,
  vault: readonly VaultLogin[],
  options: { announce?: boolean } = {},
): Decide {
  return async (request, signal): Promise<Choice> => {
    const offered = request.matches.length > 0 ? request.matches : vault;
    // Where the request event is already a sentence on the same terminal, it is not repeated.
    const lines = options.announce ? [`The PC asks for a login for "${request.query}".`] : [];
    if (request.matches.length === 0) lines.push(vault.length > 0 ? "No login matches; all logins:" : "The vault is empty.");
    offered.forEach((login, i) => lines.push(`  ${i + 1}) ${login.title} — ${login.username}`));
    lines.push("  d) decline   n) not found   s) skip (send no answer)");
    write(`${lines.join("\n")}\n`);
    for (;;) {
      if (signal.aborted) return { kind: "silent" };
      const numbers = offered.length === 1 ? "1, " : offered.length > 1 ? `1-${offered.length}, ` : "";
      const answer = await ask(`Send which login [${numbers}d, n, s]? `);
      if (answer === null) return { kind: "silent" };
      const choice = parseChoice(answer, offered);
      if (choice) return choice;
      write("Type the number of a login, d, n or s.\n");
    }
  };
}
