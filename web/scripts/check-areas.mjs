#!/usr/bin/env node
// The page's side of the area rules, checked against the source tree:
//  - every command the page invokes has a row in the back end (a command table row, an e2e row, or
//    one of the shell's own commands), and is named by a literal so this check can read it;
//  - only an api.ts imports the calls that reach the back end or the event stream from web/src/ipc,
//    and only an api.ts names a command;
//  - each command has one wrapper file: the api.ts of the lowest area that needs it (or web/src/ipc,
//    for file reads and pickers), which the others import;
//  - only web/src/ipc talks to /__ipc;
//  - the phone page (web/phone) runs only commands of the phone server's allow list, named by
//    literals in its commands.ts; only its api.ts talks HTTP; of web/src it takes only the text
//    catalog, the tokens and the error text;
//  - every export of web/src and web/phone/src is imported by another file of web/, and one that
//    only tests import is tagged as such (see checkExports below).
// Usage: node web/scripts/check-areas.mjs [--root <repository>]. Exits 1 when it finds a problem.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

// The ipc exports that call the back end or listen on the event stream.
const GUARDED = new Set([
  "invoke",
  "invokeWithChannel",
  "listen",
  "listenHere",
  "subscribe",
  "emit",
  "emitTo",
  "broadcast",
  "send",
]);

// A command row: {"name", <mode>, ...}, the mode being one of CommandMode's enumerators.
const ROW = /\{\s*"([^"\\\n]+)"\s*,\s*(?:[A-Za-z_]\w*::)*(in_dispatcher|synchronous|asynchronous)\b/g;
// The shell's own commands: constants named k…Command, and the built-in operations it compares
// a call's name with ("window:minimize").
const SHELL_CONSTANT = /\bk\w*Command\s*=\s*"([^"\\\n]+)"/g;
const SHELL_BUILTIN = /\b(?:key|name|cmd|command)\s*==\s*"([a-z][a-z_]*:[a-z_]+)"/g;

function walk(folder, keep, out = []) {
  let names;
  try {
    names = readdirSync(folder);
  } catch {
    return out;
  }
  for (const name of names) {
    if (name === "node_modules" || name.startsWith(".")) continue;
    const path = join(folder, name);
    let folderHere;
    try {
      folderHere = statSync(path).isDirectory();
    } catch {
      continue; // gone since the listing: a file another run wrote for a moment
    }
    if (folderHere) walk(path, keep, out);
    else if (keep(path)) out.push(path);
  }
  return out;
}

// The command names the back end and the shell answer.
export function backEndCommands(root) {
  const rows = new Set();
  const shell = new Set();
  const sources = walk(join(root, "src"), (p) => /\.(cpp|cc|h|hpp|def|inc)$/.test(p));
  const shellFolder = join(root, "src", "shell") + sep;
  for (const file of sources) {
    const text = readFileSync(file, "utf8");
    for (const m of text.matchAll(ROW)) rows.add(m[1]);
    if (!file.startsWith(shellFolder)) continue;
    for (const m of text.matchAll(SHELL_CONSTANT)) shell.add(m[1]);
    for (const m of text.matchAll(SHELL_BUILTIN)) shell.add(m[1]);
  }
  return { rows, shell };
}

const REGEX_BEFORE = new Set([..."(,=:[!&|?{};+-*%<>~^"]);

// The source with its comments blanked out (newlines kept, so offsets keep their lines).
export function stripComments(source) {
  const out = source.split("");
  let i = 0;
  let last = "";
  const blank = (from, to) => {
    for (let k = from; k < to; k++) if (out[k] !== "\n") out[k] = " ";
  };
  const skipString = (quote) => {
    i++;
    while (i < source.length && source[i] !== quote) {
      if (source[i] === "\\") i++;
      else if (quote === "`" && source[i] === "$" && source[i + 1] === "{") {
        i += 2;
        let depth = 1;
        while (i < source.length && depth > 0) {
          if (source[i] === "{") depth++;
          else if (source[i] === "}") depth--;
          else if (source[i] === '"' || source[i] === "'" || source[i] === "`") skipString(source[i]);
          if (depth > 0) i++;
        }
      }
      i++;
    }
  };
  while (i < source.length) {
    const c = source[i];
    if (c === "/" && source[i + 1] === "/") {
      const end = source.indexOf("\n", i);
      const stop = end === -1 ? source.length : end;
      blank(i, stop);
      i = stop;
    } else if (c === "/" && source[i + 1] === "*") {
      const end = source.indexOf("*/", i + 2);
      const stop = end === -1 ? source.length : end + 2;
      blank(i, stop);
      i = stop;
    } else if (c === '"' || c === "'" || c === "`") {
      skipString(c);
      i++;
      last = c;
    } else if (c === "/" && (last === "" || REGEX_BEFORE.has(last))) {
      // A regular expression literal: up to the closing slash outside a character class.
      let inClass = false;
      i++;
      while (i < source.length && source[i] !== "\n") {
        if (source[i] === "\\") i++;
        else if (source[i] === "[") inClass = true;
        else if (source[i] === "]") inClass = false;
        else if (source[i] === "/" && !inClass) break;
        i++;
      }
      i++;
      last = "/";
    } else {
      if (!/\s/.test(c)) last = /[\w$)\]]/.test(c) ? "a" : c;
      i++;
    }
  }
  return out.join("");
}

