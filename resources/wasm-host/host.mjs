// The WebAssembly host process. The workbench starts it with `node host.mjs` and talks to it in
// frames on stdin/stdout: a 4-byte little-endian length, then that many bytes of JSON. Each store
// runs in a worker thread of its own, so a call can be ended at its deadline by ending the worker
// (which also stops a wasm loop), and a worker that dies takes only its own store with it.
import { fork } from "node:child_process";
import { fileURLToPath } from "node:url";
import { Worker } from "node:worker_threads";
import {
  acquireWriteLock,
  createDoomedMark,
  createWriteLock,
  parseFrame,
  releaseWriteLock,
  writeFrame,
  writeHeldFrame,
} from "./frames.mjs";

const MAX_FRAME = 64 << 20;
const workerUrl = new URL("./worker.mjs", import.meta.url);

const writeLock = createWriteLock();
// The lock tags of the workers ended so far: they write nothing more, so a hold one of them left may
// be taken over.
const endedTags = new Set();
const passOver = (tag) => endedTags.has(tag);
// A worker that died half way through a frame has broken the stream: the workbench sees this
// process end and starts another.
const stuck = () => process.exit(70);
const lockOptions = { passOver, onStuck: stuck };

function send(message, values) {
  try {
    writeFrame(writeLock, message, values, lockOptions);
  } catch {
    // The workbench is gone: so is this process.
    process.exit(0);
  }
}

// A store: its worker and the request it is serving.
const stores = new Map();

// Ends the store's worker under the write lock, so never half way through a frame, with its mark
// set first so it writes none after; `last` is written before the lock goes.
function endWorker(store, last) {
  acquireWriteLock(writeLock, passOver, stuck);
  try {
    Atomics.store(store.doomed, 0, 1);
    endedTags.add(store.worker.threadId + 1);
    store.worker.terminate().catch(() => {});
    if (last) writeHeldFrame(writeLock, last);
  } catch {
    process.exit(0);
  } finally {
    releaseWriteLock(writeLock);
  }
}

function failStore(store, failure) {
  if (store.dead) return;
  store.dead = true;
  clearTimeout(store.timer);
  stores.delete(store.id);
  endWorker(store, store.pending !== undefined ? { id: store.pending, failure } : undefined);
  store.pending = undefined;
}

function finishRequest(store, message, values) {
  clearTimeout(store.timer);
  const id = store.pending;
  store.pending = undefined;
  send({ id, ...message }, values);
}

// Starts one request on a store's worker under the store's deadline.
function startRequest(store, id, request) {
  if (store.pending !== undefined) {
    send({ id, failure: { kind: "error", message: "the store is busy with another call" } });
    return;
  }
  store.pending = id;
  store.timer = setTimeout(
    () => failStore(store, { kind: "timeout", message: "the call passed its deadline" }),
    store.timeoutMs,
  );
  store.worker.postMessage({ ...request, id });
}

function openStore(id, message) {
  if (stores.has(message.store)) {
    send({ id, failure: { kind: "error", message: `store ${message.store} is open already` } });
    return;
  }
  const limits = message.limits;
  const doomed = createDoomedMark();
  const worker = new Worker(workerUrl, {
    workerData: {
      mode: "store",
      writeLock,
      doomed,
      store: message.store,
      answers: message.answers,
      dir: message.dir,
      interfaces: message.interfaces,
      world: message.world,
      bounds: message.bounds ?? {},
      limits,
    },
    resourceLimits: { maxOldGenerationSizeMb: limits.heapMb, maxYoungGenerationSizeMb: 16, stackSizeMb: 4 },
    stdout: true,
    stderr: true,
  });
  const store = { id: message.store, worker, doomed, timeoutMs: limits.callTimeoutMs, pending: undefined, dead: false };
  stores.set(store.id, store);
  worker.stdout.resume();
  worker.stderr.resume();
  // The deadline bounds the plugin's own code: it starts once the worker is up, since starting a
  // thread on a busy machine can take seconds. A worker that ends before then fails the open.
  store.pending = id;
  worker.on("message", (reply) => {
    if (store.dead) return;
    if (reply.kind === "ready") {
      store.pending = undefined;
      startRequest(store, id, { kind: "instantiate" });
    } else if (reply.kind === "done") {
      finishRequest(store, { ok: reply.value }, reply.values);
    } else if (reply.kind === "fail") {
      const failure = reply.failure;
      if (failure.fatal) failStore(store, failure);
      else finishRequest(store, { failure });
    }
  });
  worker.on("error", (error) => failStore(store, workerFailure(error)));
  worker.on("exit", (code) =>
    failStore(store, { kind: "trap", message: `the store's worker ended with code ${code}` }),
  );
}

