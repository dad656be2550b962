// Rename through the language server: the server says what can be renamed at the caret, the name is
// asked in place (or in the Rename dialog when the server proposes another), and the server's edit
// is applied (previewed when it spans files or may have missed usages). Without a server a local
// variable is renamed from the syntax tree, and a word naming the file renames the file.
import type { EditorView } from "@codemirror/view";
import { invokeAction } from "../../floor/actions";
import { orAbsent } from "../../floor/drops";
import { showMessage } from "../../floor/notifications";
import { text } from "../../i18n";
import { lspPrepareRename, lspRename, syntaxIdentifiers, syntaxLocals, type SyntaxPos, type SyntaxRange } from "./api";
import { modelById } from "../manager";
import { Store } from "../../state";
import { lspDocumentHighlights, type Range } from "../lsp/api";
import { contextOfView, positionAt, type LanguageContext } from "../lsp/context";
import { activeEditor } from "../service";
import { applyWorkspaceEdit, showProblem, type Outcome } from "./apply";
import { ask } from "./ask";
import type { WorkspaceEdit } from "./edits";
import { offsetAt } from "../lsp/diagnostics";
import { inlineRenameActive, inlineRenameToDialog, renameInPlace, type Span } from "./inlineRename";

interface RenameRequest {
  name: string;
  answer(name: string | null): void;
}
export const renameRequest = new Store<RenameRequest | null>(null);

const askName = (name: string) => ask<string | null, RenameRequest>(renameRequest, { name }, null);

const INCOMPLETE: Record<string, string> = {
  indexing: "editor.rename.incomplete.indexing",
  tooManyFiles: "editor.rename.incomplete.tooManyFiles",
  filesSkipped: "editor.rename.incomplete.filesSkipped",
};

// The name typed in place over `spans` (the first holds the caret), or in the dialog when the user
// asks for it there.
async function nameInPlace(
  view: EditorView,
  spans: Span[],
  current: string,
  suggestions?: string[],
): Promise<string | null> {
  const answer = await renameInPlace(view, spans, current, suggestions);
  if (answer.kind === "cancelled") return null;
  const name = answer.kind === "name" ? answer.name : await askName(answer.name);
  view.focus();
  return name?.trim() ?? null;
}

// The marked range first, then the other places the server highlights with the same text.
async function occurrences(lc: LanguageContext, view: EditorView, pos: Range["start"], primary: Span) {
  const doc = view.state.doc;
  const name = doc.sliceString(primary.from, primary.to);
  const highlights = await lspDocumentHighlights(lc.docRef, pos).catch(orAbsent([]));
  const spans = [primary];
  for (const h of highlights ?? []) {
    const span = { from: offsetAt(doc, h.range.start), to: offsetAt(doc, h.range.end) };
    const overlaps = spans.some((s) => span.from < s.to && s.from < span.to);
    if (!overlaps && doc.sliceString(span.from, span.to) === name) spans.push(span);
  }
  return spans;
}

// The server's answer to prepare: a range, a range with a placeholder, or nothing.
type Prepared = Range | { range: Range; placeholder?: string } | null;

async function renameWithServer(lc: LanguageContext, view: EditorView): Promise<Outcome> {
  const pos = positionAt(view.state.doc, view.state.selection.main.head);
  let prepared: Prepared;
  try {
    prepared = await lspPrepareRename<Prepared>({ ...lc.docRef, pos });
  } catch {
    prepared = null;
  }
  const range = prepared && "range" in prepared ? prepared.range : prepared;
  if (!range) {
    showMessage(text("editor.rename.nothing"));
    return { kind: "refused", reason: "nothing" };
  }
  const doc = view.state.doc;
  const primary = { from: offsetAt(doc, range.start), to: offsetAt(doc, range.end) };
  const current = doc.sliceString(primary.from, primary.to);
  const placeholder = prepared && "placeholder" in prepared ? (prepared.placeholder ?? current) : current;
  const inPlace = placeholder === current && current !== "";
  const name = inPlace
    ? await nameInPlace(view, await occurrences(lc, view, pos, primary), current)
    : (await askName(placeholder))?.trim();
  view.focus();
  // The text typed in place was put back: the server renames what it saw before.
  await (modelById(lc.ctx.doc)?.ensureInStep() ?? Promise.resolve());
  if (!name || name === current) return { kind: "cancelled" };
  let answer: { edit: WorkspaceEdit | null; incomplete: string | null } | null;
  try {
    answer = await lspRename({ ...lc.docRef, pos, newName: name });
  } catch {
    showProblem(text("editor.rename.title"), text("editor.rename.failed"));
    return { kind: "failed", error: "rename" };
  }
  if (!answer?.edit || answer.edit.files.every((f) => f.edits.length === 0)) {
    showMessage(text("editor.rename.noEdit"));
    return { kind: "empty" };
  }
  if (answer.incomplete) {
    const reason = text(INCOMPLETE[answer.incomplete] ?? "editor.rename.incomplete.filesSkipped");
    return applyWorkspaceEdit(lc.ctx.threadId, text("editor.rename.incomplete", { reason }), answer.edit, {
      preview: true,
      name: text("editor.rename.named", { name: current }),
    });
  }
  return applyWorkspaceEdit(lc.ctx.threadId, text("editor.rename.label"), answer.edit, {
    name: text("editor.rename.named", { name: current }),
  });
}

