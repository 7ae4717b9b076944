// Memory a waiting receiver costs the relay: starts quib-relay on loopback,
// reads its resident memory, holds N long polls open (each from its own
// device, on its own connection), and reads it again. With "redis", the
// relay keeps its store in a redis-server of the run's own (scratch folder,
// free loopback port), whose memory is not counted.
//   node bench/relay_waiters.mjs build/bin/quib-relay [N] [memory|redis]
import { spawn, spawnSync } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import http from "node:http";
import net from "node:net";
import os from "node:os";
import path from "node:path";

const [relayBinary, countText, storeText] = process.argv.slice(2);
const count = Number(countText ?? 1000);
const onRedis = storeText === "redis";

const freePort = () =>
  new Promise((resolve) => {
    const probe = net.createServer().listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });

let redis;
let scratch;
const storeFlags = [];
if (onRedis) {
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), "quib-bench-redis-"));
  const redisPort = await freePort();
  redis = spawn("redis-server", ["--port", String(redisPort), "--bind", "127.0.0.1", "--dir", scratch, "--save", "", "--appendonly", "no"], {
    stdio: "ignore",
  });
  for (let i = 0; i < 200; i++) {
    if (spawnSync("redis-cli", ["-p", String(redisPort), "ping"], { encoding: "utf8" }).stdout.trim() === "PONG") break;
    await new Promise((r) => setTimeout(r, 50));
  }
  storeFlags.push("--store", `redis://127.0.0.1:${redisPort}`);
}

// One loop, so that the figure is per receiver and not per thread; no access log.
const relay = spawn(
  relayBinary,
  ["--listen", "127.0.0.1:0", "--threads", "1", "--quiet", "--recv-wait-ms", "30000", "--max-waiters", String(count * 2), ...storeFlags],
  { stdio: ["ignore", "pipe", "inherit"] },
);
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
// Until the relay says it holds every one of them (its /metrics), at most 30 s.
const heldPolls = () =>
  new Promise((resolve) => {
    http
      .get({ host: "127.0.0.1", port, path: "/metrics", agent: false }, (response) => {
        let text = "";
        response.on("data", (chunk) => (text += chunk));
        response.on("end", () => resolve(Number(/^quib_relay_held_polls (\d+)$/m.exec(text)?.[1] ?? 0)));
      })
      .on("error", () => resolve(0));
  });
for (let waited = 0; (await heldPolls()) < count && waited < 30_000; waited += 50) await sleep(50);
const after = residentKiB();
const store = onRedis ? "on Redis" : "embedded store";
console.log(`relay resident memory (${store}): ${before} KiB idle, ${after} KiB with ${count} waiting receivers`);
console.log(`memory per waiting receiver (${store}): ${((after - before) / count).toFixed(1)} KiB (connection included)`);
for (const request of requests) request.destroy();
relay.kill("SIGTERM");
await new Promise((resolve) => relay.on("exit", resolve));
if (redis) {
  redis.kill("SIGTERM");
  await new Promise((resolve) => redis.on("exit", resolve));
  fs.rmSync(scratch, { recursive: true, force: true });
}
