// A hostile client against a running quib-relay (TLS on loopback): each case
// of the table sends one abusive request and expects a 4xx answer or the
// connection closed; meanwhile a well-behaved device keeps sending and
// receiving frames and must be served every time. Prints "N passed, N failed"
// and the well-behaved client's latency during the abuse (figures only).
//   node relay_abuse_client.mjs   (environment: RELAY_PORT, RELAY_CA, RELAY_PID,
//                                  RELAY_MAX_BODY, RELAY_MAX_ITEM_BODY,
//                                  RELAY_MAX_CONNECTIONS, RELAY_IDLE_SECS)
import crypto from "node:crypto";
import fs from "node:fs";
import https from "node:https";
import net from "node:net";
import tls from "node:tls";

const port = Number(process.env.RELAY_PORT);
const ca = fs.readFileSync(process.env.RELAY_CA);
const relayPid = Number(process.env.RELAY_PID);
const maxBody = Number(process.env.RELAY_MAX_BODY);
const maxItemBody = Number(process.env.RELAY_MAX_ITEM_BODY);
const maxConnections = Number(process.env.RELAY_MAX_CONNECTIONS);
const idleSecs = Number(process.env.RELAY_IDLE_SECS);
// Long enough for a slow loaded machine under the sanitizers; a case that
// neither answers nor closes by then has hung the connection.
const CASE_DEADLINE_MS = 20_000 + 2 * idleSecs * 1000;

let passed = 0;
let failed = 0;
function check(name, ok, detail = "") {
  if (ok) {
    passed++;
    console.log(`ok   ${name}`);
  } else {
    failed++;
    console.log(`FAIL ${name}\n     ${detail}`);
  }
}

// ---- signing, as the desktop client does it

function newDevice() {
  const { publicKey, privateKey } = crypto.generateKeyPairSync("ed25519");
  const raw = publicKey.export({ format: "der", type: "spki" }).subarray(-32);
  return { privateKey, pubkey: raw.toString("base64") };
}

function signedHeaders(device, path, body) {
  const timestamp = String(Math.floor(Date.now() / 1000));
  const hash = crypto.createHash("sha256").update(body).digest("hex");
  const signature = crypto.sign(null, Buffer.from(`POST\n${path}\n${timestamp}\n${hash}`), device.privateKey);
  return {
    "Content-Type": "application/json",
    "X-Device-Pubkey": device.pubkey,
    "X-Timestamp": timestamp,
    "X-Signature": signature.toString("base64"),
  };
}

// A whole signed request as bytes; `headers` adds to or replaces the usual ones
// (null leaves one out), `contentLength` may lie.
function signedRequest(path, body, { headers = {}, contentLength } = {}) {
  const bodyBytes = Buffer.from(body);
  const all = { Host: "localhost", ...signedHeaders(newDevice(), path, bodyBytes) };
  all["Content-Length"] = String(contentLength ?? bodyBytes.length);
  Object.assign(all, headers);
  const head = Object.entries(all)
    .filter(([, value]) => value !== null)
    .map(([name, value]) => `${name}: ${value}\r\n`)
    .join("");
  return Buffer.concat([Buffer.from(`POST ${path} HTTP/1.1\r\n${head}\r\n`), bodyBytes]);
}

// ---- talking raw bytes over TLS

function connect() {
  return tls.connect({ host: "127.0.0.1", port, ca, servername: "localhost" });
}

// Takes the complete answers at the front of `bytes` (each a status line,
// headers, and a body of Content-Length bytes); returns them and where the
// unread rest begins.
function takeAnswers(bytes) {
  const answers = [];
  let at = 0;
  for (;;) {
    const end = bytes.indexOf("\r\n\r\n", at);
    if (end < 0) break;
    const head = bytes.subarray(at, end).toString("latin1");
    const status = Number(/^HTTP\/1\.[01] (\d{3})/.exec(head)?.[1] ?? 0);
    const length = Number(/\r\ncontent-length:\s*(\d+)/i.exec(head)?.[1] ?? 0);
    if (bytes.length < end + 4 + length) break;
    answers.push({ status, body: bytes.subarray(end + 4, end + 4 + length).toString("utf8") });
    at = end + 4 + length;
  }
  return { answers, rest: bytes.subarray(at) };
}