function workerFailure(error) {
  if (error && error.code === "ERR_WORKER_OUT_OF_MEMORY")
    return { kind: "trap", message: "the plugin's JavaScript heap is out of memory" };
  return { kind: "trap", message: String(error && error.message ? error.message : error) };
}

// Transpiling a component and describing a world run jco's tools, each in a process of its own:
// they compile megabytes of WebAssembly and hold tens of megabytes while they run, which a thread
// would leave in this process's peak (and partly in its heap) for as long as the plugins run.
function runTool(id, workerData) {
  // The task (paths and names) goes as the one argument, so it is there before any module loads.
  const tool = fork(fileURLToPath(workerUrl), [JSON.stringify(workerData)], {
    execArgv: [...process.execArgv, "--max-old-space-size=1024"],
    stdio: ["ignore", "ignore", "inherit", "ipc"],
  });
  let answered = false;
  const answer = (reply) => {
    if (answered) return;
    answered = true;
    send({ id, ...reply });
    tool.kill("SIGKILL");
  };
  tool.on("message", (reply) => answer(reply.kind === "done" ? { ok: reply.value } : { failure: reply.failure }));
  tool.on("error", (error) => answer({ failure: workerFailure(error) }));
  tool.on("exit", (code, signal) =>
    answer({ failure: { kind: "error", message: `the transpiler ended with code ${code ?? signal}` } }),
  );
}

function handle(message, values) {
  const id = message.id;
  switch (message.op) {
    case "hello":
      send({ id, ok: { node: process.versions.node, v8: process.versions.v8 } });
      break;
    case "transpile":
      runTool(id, { mode: "transpile", input: message.input, out: message.out });
      break;
    case "world":
      runTool(id, { mode: "world", root: message.root, deps: message.deps, world: message.world });
      break;
    case "open":
      openStore(id, message);
      break;
    case "call": {
      const store = stores.get(message.store);
      if (!store) send({ id, failure: { kind: "error", message: `no store ${message.store}` } });
      else startRequest(store, id, { kind: "call", export: message.export, values });
      break;
    }
    case "close": {
      const store = stores.get(message.store);
      if (store) {
        store.dead = true;
        clearTimeout(store.timer);
        stores.delete(store.id);
        endWorker(store);
      }
      send({ id, ok: null });
      break;
    }
    default:
      send({ id, failure: { kind: "error", message: `unknown operation ${message.op}` } });
  }
}

let buffered = Buffer.alloc(0);
process.stdin.on("data", (chunk) => {
  buffered = buffered.length ? Buffer.concat([buffered, chunk]) : chunk;
  while (buffered.length >= 4) {
    const length = buffered.readUInt32LE(0);
    if (length > MAX_FRAME) {
      process.stderr.write(`a frame of ${length} bytes is over the limit\n`);
      process.exit(2);
    }
    if (buffered.length < 4 + length) break;
    const body = buffered.subarray(4, 4 + length);
    buffered = buffered.subarray(4 + length);
    let frame;
    try {
      frame = parseFrame(body);
    } catch (error) {
      process.stderr.write(`an unreadable frame: ${error.message}\n`);
      continue;
    }
    handle(frame.message, frame.values);
  }
});
// The workbench went away: so does the host, with every plugin in it.
process.stdin.on("end", () => process.exit(0));