interface RenameClashRequest {
  message: string;
  answer(rename: boolean): void;
}
export const renameClashRequest = new Store<RenameClashRequest | null>(null);

const IDENTIFIER = /^[\p{L}_$][\p{L}\p{N}_$]*$/u;

// Without a ready server: a local variable renamed from the syntax tree, every occurrence in one step.
async function renameBySyntax(lc: LanguageContext, view: EditorView): Promise<Outcome> {
  const ctx = lc.ctx;
  await (modelById(ctx.doc)?.ensureInStep() ?? Promise.resolve());
  const doc = view.state.doc;
  const refuse = (message: string): Outcome => {
    showMessage(message);
    return { kind: "refused", reason: message };
  };
  let local: Awaited<ReturnType<typeof syntaxLocals>> | null;
  try {
    local = await syntaxLocals(ctx.doc, view.state.selection.main.head);
  } catch {
    // No syntax tree for the language either.
    return refuse(text("editor.rename.noServer"));
  }
  if (!local?.name) return refuse(text("editor.syntaxFallback.renameNothing"));
  if (!local.scope || !local.definition)
    return refuse(text("editor.syntaxFallback.renameNotLocal", { name: local.name }));
  const { name: current, scope, definition, references } = local;
  const at = (p: SyntaxPos) => Math.min(doc.length, doc.line(p.line + 1).from + p.col);
  const head = view.state.selection.main.head;
  const spans = [definition, ...references]
    .map((r) => ({ from: at(r.start), to: at(r.end) }))
    .filter((s, i, all) => all.findIndex((o) => o.from === s.from) === i)
    .sort((a, b) => Number(b.from <= head && head <= b.to) - Number(a.from <= head && head <= a.to));
  const name = await nameInPlace(view, spans, current);
  view.focus();
  if (!name || name === current || !IDENTIFIER.test(name)) return { kind: "cancelled" };
  const inScope = (r: SyntaxRange) => at(r.start) >= at(scope.start) && at(r.end) <= at(scope.end);
  // The text typed in place was put back: the clashes are looked for in the text as it was.
  await (modelById(ctx.doc)?.ensureInStep() ?? Promise.resolve());
  const clashes = (await syntaxIdentifiers(ctx.doc, name).catch(orAbsent([]))).filter((o) => inScope(o.range)).length;
  if (clashes > 0) {
    const key = clashes === 1 ? "editor.syntaxFallback.renameClash.one" : "editor.syntaxFallback.renameClash.other";
    const message = text(key, { name, count: String(clashes) });
    if (!(await ask<boolean, RenameClashRequest>(renameClashRequest, { message }, false))) return { kind: "cancelled" };
  }
  // Put back as it was after typing in place; anything else and the plan no longer fits.
  if (view.state.doc.toString() !== doc.toString()) return { kind: "cancelled" };
  const changes = spans.map((s) => ({ ...s, insert: name })).sort((a, b) => a.from - b.from);
  view.dispatch({ changes, userEvent: "input.rename" });
  return { kind: "applied", files: [lc.absolutePath] };
}

// A name the page itself just wrote (Introduce Variable's) renamed in place over `spans`: one more
// step of its own when the user gives another name. `suggestions`: the other names offered.
export async function renameWritten(
  view: EditorView,
  spans: Span[],
  current: string,
  suggestions?: string[],
): Promise<void> {
  const doc = view.state.doc;
  const name = await nameInPlace(view, spans, current, suggestions);
  if (!name || name === current || !IDENTIFIER.test(name) || view.state.doc.toString() !== doc.toString()) return;
  view.dispatch({ changes: spans.map((s) => ({ ...s, insert: name })), userEvent: "input.rename" });
}

// The word at the caret when it is the file's name without its extension.
function fileStemAtCaret(view: EditorView, lc: LanguageContext): string | null {
  const word = view.state.wordAt(view.state.selection.main.head);
  const base = lc.absolutePath.slice(lc.absolutePath.lastIndexOf("/") + 1);
  const stem = base.includes(".", 1) ? base.slice(0, base.lastIndexOf(".")) : base;
  return word && view.state.sliceDoc(word.from, word.to) === stem ? stem : null;
}

// The file in front renamed through the file manager's Rename, which asks in its dialog.
function renameFile(): Outcome {
  const asked = invokeAction("project.rename", { via: "other" });
  if (asked.ran) return { kind: "applied", files: [] };
  showMessage(text("editor.rename.fileFailed"));
  return { kind: "failed", error: "file" };
}

export async function renameElement(view: EditorView | null = activeEditor.get()?.view ?? null): Promise<void> {
  const lc = view ? contextOfView(view) : null;
  if (!view || !lc) return void showMessage(text("editor.rename.noServer"));
  // Asked again while typing in place: the dialog takes over.
  if (inlineRenameActive(view)) return void inlineRenameToDialog(view);
  if (lc.ready) await renameWithServer(lc, view);
  else if (!lc.ctx.virtual && fileStemAtCaret(view, lc)) renameFile();
  else await renameBySyntax(lc, view);
}