// Runs `send(socket)` on a new connection and gathers what comes back until
// `answersWanted` answers have arrived or the relay closes the connection.
// Resolves {answers, closed, hung, sending}: `sending` tells whether the
// sender was still at work when it ended.
function exchange(send, { answersWanted = 1, plain = false } = {}) {
  return new Promise((resolve) => {
    // `plain`: bare TCP, no TLS, for what comes before or instead of a handshake.
    const socket = plain ? net.connect({ host: "127.0.0.1", port }) : connect();
    // Only what is not yet a whole answer is kept as bytes: a thousand
    // answers are read once each, not again with every chunk.
    let unread = Buffer.alloc(0);
    const answers = [];
    const state = { sending: true, done: false };
    const finish = (closed, hung = false) => {
      if (state.done) return;
      state.done = true;
      clearTimeout(deadline);
      socket.destroy();
      resolve({ answers, closed, hung, sending: state.sending });
    };
    const deadline = setTimeout(() => finish(false, true), CASE_DEADLINE_MS);
    socket.on("data", (chunk) => {
      const taken = takeAnswers(Buffer.concat([unread, chunk]));
      answers.push(...taken.answers);
      unread = taken.rest;
      if (answers.length >= answersWanted) finish(false);
    });
    socket.on("end", () => finish(true));
    socket.on("close", () => finish(true));
    socket.on("error", () => finish(true));
    socket.once(plain ? "connect" : "secureConnect", async () => {
      try {
        await send(socket, state);
      } catch {
        // the relay closed while we wrote: an answer of its own kind
      }
      state.sending = false;
    });
  });
}

const write = (socket, bytes) =>
  new Promise((resolve, reject) => socket.write(bytes, (error) => (error ? reject(error) : resolve())));
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const sendAll = (bytes) => async (socket) => write(socket, bytes);

// One byte a second, for at most `limit` bytes, stopping when the relay closes.
const trickle = (bytes, limit) => async (socket, state) => {
  for (const byte of bytes.subarray(0, limit)) {
    if (state.done || socket.destroyed) return;
    await write(socket, Buffer.from([byte]));
    await pause(1000);
  }
};

// ---- the cases

const deep = (levels) => "[".repeat(levels) + "]".repeat(levels);
const send = (body, options) => signedRequest("/relay/send", body, options);
const recv = (body, options) => signedRequest("/relay/recv", body, options);
const put = (body, options) => signedRequest("/clip/put", body, options);
// A /relay/send body of exactly `size` bytes.
const sendBodyOfSize = (size) => {
  const shell = '{"frame":"","mailboxId":"abuse"}';
  return `{"frame":"${"a".repeat(size - shell.length)}","mailboxId":"abuse"}`;
};
const putBodyOfSize = (size) => {
  const shell = '{"groupId":"abuse","payload":""}';
  return `{"groupId":"abuse","payload":"${"a".repeat(size - shell.length)}"}`;
};
const chunked = (path, chunks) => {
  const head = signedRequest(path, "", { headers: { "Content-Length": null, "Transfer-Encoding": "chunked" } });
  return Buffer.concat([head, Buffer.from(chunks)]);
};

