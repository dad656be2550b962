// Rename through the language server: the server says what can be renamed at the caret, the name is
// asked in the Rename dialog, and the server's edit is applied (previewed when it spans files or may
// have missed usages).
import type { EditorView } from "@codemirror/view";
import { showMessage } from "../../floor/notifications";
import { text } from "../../i18n";
import { lspPrepareRename, lspRename, syntaxIdentifiers, syntaxLocals, type SyntaxPos, type SyntaxRange } from "./api";
import { modelById } from "../manager";
import { Store } from "../../state";
import type { Range } from "../lsp/api";
import { contextOfView, positionAt, type LanguageContext } from "../lsp/context";
import { activeEditor } from "../service";
import { applyWorkspaceEdit, showProblem, type Outcome } from "./apply";
import { ask } from "./ask";
import type { WorkspaceEdit } from "./edits";
import { offsetAt } from "../lsp/diagnostics";

export interface RenameRequest {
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

async function renameWithServer(lc: LanguageContext, view: EditorView): Promise<Outcome> {
  const pos = positionAt(view.state.doc, view.state.selection.main.head);
  let range: Range | null;
  try {
    range = await lspPrepareRename<Range | null>({ ...lc.docRef, pos });
  } catch {
    range = null;
  }
  if (!range) {
    showMessage(text("editor.rename.nothing"));
    return { kind: "refused", reason: "nothing" };
  }
  const current = view.state.sliceDoc(offsetAt(view.state.doc, range.start), offsetAt(view.state.doc, range.end));
  const name = (await askName(current))?.trim();
  view.focus();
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
    });
  }
  return applyWorkspaceEdit(lc.ctx.threadId, text("editor.rename.label"), answer.edit);
}

export interface RenameClashRequest {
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
  const name = (await askName(current))?.trim();
  view.focus();
  if (!name || name === current || !IDENTIFIER.test(name)) return { kind: "cancelled" };
  const at = (p: SyntaxPos) => Math.min(doc.length, doc.line(p.line + 1).from + p.col);
  const inScope = (r: SyntaxRange) => at(r.start) >= at(scope.start) && at(r.end) <= at(scope.end);
  const clashes = (await syntaxIdentifiers(ctx.doc, name).catch(() => [])).filter((o) => inScope(o.range)).length;
  if (clashes > 0) {
    const key = clashes === 1 ? "editor.syntaxFallback.renameClash.one" : "editor.syntaxFallback.renameClash.other";
    const message = text(key, { name, count: String(clashes) });
    if (!(await ask<boolean, RenameClashRequest>(renameClashRequest, { message }, false))) return { kind: "cancelled" };
  }
  if (view.state.doc !== doc) return { kind: "cancelled" };
  const seen = new Set<number>();
  const changes = [definition, ...references]
    .map((r) => ({ from: at(r.start), to: at(r.end), insert: name }))
    .filter((c) => !seen.has(c.from) && (seen.add(c.from), true))
    .sort((a, b) => a.from - b.from);
  view.dispatch({ changes, userEvent: "input.rename" });
  return { kind: "applied", files: [lc.absolutePath] };
}

export async function renameElement(view: EditorView | null = activeEditor.get()?.view ?? null): Promise<void> {
  const lc = view ? contextOfView(view) : null;
  if (!view || !lc) return void showMessage(text("editor.rename.noServer"));
  await (lc.ready ? renameWithServer(lc, view) : renameBySyntax(lc, view));
}
