// The Actions menu at the selection (Alt+Enter): the server's code actions for the range, sorted and
// named by kind.
import type { EditorView } from "@codemirror/view";
import { openPopup, type PopupMenu } from "../../floor/dialogs";
import { menuItem, type MenuItem } from "../../floor/menus";
import { showMessage } from "../../floor/notifications";
import { text } from "../../i18n";
import { holdKeysDuring } from "../edit/heldKeys";
import { contextOfView, type LanguageContext } from "../lsp/context";
import { activeEditor } from "../service";
import { actionRows, type ActionRow } from "./edits";
import { formatGenerated } from "./format";
import { inspectionRows } from "./inspectionRows";
import { runServerAction, serverActions } from "./serverActions";

// Runs a row's action; the code a quick fix or a generate action put in is formatted after it. The
// server's edit is for the text it was asked about, so what is typed meanwhile comes after it.
export function runRow(lc: LanguageContext, view: EditorView, row: ActionRow): Promise<void> {
  const run = applyRow(lc, view, row);
  holdKeysDuring(view, run);
  return run;
}

async function applyRow(lc: LanguageContext, view: EditorView, row: ActionRow): Promise<void> {
  if (!row.action) return;
  const before = view.state.doc.toString();
  const outcome = await runServerAction(lc, row.action);
  if (outcome.kind === "applied" && (row.kind === "quickFix" || row.kind === "generate"))
    await formatGenerated(view, before);
}

// A menu at the caret; answers what it opened.
export function popupAtCaret(view: EditorView, items: MenuItem[]): PopupMenu {
  const r = view.coordsAtPos(view.state.selection.main.head);
  const menu = { x: r?.left ?? 100, y: r?.bottom ?? 100, items };
  openPopup(menu);
  return menu;
}

// Rows the page adds itself (the spelling fixes): offered with or without a language server.
type PageIntentions = (view: EditorView, at: { x: number; y: number }) => MenuItem[];
const pageIntentions: PageIntentions[] = [];
export function registerPageIntentions(rows: PageIntentions): void {
  pageIntentions.push(rows);
}

// A disabled row says why; an enabled one with a known edit, what it changes.
const rowLabel = (r: ActionRow) => {
  const note = r.disabled ?? r.preview;
  return note ? text("editor.intentions.withPreview", { label: r.label, preview: note }) : r.label;
};

// Alt+Enter: the rows at the selection, as a menu at the caret.
export async function showIntentionActions(view: EditorView | null = activeEditor.get()?.view ?? null): Promise<void> {
  const lc = view ? contextOfView(view) : null;
  if (!view || !lc) return;
  const r = view.coordsAtPos(view.state.selection.main.head);
  const at = { x: r?.left ?? 100, y: r?.bottom ?? 100 };
  const own = pageIntentions.flatMap((rows) => rows(view, at));
  if (!lc.ready && own.length === 0) return void showMessage(text("editor.intentions.noServer"));
  const rows = lc.ready ? actionRows(await serverActions(lc, view), true) : [];
  const items = [
    ...own,
    ...rows.map((row) =>
      menuItem(
        row.id,
        rowLabel(row),
        row.disabled || !row.action ? undefined : () => void runRow(lc, view, row).then(() => view.focus()),
      ),
    ),
    ...inspectionRows(lc, view),
  ];
  if (items.length === 0) items.push(menuItem("intentions.empty", text("editor.intentions.empty"), undefined));
  popupAtCaret(view, items);
}

// Apply Quick Fix: the first preferred enabled row.
export async function applyQuickFix(view: EditorView | null = activeEditor.get()?.view ?? null): Promise<void> {
  const lc = view ? contextOfView(view) : null;
  if (!view || !lc) return;
  if (!lc.ready) return void showMessage(text("editor.intentions.noServer"));
  const row = actionRows(await serverActions(lc, view), false).find((r) => r.preferred && r.action);
  if (!row) return void showMessage(text("editor.intentions.noPreferred"));
  await runRow(lc, view, row);
}