// expect: "refused" = only 4xx answers or a close, at least one of the two;
// a number = that status; "not 413" = an answer other than 413.
const cases = [
  // request line and headers
  { name: "a request line of garbage", send: sendAll("GARBAGE\r\n\r\n"), expect: "refused" },
  { name: "an unknown HTTP version", send: sendAll("POST /relay/send HTTP/9.9\r\nHost: x\r\n\r\n"), expect: "refused" },
  { name: "a request line without a version", send: sendAll("POST /relay/send\r\n\r\n"), expect: "refused" },
  { name: "a method of 10,000 letters", send: sendAll("P".repeat(10_000) + " / HTTP/1.1\r\n\r\n"), expect: "refused" },
  { name: "a path of 100,000 bytes", send: sendAll(`POST /${"a".repeat(100_000)} HTTP/1.1\r\nHost: x\r\n\r\n`), expect: "refused" },
  { name: "a header line without a colon", send: sendAll("POST /relay/send HTTP/1.1\r\nHost: x\r\nNoColonHere\r\n\r\n"), expect: "refused" },
  { name: "NUL and control bytes in a header", send: sendAll("POST /relay/send HTTP/1.1\r\nHost: x\r\nX-Timestamp: 1\x00\x01\x7f\r\n\r\n"), expect: "refused" },
  { name: "invalid UTF-8 in the path and a header", send: sendAll(Buffer.from("POST /relay/\xff\xfe HTTP/1.1\r\nX-Device-Pubkey: \xc0\xaf\r\n\r\n", "latin1")), expect: "refused" },
  { name: "one header of 64 KiB", send: sendAll(send("{}", { headers: { "X-Filler": "a".repeat(64 * 1024) } })), expect: "refused" },
  { name: "10,000 small headers", send: sendAll(`POST /relay/send HTTP/1.1\r\n${"X-A: b\r\n".repeat(10_000)}\r\n`), expect: "refused" },
  { name: "a header folded over 5,000 lines", send: sendAll(`POST /relay/send HTTP/1.1\r\nX-A: b\r\n${" c\r\n".repeat(5000)}\r\n`), expect: "refused" },
  { name: "a signature header of 10 KiB", send: sendAll(send("{}", { headers: { "X-Signature": "A".repeat(10_240) } })), expect: 401 },
  { name: "a timestamp past 64 bits", send: sendAll(send("{}", { headers: { "X-Timestamp": "99999999999999999999999" } })), expect: 401 },
  { name: "an absolute URI", send: sendAll("POST https://elsewhere.test/relay/send HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"), expect: "refused" },
  { name: "1,000 requests pipelined in one write", send: sendAll("POST /relay/send HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}".repeat(1000)), answersWanted: 1000, expect: "refused" },
  // before and instead of TLS
  { name: "plain HTTP on the TLS port", plain: true, send: sendAll("POST /relay/send HTTP/1.1\r\nHost: x\r\n\r\n"), expect: "closed" },
  { name: "a TLS handshake that stops after its record header", plain: true, send: sendAll(Buffer.from([0x16, 0x03, 0x01, 0x02, 0x00])), expect: "closed" },
  { name: "a TLS record header promising 16 MiB", plain: true, send: sendAll(Buffer.from([0x16, 0x03, 0x01, 0xff, 0xff, 0x01])), expect: "closed" },
  // lying Content-Length
  { name: "Content-Length shorter than the body", send: sendAll(send(sendBodyOfSize(200), { contentLength: 20 })), answersWanted: 2, expect: "refused" },
  { name: "Content-Length longer than the body", send: sendAll(send("{}", { contentLength: 1000 })), expect: "refused" },
  { name: "a negative Content-Length", send: sendAll(send("{}", { contentLength: -1 })), expect: "refused" },
  { name: "a Content-Length that is not a number", send: sendAll(send("{}", { contentLength: "2x" })), expect: "refused" },
  { name: "a Content-Length past 64 bits", send: sendAll(send("{}", { contentLength: "99999999999999999999999" })), expect: "refused" },
  { name: "a Content-Length given twice, differently", send: sendAll(send("{}", { headers: { "content-length": "7" } })), expect: "refused" },
  { name: "Content-Length beside chunked", send: sendAll(Buffer.concat([send("{}", { headers: { "Transfer-Encoding": "chunked" } }), Buffer.from("0\r\n\r\n")])), expect: "refused" },
  { name: "Expect: 100-continue with a body past every limit", send: sendAll(send("{}", { contentLength: maxItemBody + 1, headers: { Expect: "100-continue" } })), expect: "refused" },
  // chunked bodies
  { name: "a chunk size that is not hexadecimal", send: sendAll(chunked("/relay/send", "zz\r\n{}\r\n0\r\n\r\n")), expect: "refused" },
  { name: "a negative chunk size", send: sendAll(chunked("/relay/send", "-5\r\n{}\r\n0\r\n\r\n")), expect: "refused" },
  { name: "a chunk size past 64 bits", send: sendAll(chunked("/relay/send", "1ffffffffffffffffff\r\n{}\r\n0\r\n\r\n")), expect: "refused" },
  { name: "a chunk size of 2^63-1", send: sendAll(chunked("/relay/send", "7fffffffffffffff\r\n{}\r\n")), expect: "refused" },
  { name: "a chunk promising more than it sends", send: sendAll(chunked("/relay/send", "100\r\n{}\r\n")), expect: "refused" },
  { name: "chunks adding up past every limit", send: sendAll(chunked("/relay/send", `${(maxItemBody + 1).toString(16)}\r\n${"a".repeat(maxItemBody + 1)}\r\n0\r\n\r\n`)), expect: 413 },
  { name: "Transfer-Encoding given twice", send: sendAll(Buffer.concat([send("", { headers: { "Content-Length": null, "Transfer-Encoding": "chunked", "transfer-encoding": "chunked" } }), Buffer.from("2\r\n{}\r\n0\r\n\r\n")])), expect: "refused" },
  { name: "a Transfer-Encoding that is not chunked", send: sendAll(Buffer.concat([send("", { headers: { "Content-Length": null, "Transfer-Encoding": "gzip" } }), Buffer.from("{}")])), expect: "refused" },
  { name: "a chunk extension of 64 KiB", send: sendAll(chunked("/relay/send", `2;${"x".repeat(64 * 1024)}\r\n{}\r\n0\r\n\r\n`)), expect: "refused" },
  { name: "trailers of 64 KiB", send: sendAll(chunked("/relay/send", `2\r\n{}\r\n0\r\nX-T: ${"t".repeat(64 * 1024)}\r\n\r\n`)), expect: "refused" },
  { name: "many chunks of one byte past the limit", send: sendAll(chunked("/relay/send", "1\r\na\r\n".repeat(maxBody + 1) + "0\r\n\r\n")), expect: 413 },
  // body limits
  { name: "a send body at its limit is read", send: sendAll(send(sendBodyOfSize(maxBody))), expect: "not 413" },
  { name: "a send body one byte over its limit", send: sendAll(send(sendBodyOfSize(maxBody + 1))), expect: 413 },
  { name: "a put body at its limit is read", send: sendAll(put(putBodyOfSize(maxItemBody))), expect: "not 413" },
  { name: "a put body one byte over its limit", send: sendAll(put(putBodyOfSize(maxItemBody + 1))), expect: 413 },
  // what the JSON holds
  { name: "JSON nested 100,000 deep (put)", send: sendAll(put(deep(100_000))), expect: 400 },
  { name: "JSON nested 100,000 deep inside a member (put)", send: sendAll(put(`{"groupId":"g","x":${deep(100_000)}}`)), expect: 400 },
  { name: "JSON nested 2,000 deep (send)", send: sendAll(send(deep(2000))), expect: 400 },
  { name: "invalid UTF-8 in a text", send: sendAll(send(Buffer.from('{"frame":"\xff\xfe","mailboxId":"abuse"}', "latin1"))), expect: 400 },
  { name: "an overlong UTF-8 encoding", send: sendAll(send(Buffer.from('{"frame":"\xc0\xaf","mailboxId":"abuse"}', "latin1"))), expect: 400 },
  { name: "a lone surrogate escape", send: sendAll(send('{"frame":"\\ud800","mailboxId":"abuse"}')), expect: 400 },
  { name: "after of 2^64", send: sendAll(recv('{"after":18446744073709551616,"mailboxId":"abuse"}')), expect: 400 },
  { name: "after of 10^30", send: sendAll(recv('{"after":1000000000000000000000000000000,"mailboxId":"abuse"}')), expect: 400 },
  { name: "after of 1e400", send: sendAll(recv('{"after":1e400,"mailboxId":"abuse"}')), expect: 400 },
  { name: "the largest after (2^64-1) is still served", send: sendAll(recv('{"after":18446744073709551615,"mailboxId":"abuse"}')), expect: 200 },
  { name: "a negative after", send: sendAll(recv('{"after":-1,"mailboxId":"abuse"}')), expect: 400 },
  { name: "a fractional after", send: sendAll(recv('{"after":0.5,"mailboxId":"abuse"}')), expect: 400 },
  { name: "mailboxId given twice", send: sendAll(send('{"frame":"x","mailboxId":"abuse-a","mailboxId":"abuse-b"}')), expect: 400 },
  { name: "after given twice", send: sendAll(recv('{"after":5,"after":0,"mailboxId":"abuse"}')), expect: 400 },
  { name: "groupId given twice in an item", send: sendAll(put('{"groupId":"abuse-a","groupId":"abuse-b","payload":"x"}')), expect: 400 },
  { name: "a member given twice deeper inside an item", send: sendAll(put('{"groupId":"abuse","meta":{"k":1,"k":2}}')), expect: 400 },
  { name: "a body that is not an object", send: sendAll(send('"just a text"')), expect: 400 },
  { name: "a body of NUL bytes", send: sendAll(send(Buffer.alloc(100))), expect: 400 },
  // slow senders
  { name: "a sender that stalls in the headers is cut off", send: async (socket) => write(socket, "POST /relay/send HTTP/1.1\r\nHost: loc"), expect: "closed" },
  { name: "a sender that stalls in the body is cut off", send: async (socket) => write(socket, send("{}", { contentLength: 100 }).subarray(0, -1)), expect: "closed" },
  { name: "one byte a second in the headers is cut off before it ends", send: trickle(send("{}"), 6 * idleSecs), expect: "closed while sending" },
];

