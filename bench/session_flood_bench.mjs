// An agent session's output at full speed: `cat` of a 100 MB file as a thread's agent, read from the
// page's event stream of a real `tarnwick --serve` (loopback HTTP, server-sent events), beside the same
// file through `script -q` (a plain pseudo terminal) read from a pipe, in the same run.
//
//   node bench/session_flood_bench.mjs [MB]
//
// Prints MB/s of both, their ratio (target >= 0.9), and the delay from each `session_output`
// emission (its `sentAt`) to its arrival at the reader, p50 and p99. The reader decodes every
// event as a page does. Exits non-zero under the target, and when either side did not carry the
// whole file.
import { spawn } from "node:child_process";
import { randomUUID } from "node:crypto";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import http from "node:http";

const repo = join(dirname(fileURLToPath(import.meta.url)), "..");
const binary = process.env.TARNWICK_BIN || join(repo, process.env.TARNWICK_BUILD_DIR || "build", "programs", "tarnwick");
const megabytes = Number(process.argv[2] || 100);
const bytes = megabytes * 1000 * 1000;
const END = "__flood_end__";

async function makeInput(folder) {
  const line = "x".repeat(79) + "\n";
  const block = line.repeat(12500); // 1 MB
  const file = join(folder, "input.txt");
  await writeFile(file, block.repeat(megabytes));
  return file;
}

function startServer(home, quorrel) {
  const child = spawn(binary, ["--serve", "--port", "0"], {
    env: { ...process.env, HOME: home, QUORREL_HOME: quorrel },
    stdio: ["ignore", "pipe", "inherit"],
  });
  return new Promise((resolve, reject) => {
    let out = "";
    child.stdout.setEncoding("utf8");
    child.stdout.on("data", (text) => {
      out += text;
      const m = /serving at (http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+))/.exec(out);
      if (m) resolve({ child, port: Number(m[2]), token: m[3] });
    });
    child.on("exit", (code) => reject(new Error(`tarnwick exited (${code}) before serving`)));
  });
}

function invoke(server, cmd, args) {
  const body = JSON.stringify({ cmd, label: "main", args });
  return new Promise((resolve, reject) => {
    const req = http.request(
      { host: "127.0.0.1", port: server.port, path: "/__ipc/invoke", method: "POST",
        headers: { "Content-Type": "application/json", "X-Tarnwick-Token": server.token, "Content-Length": Buffer.byteLength(body) } },
      (res) => {
        let text = "";
        res.setEncoding("utf8");
        res.on("data", (t) => (text += t));
        res.on("end", () => (res.statusCode === 200 ? resolve(JSON.parse(text)) : reject(new Error(`${cmd}: ${res.statusCode} ${text}`))));
      },
    );
    req.on("error", reject);
    req.end(body);
  });
}

// Reads the event stream until the end mark arrives in the thread's output.
function readStream(server, threadId, onReady) {
  return new Promise((resolve, reject) => {
    const delays = [];
    let received = 0;
    let tail = "";
    let started = 0;
    const req = http.get(
      { host: "127.0.0.1", port: server.port, path: "/__ipc/events?label=main", headers: { "X-Tarnwick-Token": server.token } },
      (res) => {
        res.setEncoding("utf8");
        let buffer = "";
        res.on("data", (text) => {
          buffer += text;
          // The frames of this chunk are cut from one cursor and the rest kept once: cutting the
          // buffer after every frame copied it again each time, and the reader, not the server,
          // set the pace.
          let at = 0;
          let cut;
          while ((cut = buffer.indexOf("\n\n", at)) >= 0) {
            const message = buffer.slice(at, cut);
            at = cut + 2;
            const lines = message.split("\n");
            const kind = lines.find((l) => l.startsWith("event:"))?.slice(6).trim();
            const data = lines.filter((l) => l.startsWith("data:")).map((l) => l.slice(5).trimStart()).join("\n");
            if (kind === "ready") {
              onReady().catch(reject);
              continue;
            }
            if (kind !== "event") continue;
            const record = JSON.parse(data);
            if (record.event !== "session_output" || record.payload.threadId !== threadId) continue;
            const nowMicros = (performance.timeOrigin + performance.now()) * 1000;
            if (!started) started = performance.now();
            delays.push((nowMicros - record.payload.sentAt) / 1000);
            received += Buffer.byteLength(record.payload.data);
            tail = (tail + record.payload.data).slice(-64);
            if (tail.includes(END)) {
              const seconds = (performance.now() - started) / 1000;
              req.destroy();
              resolve({ received, seconds, delays });
              return;
            }
          }
          buffer = buffer.slice(at);
        });
      },
    );
    req.on("error", (e) => (e.code === "ECONNRESET" ? null : reject(e)));
  });
}

