// Memory a waiting receiver costs the relay: starts quib-relay on loopback,
// reads its resident memory, holds N long polls open (each from its own
// device, on its own connection), and reads it again.
//   node bench/relay_waiters.mjs build/bin/quib-relay [N]
import { spawn } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import http from "node:http";

const [relayBinary, countText] = process.argv.slice(2);
const count = Number(countText ?? 1000);

const relay = spawn(relayBinary, ["--listen", "127.0.0.1:0", "--recv-wait-ms", "60000", "--max-waiters", String(count * 2)], {
  stdio: ["ignore", "pipe", "inherit"],
});
const port = await new Promise((resolve, reject) => {
  relay.stdout.on("data", (chunk) => {
    const match = /listening on http:\/\/[^:]+:(\d+)/.exec(String(chunk));
    if (match) resolve(Number(match[1]));
  });
  relay.on("exit", () => reject(new Error("quib-relay ended")));
});
const residentKiB = () => Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${relay.pid}/status`, "utf8"))[1]);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function signedRecv(mailboxId) {
  const { publicKey, privateKey } = crypto.generateKeyPairSync("ed25519");
  const body = JSON.stringify({ after: 0, mailboxId });
  const timestamp = String(Math.floor(Date.now() / 1000));
  const hash = crypto.createHash("sha256").update(body).digest("hex");
  const signature = crypto.sign(null, Buffer.from(["POST", "/relay/recv", timestamp, hash].join("\n")), privateKey);
  const rawKey = publicKey.export({ format: "der", type: "spki" }).subarray(-32);
  const request = http.request({
    host: "127.0.0.1",
    port,
    path: "/relay/recv",
    method: "POST",
    agent: false,
    headers: {
      "Content-Type": "application/json",
      "X-Device-Pubkey": rawKey.toString("base64"),
      "X-Timestamp": timestamp,
      "X-Signature": signature.toString("base64"),
    },
  });
  request.on("error", () => {});
  request.end(body);
  return request;
}

await sleep(300);
const before = residentKiB();
const requests = [];
for (let i = 0; i < count; i++) requests.push(signedRecv(`waiter-${i}`));
await sleep(1500);
const after = residentKiB();
console.log(`relay resident memory: ${before} KiB idle, ${after} KiB with ${count} waiting receivers`);
console.log(`memory per waiting receiver: ${((after - before) / count).toFixed(1)} KiB (connection included)`);
for (const request of requests) request.destroy();
relay.kill("SIGTERM");