function verdict(testCase, result) {
  const statuses = result.answers.map((answer) => answer.status);
  const said = `answers ${JSON.stringify(result.answers.map((a) => `${a.status} ${a.body.slice(0, 60)}`))}, ` +
    `${result.closed ? "closed" : "not closed"}${result.hung ? ", hung" : ""}${result.sending ? ", while sending" : ""}`;
  const only4xx = statuses.every((status) => status >= 400 && status < 500);
  switch (testCase.expect) {
    case "refused":
      return [!result.hung && only4xx && (statuses.length > 0 || result.closed), said];
    case "closed":
      return [result.closed && statuses.length === 0, said];
    case "closed while sending":
      return [result.closed && result.sending && only4xx, said];
    case "not 413":
      return [statuses.length > 0 && !statuses.includes(413), said];
    default:
      return [statuses.length > 0 && statuses.every((status) => status === testCase.expect), said];
  }
}

// ---- the well-behaved device, served throughout

const good = newDevice();
const goodMailbox = `well-behaved-${crypto.randomBytes(4).toString("hex")}`;

function post(path, bodyObject) {
  const body = Buffer.from(JSON.stringify(bodyObject));
  return new Promise((resolve) => {
    const req = https.request(
      { host: "127.0.0.1", port, servername: "localhost", ca, method: "POST", path, agent: false,
        headers: { ...signedHeaders(good, path, body), "Content-Length": body.length }, timeout: 35_000 },
      (res) => {
        const chunks = [];
        res.on("data", (chunk) => chunks.push(chunk));
        res.on("end", () => resolve({ status: res.statusCode, body: Buffer.concat(chunks).toString("utf8") }));
        res.on("error", (error) => resolve({ status: 0, body: String(error) }));
      },
    );
    req.on("timeout", () => req.destroy(new Error("timed out")));
    req.on("error", (error) => resolve({ status: 0, body: String(error) }));
    req.end(body);
  });
}

