#!/usr/bin/env node
// Records what the hosted backend's own browser client (npm `convex`, over
// the `ws` package) sends on its sync websocket, so tests can hold our
// client to the same messages. Run by hand, never by the tests:
//
//   mkdir -p /tmp/convex-rec && cd /tmp/convex-rec && npm init -y &&
//     npm install convex@1.51.0 ws@8
//   node tools/record_convex_client.mjs /tmp/convex-rec tests/fixtures/convex_client
//
// The server here is a small stand-in on 127.0.0.1 that answers just enough
// of the protocol for the client to go on (versions, timestamps, answers).
// Each scenario uses a fresh client and writes <scenario>.json: the package
// version and, per websocket connection, its upgrade path and the messages
// the client sent, in order.

import fs from "node:fs";
import path from "node:path";
import { createRequire } from "node:module";

const [modulesDir, outDir] = process.argv.slice(2);
if (!modulesDir || !outDir) {
  console.error("usage: record_convex_client.mjs <folder with node_modules> <output folder>");
  process.exit(2);
}
const require = createRequire(path.join(path.resolve(modulesDir), "package.json"));
const { BaseConvexClient } = require("convex/browser");
const WebSocket = require("ws");
const convexVersion = require("convex/package.json").version;

// A JWT-shaped token with fixed claims, so the recordings do not change.
const b64url = (o) => Buffer.from(JSON.stringify(o)).toString("base64url");
const TOKEN = `${b64url({ alg: "none", typ: "JWT" })}.${b64url({ sub: "user-1", iat: 1700000000, exp: 4102444800 })}.sig`;

// The protocol's 64-bit timestamps: base64 of 8 little-endian bytes.
function encodeTs(n) {
  const b = Buffer.alloc(8);
  b.writeBigUInt64LE(BigInt(n));
  return b.toString("base64");
}

function startServer() {
  const connections = [];
  let refuseNext = 0;  // upgrades to answer with HTTP 503
  const waiters = [];
  const server = new WebSocket.WebSocketServer({
    host: "127.0.0.1",
    port: 0,
    verifyClient: (info, done) => {
      if (refuseNext > 0) {
        refuseNext -= 1;
        connections.push({ path: info.req.url, refused: true, messages: [] });
        return done(false, 503);
      }
      done(true);
    },
  });
  let ts = 1000;
  server.on("connection", (socket, req) => {
    const conn = { path: req.url, messages: [], socket };
    connections.push(conn);
    // The version the client holds: each connection starts from zero.
    let querySet = 0;
    let identity = 0;
    let seenTs = 0;
    const version = () => ({ querySet, identity, ts: encodeTs(seenTs) });
    const transition = (start, modifications) => {
      seenTs = ts;
      socket.send(JSON.stringify({ type: "Transition", startVersion: start, endVersion: version(), modifications }));
    };
    socket.on("message", (data) => {
      const m = JSON.parse(data.toString());
      conn.messages.push(m);
      if (m.type === "Authenticate") {
        const start = version();
        identity = m.baseVersion + 1;
        transition(start, []);
      } else if (m.type === "ModifyQuerySet") {
        const start = version();
        querySet = m.newVersion;
        const mods = [];
        for (const q of m.modifications) {
          if (q.type !== "Add") continue;
          const value =
            q.udfPath === "library/sync:changes"
              ? { records: [], seq: q.args[0].after ?? 0, serverTime: Date.now() }
              : null;
          mods.push({ type: "QueryUpdated", queryId: q.queryId, value, logLines: [], journal: null });
        }
        transition(start, mods);
      } else if (m.type === "Mutation") {
        const start = version();
        ts += 1;
        socket.send(
          JSON.stringify({
            type: "MutationResponse",
            requestId: m.requestId,
            success: true,
            result: { serverTime: Date.now() },
            ts: encodeTs(ts),
            logLines: [],
          }),
        );
        transition(start, []);
      } else if (m.type === "Action") {
        socket.send(JSON.stringify({ type: "ActionResponse", requestId: m.requestId, success: true, result: [], logLines: [] }));
      }
      for (const w of waiters.splice(0)) w();
    });
  });
  // Resolves once `done()` holds of the connections, checked after each message.
  const until = (done, what) =>
    new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), 20000);
      const check = () => {
        if (done(connections)) {
          clearTimeout(timer);
          resolve();
        } else {
          waiters.push(check);
        }
      };
      check();
    });
  return new Promise((resolve) =>
    server.on("listening", () =>
      resolve({ server, connections, until, port: server.address().port, refuse: (n) => (refuseNext = n) }),
    ),
  );
}

