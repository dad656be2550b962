// The plugins of the plugin pages' browser tests, built here as a plugin author would: a plugin.toml,
// a JavaScript component made by the jco of the host program's development packages against the
// shipped WIT, and a ZIP of the folder made by `zip`.
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { cpSync, existsSync, mkdirSync, readFileSync, readdirSync, renameSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const REPO = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..");
const JCO = join(REPO, "resources", "wasm-host", "node_modules", ".bin", "jco");
const WIT = join(REPO, "resources", "wit");
// jco's output by the digest of all that goes into it (script, WIT, switches, the tools' lock): a
// componentize takes seconds of a core, and the suites build the same plugins.
const COMPONENTS = join(REPO, "web", "node_modules", ".cache", "tarnwick-e2e-components");
const TOOLS_LOCK = join(REPO, "resources", "wasm-host", "package-lock.json");
const WORLDS = {
  plugin: { root: "valdrune-plugin", deps: [] },
  observer: { root: "tarnwick-observe", deps: ["valdrune-plugin"] },
  "drovik-viewer": { root: "tarnwick-drovik", deps: ["valdrune-plugin"] },
};

// What each world's script must export beside `activate` and `runCommand` (a plain plugin's script
// is taken whole).
const EXPORTS = {
  plugin: "",
  observer: `export function deactivate() {}
export function onEvents(events) { return undefined; }
export function onSettingChanged(key) {}
`,
  "drovik-viewer": `export function deactivate() {}
export function onRunChanged(changes) {}
`,
};

// The WIT folder of `world` laid out as the shipped README says.
function stagedWit(world, scratch) {
  const { root, deps } = WORLDS[world];
  const out = join(scratch, `wit-${world}`);
  mkdirSync(join(out, "deps"), { recursive: true });
  for (const name of readdirSync(join(WIT, root)))
    if (name.endsWith(".wit")) cpSync(join(WIT, root, name), join(out, name));
  for (const dep of deps) cpSync(join(WIT, dep), join(out, "deps", dep), { recursive: true });
  return out;
}

// Feeds the names and contents of the files under `folder`, in a fixed order, to `hash`.
function filesOf(folder, hash, prefix = "") {
  for (const entry of readdirSync(folder, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))) {
    const path = join(folder, entry.name);
    hash.update(`${prefix}${entry.name}\0`);
    if (entry.isDirectory()) filesOf(path, hash, `${prefix}${entry.name}/`);
    else hash.update(readFileSync(path)).update("\0");
  }
}

// `jco componentize` of `script` against the WIT folder `wit`, written to `out`; the same inputs
// are built once.
function componentize(script, wit, world, out) {
  const backend = ["--backend", "qjs", "--backend-qjs-disable-async"];
  const hash = createHash("sha256")
    .update(readFileSync(TOOLS_LOCK))
    .update(JSON.stringify([world, ...backend]));
  hash.update(readFileSync(script)).update("\0");
  filesOf(wit, hash);
  const kept = join(COMPONENTS, `${hash.digest("hex")}.wasm`);
  if (!existsSync(kept)) {
    mkdirSync(COMPONENTS, { recursive: true });
    const partial = `${kept}.${process.pid}`;
    execFileSync(JCO, ["componentize", script, "--wit", wit, "-n", world, ...backend, "-o", partial]);
    renameSync(partial, kept);
  }
  cpSync(kept, out);
}

// A plugin folder `<scratch>/<id>` with its manifest and, given `js` (the body beside the world's
// fixed exports), its component.
export function pluginFolder(
  scratch,
  { id, name, version = "1.0.0", world = "observer", manifest = "", js, files = {} },
) {
  const folder = join(scratch, "packages", id);
  mkdirSync(join(folder, "bin"), { recursive: true });
  const head = [
    `id = "${id}"`,
    `name = "${name}"`,
    `version = "${version}"`,
    `authors = ["E2E Author"]`,
    `description = "${name} of the browser tests"`,
    `valdrune-api = "0.1"`,
    world === "plugin" ? "" : `tarnwick-api = "0.1"`,
    world === "drovik-viewer" ? `tarnwick-world = "drovik-viewer"` : "",
    js ? `wasm = "bin/plugin.wasm"` : "",
  ];
  writeFileSync(join(folder, "plugin.toml"), `${head.filter(Boolean).join("\n")}\n${manifest}`);
  for (const [file, content] of Object.entries(files)) {
    mkdirSync(dirname(join(folder, file)), { recursive: true });
    writeFileSync(join(folder, file), content);
  }
  if (js) {
    const script = join(scratch, `${id}.js`);
    writeFileSync(script, `${js}\n${EXPORTS[world]}`);
    componentize(script, stagedWit(world, join(scratch, id)), world, join(folder, "bin", "plugin.wasm"));
  }
  return folder;
}

// The folder's files at the root of a ZIP.
export function zipOf(folder, zipPath) {
  execFileSync("zip", ["-q", "-r", zipPath, "."], { cwd: folder });
  return zipPath;
}

// The observer of the tests: its commands write into the editor, fail, and ask a question.
export const SCRIBE_JS = `
import { insertText, replaceSelection } from "valdrune:plugin/host@0.1.0";
import { ask } from "tarnwick:observe/ask@0.1.0";
export function activate(context) {}
export function runCommand(id, argument) {
  if (id === "greet") insertText("Hello");
  else if (id === "shout") replaceSelection("LOUD");
  else if (id === "ask") ask("size", "Which size?", ["Small", "Medium", "Large"], undefined);
  else if (id === "fail") throw "the scribe ran out of ink";
  return undefined;
}
`;

const COMMANDS = [
  ["greet", "Insert Greeting"],
  ["shout", "Shout Selection"],
  ["ask", "Ask Size"],
  ["fail", "Spill Ink"],
];

export const SCRIBE_MANIFEST = `permissions = ["editor-write", "ask-user"]
${COMMANDS.map(([id, title]) => `[[contributes.commands]]\nid = "${id}"\ntitle = "${title}"\n`).join("")}[[contributes.settings]]
key = "limit"
type = "number"
title = "Line limit"
default = 3
min = 1
max = 10
`;

// Fails its first start (it remembers it in its store), starts from the second on.
export const PHOENIX_JS = `
import { append, read } from "tarnwick:observe/store@0.1.0";
export function activate(context) {
  try {
    read("started");
  } catch (e) {
    append("started", "1");
    throw "the first start always fails";
  }
}
export function runCommand(id, argument) { return undefined; }
`;
