// The Actions menu at the selection (Alt+Enter): the server's code actions for the range, sorted and
// named by kind, and running one: resolved when it needs to be, its edit applied, its command run.
import type { EditorView } from "@codemirror/view";
import { openPopup } from "../../floor/dialogs";
import { menuItem } from "../../floor/menus";
import { showMessage } from "../../floor/notifications";
import { errorText } from "../../ipc";
import { text } from "../../i18n";
import { lspApplyCodeAction, lspCodeActions, lspExecuteCommand, lspResolveCodeAction } from "./api";
import { contextOfView, positionAt, type LanguageContext } from "../lsp/context";
import { activeEditor } from "../service";
import { applyWorkspaceEdit, showProblem, type Outcome } from "./apply";
import { actionRows, fromLspEdit, type ActionRow, type ServerAction, type WorkspaceEdit } from "./edits";

export function selectionRange(view: EditorView) {
  const { from, to } = view.state.selection.main;
  return { start: positionAt(view.state.doc, from), end: positionAt(view.state.doc, to) };
}

export async function serverActions(
  lc: LanguageContext,
  view: EditorView,
  only?: string[],
  range = selectionRange(view),
): Promise<ServerAction[]> {
  const answer = await lc.ask(view, "codeActions", () =>
    lspCodeActions<ServerAction[]>({ ...lc.docRef, range, ...(only ? { only } : {}) }),
  );
  return answer ?? [];
}

const quoted = (title: string) => `“${title}”`;

// Runs one server action in the view's document.
export async function runServerAction(lc: LanguageContext, action: ServerAction): Promise<Outcome> {
  if (!lc.ready) return refuse(text("editor.intentions.noServer"));
  if (action.disabled)
    return refuse(text("editor.intentions.disabled", { title: quoted(action.title), reason: action.disabled.reason }));
  const threadId = lc.ctx.threadId;
  try {
    if (!action.edit && !action.command) {
      const edit = await lspApplyCodeAction<WorkspaceEdit | null>({ ...lc.docRef, action });
      return edit ? applyWorkspaceEdit(threadId, action.title, edit) : { kind: "applied", files: [] };
    }
    let resolved = action;
    if (!action.edit && (action.data !== undefined || !action.command)) {
      try {
        resolved = await lspResolveCodeAction<ServerAction>({ ...lc.docRef, action });
      } catch {
        return fail(text("editor.intentions.unresolved", { title: quoted(action.title) }));
      }
    }
    let outcome: Outcome = { kind: "applied", files: [] };
    if (resolved.edit) {
      const { edit, unsupported } = fromLspEdit(resolved.edit);
      if (unsupported.length > 0)
        return refuse(text("editor.intentions.unsupported", { what: unsupported.join(", ") }));
      outcome = await applyWorkspaceEdit(threadId, resolved.title, edit);
      if (outcome.kind !== "applied") return outcome;
    }
    if (resolved.command) {
      let edit: WorkspaceEdit | null;
      try {
        edit = await lspExecuteCommand<WorkspaceEdit | null>({ ...lc.docRef, command: resolved.command });
      } catch (e) {
        return fail(text("editor.intentions.commandFailed", { title: quoted(action.title) }), errorText(e));
      }
      if (edit) outcome = await applyWorkspaceEdit(threadId, resolved.title, edit);
    }
    return outcome;
  } catch (e) {
    return fail(errorText(e));
  }
}

function refuse(reason: string): Outcome {
  showMessage(reason);
  return { kind: "refused", reason };
}

function fail(message: string, detail?: string): Outcome {
  showProblem(text("editor.intentions.title"), detail ? `${message}\n${detail}` : message);
  return { kind: "failed", error: message };
}

const rowLabel = (r: ActionRow) => (r.preview ? `${r.label} — ${r.preview}` : r.label);

// Alt+Enter: the rows at the selection, as a menu at the caret.
export async function showIntentionActions(view: EditorView | null = activeEditor.get()?.view ?? null): Promise<void> {
  const lc = view ? contextOfView(view) : null;
  if (!view || !lc) return;
  if (!lc.ready) return void showMessage(text("editor.intentions.noServer"));
  const rows = actionRows(await serverActions(lc, view), true);
  const r = view.coordsAtPos(view.state.selection.main.head);
  const items =
    rows.length === 0
      ? [menuItem("intentions.empty", text("editor.intentions.empty"), undefined)]
      : rows.map((row) =>
          menuItem(
            row.id,
            rowLabel(row),
            row.disabled || !row.action
              ? undefined
              : () => void runServerAction(lc, row.action!).then(() => view.focus()),
          ),
        );
  openPopup({ x: r?.left ?? 100, y: r?.bottom ?? 100, items });
}

// Apply Quick Fix: the first preferred enabled row.
export async function applyQuickFix(view: EditorView | null = activeEditor.get()?.view ?? null): Promise<void> {
  const lc = view ? contextOfView(view) : null;
  if (!view || !lc) return;
  if (!lc.ready) return void showMessage(text("editor.intentions.noServer"));
  const row = actionRows(await serverActions(lc, view), false).find((r) => r.preferred && r.action);
  if (!row) return void showMessage(text("editor.intentions.noPreferred"));
  await runServerAction(lc, row.action!);
}
