// Safe Delete of the declaration whose name holds the caret: removed at once when nothing uses it,
// else only when the user says so after seeing how many places use it.
import type { EditorView } from "@codemirror/view";
import type { Text } from "@codemirror/state";
import { runAction } from "../../floor/actions";
import { orAbsent } from "../../floor/drops";
import { showMessage } from "../../floor/notifications";
import { countText, text } from "../../i18n";
import { docOutline } from "../../ipc/documents";
import { Store } from "../../state";
import { lspReferences } from "../lsp/api";
import { contextOfView, fileOf, positionAt, type LanguageContext } from "../lsp/context";
import { filePathOf } from "../lsp/navigation";
import { modelById } from "../manager";
import { activeEditor } from "../service";
import { syntaxIdentifiers, type OutlineEntry, type SyntaxPos, type SyntaxRange } from "./api";
import { applyWorkspaceEdit } from "./apply";
import { ask } from "./ask";

type SafeDeleteChoice = "view" | "delete" | "cancel";
interface SafeDeleteRequest {
  name: string;
  count: number;
  answer(choice: SafeDeleteChoice): void;
}
export const safeDeleteRequest = new Store<SafeDeleteRequest | null>(null);

// Asks what to do about the usages; a call with no one at the window to answer has none.
type UsagesChooser = (name: string, count: number) => Promise<SafeDeleteChoice>;
export const askUsages: UsagesChooser = (name, count) =>
  ask<SafeDeleteChoice, SafeDeleteRequest>(safeDeleteRequest, { name, count }, "cancel");

const before = (a: SyntaxPos, b: SyntaxPos) => a.line < b.line || (a.line === b.line && a.col <= b.col);
const holds = (r: SyntaxRange, p: SyntaxPos) => before(r.start, p) && before(p, r.end);
const size = (r: SyntaxRange) => [r.end.line - r.start.line, r.end.col - r.start.col];

// The innermost outline entry whose name holds `p`.
/** @testOnly */
export function declarationAt(outline: OutlineEntry[], p: SyntaxPos): OutlineEntry | null {
  let best: OutlineEntry | null = null;
  const walk = (entries: OutlineEntry[]) => {
    for (const e of entries) {
      if (holds(e.selectionRange, p)) {
        const [l, c] = size(e.range);
        const [bl, bc] = best ? size(best.range) : [Infinity, Infinity];
        if (l < bl || (l === bl && c < bc)) best = e;
      }
      walk(e.children ?? []);
    }
  };
  walk(outline);
  return best;
}

// What deleting the declaration removes: its whole lines when nothing else shares them, with the
// documentation comment right above; else just its text.
/** @testOnly */
export function deletionRange(doc: Text, from: number, to: number): { from: number; to: number } {
  const first = doc.lineAt(from);
  const last = doc.lineAt(to);
  const alone = first.text.slice(0, from - first.from).trim() === "" && last.text.slice(to - last.from).trim() === "";
  if (!alone) return { from, to };
  let start = first.number;
  const docLine = (n: number) => doc.line(n).text.trim();
  while (start > 1 && /^(\/\/\/|\/\/!|---)/.test(docLine(start - 1))) start--;
  if (start === first.number && start > 1 && docLine(start - 1).endsWith("*/")) {
    let open = start - 1;
    while (open > 1 && !docLine(open).startsWith("/*")) open--;
    if (docLine(open).startsWith("/**")) start = open;
  }
  const end = last.number < doc.lines ? doc.line(last.number + 1).from : last.to;
  const startAt = end === last.to && start > 1 ? doc.line(start - 1).to : doc.line(start).from;
  return { from: startAt, to: end };
}

// Whether usages in other files can be searched: a ready language server.
export const searchesOtherFiles = (lc: LanguageContext | null) => lc?.ready === true;

async function usagesElsewhere(lc: LanguageContext, view: EditorView, at: number): Promise<number> {
  if (!searchesOtherFiles(lc)) return 0;
  const pos = positionAt(view.state.doc, at);
  const answer = await lc.ask(view, "safeDelete", (request) => lspReferences(lc.docRef, pos, request));
  const here = fileOf(lc.ctx).absolute;
  return (answer?.locations ?? []).filter((l) => {
    const path = filePathOf(l.uri);
    return path !== null && path !== here;
  }).length;
}

export async function safeDelete(
  view: EditorView | null = activeEditor.get()?.view ?? null,
  choose: UsagesChooser | null = askUsages,
): Promise<void> {
  const lc = view ? contextOfView(view) : null;
  if (!view || !lc) return void showMessage(text("editor.refactor.noFile"));
  if (lc.ctx.virtual) return void showMessage(text("editor.refactor.unavailable"));
  const ctx = lc.ctx;
  await (modelById(ctx.doc)?.ensureInStep() ?? Promise.resolve());
  const doc = view.state.doc;
  const caret = positionAt(doc, view.state.selection.main.head);
  const outline = await docOutline(ctx.doc).catch(orAbsent([]));
  const decl = declarationAt(outline, { line: caret.line, col: caret.character });
  if (!decl) return void showMessage(text("editor.safeDelete.nothing"));
  const at = (p: SyntaxPos) => Math.min(doc.length, doc.line(p.line + 1).from + p.col);
  const inside = (r: SyntaxRange) => before(decl.range.start, r.start) && before(r.end, decl.range.end);
  const local = (await syntaxIdentifiers(ctx.doc, decl.name).catch(orAbsent([]))).filter((o) => !inside(o.range));
  const count = local.length + (await usagesElsewhere(lc, view, at(decl.selectionRange.start)));
  if (count > 0) {
    if (!choose) return void showMessage(countText("editor.safeDelete.blocked", count, { name: decl.name }));
    const choice = await choose(decl.name, count);
    if (choice === "view") {
      view.dispatch({ selection: { anchor: at(decl.selectionRange.start) } });
      view.focus();
      runAction("FindUsages", "other", { view });
    }
    if (choice !== "delete") return;
  }
  if (view.state.doc !== doc) return;
  const cut = deletionRange(doc, at(decl.range.start), at(decl.range.end));
  const range = { start: positionAt(doc, cut.from), end: positionAt(doc, cut.to) };
  await applyWorkspaceEdit(ctx.threadId, text("editor.safeDelete.title"), {
    files: [{ path: lc.absolutePath, edits: [{ range, newText: "" }] }],
  });
  view.focus();
}
