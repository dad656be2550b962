// Go to Test and back: whether a file is a test, the names its tests or its subject may have, and the
// candidates found by name, ranked by folder; a chooser whose first row creates a new test.
import { orAbsent } from "../../floor/drops";
import { text } from "../../i18n";
import { errorText } from "../../ipc";
import { fsCreateFile } from "../../ipc/files";
import { openInEditor, threadRoots } from "../area";
import { activeEditor } from "../service";
import { fileOf } from "../lsp/context";
import { hint, revealAt } from "../lsp/navigation";
import { openChooser } from "./Chooser";
import { findFiles } from "./api";

const TEST_FOLDERS = new Set(["test", "tests", "__tests__", "spec", "benches"]);
const JS = ["ts", "tsx", "js", "jsx", "mts", "mjs", "cts", "cjs"];
const JVM = ["java", "kt", "scala", "groovy", "cs", "fs", "vb", "swift", "dart", "php"];
const C = ["c", "cc", "cpp", "cxx", "h", "hpp", "m", "mm"];

function split(path: string): { dir: string; stem: string; ext: string } {
  const slash = path.lastIndexOf("/");
  const dir = slash >= 0 ? path.slice(0, slash) : "";
  const base = path.slice(slash + 1);
  const dot = base.indexOf(".");
  return dot > 0 ? { dir, stem: base.slice(0, dot), ext: base.slice(dot + 1) } : { dir, stem: base, ext: "" };
}
const lastExt = (ext: string) => ext.split(".").pop() ?? "";

function inTestFolder(path: string): boolean {
  const parts = path.split("/").slice(0, -1);
  if (parts.some((p) => TEST_FOLDERS.has(p))) return true;
  const src = parts.indexOf("src");
  const set = src >= 0 ? parts[src + 1] : undefined;
  return !!set && (set.startsWith("test") || set.endsWith("Test"));
}

/** @testOnly */
export function isTest(path: string): boolean {
  const base = path.split("/").pop() ?? "";
  const { stem, ext } = split(path);
  const e = lastExt(ext);
  if (inTestFolder(path)) return true;
  if (JS.includes(e)) return /\.(test|spec)\./.test(base);
  if (e === "go") return stem.endsWith("_test");
  if (e === "py") return stem.startsWith("test_") || stem.endsWith("_test") || stem === "conftest";
  if (e === "rb") return stem.endsWith("_spec") || stem.endsWith("_test");
  if (JVM.includes(e)) return /^Test[A-Z0-9_]/.test(stem) || /Tests?$/.test(stem);
  if (C.includes(e)) return stem.startsWith("test_") || stem.endsWith("_test") || stem.endsWith("_unittest");
  return false;
}

// The file names a source file's tests may have.
/** @testOnly */
export function testNames(path: string): string[] {
  const { stem, ext } = split(path);
  const e = lastExt(ext);
  if (JS.includes(e)) return [`${stem}.test.${e}`, `${stem}.spec.${e}`];
  if (e === "go") return [`${stem}_test.go`];
  if (e === "py") return [`test_${stem}.py`, `${stem}_test.py`];
  if (e === "rb") return [`${stem}_spec.rb`, `${stem}_test.rb`];
  if (e === "rs") return [`${stem}.rs`, `${stem}_test.rs`, `${stem}_tests.rs`];
  if (JVM.includes(e)) return ["Test", "Tests", "IT", "Spec"].map((s) => `${stem}${s}.${e}`).concat(`Test${stem}.${e}`);
  if (C.includes(e)) return [`${stem}_test.${e}`, `test_${stem}.${e}`, `${stem}_unittest.${e}`];
  return [`${stem}_test.${e}`, `test_${stem}.${e}`];
}

// The file names a test's subject may have.
/** @testOnly */
export function sourceNames(path: string): string[] {
  const { stem, ext } = split(path);
  const e = lastExt(ext);
  if (JS.includes(e)) {
    const bare = stem.replace(/\.(test|spec)$/, "");
    return ["ts", "tsx", "js", "jsx", "mts", "mjs"].map((x) => `${bare}.${x}`);
  }
  const stripped = stem
    .replace(/^test_/, "")
    .replace(/_(test|tests|unittest|spec)$/, "")
    .replace(/^Test(?=[A-Z0-9_])/, "")
    .replace(/(Tests?|IT|Spec)$/, "");
  return stripped && stripped !== stem ? [`${stripped}.${e}`] : [];
}

// The folder relative to its source or test folder, for the ranking.
function innerFolder(dir: string): string {
  const parts = dir.split("/");
  const at = parts.findIndex((p) => TEST_FOLDERS.has(p) || p === "src" || p === "lib");
  const rest = at >= 0 ? parts.slice(at + 1) : parts;
  if (parts[at] === "src" && rest.length >= 2 && /^(main|test)/.test(rest[0])) return rest.slice(2).join("/");
  return rest.join("/");
}

/** @testOnly */
export function rankCandidates(origin: string, candidates: readonly string[]): string[] {
  const from = innerFolder(split(origin).dir);
  const common = (a: string, b: string) => {
    let i = 0;
    while (i < a.length && i < b.length && a[i] === b[i]) i++;
    return i;
  };
  const score = (c: string) => (innerFolder(split(c).dir) === from ? 1000 : 0) + common(c, origin);
  return [...candidates].sort((a, b) => score(b) - score(a) || a.localeCompare(b));
}

