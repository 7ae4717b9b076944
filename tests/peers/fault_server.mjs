// A scripted HTTP peer for the relay client's tests. It answers every request
// from a script of answers, in order, and records what it received.
//   POST /__script   body: [{"status":503,"body":"busy","delayMs":0,"cut":false}, …]  (replaces the script;
//                    "cut" sends the status and the body, then closes before the promised length)
//   GET  /__requests the requests received so far: [{path, rawHeaders, body, at}]
// With the script used up it answers 200 "{}". As a proxy it records requests
// for absolute addresses like any other (the path is then the whole address)
// and a CONNECT (path "host:port"), which it refuses with 502.
// Prints "listening PORT" when ready.
import http from "node:http";

let script = [];
let received = [];

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on("data", (chunk) => chunks.push(chunk));
  req.on("end", () => {
    const body = Buffer.concat(chunks).toString("utf8");
    if (req.url === "/__script") {
      script = JSON.parse(body);
      received = [];
      res.end("ok");
      return;
    }
    if (req.url === "/__requests") {
      res.setHeader("Content-Type", "application/json");
      res.end(JSON.stringify(received));
      return;
    }
    received.push({ path: req.url, method: req.method, rawHeaders: req.rawHeaders, body, at: Date.now() });
    const answer = script.shift() ?? { status: 200, body: "{}" };
    const timer = setTimeout(() => {
      if (res.destroyed) return;
      if (answer.cut) {
        const body = Buffer.from(answer.body ?? "");
        res.writeHead(answer.status, { "Content-Length": String(body.length + 100) });
        res.write(body, () => res.socket.end());
        return;
      }
      res.statusCode = answer.status;
      res.end(answer.body ?? "");
    }, answer.delayMs ?? 0);
    res.on("close", () => clearTimeout(timer));
  });
});

server.on("connect", (req, socket) => {
  received.push({ path: req.url, method: req.method, rawHeaders: req.rawHeaders, body: "", at: Date.now() });
  socket.end("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
});

server.listen(0, "127.0.0.1", () => {
  process.stdout.write(`listening ${server.address().port}\n`);
});
for (const signal of ["SIGINT", "SIGTERM"]) process.on(signal, () => server.close(() => process.exit(0)));