// The value of the string literal that starts at `at`, or null when none does there (a template with
// substitutions is not a literal).
function literalAt(text, at) {
  const quote = text[at];
  if (quote !== '"' && quote !== "'" && quote !== "`") return null;
  let value = "";
  for (let i = at + 1; i < text.length; i++) {
    const c = text[i];
    if (c === quote) return value;
    if (c === "\\") {
      value += text[++i];
      continue;
    }
    if (quote === "`" && c === "$" && text[i + 1] === "{") return null;
    if (c === "\n" && quote !== "`") return null;
    value += c;
  }
  return null;
}

function lineOf(text, index) {
  let line = 1;
  for (let i = 0; i < index; i++) if (text[i] === "\n") line++;
  return line;
}

// Calls of invoke/invokeWithChannel: the first argument's literal, or null.
function invokeCalls(text) {
  const calls = [];
  const re = /(?<![\w$.])(invoke|invokeWithChannel)\s*(<)?/g;
  for (const m of text.matchAll(re)) {
    let i = m.index + m[0].length;
    if (m[2]) {
      // Skip the type arguments: balanced < >, an arrow's > aside.
      let depth = 1;
      for (; i < text.length && depth > 0; i++) {
        if (text[i] === "<") depth++;
        else if (text[i] === ">" && text[i - 1] !== "=") depth--;
      }
    }
    while (/\s/.test(text[i] ?? "")) i++;
    if (text[i] !== "(") continue;
    i++;
    while (/\s/.test(text[i] ?? "")) i++;
    calls.push({ index: m.index, name: literalAt(text, i) });
  }
  return calls;
}

const IMPORT = /\b(import|export)\s+(type\s+)?(\{[^}]*\}|\*\s+as\s+([\w$]+)|\*)\s*from\s*["']([^"']+)["']/g;

function isIpcModule(file, specifier, ipcFolder) {
  if (!specifier.startsWith(".")) return false;
  const target = resolve(dirname(file), specifier);
  return target === ipcFolder || target.startsWith(ipcFolder + sep);
}

function importedNames(clause) {
  return clause
    .slice(1, -1)
    .split(",")
    .map((part) => part.trim())
    .filter((part) => part !== "" && !part.startsWith("type "))
    .map((part) => part.split(/\s+as\s+/)[0].trim());
}