// Where a new test goes: the sibling src/test folder of a src/main one, else the first of tests,
// test and __tests__ next to the file (the first when none exists).
function newTestPath(path: string, name: string, existing: ReadonlySet<string>): string {
  const { dir } = split(path);
  const main = dir.match(/^(.*\bsrc)\/main\/([^/]+)(\/.*)?$/);
  if (main) return `${main[1]}/test/${main[2]}${main[3] ?? ""}/${name}`;
  const join = (d: string) => (dir ? `${dir}/${d}` : d);
  const folder = ["tests", "test", "__tests__"].find((d) => existing.has(join(d))) ?? "tests";
  return `${join(folder)}/${name}`;
}

// A Rust file's inline test module: a `#[cfg(test)]` attribute (other attributes may follow) before a
// `mod`; its line and name.
/** @testOnly */
export function inlineTestModule(source: string): { line: number; name: string } | null {
  const m = /#\[cfg\(test\)\]\s*(?:#\[[^\]]*\]\s*)*(?:pub(?:\([^)]*\))?\s+)?mod\s+([A-Za-z_]\w*)/.exec(source);
  if (!m) return null;
  const at = m.index + m[0].lastIndexOf("mod");
  return { line: source.slice(0, at).split("\n").length - 1, name: m[1] };
}

// The inline test module a new Rust test appends, with the caret's place in its empty test.
/** @testOnly */
export function newInlineTests(source: string): { insert: string; caret: number } {
  const lead = source.length === 0 || source.endsWith("\n\n") ? "" : source.endsWith("\n") ? "\n" : "\n\n";
  const head = `${lead}#[cfg(test)]\nmod tests {\n    use super::*;\n\n    #[test]\n    fn it_works() {\n        `;
  return { insert: `${head}\n    }\n}\n`, caret: source.length + head.length };
}

export async function gotoTest(): Promise<void> {
  const a = activeEditor.get();
  if (!a || a.ctx.virtual) return;
  const { threadId } = a.ctx;
  const here = fileOf(a.ctx);
  const test = isTest(here.path);
  const rust = lastExt(split(here.path).ext) === "rs";
  const view = a.view;
  const inline = rust && !test ? inlineTestModule(view.state.doc.toString()) : null;
  const toInline = (line: number) => () => {
    revealAt(view, line, 0);
    view.focus();
  };
  const names = test ? sourceNames(here.path) : testNames(here.path);
  const name = here.path.split("/").pop() ?? "";
  const found: { root: string; path: string }[] = [];
  const folders = new Set<string>();
  for (const root of threadRoots(threadId))
    for (const n of names) {
      const hits = await findFiles(threadId, root, n, 50).catch(orAbsent([]));
      for (const h of hits) {
        const rel = h.relPath;
        const dir = split(rel).dir;
        if (dir) folders.add(dir);
        if (rel.split("/").pop() === n && rel !== here.path) found.push({ root, path: rel });
      }
    }
  const ranked = rankCandidates(
    here.path,
    found.map((f) => `${f.root}\u0000${f.path}`).map((k) => k.split("\u0000")[1]),
  );
  const byPath = new Map(found.map((f) => [f.path, f]));
  const open = (f: { root: string; path: string }) => openInEditor(threadId, f.root, f.path, { explicit: true });
  if (test && ranked.length === 0) return hint(text("editor.navigation.noSource", { name }));
  const count = ranked.length + (inline ? 1 : 0);
  if (inline && count === 1) return toInline(inline.line)();
  if (!inline && ranked.length === 1) return open(byPath.get(ranked[0])!);
  const found_ = text("editor.navigation.chooser.found", { count: String(count) });
  const rows = ranked.map((p) => ({ label: p.split("/").pop() ?? p, detail: p, open: () => open(byPath.get(p)!) }));
  if (inline) rows.unshift({ label: `mod ${inline.name}`, detail: here.path, open: toInline(inline.line) });
  // A Rust file's tests go in the file itself; one that has its module gets no second.
  if (!test && rust) {
    if (!inline)
      rows.unshift({
        label: text("editor.navigation.test.create"),
        detail: here.path,
        open: () => {
          const { insert, caret } = newInlineTests(view.state.doc.toString());
          const end = view.state.doc.length;
          view.dispatch({ changes: { from: end, insert }, selection: { anchor: caret }, scrollIntoView: true });
          view.focus();
        },
      });
  } else if (!test && names.length > 0) {
    const target = newTestPath(here.path, names[0], folders);
    rows.unshift({
      label: text("editor.navigation.test.create"),
      detail: target,
      open: () =>
        void fsCreateFile(threadId, here.root, target)
          .catch((e) => {
            if (!/editorExists|exists/.test(String((e as { kind?: string })?.kind ?? errorText(e)))) throw e;
          })
          .then(
            () => openInEditor(threadId, here.root, target, { explicit: true }),
            (e) => hint(text("editor.navigation.test.cannotCreate", { path: target, error: errorText(e) })),
          ),
    });
  }
  openChooser({
    title: text(test ? "editor.navigation.chooser.subjectOf" : "editor.navigation.chooser.testOf", {
      name,
      found: found_,
    }),
    rows,
  });
}
