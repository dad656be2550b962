// Rename through the language server: the server says what can be renamed at the caret, the name is
// asked in the Rename dialog, and the server's edit is applied (previewed when it spans files or may
// have missed usages).
import type { EditorView } from "@codemirror/view";
import { showMessage } from "../../floor/notifications";
import {} from "../../ipc";
import { text } from "../../i18n";
import { lspPrepareRename, lspRename } from "./api";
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

export async function renameElement(view: EditorView | null = activeEditor.get()?.view ?? null): Promise<void> {
  const lc = view ? contextOfView(view) : null;
  if (!view || !lc || !lc.ready) return void showMessage(text("editor.rename.noServer"));
  await renameWithServer(lc, view);
}
