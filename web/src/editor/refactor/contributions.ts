// What refactoring puts in the workbench: its dialogs, its actions, and in every editor the Undo and
// Redo that reach the workspace edits applied to the view's file.
import { Prec } from "@codemirror/state";
import { EditorView, keymap, ViewPlugin } from "@codemirror/view";
import { registerAction } from "../../floor/actions";
import { registerDialog } from "../../floor/dialogs";
import { text } from "../../i18n";
import { activeThreadId } from "../area";
import { registerEditorContribution } from "../service";
import { editorKey, threadHistoryStep, trackView, viewHistoryStep } from "./apply";
import { reformatCode } from "./format";
import { applyQuickFix, showIntentionActions } from "./intentions";
import { EditPreviewDialog, EditProblemDialog, RenameDialog } from "./RefactorDialogs";
import { renameElement } from "./rename";

registerDialog({ id: "editor.refactor.preview", order: 60, View: EditPreviewDialog });
registerDialog({ id: "editor.refactor.rename", order: 61, View: RenameDialog });
registerDialog({ id: "editor.refactor.problem", order: 62, View: EditProblemDialog });

const TYPING = ["input", "delete", "move.drop"];

registerEditorContribution({
  id: "refactor",
  order: 55,
  extensions: (ctx) => {
    if (ctx.virtual) return [];
    return [
      editorKey,
      ViewPlugin.define((view) => {
        const tracked = trackView(view, ctx);
        return {
          update: (u) => tracked.seen(u.transactions.some((t) => TYPING.some((e) => t.isUserEvent(e)))),
          destroy: tracked.destroy,
        };
      }),
      Prec.high(
        keymap.of([
          { key: "Mod-z", run: (view) => viewHistoryStep(view, "undo") },
          { key: "Mod-Shift-z", run: (view) => viewHistoryStep(view, "redo") },
          { key: "Mod-y", run: (view) => viewHistoryStep(view, "redo") },
        ]),
      ),
    ];
  },
});

const viewOf = (invocation?: { view?: unknown }) =>
  invocation?.view instanceof EditorView ? invocation.view : undefined;

const W = "hasEditor && !editorReadOnly";

registerAction([
  {
    id: "ShowIntentionActions",
    title: text("keymap.action.ShowIntentionActions"),
    when: W,
    chord: "Alt+Enter",
    run: (_via, inv) => void showIntentionActions(viewOf(inv)),
  },
  {
    id: "ApplyQuickFix",
    title: text("editor.intentions.applyQuickFix"),
    when: W,
    run: (_via, inv) => void applyQuickFix(viewOf(inv)),
  },
  {
    id: "RenameElement",
    title: text("keymap.action.RenameElement"),
    when: W,
    chord: "Shift+F6",
    run: (_via, inv) => void renameElement(viewOf(inv)),
  },
  {
    id: "ReformatCode",
    title: text("keymap.action.ReformatCode"),
    when: W,
    chord: "Ctrl+Alt+L",
    run: (_via, inv) => void reformatCode(viewOf(inv)),
  },
  ...(["undo", "redo"] as const).map((direction) => ({
    id: direction === "undo" ? "UndoWorkspaceEdit" : "RedoWorkspaceEdit",
    title: text(direction === "undo" ? "keymap.action.UndoWorkspaceEdit" : "keymap.action.RedoWorkspaceEdit"),
    when: "hasEditor",
    run: () => {
      const t = activeThreadId();
      if (t) threadHistoryStep(t, direction);
    },
  })),
]);