// One round: a frame sent and read back. Returns its time in ms, or a reason.
let cursor = 0;
async function roundTrip(n) {
  const started = performance.now();
  const frame = `frame-${n}`;
  const sent = await post("/relay/send", { frame, mailboxId: goodMailbox });
  if (sent.status !== 200) return { error: `send: ${sent.status} ${sent.body}` };
  const got = await post("/relay/recv", { after: cursor, mailboxId: goodMailbox });
  if (got.status !== 200) return { error: `recv: ${got.status} ${got.body}` };
  const answer = JSON.parse(got.body);
  cursor = answer.cursor;
  if (!answer.frames.some((held) => held.frame === frame)) return { error: `recv: ${frame} not among ${got.body}` };
  return { ms: performance.now() - started };
}

// The abusive case under way, to name it beside a slow round trip.
let caseUnderWay = "none";

function startWellBehaved() {
  const run = { latencies: [], errors: [], slowest: [], stop: false, done: null };
  run.done = (async () => {
    for (let n = 0; !run.stop; n++) {
      const during = caseUnderWay;
      const result = await roundTrip(n);
      if (result.error) run.errors.push(`${result.error} (during: ${during})`);
      else {
        run.latencies.push(result.ms);
        run.slowest.push({ ms: result.ms, during });
        run.slowest.sort((a, b) => b.ms - a.ms).splice(3);
      }
      await pause(100);
    }
  })();
  return run;
}

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
function describeLatencies(label, latencies) {
  const sorted = [...latencies].sort((a, b) => a - b);
  if (sorted.length === 0) return `${label}: no round trips`;
  return `${label}: ${sorted.length} send+recv round trips, median ${percentile(sorted, 50).toFixed(1)} ms, ` +
    `p95 ${percentile(sorted, 95).toFixed(1)} ms, max ${sorted[sorted.length - 1].toFixed(1)} ms`;
}