const sentOfType = (conn, type) => conn.messages.filter((m) => m.type === type).length;
const accepted = (connections) => connections.filter((c) => !c.refused);

async function scenario(name, body) {
  const s = await startServer();
  const client = new BaseConvexClient(`http://127.0.0.1:${s.port}`, () => {}, {
    webSocketConstructor: WebSocket,
    unsavedChangesWarning: false,
    skipConvexDeploymentUrlCheck: true,
  });
  client.setAuth(async () => TOKEN, () => {});
  await s.until((c) => accepted(c).length > 0 && sentOfType(accepted(c)[0], "Authenticate") > 0, "Authenticate");
  await body(client, s);
  // Let anything the client sends right after settle in.
  await new Promise((r) => setTimeout(r, 300));
  await client.close();
  s.server.close();
  const out = {
    recordedFrom: `convex ${convexVersion}`,
    token: TOKEN,
    connections: s.connections.map((c) => ({ path: c.path, ...(c.refused ? { refused: true } : {}), messages: c.messages })),
  };
  fs.mkdirSync(outDir, { recursive: true });
  fs.writeFileSync(path.join(outDir, `${name}.json`), JSON.stringify(out, null, 2) + "\n");
  console.log(`${name}: ${s.connections.length} connection(s), ${s.connections.map((c) => c.messages.length).join("+")} messages`);
}

await scenario("first_connection", async () => {});

// The server drops the socket (no closing handshake) after the first
// connection has authenticated and subscribed; the client comes back.
await scenario("reconnect", async (client, s) => {
  client.subscribe("library/sync:changes", { after: 5 });
  await s.until((c) => sentOfType(c[0], "ModifyQuerySet") > 0, "the subscription");
  client.mutation("library/sync:now", {});
  await s.until((c) => sentOfType(c[0], "Mutation") > 0, "the mutation");
  await new Promise((r) => setTimeout(r, 200));
  s.connections[0].socket.terminate();
  await s.until((c) => c.length > 1 && sentOfType(c[1], "ModifyQuerySet") > 0, "the reconnection");
});

// A one-shot query: subscribed until its first answer, then removed.
await scenario("query", async (client, s) => {
  const { unsubscribe } = client.subscribe("library/items:read", { uid: "abc" });
  await s.until((c) => sentOfType(c[0], "ModifyQuerySet") > 0, "the query");
  await new Promise((r) => setTimeout(r, 200));
  unsubscribe();
  await s.until((c) => sentOfType(c[0], "ModifyQuerySet") > 1, "the removal");
});

await scenario("mutation", async (client) => {
  await client.mutation("library/highlights:set", { verse: 1001001, color: "green", baseSeq: 0 });
});

await scenario("action", async (client) => {
  await client.action("library/search:search", { query: "grace", limit: 5 });
});

// The server closes with a code and a reason; the next upgrade is refused
// once before one is accepted.
await scenario("reconnect_after_close", async (client, s) => {
  s.refuse(1);
  s.connections[0].socket.close(4000, "closed by the stand-in");
  await s.until((c) => accepted(c).length > 1 && sentOfType(accepted(c)[1], "ModifyQuerySet") > 0, "the reconnection");
});

// The token source changes on a connected client: it authenticates again.
await scenario("authenticate_again", async (client, s) => {
  client.setAuth(async () => TOKEN, () => {});
  await s.until((c) => sentOfType(c[c.length - 1], "Authenticate") > 1 || c.length > 1, "the second Authenticate");
});