// The problems of one page file, each with its offset in `text` (the source without comments).
function checkFile({ file, text, isApi, inIpc, known, named, ipcFolder, wrappers }) {
  const found = [];
  const at = (index, message) => found.push({ index, message });
  for (const call of invokeCalls(text)) {
    if (call.name === null) {
      if (!inIpc)
        at(call.index, "a command is invoked by a name that is not a literal string, so it cannot be checked");
      continue;
    }
    named.add(call.name);
    const first = wrappers.get(call.name);
    if (first === undefined) wrappers.set(call.name, file);
    else if (first !== file)
      at(
        call.index,
        `wraps "${call.name}", which ${relative(join(ipcFolder, "..", "..", ".."), first)} wraps already; import that one`,
      );
    if (!known.has(call.name)) at(call.index, `invokes "${call.name}", which has no back-end row`);
  }
  if (inIpc) return found;

  for (const m of text.matchAll(/(["'`])\/__ipc\b/g)) at(m.index, "talks to /__ipc; only web/src/ipc does");
  for (const m of text.matchAll(IMPORT)) {
    if (m[2] || !isIpcModule(file, m[5], ipcFolder)) continue;
    const [, kind, , clause, namespace] = m;
    if (isApi) {
      if (kind === "export") at(m.index, "hands the ipc calls on; an api.ts wraps them instead");
    } else if (clause === "*") {
      at(m.index, "re-exports the ipc module outside an api.ts");
    } else if (namespace) {
      const uses = new RegExp(`(?<![\\w$])${namespace.replace(/\$/g, "\\$")}\\s*\\.\\s*(\\w+)`, "g");
      for (const u of text.matchAll(uses)) {
        if (GUARDED.has(u[1])) at(u.index, `calls ${u[1]} from the ipc module outside an api.ts`);
      }
    } else {
      for (const name of importedNames(clause)) {
        if (GUARDED.has(name)) at(m.index, `${kind}s ${name} from the ipc module outside an api.ts`);
      }
    }
  }
  if (isApi) return found;
  for (const m of text.matchAll(/(["'`])([A-Za-z_][\w:]*)\1/g)) {
    if (known.has(m[2])) at(m.index, `names the command "${m[2]}" outside an api.ts`);
  }
  return found;
}

// The phone server's allow list, from its declaration in src/mobile/server.h.
export function phoneCommands(root) {
  let header;
  try {
    header = readFileSync(join(root, "src", "mobile", "server.h"), "utf8");
  } catch {
    return new Set();
  }
  const list = /kPhoneCommands\s*=\s*\{([^}]*)\}/.exec(header);
  return new Set(list ? [...list[1].matchAll(/"([^"\\\n]+)"/g)].map((m) => m[1]) : []);
}

const PHONE_SHARED = /^(i18n|tokens)(\/|$)|^ipc\/errors$/;

function checkPhone(root, problems, named) {
  const folder = join(root, "web", "phone");
  const files = walk(folder, (p) => /\.tsx?$/.test(p) && !/\.test\.tsx?$/.test(p) && !p.endsWith("vite.config.ts"));
  if (files.length === 0) return 0;
  const allowed = phoneCommands(root);
  if (allowed.size === 0) problems.push("src/mobile/server.h: the phone server's allow list was not found");
  const webSrc = join(root, "web", "src");
  for (const file of files) {
    const text = stripComments(readFileSync(file, "utf8"));
    const where = (index) => `${relative(root, file)}:${lineOf(text, index)}`;
    const isCommands = file.endsWith(`${sep}commands.ts`);
    const isApi = file.endsWith(`${sep}api.ts`);
    for (const m of text.matchAll(/(?<![\w$.])call\s*(<[^()]*>)?\s*\(\s*/g)) {
      if (isApi) continue;
      const name = literalAt(text, m.index + m[0].length);
      if (!isCommands) problems.push(`${where(m.index)}: runs a command outside the phone page's commands.ts`);
      else if (name === null) problems.push(`${where(m.index)}: a command is named by something that is not a literal`);
      else if (!allowed.has(name))
        problems.push(`${where(m.index)}: runs "${name}", which is not on the phone server's allow list`);
      else named.add(name);
    }
    if (!isApi)
      for (const m of text.matchAll(/(?<![\w$.])(fetch|EventSource|XMLHttpRequest)\b/g))
        problems.push(`${where(m.index)}: uses ${m[1]}; only the phone page's api.ts talks HTTP`);
    for (const m of text.matchAll(/\bfrom\s*["']([^"']+)["']/g)) {
      if (!m[1].startsWith(".")) continue;
      const target = resolve(dirname(file), m[1]);
      if (!target.startsWith(webSrc + sep)) continue;
      const inside = relative(webSrc, target).split(sep).join("/");
      if (!PHONE_SHARED.test(inside))
        problems.push(`${where(m.index)}: imports web/src/${inside}, which the phone page does not share`);
    }
  }
  return files.length;
}

// Exports: every export of web/src and web/phone/src is imported by some other file of web/ (a
// re-export through an index file counts only where something imports it from there). An export
// that only tests import carries `@testOnly` in the doc comment right before it:
//     /** @testOnly */
//     export function resetForTests() { … }
// or, in a list, before the one name: `export { used, /** @testOnly */ probe } from "./lib"`; and
// then nothing but tests may import it. Tests are the *.test.* files and web/e2e and web/tests; a
// name web/e2e reads on `window.__ipc` is its use of web/src/ipc/index.ts. A file
// that starts "// Generated by" is the generator's shape and is not checked.
const SOURCE_EXT = /\.(tsx?|mjs|cjs|js)$/;
const TEST_FILE = /\.test\.(tsx?|mjs|cjs|js)$/;
const RESOLVE_TAILS = ["", ".ts", ".tsx", ".mjs", ".js", "/index.ts", "/index.tsx"];

function isFile(path) {
  try {
    return statSync(path).isFile();
  } catch {
    return false;
  }
}

// The web file a relative specifier names, or null (a package, or nothing there).
function resolveSpecifier(from, specifier) {
  if (!specifier.startsWith(".")) return null;
  const base = resolve(dirname(from), specifier.replace(/\?.*$/, ""));
  for (const tail of RESOLVE_TAILS) if (isFile(base + tail)) return base + tail;
  return null;
}

// Whether the doc comment right before `index` carries the test-only tag.
function markedTestOnly(raw, index) {
  let i = index;
  while (i > 0 && /\s/.test(raw[i - 1])) i--;
  if (raw.slice(i - 2, i) !== "*/") return false;
  const start = raw.lastIndexOf("/*", i - 2);
  return start >= 0 && /@testOnly\b/.test(raw.slice(start, i));
}

function listParts(list) {
  return list
    .split(",")
    .map((part) => part.trim().replace(/^type\s+/, ""))
    .filter((part) => part !== "")
    .map((part) => {
      const [local, exported = local] = part.split(/\s+as\s+/).map((s) => s.trim());
      return { local, exported };
    });
}

const DECLARED =
  /^export\s+(?:declare\s+)?(?:(default)\b|(?:async\s+)?function\s*\*?\s*([\w$]+)|(?:abstract\s+)?class\s+([\w$]+)|(?:const\s+)?enum\s+([\w$]+)|(?:type|interface|namespace)\s+([\w$]+)|(?:const|let|var)\s+([\w$]+))/gm;
const LISTED = /^export\s+(?:type\s+)?\{([^}]*)\}(?:\s*from\s*["']([^"']+)["'])?/gm;
const STAR = /^export\s+\*\s*(?:as\s+([\w$]+)\s*)?from\s*["']([^"']+)["']/gm;

// The exports of one file: name → { index, testOnly, from?: { file, name } }, and its `export *` targets.
function exportsOf(file, raw, text) {
  const names = new Map();
  const stars = [];
  const add = (name, index, from = null, testOnly = markedTestOnly(raw, index)) =>
    names.set(name, { index, testOnly, from });
  for (const m of text.matchAll(DECLARED)) add(m[1] ?? m[2] ?? m[3] ?? m[4] ?? m[5] ?? m[6], m.index);
  for (const m of text.matchAll(LISTED)) {
    const target = m[2] === undefined ? null : resolveSpecifier(file, m[2]);
    const whole = markedTestOnly(raw, m.index);
    const listAt = m.index + m[0].indexOf("{") + 1;
    // The tag goes before the statement, or before one name of its list.
    for (const item of m[1].matchAll(/[^,]+/g)) {
      const lead = item[0].search(/\S/);
      if (lead < 0) continue;
      const at = listAt + item.index + lead;
      for (const { local, exported } of listParts(item[0]))
        add(exported, at, target === null ? null : { file: target, name: local }, whole || markedTestOnly(raw, at));
    }
  }
  for (const m of text.matchAll(STAR)) {
    const target = resolveSpecifier(file, m[2]);
    if (target === null) continue;
    if (m[1]) add(m[1], m.index, { file: target, name: "*" });
    else stars.push(target);
  }
  return { names, stars };
}

// What one file takes from others: [{ file, name }], name "*" for the whole module.
function importsOf(file, text) {
  const taken = [];
  const take = (specifier, name) => {
    const target = resolveSpecifier(file, specifier);
    if (target !== null && target !== file) taken.push({ file: target, name });
  };
  const clause = /\b(import|export)\s+(?:type\s+)?([^;"'`()=]*?)\s*from\s*["']([^"'\n]+)["']/g;
  for (const m of text.matchAll(clause)) {
    const [, kind, what, specifier] = m;
    if (kind === "export") continue; // re-exports are uses only where something imports them
    const defaultName = /^([\w$]+)\s*(,|$)/.exec(what);
    if (defaultName && defaultName[1] !== "type") take(specifier, "default");
    const namespace = /\*\s*as\s+([\w$]+)/.exec(what);
    if (namespace) {
      const member = new RegExp(
        `(?<![\\w$])(?<![^.]\\.)${namespace[1].replace(/\$/g, "\\$")}\\s*\\.\\s*([\\w$]+)`,
        "g",
      );
      for (const u of text.matchAll(member)) take(specifier, u[1]);
    }
    const list = /\{([^}]*)\}/.exec(what);
    if (list) for (const { local } of listParts(list[1])) take(specifier, local);
  }
  for (const m of text.matchAll(/\bimport\s*["']([^"'\n]+)["']/g)) take(m[1], "");
  // import("x").Name in a type, import("x").then((m) => m.Name), const { a } = await import("x"),
  // .then(({ a }) => …); any other dynamic import takes the whole module.
  const dynamic = /(?:const\s*\{([^}]*)\}\s*=\s*await\s+)?\bimport\s*\(\s*(["'`])([^"'`\n]+)\2\s*\)/g;
  for (const m of text.matchAll(dynamic)) {
    const after = text.slice(m.index + m[0].length, m.index + m[0].length + 200);
    const member = /^\s*\.\s*([\w$]+)/.exec(after);
    const arrow = /^\s*\.then\(\s*\(?\s*([\w$]+)\s*\)?\s*=>\s*(?:[\w$]+\()?\1\.([\w$]+)/.exec(after);
    const destructured = /^\s*\.then\(\s*\(\s*\{([^}]*)\}\s*\)\s*=>/.exec(after);
    if (m[1]) for (const { local } of listParts(m[1].replace(/:\s*[\w$]+/g, ""))) take(m[3], local);
    else if (arrow) take(m[3], arrow[2]);
    else if (destructured)
      for (const { local } of listParts(destructured[1].replace(/:\s*[\w$]+/g, ""))) take(m[3], local);
    else if (member && member[1] !== "then") take(m[3], member[1]);
    else take(m[3], "*");
  }
  // import.meta.glob("./en/*.ts") or a list of them ("!…" ones left out: taking more is safe).
  const glob = /\bimport\.meta\.glob\b[^"';]*?\(\s*(\[[^\]]*\]|["'][^"']+["'])/g;
  for (const m of text.matchAll(glob)) {
    for (const p of m[1].matchAll(/["']([^"'!][^"']*)["']/g)) globbed(p[1]);
  }
  return taken;

  function globbed(relativePattern) {
    const pattern = resolve(dirname(file), relativePattern);
    const re = new RegExp(
      `^${pattern
        .replace(/[.+^${}()|[\]\\]/g, "\\$&")
        .replace(/\*\*/g, "\0")
        .replace(/\*/g, "[^/]*")
        .replace(/\0/g, ".*")}$`,
    );
    for (const target of walk(dirname(pattern.split("*")[0] + "x"), (p) => re.test(p)))
      if (target !== file) taken.push({ file: target, name: "*" });
  }
}

export function checkExports(root) {
  const web = join(root, "web");
  const owners = [join(web, "src"), join(web, "phone", "src")];
  const files = walk(web, (p) => SOURCE_EXT.test(p) && !p.endsWith(".d.ts")).sort();
  const modules = new Map();
  for (const file of files) {
    const raw = readFileSync(file, "utf8");
    const text = stripComments(raw);
    // A generated file's exports are the generator's shape, whoever reads them.
    const owned =
      owners.some((o) => file.startsWith(o + sep)) && !TEST_FILE.test(file) && !/^\/\/ Generated by /.test(raw);
    modules.set(file, { text, exports: owned ? exportsOf(file, raw, text) : { names: new Map(), stars: [] } });
  }
  const isTest = (file) =>
    TEST_FILE.test(file) || [join(web, "e2e"), join(web, "tests")].some((f) => file.startsWith(f + sep));
  // exported name → the files that import it, per module
  const users = new Map();
  const use = (file, name, by, seen = new Set()) => {
    const key = `${file}\0${name}`;
    if (seen.has(key)) return;
    seen.add(key);
    const module = modules.get(file);
    if (!module) return;
    const { names, stars } = module.exports;
    const mark = (exported, entry) => {
      if (!users.has(file)) users.set(file, new Map());
      const here = users.get(file);
      if (!here.has(exported)) here.set(exported, new Set());
      here.get(exported).add(by);
      if (entry.from) use(entry.from.file, entry.from.name, by, seen);
    };
    if (name === "*") {
      for (const [exported, entry] of names) mark(exported, entry);
      for (const star of stars) use(star, "*", by, seen);
    } else if (names.has(name)) mark(name, names.get(name));
    else for (const star of stars) use(star, name, by, seen);
  };
  for (const [file, { text }] of modules) for (const taken of importsOf(file, text)) use(taken.file, taken.name, file);
  // The browser tests reach the command layer's entry at `window.__ipc` (the harness imports it by
  // its preload link), not through an import: each name they read there is a use of that entry's.
  const ipcEntry = join(web, "src", "ipc", "index.ts");
  for (const [file, { text }] of modules) {
    if (!file.startsWith(join(web, "e2e") + sep)) continue;
    const holders = ["window\\.__ipc"];
    for (const m of text.matchAll(/\b([A-Za-z_$][\w$]*)\s*=\s*window\.__ipc\s*;/g)) holders.push(`\\b${m[1]}`);
    for (const holder of holders)
      for (const m of text.matchAll(new RegExp(`${holder}\\.([A-Za-z_$][\\w$]*)`, "g"))) use(ipcEntry, m[1], file);
  }

  const problems = [];
  let count = 0;
  for (const [file, { text, exports }] of modules) {
    for (const [name, entry] of [...exports.names].sort((a, b) => a[1].index - b[1].index)) {
      count++;
      const by = [...(users.get(file)?.get(name) ?? [])];
      const where = `${relative(root, file)}:${lineOf(text, entry.index)}`;
      const outside = by.filter((f) => !isTest(f));
      if (by.length === 0) problems.push(`${where}: exports ${name}, which no other file imports`);
      else if (outside.length === 0 && !entry.testOnly)
        problems.push(`${where}: exports ${name}, which only tests import; mark it /** @testOnly */`);
      else if (outside.length > 0 && entry.testOnly)
        problems.push(`${where}: ${name} is marked @testOnly, but ${relative(root, outside[0])} imports it`);
    }
  }
  return { exports: count, problems };
}

export function checkTree(root) {
  const { rows, shell } = backEndCommands(root);
  const known = new Set([...rows, ...shell]);
  const web = join(root, "web", "src");
  const ipcFolder = join(web, "ipc");
  const files = walk(web, (p) => /\.tsx?$/.test(p) && !/\.test\.tsx?$/.test(p)).sort();
  const problems = [];
  const named = new Set();
  // Each command's first wrapping file, in path order.
  const wrappers = new Map();
  let apiFiles = 0;
  if (rows.size === 0) problems.push("src: no command rows found; the check no longer reads the command tables");
  if (shell.size === 0) problems.push("src/shell: none of the shell's own commands found");

  for (const file of files) {
    const isApi = file.endsWith(`${sep}api.ts`);
    if (isApi) apiFiles++;
    const text = stripComments(readFileSync(file, "utf8"));
    const inIpc = file.startsWith(ipcFolder + sep);
    const found = checkFile({ file, text, isApi, inIpc, known, named, ipcFolder, wrappers });
    for (const f of found.sort((x, y) => x.index - y.index)) {
      problems.push(`${relative(root, file)}:${lineOf(text, f.index)}: ${f.message}`);
    }
  }
  const phoneNamed = new Set();
  const phoneFiles = checkPhone(root, problems, phoneNamed);
  return {
    rows: rows.size,
    shell: shell.size,
    files: files.length,
    apiFiles,
    named: [...named].sort(),
    phoneFiles,
    phoneNamed: [...phoneNamed].sort(),
    problems,
  };
}

function main() {
  const args = process.argv.slice(2);
  const rootAt = args.indexOf("--root");
  const root = rootAt >= 0 ? resolve(args[rootAt + 1]) : resolve(dirname(fileURLToPath(import.meta.url)), "..", "..");
  const result = checkTree(root);
  const exported = checkExports(root);
  result.problems.push(...exported.problems);
  console.log(
    `page areas: ${result.rows} command rows and ${result.shell} shell commands in src; ` +
      `${result.files} page files, ${result.apiFiles} api.ts; the page invokes ${result.named.length} commands: ` +
      result.named.join(" "),
  );
  if (result.phoneFiles > 0)
    console.log(
      `page areas: the phone page (${result.phoneFiles} files) runs ${result.phoneNamed.length} commands: ` +
        result.phoneNamed.join(" "),
    );
  console.log(`page areas: ${exported.exports} exports in web/src and web/phone/src`);
  for (const problem of result.problems) console.log(`page areas: ${problem}`);
  console.log(`page areas: ${result.problems.length === 0 ? "ok" : `${result.problems.length} problem(s)`}`);
  process.exitCode = result.problems.length === 0 ? 0 : 1;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) main();
