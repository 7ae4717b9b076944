// The simplest load balancer: a TCP forwarder on 127.0.0.1 that sends each
// new connection to the next of the given ports in turn and passes the bytes
// through untouched (TLS included, so clients see the relays' certificate).
//   node tests/peers/round_robin_forwarder.mjs PORT [PORT…]
// Prints "forwarding on PORT" once it listens; on SIGTERM it prints how many
// connections went to each port (standard error) and ends.
import net from "node:net";

const backends = process.argv.slice(2).map(Number);
if (backends.length === 0 || backends.some((port) => !Number.isInteger(port) || port <= 0)) {
  console.error("usage: round_robin_forwarder.mjs PORT [PORT…]");
  process.exit(2);
}
const connections = backends.map(() => 0);
let next = 0;

const server = net.createServer((client) => {
  const index = next;
  next = (next + 1) % backends.length;
  connections[index]++;
  const upstream = net.connect(backends[index], "127.0.0.1");
  client.pipe(upstream);
  upstream.pipe(client);
  const end = () => {
    client.destroy();
    upstream.destroy();
  };
  for (const socket of [client, upstream]) {
    socket.on("error", end);
    socket.on("close", end);
  }
});
server.listen(0, "127.0.0.1", () => console.log(`forwarding on ${server.address().port}`));
process.on("SIGTERM", () => {
  console.error(`connections per port: ${backends.map((port, i) => `${port}=${connections[i]}`).join(" ")}`);
  process.exit(0);
});
