// One store of the WebAssembly host (or one transpilation): loads a component transpiled by jco,
// holds its core modules to the store's limits, and runs the workbench's calls one at a time.
// A store runs in a thread of the host; a transpilation or a world's description in a process the
// host starts, which gets its task as its argument and answers on its channel.
import { isMainThread, parentPort as threadPort, workerData as threadData } from "node:worker_threads";
import { openSync, readSync } from "node:fs";
import { cp, mkdir, mkdtemp, readFile, rm, stat, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { decodeAll, encodeAll, ValueFault } from "./codec.mjs";
import { componentImports, worldExports } from "./component-types.mjs";
import { coreModuleShape, capMemories } from "./core-module.mjs";
import { createExportIndex, exactU32Imports } from "./exact-u32.mjs";
import { parseFrame, writeFrame } from "./frames.mjs";
import { OutputPipe, wasiInterfaces } from "./wasi.mjs";

const PAGE = 65536;

const parentPort = isMainThread ? { postMessage: (message) => process.send(message) } : threadPort;
const workerData = isMainThread ? JSON.parse(process.argv[2]) : threadData;
// The host went away: so does its tool.
if (isMainThread) process.on("disconnect", () => process.exit(0));

function fail(failure) {
  parentPort.postMessage({ kind: "fail", failure });
}

const wasmTools = () => import("@bytecodealliance/jco-transpile/wasm-tools");

// What a component imports and exports, with their types: the workbench checks them against the
// world before the component runs.
async function describeComponent(bytes) {
  const imports = componentImports(bytes);
  const wit = await (await wasmTools()).componentWit(bytes);
  return { imports, exports: worldExports(wit, imports), wit };
}

async function transpileComponent() {
  const { transpileBytes } = await import("@bytecodealliance/jco-transpile");
  const bytes = await readFile(workerData.input);
  let result;
  try {
    result = await transpileBytes(bytes, {
      name: "component",
      instantiation: "async",
      emitTypescriptDeclarations: false,
      perfSyncFastPath: true,
    });
  } catch (error) {
    fail({ kind: "invalid", message: String(error && error.message ? error.message : error) });
    return;
  }
  let types;
  try {
    types = await describeComponent(bytes);
  } catch (error) {
    fail({ kind: "invalid", message: `its types cannot be read: ${error && error.message ? error.message : error}` });
    return;
  }
  await mkdir(workerData.out, { recursive: true });
  await writeFile(path.join(workerData.out, "types.json"), JSON.stringify(types));
  const written = [];
  for (const [name, content] of Object.entries(result.files)) {
    if (!name.endsWith(".js") && !name.endsWith(".wasm")) continue;
    const target = path.join(workerData.out, name);
    await mkdir(path.dirname(target), { recursive: true });
    await writeFile(target, content);
    written.push(name);
  }
  parentPort.postMessage({ kind: "done", value: { files: written, imports: result.imports, exports: result.exports } });
}

// A world's description: a component made from the world's WIT alone (every export a stub), read
// like a plugin's. The root package's files are the world's; the dependencies go under deps/. The
// answer goes once the scratch folder is removed: the host ends this process as soon as it has it.
async function describeWorld() {
  const scratch = await mkdtemp(path.join(os.tmpdir(), "tarnwick-world-"));
  let reply;
  try {
    const root = await stat(workerData.root);
    await cp(workerData.root, root.isFile() ? path.join(scratch, path.basename(workerData.root)) : scratch, {
      recursive: true,
    });
    for (const dep of workerData.deps ?? []) await cp(dep, path.join(scratch, "deps", path.basename(dep)), { recursive: true });
    const tools = await wasmTools();
    const core = await tools.componentEmbed({ dummy: true, witPath: scratch, world: workerData.world });
    const component = await tools.componentNew(core);
    const { imports, exports } = await describeComponent(component);
    // The interfaces in the order the world imports them.
    const order = Object.keys(imports).filter((name) => imports[name].instance);
    reply = { kind: "done", value: { imports, exports, order } };
  } catch (error) {
    const message = String(error && error.message ? error.message : error);
    reply = { kind: "fail", failure: { kind: "invalid", message } };
  } finally {
    await rm(scratch, { recursive: true, force: true });
  }
  parentPort.postMessage(reply);
}

// --- one store ------------------------------------------------------------------------------

const limits = workerData.limits ?? {};
const memoryPages = Math.floor((limits.memoryBytes ?? 0) / PAGE);
const memories = [];
const shapes = new Map();
const counts = { instances: 0, memories: 0, tables: 0 };
let instance;
const madeExports = createExportIndex();

class LimitRefusal extends Error {}
class HostFailure extends Error {}

function refuse(what, count) {
  throw new LimitRefusal(`${what} count too high at ${count}`);
}

// Every core instance of the component is made here, so the store's counts are checked before
// each one exists.
async function instantiateCore(module, imports) {
  const shape = shapes.get(module) ?? { memories: 0, tables: 0 };
  if (counts.instances + 1 > limits.instances) refuse("instance", counts.instances + 1);
  if (counts.memories + shape.memories > limits.memories) refuse("memory", counts.memories + shape.memories);
  if (counts.tables + shape.tables > limits.tables) refuse("table", counts.tables + shape.tables);
  counts.instances += 1;
  counts.memories += shape.memories;
  counts.tables += shape.tables;
  const made = await WebAssembly.instantiate(module, exactU32Imports(imports ?? {}, madeExports));
  madeExports.add(made.exports);
  for (const value of Object.values(made.exports)) if (value instanceof WebAssembly.Memory) memories.push(value);
  return made;
}

async function getCoreModule(name) {
  const bytes = new Uint8Array(await readFile(path.join(workerData.dir, name)));
  const shape = coreModuleShape(bytes);
  for (const limit of shape.memoryLimits)
    if (limit.min > memoryPages)
      throw new LimitRefusal(`a memory of ${limit.min} pages is over the limit of ${memoryPages} pages`);
  const module = await WebAssembly.compile(capMemories(bytes, memoryPages));
  shapes.set(module, { memories: shape.memoryLimits.length, tables: shape.tables });
  return module;
}

// A host function: the request goes to the workbench, and the worker blocks on its store's FIFO
// until the answer is there (ending the worker at the deadline takes effect once it returns).
const MAX_ANSWER = 64 << 20;
const answers = workerData.answers ? openSync(workerData.answers, "r") : undefined;
function readExactly(size) {
  const buffer = Buffer.alloc(size);
  let at = 0;
  while (at < size) {
    const got = readSync(answers, buffer, at, size - at, null);
    if (got === 0) throw new HostFailure("the workbench closed the store");
    at += got;
  }
  return buffer;
}
let serving;
const world = workerData.world ?? { imports: {}, exports: {} };
const bounds = workerData.bounds ?? {};
const DEFAULT_BOUND = limits.valueBytes ?? 1 << 20;

// The function's type in the world, by the name jco's bindings call it.
function importedFunction(iface, fn) {
  const funcs = world.imports[iface]?.instance?.funcs ?? {};
  for (const [name, type] of Object.entries(funcs)) if (camel(name) === fn) return { name, type };
  return undefined;
}

function hostCall(iface, fn, args) {
  const found = importedFunction(iface, fn);
  if (!found) throw new HostFailure(`${iface} has no function ${fn}`);
  const { name, type } = found;
  // Bounded and checked here, before anything crosses to the workbench.
  const values = encodeAll(
    type.params.map(([, t]) => t),
    args,
    bounds[`${iface}#${name}`] ?? DEFAULT_BOUND,
  );
  try {
    writeFrame(
      workerData.writeLock,
      { op: "host", store: workerData.store, request: serving, interface: iface, function: name },
      values,
      { doomed: workerData.doomed },
    );
  } catch (error) {
    throw new HostFailure(error.message);
  }
  const length = readExactly(4).readUInt32LE(0);
  if (length > MAX_ANSWER) throw new HostFailure(`the host's answer is over ${MAX_ANSWER} bytes`);
  const answer = parseFrame(readExactly(length));
  if ("fail" in answer.message) throw new HostFailure(answer.message.fail);
  if (type.result === null) return undefined;
  const [value] = decodeAll([type.result], answer.values);
  if (type.result.result) {
    if (value.tag === "err") throw Object.assign(new Error("host error"), { payload: value.val });
    return value.val;
  }
  return value;
}

const unversioned = (name) => name.replace(/@[^/]*$/, "");
const offered = new Map((workerData.interfaces ?? []).map((name) => [unversioned(name), name]));

// Standard output and standard error of the store, drained after every call.
const output = new OutputPipe(limits.outputBytes ?? 262144);
// What the component imports: WASI from our own module (wasi.mjs), the workbench's interfaces
// through host calls, and nothing else (the workbench refuses a component that wants another).
async function importObject() {
  const wasi = wasiInterfaces(output);
  return new Proxy(
    {},
    {
      get(_, key) {
        if (typeof key !== "string") return undefined;
        const name = unversioned(key);
        if (name.startsWith("wasi:")) return wasi[name];
        const full = offered.get(name);
        if (!full) return undefined;
        return new Proxy(
          {},
          { get: (__, fn) => (typeof fn === "string" ? (...args) => hostCall(full, fn, args) : undefined) },
        );
      },
      has(_, key) {
        const name = unversioned(String(key));
        return name.startsWith("wasi:") ? name in wasi : offered.has(name);
      },
    },
  );
}

function takeOutput() {
  return output.drain();
}

function atMemoryCap() {
  return memories.some((memory) => memory.buffer.byteLength >= memoryPages * PAGE);
}

function failureOf(error) {
  if (error instanceof LimitRefusal) return { kind: "limit", message: error.message };
  if (error instanceof ValueFault) return { kind: "trap", message: error.message, atMemoryCap: false };
  if (error instanceof HostFailure) return { kind: "host", message: error.message };
  if (error instanceof WebAssembly.RuntimeError || error instanceof RangeError)
    return { kind: "trap", message: error.message, atMemoryCap: atMemoryCap() };
  if (error instanceof WebAssembly.CompileError || error instanceof WebAssembly.LinkError)
    return { kind: "invalid", message: error.message };
  return { kind: "error", message: String(error && error.message ? error.message : error) };
}

const camel = (name) => name.replace(/-([a-z0-9])/g, (_, c) => c.toUpperCase());

// An export by its name: "run-command" at the top, or "pkg:name/iface#function".
function findExport(name) {
  const hash = name.indexOf("#");
  if (hash < 0) return instance[camel(name)];
  const iface = instance[name.slice(0, hash)] ?? instance[camel(unversioned(name.slice(0, hash)).split("/").pop())];
  return iface ? iface[camel(name.slice(hash + 1))] : undefined;
}

async function serve(request) {
  serving = request.id;
  try {
    if (request.kind === "instantiate") {
      const { instantiate } = await import(pathToFileURL(path.join(workerData.dir, "component.js")).href);
      instance = await instantiate(getCoreModule, await importObject(), instantiateCore);
      parentPort.postMessage({ kind: "done", value: { output: takeOutput(), counts } });
      return;
    }
    const fn = findExport(request.export);
    if (typeof fn !== "function") {
      fail({ kind: "error", message: `the component has no export ${request.export}` });
      return;
    }
    const type = world.exports[request.export];
    if (!type) {
      fail({ kind: "error", message: `the world has no export ${request.export}` });
      return;
    }
    const args = decodeAll(
      type.params.map(([, t]) => t),
      Buffer.from(request.values.buffer, request.values.byteOffset, request.values.byteLength),
    );
    let value;
    try {
      value = fn(...args);
      if (type.result?.result) value = { tag: "ok", val: value };
    } catch (error) {
      // The `err` of a result export: jco throws its payload, bare or wrapped in `payload`.
      if (!type.result?.result || error instanceof HostFailure || error instanceof ValueFault) throw error;
      if (error && Object.hasOwn(error, "payload")) value = { tag: "err", val: error.payload };
      else if (!(error instanceof Error)) value = { tag: "err", val: error };
      else throw error;
    }
    const values = type.result === null ? Buffer.alloc(0) : encodeAll([type.result], [value], DEFAULT_BOUND);
    parentPort.postMessage({ kind: "done", value: { output: takeOutput() }, values });
  } catch (error) {
    // After a trap the instance may be half way through a change: nothing more runs in it.
    fail({ ...failureOf(error), output: takeOutput(), fatal: true });
  }
}

if (workerData.mode === "transpile" || workerData.mode === "world") {
  (workerData.mode === "world" ? describeWorld() : transpileComponent()).catch((error) =>
    fail({ kind: "error", message: String(error && error.message ? error.message : error) }),
  );
} else {
  parentPort.on("message", (request) => {
    serve(request);
  });
  parentPort.postMessage({ kind: "ready" });
}