// ---- the relay process

function residentKiB() {
  const status = fs.readFileSync(`/proc/${relayPid}/status`, "utf8");
  return Number(/VmRSS:\s+(\d+)/.exec(status)[1]);
}
function relayAlive() {
  try {
    process.kill(relayPid, 0);
    return true;
  } catch {
    return false;
  }
}

async function healthy() {
  const answer = await new Promise((resolve) => {
    https.get({ host: "127.0.0.1", port, servername: "localhost", ca, path: "/healthz", agent: false }, (res) => {
      let text = "";
      res.on("data", (chunk) => (text += chunk));
      res.on("end", () => resolve(`${res.statusCode} ${text}`));
    }).on("error", (error) => resolve(String(error)));
  });
  return answer === "200 ok";
}

// ---- the connection flood: more connections than allowed, held open

async function flood() {
  const sockets = [];
  const closedEarly = [];
  for (let i = 0; i < maxConnections + 4; i++) {
    const socket = connect();
    socket.on("error", () => {});
    const entry = { socket, closed: false, handshaken: false };
    socket.on("secureConnect", () => (entry.handshaken = true));
    socket.on("close", () => {
      entry.closed = true;
      if (!entry.handshaken) closedEarly.push(i);
    });
    sockets.push(entry);
  }
  return { sockets, closedEarly };
}

async function waitFor(condition, ms) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    if (await condition()) return true;
    await pause(50);
  }
  return false;
}

// ---- the run

