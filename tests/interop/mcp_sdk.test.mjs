// The official MCP client (npm @modelcontextprotocol/sdk) as the peer of the real tarnwick-mcp: it
// lists the tools and calls each once with good arguments and once with bad ones. The client checks
// every structured result against the tool's output schema and throws on a mismatch, so no call may
// throw, and each failure's message and code must reach it as text.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:https";
import { tmpdir } from "node:os";
import { dirname, isAbsolute, join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const repo = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..");
const buildDir = process.env.TARNWICK_BUILD_DIR || "build";
const program = join(isAbsolute(buildDir) ? buildDir : join(repo, buildDir), "programs", "tarnwick-mcp");

const UUID = "123e4567-e89b-12d3-a456-426614174000";
const WAITING = "0f8fad5b-d9cb-469f-a165-70867728950e";
const TOKEN = "tok-interop-51c2";

let root, client, stellwort;
const seen = [];
const ids = {};

// `end` "\n" makes the file one record of a JSON-lines store.
function writeJson(file, value, end = "") {
  mkdirSync(dirname(file), { recursive: true });
  writeFileSync(file, JSON.stringify(value) + end);
}

// Two threads of two projects, the first in a development, a conversation the second opened, and a
// published plugin list: what the conversation, question and plugin tools read. The task list
// starts empty.
function prepareData(quorrel, stellwortUrl) {
  const data = join(quorrel, "ui-state");
  for (const [id, name] of [["ta", "Alpha agent"], ["tb", "Beta agent"]])
    writeJson(join(quorrel, "threads", `${id}.json`), {
      id,
      name,
      roots: [],
      agentProfileId: "p",
      createdAt: "2024-01-01T00:00:00Z",
    });
  writeJson(join(data, "projects", "pa.json"), { id: "pa", root: join(root, "alpha"), threadIds: ["ta"] });
  writeJson(join(data, "projects", "pb.json"), { id: "pb", root: join(root, "beta"), threadIds: ["tb"] });
  writeJson(
    join(data, "conversations", `${WAITING}.jsonl`),
    {
      op: "open",
      at: "2026-01-01T00:00:00Z",
      by: "tb",
      id: WAITING,
      subject: "Waiting",
      text: "Are you there?",
      from: { thread: "tb", project: join(root, "beta") },
      to: { thread: "ta", project: join(root, "alpha") },
    },
    "\n",
  );
  writeJson(join(quorrel, "developments", "dev1.json"), {
    id: "dev1",
    name: "D",
    threads: [{ id: "ta", role: "writer" }],
  });
  writeJson(join(data, "plugins", "status.json"), {
    published_at: "2026-01-01T00:00:00Z",
    plugins: [
      { id: "demo", name: "Demo", version: "1", status: "failed", reason: "boom", has_code: true, permissions: ["project-read"] },
    ],
  });
  writeFileSync(join(root, "token"), `${TOKEN}\n`);
  writeJson(join(data, "preferences.json"), {
    stellwortUrl,
    stellwortClientTokenPath: join(root, "token"),
  });
}

// The coordination server's stand-in: HTTPS on loopback with a certificate made here, answering
// every read with one JSON body.
async function startStellwort(cert, key) {
  const server = createServer({ cert: readFileSync(cert), key: readFileSync(key) }, (request, response) => {
    seen.push({ url: request.url, authorization: request.headers.authorization });
    response.writeHead(200, { "content-type": "application/json", "x-correlation-id": "corr-1" });
    response.end(JSON.stringify({ items: [] }));
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  return server;
}

before(async () => {
  if (!existsSync(program)) throw new Error(`${program} is not built; run scripts/build test_programs first`);
  root = mkdtempSync(join(tmpdir(), "tarnwick-interop-"));
  const cert = join(root, "cert.pem");
  const key = join(root, "key.pem");
  execFileSync(
    "openssl",
    ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1"]
      .concat(["-addext", "subjectAltName=IP:127.0.0.1", "-days", "2", "-keyout", key, "-out", cert]),
    { stdio: "ignore" },
  );
  stellwort = await startStellwort(cert, key);
  const quorrel = join(root, "quorrel");
  prepareData(quorrel, `https://127.0.0.1:${stellwort.address().port}/api`);
  mkdirSync(join(root, "home"));
  const transport = new StdioClientTransport({
    command: program,
    args: [],
    env: {
      HOME: join(root, "home"),
      QUORREL_HOME: quorrel,
      TARNWICK_THREAD: "ta",
      PATH: process.env.PATH ?? "/usr/bin:/bin",
      SSL_CERT_FILE: cert,
    },
  });
  client = new Client({ name: "tarnwick-interop", version: "1.0.0" });
  await client.connect(transport);
});

after(async () => {
  await client?.close();
  await new Promise((done) => (stellwort ? stellwort.close(done) : done()));
  if (root) rmSync(root, { recursive: true, force: true });
});

// Every tool with arguments that succeed, in an order where each finds what an earlier one made;
// `keep` looks at the structured result and takes what a later call needs.
const good = [
  ["list_tasks", () => ({ include_done: true })],
  [
    "create_task",
    () => ({ title: "Try the official client", description: "Every tool, twice.", project: join(root, "alpha"), priority: "high" }),
    (value) => (ids.task = value.task.id),
  ],
  ["get_task", () => ({ id: ids.task })],
  ["update_task", () => ({ id: ids.task, title: "Tried the official client", priority: null })],
  ["set_task_state", () => ({ id: ids.task, state: "done" })],
  ["purge_tasks", () => ({ project: join(root, "alpha") })],
  ["list_peers", () => ({})],
  [
    "start_conversation",
    () => ({ thread: "tb", subject: "Interop", text: "Hello" }),
    (value) => (ids.conversation = value.conversation),
  ],
  ["send_message", () => ({ conversation: ids.conversation, text: "Still there?" })],
  ["read_messages", () => ({}), (value) => assert.equal(value.items[0].text, "Are you there?")],
  ["list_conversations", () => ({ include_closed: true })],
  ["close_conversation", () => ({ conversation: ids.conversation, agreement: "It works." })],
  ["ask_question", () => ({ question: "Which port?", options: ["80", "443"] }), (value) => (ids.question = value.id)],
  ["wait_answer", () => ({ id: ids.question })],
  ["stellwort_get_principal", () => ({})],
  ["stellwort_list_specifications", () => ({ kind: "SPECIFICATION", limit: 10 })],
  ["stellwort_get_specification", () => ({ specificationId: UUID })],
  ["stellwort_list_versions", () => ({ specificationId: UUID })],
  ["stellwort_get_current_version", () => ({ specificationId: UUID })],
  ["stellwort_get_version", () => ({ specificationId: UUID, versionNumber: 2 })],
  ["stellwort_list_feedback", () => ({ specificationId: UUID, state: "OPEN" })],
  ["stellwort_list_tasks", () => ({ state: "QUEUED" })],
  ["stellwort_get_task", () => ({ taskId: UUID })],
  ["stellwort_list_runs", () => ({ active: true })],
  ["stellwort_get_run", () => ({ runId: UUID })],
  ["stellwort_get_operations_status", () => ({})],
  ["plugin_install", () => ({ path: join(root, "package") }), (value) => (ids.request = value.request)],
  ["plugin_reload", () => ({ id: "demo" })],
  ["plugin_run_command", () => ({ plugin_id: "demo", command_id: "hello", arg: "x" })],
  ["plugin_request", () => ({ request: ids.request })],
  ["plugin_list", () => ({})],
];

// Every tool with arguments it refuses: the code and the message the client must get.
const bad = [
  ["list_tasks", { limit: 0 }, "invalid_arguments", "'limit' must be an integer between 1 and 200"],
  ["get_task", { id: 999 }, "task_not_found", "no task with id 999 in the general task list"],
  ["create_task", { title: "   " }, "invalid_title", "title must not be empty after trimming"],
  ["update_task", { id: 1 }, "nothing_to_update", "give 'title', 'description', 'priority' or several of them"],
  ["set_task_state", { id: 1, state: "finished" }, "invalid_arguments", "'state' must be one of pending, planned, implementing, done"],
  ["purge_tasks", { project: "" }, "invalid_arguments", "'project' must not be empty: a purge needs the folder of one project"],
  ["list_peers", { x: 1 }, "invalid_arguments", "unknown argument 'x'; this tool takes none"],
  [
    "start_conversation",
    { thread: "ta", subject: "s", text: "t" },
    "same_project",
    "a conversation is between threads of different projects, and that is this thread",
  ],
  ["send_message", { conversation: "nope", text: "hi" }, "conversation_not_found", "there is no conversation 'nope'"],
  ["read_messages", { wait_seconds: 61 }, "invalid_arguments", "'wait_seconds' must be an integer between 0 and 60"],
  ["list_conversations", { include_closed: "yes" }, "invalid_arguments", "'include_closed' must be a boolean"],
  ["close_conversation", {}, "invalid_arguments", "'conversation' is required"],
  ["ask_question", { question: " " }, "invalid", "question must not be empty after trimming"],
  ["wait_answer", { id: "nope" }, "unknown_question", "there is no question 'nope'"],
  ["stellwort_get_principal", { x: 1 }, "invalid_arguments", "unknown argument 'x'; this tool takes none"],
  ["stellwort_list_specifications", { kind: "POEM" }, "invalid_arguments", "'kind' must be one of SPECIFICATION, PATTERN, SKILL"],
  ["stellwort_get_specification", { specificationId: "not-a-uuid" }, "invalid_arguments", "'specificationId' must be a uuid"],
  ["stellwort_list_versions", {}, "invalid_arguments", "'specificationId' is required"],
  ["stellwort_get_current_version", { specificationId: 7 }, "invalid_arguments", "'specificationId' must be of type string"],
  ["stellwort_get_version", { specificationId: UUID, versionNumber: "2" }, "invalid_arguments", "'versionNumber' must be of type integer"],
  ["stellwort_list_feedback", { specificationId: UUID, limit: 201 }, "invalid_arguments", "'limit' must be at most 200"],
  ["stellwort_list_tasks", { state: "OPEN" }, "invalid_arguments", "'state' must be one of QUEUED, CLAIMED, DONE, CANCELLED, FAILED"],
  ["stellwort_get_task", {}, "invalid_arguments", "'taskId' is required"],
  ["stellwort_list_runs", { active: "yes" }, "invalid_arguments", "'active' must be of type boolean"],
  ["stellwort_get_run", { runId: "x" }, "invalid_arguments", "'runId' must be a uuid"],
  ["stellwort_get_operations_status", { verbose: true }, "invalid_arguments", "unknown argument 'verbose'; this tool takes none"],
  ["plugin_install", { path: "" }, "invalid_arguments", "'path' is not a path: cannot make an empty path absolute"],
  ["plugin_reload", {}, "invalid_arguments", "'id' is required"],
  ["plugin_run_command", { plugin_id: "demo" }, "invalid_arguments", "'command_id' is required"],
  ["plugin_request", { request: "nope" }, "unknown_request", "there is no request 'nope'"],
  ["plugin_list", { all: true }, "invalid_arguments", "unknown argument 'all'; this tool takes none"],
];

test("the official client lists every tool, and each is called here", async () => {
  const { tools } = await client.listTools();
  const listed = tools.map((tool) => tool.name);
  assert.deepEqual(good.map(([name]) => name).sort(), [...listed].sort());
  assert.deepEqual(bad.map(([name]) => name).sort(), [...listed].sort());
  for (const tool of tools) assert.equal(tool.outputSchema?.type, "object", tool.name);
});

test("every tool's success passes the client's check against its output schema", async (t) => {
  // The client checks structured results only for the tools it has listed.
  await client.listTools();
  for (const [name, args, keep] of good) {
    await t.test(name, async () => {
      const result = await client.callTool({ name, arguments: args() });
      assert.equal(result.isError, false, JSON.stringify(result));
      assert.ok(result.structuredContent, JSON.stringify(result));
      assert.equal(result.content.length, 1);
      assert.equal(result.content[0].text, JSON.stringify(result.structuredContent));
      keep?.(result.structuredContent);
    });
  }
  // Each coordination-server tool reached the stand-in once, with the client token.
  assert.equal(seen.length, good.filter(([name]) => name.startsWith("stellwort_")).length);
  for (const request of seen) assert.equal(request.authorization, `Bearer ${TOKEN}`);
});

test("every tool's failure reaches the client with its message and code", async (t) => {
  await client.listTools();
  for (const [name, args, code, message] of bad) {
    await t.test(name, async () => {
      const result = await client.callTool({ name, arguments: args });
      assert.equal(result.isError, true, JSON.stringify(result));
      assert.equal(result.structuredContent, undefined);
      assert.equal(result.content[0].text, message);
      assert.deepEqual(JSON.parse(result.content[1].text), { error: { code, message }, ok: false });
    });
  }
});
