// Go to Declaration while no language server is ready: a local's definition from the syntax tree
// (on the definition itself, its references into a Find Usages tab), else the identifier looked up
// in the index, kept to symbols of the same language family; the results say they are based on
// syntax.
import type { EditorView } from "@codemirror/view";
import { orAbsent } from "../../floor/drops";
import { text } from "../../i18n";
import { findSymbols as searchSymbols } from "./api";
import { threadRoots } from "../area";
import { askedFrom, stillAsked } from "../asked";
import type { EditorContext } from "../service";
import { fileOf } from "../lsp/context";
import { chooseTarget, chooserTitle, goTo, hint, pinEntries, withTexts, wordAt, type Target } from "../lsp/navigation";
import { syntaxLocals, type SyntaxRange } from "../refactor/api";

const FAMILIES = [
  ["java", "kt", "kts", "scala", "groovy"],
  ["js", "jsx", "mjs", "cjs", "ts", "tsx", "mts", "cts", "vue", "svelte"],
  ["c", "h", "cc", "cpp", "cxx", "hpp", "hh", "hxx", "m", "mm"],
  ["py", "pyi"],
  ["rb"],
  ["ex", "exs"],
  ["hs"],
];
const extOf = (path: string) => (path.match(/\.([a-z0-9]+)$/i)?.[1] ?? "").toLowerCase();

// Whether two files are of one language family (or share the extension).
function sameFamily(a: string, b: string): boolean {
  const x = extOf(a);
  const y = extOf(b);
  return x === y || FAMILIES.some((f) => f.includes(x) && f.includes(y));
}

const findSymbols = (threadId: string, root: string, query: string) => searchSymbols(threadId, root, query, "all", 500);

const within = (r: SyntaxRange, line: number, col: number) =>
  (r.start.line < line || (r.start.line === line && r.start.col <= col)) &&
  (r.end.line > line || (r.end.line === line && r.end.col >= col));

// Answers whether it handled the request.
export async function declarationBySyntax(view: EditorView, ctx: EditorContext): Promise<void> {
  const head = view.state.selection.main.head;
  const line = view.state.doc.lineAt(head);
  const caret = { line: line.number - 1, col: head - line.from };
  const here = fileOf(ctx);
  const name = wordAt(view, head)?.name ?? "";
  const asked = askedFrom(view);
  const locals = await syntaxLocals(ctx.doc, head).catch(orAbsent(null));
  if (!stillAsked(asked)) return;
  const lc = { ctx } as Parameters<typeof goTo>[1];
  if (locals?.definition) {
    const d = locals.definition;
    if (!within(d, caret.line, caret.col)) return goTo(view, lc, { ...here, line: d.start.line, col: d.start.col });
    const targets = locals.references.map((r) => ({ ...here, line: r.start.line, col: r.start.col }));
    pinEntries(
      ctx.threadId,
      "usages",
      locals.name ?? name,
      await withTexts(ctx.threadId, targets),
      text("editor.syntaxFallback.note"),
    );
    return;
  }
  if (!name) return hint(text("editor.navigation.noDeclaration"));
  const roots = [here.root, ...threadRoots(ctx.threadId).filter((r) => r !== here.root)];
  const found: Target[] = [];
  for (const root of roots) {
    const hits = await findSymbols(ctx.threadId, root, name).catch(orAbsent([]));
    for (const h of hits)
      if (h.name === name && sameFamily(h.relPath, here.path))
        found.push({ root, path: h.relPath, line: h.range.start.line, col: h.range.start.col });
  }
  // The document's own file first, then files with its extension.
  const rank = (t: Target) =>
    t.root === here.root && t.path === here.path ? 0 : extOf(t.path) === extOf(here.path) ? 1 : 2;
  found.sort((a, b) => rank(a) - rank(b));
  if (!stillAsked(asked)) return;
  if (found.length === 0) return hint(text("editor.navigation.noDeclaration"));
  hint(text("editor.syntaxFallback.note"));
  if (found.length === 1) return goTo(view, lc, found[0]);
  await chooseTarget(
    view,
    lc,
    "declaration",
    name,
    found,
    asked,
    chooserTitle("declaration", name, found.length, true),
  );
}