async function main() {
  // Warm-up, so that the first figures are not the relay's first allocations.
  for (let n = 0; n < 5; n++) await roundTrip(-1 - n);
  const quietRun = startWellBehaved();
  await waitFor(() => quietRun.latencies.length >= 20, 60_000);
  quietRun.stop = true;
  await quietRun.done;
  const rssBefore = residentKiB();

  console.log("# abusive requests, one connection each, twice over; a well-behaved device served meanwhile");
  const abusedRun = startWellBehaved();
  const rssAfterRound = [];
  for (let round = 1; round <= 2; round++) {
    // The slow senders run beside the others, as they would in life.
    const slow = cases.filter((c) => c.expect === "closed" || c.expect === "closed while sending");
    const slowResults = slow.map((c) => exchange(c.send, { plain: c.plain }).then((result) => [c, result]));
    for (const testCase of cases.filter((c) => !slow.includes(c))) {
      caseUnderWay = testCase.name;
      const result = await exchange(testCase.send, { answersWanted: testCase.answersWanted ?? 1, plain: testCase.plain });
      const [ok, said] = verdict(testCase, result);
      if (round === 1 || !ok) check(`${testCase.name}${round > 1 ? " (again)" : ""}`, ok, said);
      // A relay that is gone "closes" every later connection: name the case that ended it.
      if (!relayAlive()) throw new Error(`the relay ended during: ${testCase.name}`);
    }
    for (const [testCase, result] of await Promise.all(slowResults)) {
      const [ok, said] = verdict(testCase, result);
      if (round === 1 || !ok) check(`${testCase.name}${round > 1 ? " (again)" : ""}`, ok, said);
    }
    check(`the relay is up after round ${round}`, relayAlive() && (await healthy()));
    rssAfterRound.push(residentKiB());
  }
  abusedRun.stop = true;
  await abusedRun.done;
  check("the well-behaved device was served every time during the abuse", abusedRun.errors.length === 0,
    abusedRun.errors.slice(0, 5).join("; "));
  check("… and made round trips throughout", abusedRun.latencies.length >= 10, `${abusedRun.latencies.length} round trips`);

  console.log("# more connections than allowed");
  const { sockets, closedEarly } = await flood();
  const extraClosed = await waitFor(() => closedEarly.length >= 4, 30_000);
  check(`connections past the limit of ${maxConnections} are closed before their handshake`, extraClosed,
    `${closedEarly.length} closed early`);
  // The ones let in sit idle: the relay's idle time-out must free their places.
  const allClosed = await waitFor(() => sockets.every((entry) => entry.closed), (4 * idleSecs + 20) * 1000);
  check("the idle connections that filled the limit are closed by the relay", allClosed,
    `${sockets.filter((entry) => !entry.closed).length} still open`);
  const after = await roundTrip(1_000_000);
  check("the well-behaved device is served once they are gone", !after.error, after.error);
  check("the relay is up after the flood", relayAlive() && (await healthy()));

  // Memory: the second round repeats the first, so what it adds is what the
  // relay keeps per abusive request; a generous bound for allocator and
  // sanitizer slack.
  const rssEnd = residentKiB();
  const boundKiB = 64 * 1024;
  console.log(`resident memory: ${rssBefore} KiB before, ${rssAfterRound.join(" / ")} KiB after each round, ` +
    `${rssEnd} KiB at the end`);
  check(`resident memory grows by less than ${boundKiB / 1024} MiB over the abuse`, rssEnd - rssBefore < boundKiB,
    `${rssBefore} -> ${rssEnd} KiB`);
  check("… and the second round adds less than the first held", rssAfterRound[1] - rssAfterRound[0] < boundKiB / 4,
    `${rssAfterRound[0]} -> ${rssAfterRound[1]} KiB`);

  console.log(describeLatencies("well-behaved latency without abuse", quietRun.latencies));
  console.log(describeLatencies("well-behaved latency during the abuse", abusedRun.latencies));
  for (const { ms, during } of abusedRun.slowest) console.log(`  a slowest round trip: ${ms.toFixed(1)} ms, during: ${during}`);
  console.log(`${passed} passed, ${failed} failed`);
  process.exitCode = failed === 0 ? 0 : 1;
}

main().catch((error) => {
  console.log(`FAIL the abusive client itself: ${error.stack}`);
  console.log(`${passed} passed, ${failed + 1} failed`);
  process.exitCode = 1;
});