function scriptReference(file) {
  return new Promise((resolve, reject) => {
    const child = spawn("script", ["-q", "-c", `cat ${file}; printf ${END}`, "/dev/null"], { stdio: ["ignore", "pipe", "inherit"] });
    let received = 0;
    let started = 0;
    child.stdout.on("data", (chunk) => {
      if (!started) started = performance.now();
      received += chunk.length;
    });
    child.on("exit", () => resolve({ received, seconds: (performance.now() - started) / 1000 }));
    child.on("error", reject);
  });
}

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];

const scratch = await mkdtemp(join(process.env.XDG_RUNTIME_DIR || tmpdir(), "tarnwick-session-flood-"));
let server;
try {
  const home = join(scratch, "home");
  const quorrel = join(scratch, "quorrel");
  const work = join(scratch, "work");
  await mkdir(home, { recursive: true });
  await mkdir(join(quorrel, "agents"), { recursive: true });
  await mkdir(join(quorrel, "threads"), { recursive: true });
  await mkdir(work, { recursive: true });
  const file = await makeInput(scratch);
  await writeFile(
    join(quorrel, "agents", "flood.json"),
    JSON.stringify({ id: "flood", name: "Flood", command: "/bin/sh", args: ["-c", `cat '${file}'; printf ${END}; sleep 30`], resume: { kind: "none" } }),
  );
  const threadId = randomUUID();
  await writeFile(
    join(quorrel, "threads", `${threadId}.json`),
    JSON.stringify({ id: threadId, name: "flood", description: "", roots: [{ repo: work, worktree: work, role: "governed" }],
                     agentProfileId: "flood", createdAt: "2026-01-01T00:00:00Z" }),
  );

  const reference = await scriptReference(file);
  server = await startServer(home, quorrel);
  const session = await readStream(server, threadId, () => invoke(server, "session_start", { threadId }));
  await invoke(server, "session_kill", { threadId }).catch(() => {});
  const sessionRate = session.received / 1e6 / session.seconds;
  const scriptRate = reference.received / 1e6 / reference.seconds;
  const sorted = session.delays.sort((a, b) => a - b);
  // Each side must have carried the whole file (a terminal shows each line feed as CR LF), or its
  // figure is of something else.
  const lines = bytes / 80;
  for (const [name, run] of [["script -q", reference], ["session", session]])
    if (run.received < bytes + lines) {
      console.error(`${name}: ${run.received} bytes of ${bytes + lines} arrived: nothing comparable was measured`);
      process.exitCode = 1;
    }
  console.log(`file: ${megabytes} MB`);
  console.log(`script -q   : ${scriptRate.toFixed(1)} MB/s (${(reference.received / 1e6).toFixed(1)} MB in ${reference.seconds.toFixed(2)} s)`);
  console.log(`session     : ${sessionRate.toFixed(1)} MB/s (${(session.received / 1e6).toFixed(1)} MB in ${session.seconds.toFixed(2)} s, ${sorted.length} events)`);
  console.log(`ratio       : ${(sessionRate / scriptRate).toFixed(2)}x (target >= 0.9x)`);
  if (sessionRate / scriptRate < 0.9) {
    console.error("under the target");
    process.exitCode = 1;
  }
  console.log(`delay       : p50 ${percentile(sorted, 50).toFixed(1)} ms, p99 ${percentile(sorted, 99).toFixed(1)} ms`);
} finally {
  server?.child.kill("SIGTERM");
  await rm(scratch, { recursive: true, force: true });
}
